// The C++ side of the start: static constructors, the program's block cut to
// what it needs, the command line as argc/argv, then the program.
#include "../doslayout.h"
#include "../platform.h"
#include "dos.h"

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[], __init_array_end[];
extern char __bss_end[];
extern char __program_paragraphs[];  // from the link: what the program's block must hold
[[noreturn]] void dosStart();
}

namespace {

constexpr int maxArguments = 40;
char tail[128];
char programName[80];
char* arguments[maxArguments + 1];

// The program's path from behind its environment's variables (DOS 3 and
// later); empty when the environment holds none.
void readProgramName(uint16_t psp) {
    uint16_t environment = dos::peekWord(psp, PSP_FIELD(environment));
    programName[0] = '\0';
    if (environment == 0) return;
    // The empty text that closes the variables, then a count and the path.
    uint16_t end = 0;
    if (dos::peek(environment, 0) != 0) {
        while (end < 0x7FF0 && (dos::peek(environment, end) != 0 || dos::peek(environment, uint16_t(end + 1)) != 0))
            ++end;
        ++end;
    }
    if (end >= 0x7FF0 || dos::peekWord(environment, uint16_t(end + 1)) == 0) return;
    uint16_t at = uint16_t(end + 3);
    uint16_t n = 0;
    for (; n + 1u < sizeof programName; ++n) {
        char c = char(dos::peek(environment, uint16_t(at + n)));
        if (c == '\0') break;
        programName[n] = c;
    }
    programName[n] = '\0';
}

// Splits the command tail at blanks and tabs, as the C runtimes of DOS do;
// double quotes group a word with blanks in it and are dropped.
int splitTail(uint16_t psp) {
    uint8_t length = dos::peek(psp, PSP_FIELD(tailLength));
    if (length > 126) length = 126;
    uint16_t n = 0;
    for (; n < length; ++n) {
        char c = char(dos::peek(psp, uint16_t(PSP_FIELD(tail) + n)));
        if (c == '\r') break;
        tail[n] = c;
    }
    tail[n] = '\0';

    int argc = 0;
    arguments[argc++] = programName;
    char* read = tail;
    while (argc < maxArguments) {
        while (*read == ' ' || *read == '\t') ++read;
        if (*read == '\0') break;
        char* write = read;
        arguments[argc++] = write;
        bool quoted = false;
        while (*read != '\0' && (quoted || (*read != ' ' && *read != '\t'))) {
            if (*read == '"') quoted = !quoted;
            else *write++ = *read;
            ++read;
        }
        bool atEnd = *read == '\0';
        *write = '\0';
        if (atEnd) break;
        ++read;
    }
    arguments[argc] = nullptr;
    return argc;
}

}  // namespace

void dosStart() {
    uint16_t psp = dos::programSegment();
    dos::paintStack(__bss_end);
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    // Give back what lies beyond the program's needs, so that far blocks can
    // be allocated.
    dos::Registers r{};
    r.eax = 0x4A00;
    r.ebx = uint16_t(reinterpret_cast<uintptr_t>(__program_paragraphs));
    r.es = psp;
    r.ds = psp;
    dos::interruptCall(0x21, &r);
    dos::startConsole();
    readProgramName(psp);
    int argc = splitTail(psp);
    platform::exitProcess(int16_t(programMain(argc, arguments)));
}
