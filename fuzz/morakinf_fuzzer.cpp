// MORAKINF's option parser and device stream handling on arbitrary input.
//
// The input is a list of arguments and a device stream: the part before the
// first two NUL bytes is split at each NUL into the arguments (the program
// name is added), the part behind them is the stream.  Without two NULs the
// whole input is arguments and the stream is empty.
//
// The run goes as the program's own: the option table is parsed, the
// settings taken from it (with the same length limits), the stream read
// from a scratch file (whatever /d says), the menu's record found, the value
// extracted and stored in a small simulated DOS memory, all in process with
// the output discarded and the process end turned into a return.
//
// Checked after every run: the exit code is one of the documented ones; the
// parser's result text is terminated inside its room; nothing outside the
// environment block of the simulated DOS memory changed.
#include <cstring>
#include <string>
#include <vector>

#include "devinfo/devquery.h"
#include "devinfo/environment.h"
#include "devinfo/optparse.h"
#include "fuzzsupport.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

using namespace devinfo;

// The program's option table, fresh for every run.
enum OptionIndex { optHelp, optMenu, optDevice, optMethod, optVariable, optEnvironment, optR, optF, optSilent };
const OptionRecord freshTable[] = {
    {"?", optSwitch, 0, 0}, {"n", optString, 0, 0}, {"d", optString, 0, 0},
    {"m", optChar, 0, 0},   {"v", optString, 0, 0}, {"e", optInt, 0, 0},
    {"r", optSwitch, 0, 0}, {"f", optString, 0, 0}, {"s", optSwitch, 0, 0},
    {"", 0, 0, 0},
};
OptionRecord table[sizeof freshTable / sizeof freshTable[0]];
WordList words = 0;

std::vector<char*> argv;
std::string devicePath;

// ---- a small DOS: one program that is its own parent, its environment ------

constexpr uint16_t programMcb = 0x0100, programPsp = 0x0101;
constexpr uint16_t environmentMcb = 0x012F, environment = 0x0130, environmentParagraphs = 0x10;
constexpr uint16_t lastMcb = environment + environmentParagraphs;
constexpr uint32_t memorySize = (lastMcb + 2) * 16u;
uint8_t templateMemory[memorySize];
uint8_t memory[memorySize];

void putWord(uint8_t* m, uint32_t at, uint16_t value) {
    m[at] = uint8_t(value);
    m[at + 1] = uint8_t(value >> 8);
}

void buildTemplate() {
    uint8_t* m = templateMemory;
    putWord(m, 0x2E * 4, 0);  // vector 2Eh: the command interpreter's PSP
    putWord(m, 0x2E * 4 + 2, programPsp);
    putWord(m, 0x4F0, 0x0012);  // the list of lists at 0050:0012
    putWord(m, 0x4F2, 0x0050);
    putWord(m, 0x50 * 16 + 0x10, programMcb);  // its word -2: the first MCB
    auto mcb = [m](uint16_t segment, char signature, uint16_t owner, uint16_t paragraphs) {
        m[segment * 16u] = uint8_t(signature);
        putWord(m, segment * 16u + 1, owner);
        putWord(m, segment * 16u + 3, paragraphs);
    };
    mcb(programMcb, 'M', programPsp, environmentMcb - programMcb - 1);
    mcb(environmentMcb, 'M', programPsp, environmentParagraphs);
    mcb(lastMcb, 'Z', 0x0008, 1);  // DOS's: the environment cannot grow into it (the locate target grows blocks)
    putWord(m, programPsp * 16u, 0x20CD);  // INT 20h, as every PSP begins
    putWord(m, programPsp * 16u + 0x16, programPsp);  // its own parent
    putWord(m, programPsp * 16u + 0x2C, environment);
    static const char block[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0MORAK=1\0\0\1\0C:\\COMMAND.COM";
    memcpy(m + environment * 16u, block, sizeof block);
}

// ---- the run ---------------------------------------------------------------

// A text option into a buffer, refused (exit 255) when it does not fit.
void takeText(const OptionRecord& record, char* into, uint16_t room) {
    if (!readFarText(record.value, into, room)) platform::exitProcess(255);
}

void deviceInfoBody() {
    char parserResult[resultRoom];
    memset(parserResult, 'x', sizeof parserResult);
    int16_t code = parseOptions(table, &words, int(argv.size() - 1), argv.data(), parserResult);
    fuzz::require(memchr(parserResult, 0, sizeof parserResult) != nullptr, "parser result not terminated");
    if (code != parseSuccess) platform::exitProcess(255);
    if (table[optHelp].isSet && table[optHelp].value) platform::exitProcess(254);

    char menuName[keyRoom], deviceName[deviceNameRoom], variableName[256];
    platform::copyText(menuName, sizeof menuName, "MAIN");
    platform::copyText(variableName, sizeof variableName, "MORAK");
    if (table[optMenu].isSet) takeText(table[optMenu], menuName, keyRoom - 2);
    if (table[optDevice].isSet) takeText(table[optDevice], deviceName, deviceNameRoom);
    int16_t method = methodRadio;
    if (table[optMethod].isSet) {
        method = methodOfLetter(char(table[optMethod].value));
        if (method == 0) platform::exitProcess(255);
    }
    if (table[optVariable].isSet) takeText(table[optVariable], variableName, sizeof variableName);
    int16_t environmentMethod = 1;
    if (table[optEnvironment].isSet) {
        environmentMethod = int16_t(table[optEnvironment].value);
        if (environmentMethod < 0 || environmentMethod > 4) platform::exitProcess(255);
    }
    bool silent = table[optSilent].isSet && table[optSilent].value;

    static char data[dataRoom];
    readDeviceStream(devicePath.c_str(), data);
    char recordText[textRoom], value[textRoom], result[textRoom];
    findRecord(data, menuName, recordText, value);
    extractValue(method, value, result);
    storeResult(variableName, result, environmentMethod, silent);
    platform::exitProcess(0);
}

bool documentedExit(int code) { return code == 0 || (code >= 246 && code <= 255); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static bool ready = false;
    if (!ready) {
        devicePath = fuzz::scratchFolder() + "/MORAK$$$";
        buildTemplate();
        ready = true;
    }

    // Arguments, then the stream.
    size_t split = size;
    for (size_t i = 0; i + 1 < size; ++i)
        if (input[i] == 0 && input[i + 1] == 0) {
            split = i;
            break;
        }
    std::string argumentText(reinterpret_cast<const char*>(input), split);
    std::vector<std::string> arguments;
    if (!argumentText.empty()) {
        size_t from = 0;
        for (;;) {
            size_t nul = argumentText.find('\0', from);
            arguments.push_back(argumentText.substr(from, nul - from));
            if (nul == std::string::npos) break;
            from = nul + 1;
        }
    }
    static char programName[] = "morakinf";
    argv.assign(1, programName);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    size_t streamStart = split + 2 <= size ? split + 2 : size;
    fuzz::putFile(devicePath, input + streamStart, size - streamStart);

    memcpy(table, freshTable, sizeof table);
    words = 0;
    memcpy(memory, templateMemory, sizeof memory);
    platform::host::setDosMemory(memory, sizeof memory);

    fuzz::quietPlatform();
    int code = platform::host::runTrapped(deviceInfoBody);
    fuzz::showExit(code);
    fuzz::require(documentedExit(code), "undocumented exit code");

    uint32_t blockStart = environment * 16u, blockEnd = blockStart + environmentParagraphs * 16u;
    fuzz::require(memcmp(memory, templateMemory, blockStart) == 0 &&
                      memcmp(memory + blockEnd, templateMemory + blockEnd, memorySize - blockEnd) == 0,
                  "DOS memory changed outside the environment block");
    platform::host::setDosMemory(nullptr, 0);
    return 0;
}
