// MASTER: a small command interpreter for the master-environment tests.
//
//   MASTER orders results
//
// It makes itself a primary command interpreter as DOS sees one: its PSP is
// its own parent, interrupt vector 2Eh points into its own segment, and it has
// an environment block of its own of a known size.  Then it carries out the
// orders, a text file of lines:
//   size N          the environment block's size in paragraphs (first line)
//   set NAME=VALUE  a variable of the block, in order, before the first run
//   memory N        from here on, leave only N paragraphs free for the runs
//   run TAIL        runs C:\MORAKINF.COM by EXEC with this command tail; its
//                   standard output and error go to C:\RUNn.TXT (n from 1)
//   dump            writes the block's variables to the results
//   chain           writes the chain of memory control blocks to the results
// The results file gets "exit N" for every run, for every dump one
// "env NAME=VALUE" line a variable, then "end", and for a chain one line a
// block: "mcb SEGMENT owner OWNER size PARAGRAPHS", for a program's own block
// followed by "env SEGMENT parent SEGMENT" (all hexadecimal).  At the end everything is put
// back as it was.
#include <cstdint>

#include "../../platform/dos/dos.h"
#include "../../platform/doslayout.h"
#include "../../platform/format.h"
#include "../../platform/platform.h"
#include "../../platform/text.h"

// The command interpreter's entry through int 2Eh: present, never used.
asm(".text\n"
    ".globl masterCommandEntry\n"
    "masterCommandEntry:\n"
    "    iretw\n");
extern "C" void masterCommandEntry();

namespace {

const char programPath[] = "C:\\MASTER.COM";

dos::ExecBlock execBlock;
char commandTail[130];
char variables[2048];
uint16_t variablesLength = 0;

platform::FileHandle results = platform::noFile;

void put(const char* format, ...) {
    char line[300];
    va_list arguments;
    va_start(arguments, format);
    int16_t n = platform::formatTextV(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n > 0) platform::writeFile(results, line, uint16_t(n));
}

void chop(char* line) {
    uint16_t n = platform::textLength(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

uint16_t decimalValue(const char* p) {
    uint16_t value = 0;
    for (; platform::isDigit(*p); ++p) value = uint16_t(value * 10 + (*p - '0'));
    return value;
}

uint32_t getVector(uint8_t number) {
    dos::Result r = dos::dosCall(0x35, number);
    return uint32_t(r.es) << 16 | r.bx;
}

void setVector(uint8_t number, uint16_t segment, uint16_t offset) {
    dos::Registers r{};
    r.eax = 0x2500u | number;
    r.edx = offset;
    r.ds = segment;
    r.es = dos::programSegment();
    dos::interruptCall(0x21, &r);
}

// The block: the variables, the empty text that ends them, a count of one
// and the interpreter's path; the rest zero.
void fillEnvironment(uint16_t segment, uint16_t size) {
    uint16_t bytes = uint16_t(size * 16u), at = 0;
    for (uint16_t i = 0; i < bytes; ++i) dos::poke(segment, i, 0);
    for (uint16_t i = 0; i < variablesLength && at < bytes; ++i) dos::poke(segment, at++, uint8_t(variables[i]));
    if (at < bytes) dos::poke(segment, at++, 0);
    if (at + 1 < bytes) dos::pokeWord(segment, at, 1);
    at = uint16_t(at + 2);
    for (uint16_t i = 0; programPath[i] != '\0' && at < bytes; ++i) dos::poke(segment, at++, uint8_t(programPath[i]));
}

void dumpEnvironment(uint16_t segment, uint16_t size) {
    uint16_t bytes = uint16_t(size * 16u), at = 0;
    char text[300];
    while (at < bytes && dos::peek(segment, at) != 0) {
        uint16_t n = 0;
        while (at < bytes && dos::peek(segment, at) != 0) {
            if (n + 1u < sizeof text) text[n++] = char(dos::peek(segment, at));
            ++at;
        }
        text[n] = '\0';
        ++at;
        put("env %s\n", text);
    }
    put("end\n");
}

void dumpChain() {
    dos::Result lists = dos::dosCall(0x52);
    uint16_t mcb = dos::peekWord(lists.es, uint16_t(lists.bx - 2));
    for (int guard = 0; guard < 200; ++guard) {
        uint8_t kind = dos::peek(mcb, 0);
        if (kind != 'M' && kind != 'Z') break;
        uint16_t owner = dos::peekWord(mcb, 1), size = dos::peekWord(mcb, 3);
        if (owner == mcb + 1)
            put("mcb %04X owner %04X size %04X env %04X parent %04X\n", mcb, owner, size,
                dos::peekWord(owner, PSP_FIELD(environment)), dos::peekWord(owner, PSP_FIELD(parent)));
        else
            put("mcb %04X owner %04X size %04X\n", mcb, owner, size);
        if (kind == 'Z') break;
        mcb = uint16_t(mcb + size + 1);
    }
    put("end\n");
}

// The environment block lies above the interpreter, as the block a primary
// interpreter allocates for itself after it has loaded: taken last fit.
uint16_t allocateAbove(uint16_t paragraphs) {
    dos::Result strategy = dos::dosCall(0x58, 0x00);
    dos::dosCall(0x58, 0x01, 0x0002);
    uint16_t segment = platform::allocateParagraphs(paragraphs);
    dos::dosCall(0x58, 0x01, strategy.ax);
    return segment;
}

// Takes memory away until the largest free block holds `paragraphs`.
uint16_t limitMemory(uint16_t paragraphs) {
    dos::Result probe = dos::dosCall(0x48, 0, 0xFFFF);
    if (probe.bx <= paragraphs + 1u) return 0;
    return platform::allocateParagraphs(uint16_t(probe.bx - paragraphs - 1));
}

int runTool(const char* tail, int number) {
    uint16_t length = platform::textLength(tail);
    commandTail[0] = char(length);
    for (uint16_t i = 0; i < length; ++i) commandTail[1 + i] = tail[i];
    commandTail[1 + length] = '\r';
    uint16_t self = dos::programSegment();
    execBlock = dos::ExecBlock{0, dos::near(commandTail), self, 0x5C, self, 0x6C, self};

    char path[16];
    platform::formatText(path, sizeof path, "C:\\RUN%d.TXT", number);
    dos::Result file = dos::dosCall(0x3C, 0, 0, 0, dos::near(path));
    dos::Result out = dos::dosCall(0x45, 0, 1), err = dos::dosCall(0x45, 0, 2);
    if (file.ok) {
        dos::dosCall(0x46, 0, file.ax, 1);
        dos::dosCall(0x46, 0, file.ax, 2);
        dos::dosCall(0x3E, 0, file.ax);
    }
    dos::Result exec = dos::dosCall(0x4B, 0x00, dos::near(&execBlock), 0, dos::near("C:\\MORAKINF.COM"));
    dos::dosCall(0x46, 0, out.ax, 1);
    dos::dosCall(0x46, 0, err.ax, 2);
    dos::dosCall(0x3E, 0, out.ax);
    dos::dosCall(0x3E, 0, err.ax);
    if (!exec.ok) return -int(exec.ax);
    return dos::dosCall(0x4D).ax & 0xFF;
}

}  // namespace

int programMain(int argc, char** argv) {
    if (argc != 3) {
        platform::printStdout("usage: MASTER orders results\n");
        return 2;
    }
    platform::FileHandle orders = platform::openRead(argv[1]);
    results = platform::createWrite(argv[2]);
    if (orders == platform::noFile || results == platform::noFile) return 2;

    uint16_t self = dos::programSegment();
    uint16_t oldParent = dos::peekWord(self, PSP_FIELD(parent));
    uint16_t oldEnvironment = dos::peekWord(self, PSP_FIELD(environment));
    uint32_t oldCommandVector = getVector(0x2E);
    uint16_t environment = 0, size = 0, limit = 0, blocker = 0;
    int runs = 0;

    char line[200];
    while (platform::readLine(orders, line, sizeof line) > 0) {
        chop(line);
        if (platform::startsWith(line, "size ")) {
            size = decimalValue(line + 5);
        } else if (platform::startsWith(line, "set ")) {
            uint16_t n = platform::textLength(line + 4);
            if (variablesLength + n + 1u <= sizeof variables) {
                for (uint16_t i = 0; i <= n; ++i) variables[variablesLength++] = line[4 + i];
            }
        } else if (platform::startsWith(line, "memory ")) {
            limit = decimalValue(line + 7);
        } else if (platform::startsWith(line, "run") || platform::equalText(line, "dump") ||
                   platform::equalText(line, "chain")) {
            if (environment == 0) {
                environment = allocateAbove(size);
                if (environment == 0) {
                    put("no memory for the environment\n");
                    break;
                }
                fillEnvironment(environment, size);
                dos::pokeWord(self, PSP_FIELD(parent), self);
                dos::pokeWord(self, PSP_FIELD(environment), environment);
                setVector(0x2E, self, dos::near(reinterpret_cast<const void*>(masterCommandEntry)));
            }
            if (line[0] == 'd') dumpEnvironment(environment, size);
            else if (line[0] == 'c') dumpChain();
            else {
                if (limit != 0 && blocker == 0) blocker = limitMemory(limit);
                put("exit %d\n", runTool(line[3] == ' ' ? line + 4 : line + 3, ++runs));
            }
        }
    }
    platform::closeFile(orders);
    if (blocker != 0) platform::releaseParagraphs(blocker);
    if (environment != 0) {
        setVector(0x2E, uint16_t(oldCommandVector >> 16), uint16_t(oldCommandVector));
        dos::pokeWord(self, PSP_FIELD(environment), oldEnvironment);
        dos::pokeWord(self, PSP_FIELD(parent), oldParent);
        platform::releaseParagraphs(environment);
    }
    return platform::closeFile(results) ? 0 : 2;
}
