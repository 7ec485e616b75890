#include "environment.h"

#include "../platform/format.h"
#include "../platform/platform.h"
#include "../platform/text.h"

namespace devinfo {

uint16_t masterEnvironment = 0;

namespace {

// Memory control blocks and program segment prefixes.
constexpr uint16_t mcbSignature = 0, mcbOwner = 1, mcbSize = 3;
constexpr uint16_t pspStart = 0, pspParent = 0x16, pspEnvironment = 0x2C;
constexpr uint16_t pspStartWord = 0x20CD;  // every PSP begins with INT 20h
constexpr uint8_t commandVector = 0x2E;

// A byte of a block that may be larger than 64 KB, by its place from the
// block's start.
uint8_t blockByte(uint16_t segment, uint32_t place) {
    return platform::dosByte(uint16_t(segment + (place >> 4)), uint16_t(place & 15));
}

void setBlockByte(uint16_t segment, uint32_t place, uint8_t value) {
    platform::setDosByte(uint16_t(segment + (place >> 4)), uint16_t(place & 15), value);
}

// The copy buffer is a far block of the program's own.
uint8_t copyByte(uint16_t segment, uint32_t place) {
    return platform::farByte(uint16_t(segment + (place >> 4)), uint16_t(place & 15));
}

void setCopyByte(uint16_t segment, uint32_t place, uint8_t value) {
    platform::setFarByte(uint16_t(segment + (place >> 4)), uint16_t(place & 15), value);
}

// The bytes of the block below the top of the address space: a block whose
// size would carry it further is only read up to there.
uint32_t readableSize(uint16_t environment) {
    uint32_t size = environmentSize(environment);
    uint32_t room = (0x10000u - environment) * 16u;
    return size < room ? size : room;
}

// Whether the list of variables ends (its empty text) inside the block.
bool listEndsInside(uint16_t environment) {
    uint32_t size = readableSize(environment);
    bool textStart = true;
    for (uint32_t at = 0; at < size; ++at) {
        uint8_t c = blockByte(environment, at);
        if (c == 0 && textStart) return true;
        textStart = c == 0;
    }
    return false;
}

// A candidate is written only when it is proven to be a program's
// environment block: the PSP begins as every PSP does, and the paragraph
// before the environment is a memory control block of that program, not
// empty, whose list of variables ends inside it.  Anything else (a
// segment inside the DOS kernel, a stale field) is not an environment.
bool isEnvironmentOf(uint16_t psp, uint16_t environment) {
    if (environment == 0 || platform::dosWord(psp, pspStart) != pspStartWord) return false;
    uint16_t mcb = uint16_t(environment - 1);
    uint8_t signature = platform::dosByte(mcb, mcbSignature);
    if (signature != 'M' && signature != 'Z') return false;
    if (platform::dosWord(mcb, mcbOwner) != psp || platform::dosWord(mcb, mcbSize) == 0) return false;
    return listEndsInside(environment);
}

// The program's environment segment when it is proven, else 0.
uint16_t provenEnvironment(uint16_t psp) {
    uint16_t environment = platform::dosWord(psp, pspEnvironment);
    return isEnvironmentOf(psp, environment) ? environment : 0;
}

// Walks the chain of memory control blocks and picks a program's block as
// the method says; the chosen program's PSP segment, or 0.
uint16_t walkMemoryChain(int16_t method) {
    uint32_t lists = platform::dosListOfLists();
    uint16_t mcb = platform::dosWord(platform::referenceSegment(lists),
                                     uint16_t(platform::referenceOffset(lists) - 2));
    uint16_t chosen = 0;
    while (platform::dosByte(mcb, mcbSignature) == 'M') {
        uint16_t owner = platform::dosWord(mcb, mcbOwner);
        uint16_t psp = uint16_t(mcb + 1);
        if (owner == psp) {  // a program's own block
            uint16_t environment = platform::dosWord(psp, pspEnvironment);
            if (method == 2) return psp;
            if (method == 3 && environment > psp) chosen = psp;
            if (method == 4 && platform::dosWord(psp, pspParent) == psp) chosen = psp;
        }
        uint32_t next = uint32_t(mcb) + platform::dosWord(mcb, mcbSize) + 1;
        if (next > 0xFFFF) break;  // a damaged chain must not wrap round into a loop
        mcb = uint16_t(next);
    }
    return chosen;
}

}  // namespace

uint16_t locateMasterEnvironment(int16_t method, bool* tookParent) {
    if (tookParent) *tookParent = false;
    // This program's own environment is a copy that ends with it: a variable
    // set there would be reported as stored and seen by nobody.
    uint16_t self = platform::dosProgramPrefix();
    auto candidate = [self](uint16_t psp) -> uint16_t {
        return psp == 0 || psp == self ? 0 : provenEnvironment(psp);
    };
    if (method == 2 || method == 3 || method == 4) return masterEnvironment = candidate(walkMemoryChain(method));
    masterEnvironment = candidate(platform::referenceSegment(platform::dosInterruptVector(commandVector)));
    // Not every command interpreter points int 2Eh into its own PSP (the
    // vector may lead into the DOS kernel); the one that started this
    // program is the next best candidate, under the same checks.
    if (masterEnvironment == 0 && self != 0) {
        masterEnvironment = candidate(platform::dosWord(self, pspParent));
        if (tookParent) *tookParent = masterEnvironment != 0;
    }
    return masterEnvironment;
}

uint32_t environmentSize(uint16_t environment) {
    return uint32_t(platform::dosWord(uint16_t(environment - 1), mcbSize)) * 16u;
}

namespace {

constexpr uint16_t nameRoom = 256;    // 255 characters and the terminator
constexpr uint16_t valueRoom = 4096;  // 4095 characters and the terminator

// The length of the text at place, its NUL lying inside the block; -1 when it
// runs past the block's end.
int32_t textInside(uint16_t environment, uint32_t place, uint32_t size) {
    for (uint32_t at = place; at < size; ++at)
        if (blockByte(environment, at) == 0) return int32_t(at - place);
    return -1;
}

// Whether the variable at place is a definition of the name: the name's
// characters, then "=".
bool definesName(uint16_t environment, uint32_t place, const char* name, uint16_t nameLength) {
    for (uint16_t i = 0; i < nameLength; ++i)
        if (blockByte(environment, place + i) != uint8_t(name[i])) return false;
    return blockByte(environment, place + nameLength) == '=';
}

}  // namespace

int32_t setMasterVariable(const char* definition) {
    uint16_t environment = masterEnvironment;
    uint32_t size = environmentSize(environment);

    const char* equals = definition;
    while (*equals != '\0' && *equals != '=') ++equals;
    if (*equals == '\0') return 1;
    uint16_t nameLength = uint16_t(equals - definition);
    const char* value = equals + 1;
    uint16_t valueLength = platform::textLength(value);
    if (nameLength + 1u > nameRoom || valueLength + 1u > valueRoom) return -1;
    // A block that would reach past the top of the address space is damaged:
    // its end would wrap round to the bottom of memory.
    if (uint32_t(environment) + size / 16 > 0x10000u) return -1;
    char name[nameRoom];
    for (uint16_t i = 0; i < nameLength; ++i) name[i] = definition[i];
    name[nameLength] = '\0';

    // The copy buffer: -2 when it cannot be had (nothing is written then).
    uint32_t paragraphs = (size + 15) / 16;
    if (paragraphs == 0) paragraphs = 1;
    if (paragraphs > 0xFFFF) return -2;
    uint16_t copy = platform::allocateParagraphs(uint16_t(paragraphs));
    if (copy == 0) return -2;

    // Compact: every variable but the old definitions, in order.
    int32_t result = -1;
    uint32_t from = 0, to = 0, variablesEnd = 0, tailEnd = 0;
    for (;;) {
        int32_t length = textInside(environment, from, size);
        if (length < 0) goto done;
        if (length == 0) break;  // the empty text that ends the list
        if (!definesName(environment, from, name, nameLength))
            for (int32_t i = 0; i <= length; ++i) setCopyByte(copy, to++, blockByte(environment, from + i));
        from += uint32_t(length) + 1;
    }
    variablesEnd = to;
    // The list's closing NUL, the 16-bit count and the program path.
    if (from + 3 > size) goto done;
    for (int i = 0; i < 3; ++i) setCopyByte(copy, to++, blockByte(environment, from++));
    {
        int32_t length = textInside(environment, from, size);
        if (length < 0) goto done;
        for (int32_t i = 0; i <= length; ++i) setCopyByte(copy, to++, blockByte(environment, from + i));
    }
    tailEnd = to;
    {
        uint32_t needed = valueLength == 0 ? 0 : uint32_t(nameLength) + 1 + valueLength + 1;
        if (needed > size - tailEnd) goto done;

        // Every test has passed: rewrite the block.
        uint32_t at = 0;
        for (uint32_t i = 0; i < variablesEnd; ++i) setBlockByte(environment, at++, copyByte(copy, i));
        if (valueLength != 0) {
            for (uint16_t i = 0; i < nameLength; ++i) setBlockByte(environment, at++, uint8_t(name[i]));
            setBlockByte(environment, at++, '=');
            for (uint16_t i = 0; i <= valueLength; ++i) setBlockByte(environment, at++, uint8_t(value[i]));
        }
        for (uint32_t i = variablesEnd; i < tailEnd; ++i) setBlockByte(environment, at++, copyByte(copy, i));
        result = int32_t(at - 1);
    }
done:
    platform::releaseParagraphs(copy);
    return result;
}

void storeResult(const char* variableName, const char* value, int16_t environmentMethod, bool silent) {
    bool tookParent = false;
    if (locateMasterEnvironment(environmentMethod, &tookParent) == 0) {
        platform::printStderr("Error: Couldn't find Master Environment.\n");
        platform::exitProcess(247);
    }
    if (tookParent && !silent)
        platform::printStdout("Info: No command interpreter at int 2Eh; using the parent program's environment.\n");
    char definition[256];
    if (platform::formatText(definition, sizeof definition, "%s=%s", variableName, value) < 0) {
        platform::printStderr("Error: Variable text %s=... exceeds 255 characters.\n", variableName);
        platform::exitProcess(246);
    }
    if (!silent) platform::printStdout("Info: env='%s'\n", definition);
    int32_t result = setMasterVariable(definition);
    if (result == -2) {
        platform::printStderr("Error: Not enough memory to update the master environment.\n");
        platform::exitProcess(246);
    }
    if (result == -1) {
        platform::printStderr("Error: Couldn't set variable in master environment!\n");
        platform::printStderr("Info: Try to increase environment size.\n");
        platform::exitProcess(246);
    }
    // Only a change that lasts is reported as made.
    if (!platform::flushDosMemory()) {
        platform::printStderr("Error: Couldn't set variable in master environment!\n");
        platform::exitProcess(246);
    }
    if (!silent) platform::printStdout("Info: Master environment modified.\n");
}

}  // namespace devinfo
