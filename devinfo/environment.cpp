#include "environment.h"

#include "../platform/doslayout.h"
#include "../platform/format.h"
#include "../platform/platform.h"
#include "../platform/text.h"
#include "exitcodes.h"

namespace devinfo {

uint16_t masterEnvironment = 0;

namespace {

constexpr uint8_t commandVector = 0x2E;  // the command interpreter's int 2Eh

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
    if (environment == 0 || platform::dosWord(psp, PSP_FIELD(exitCall)) != platform::pspExitCall) return false;
    uint16_t mcb = uint16_t(environment - 1);
    uint8_t signature = platform::dosByte(mcb, MCB_FIELD(signature));
    if (signature != platform::mcbMiddle && signature != platform::mcbLast) return false;
    if (platform::dosWord(mcb, MCB_FIELD(owner)) != psp || platform::dosWord(mcb, MCB_FIELD(size)) == 0) return false;
    return listEndsInside(environment);
}

// The program's environment segment when it is proven, else 0.
uint16_t provenEnvironment(uint16_t psp) {
    uint16_t environment = platform::dosWord(psp, PSP_FIELD(environment));
    return isEnvironmentOf(psp, environment) ? environment : 0;
}

// Walks the chain of memory control blocks and picks a program's block as
// the method says; the chosen program's PSP segment, or 0.
uint16_t walkMemoryChain(int16_t method) {
    uint32_t lists = platform::dosListOfLists();
    uint16_t mcb = platform::dosWord(platform::referenceSegment(lists),
                                     uint16_t(platform::referenceOffset(lists) + platform::listFirstMcb));
    uint16_t chosen = 0;
    while (platform::dosByte(mcb, MCB_FIELD(signature)) == platform::mcbMiddle) {
        uint16_t owner = platform::dosWord(mcb, MCB_FIELD(owner));
        uint16_t psp = uint16_t(mcb + 1);
        if (owner == psp) {  // a program's own block
            uint16_t environment = platform::dosWord(psp, PSP_FIELD(environment));
            if (method == 2) return psp;
            if (method == 3 && environment > psp) chosen = psp;
            if (method == 4 && platform::dosWord(psp, PSP_FIELD(parent)) == psp) chosen = psp;
        }
        uint32_t next = uint32_t(mcb) + platform::dosWord(mcb, MCB_FIELD(size)) + 1;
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
        masterEnvironment = candidate(platform::dosWord(self, PSP_FIELD(parent)));
        if (tookParent) *tookParent = masterEnvironment != 0;
    }
    return masterEnvironment;
}

uint32_t environmentSize(uint16_t environment) {
    return uint32_t(platform::dosWord(uint16_t(environment - 1), MCB_FIELD(size))) * 16u;
}

namespace {

constexpr uint16_t nameRoom = 256;    // 255 characters and the terminator
constexpr uint16_t valueRoom = 4096;  // 4095 characters and the terminator

// NAME=value, split at its first "=".  The name is not terminated: it is the
// text's first nameLength characters.
struct Definition {
    const char* name;
    uint16_t nameLength;
    const char* value;
    uint16_t valueLength;
};

// False when the text has no "=".
bool splitDefinition(const char* text, Definition& definition) {
    const char* equals = text;
    while (*equals != '\0' && *equals != '=') ++equals;
    if (*equals == '\0') return false;
    definition.name = text;
    definition.nameLength = uint16_t(equals - text);
    definition.value = equals + 1;
    definition.valueLength = platform::textLength(definition.value);
    return true;
}

bool withinRooms(const Definition& definition) {
    return definition.nameLength + 1u <= nameRoom && definition.valueLength + 1u <= valueRoom;
}

// The bytes the definition takes in the block; none for an empty value,
// which only removes the variable.
uint32_t definitionBytes(const Definition& definition) {
    if (definition.valueLength == 0) return 0;
    return uint32_t(definition.nameLength) + 1 + definition.valueLength + 1;
}

// The length of the text at place, its NUL lying inside the block; -1 when it
// runs past the block's end.
int32_t textInside(uint16_t environment, uint32_t place, uint32_t size) {
    for (uint32_t at = place; at < size; ++at)
        if (blockByte(environment, at) == 0) return int32_t(at - place);
    return -1;
}

// Whether the variable at place is a definition of the name: the name's
// characters, then "=".
bool definesName(uint16_t environment, uint32_t place, const Definition& definition) {
    for (uint16_t i = 0; i < definition.nameLength; ++i)
        if (blockByte(environment, place + i) != uint8_t(definition.name[i])) return false;
    return blockByte(environment, place + definition.nameLength) == '=';
}

// The copy buffer, a block of the environment's size; 0 when it cannot be had.
uint16_t allocateCopy(uint32_t size) {
    uint32_t paragraphs = (size + 15) / 16;
    if (paragraphs == 0) paragraphs = 1;
    if (paragraphs > 0xFFFF) return 0;
    return platform::allocateParagraphs(uint16_t(paragraphs));
}

// The compacted block in the copy buffer: the variables kept up to
// variablesEnd, then the list's closing NUL and, when the block has one, the
// tail behind it (the 16-bit count and the program path) up to tailEnd.
struct Compacted {
    uint16_t copy;
    uint32_t variablesEnd = 0;
    uint32_t tailEnd = 0;
};

// The length of the tail that begins behind the list's closing NUL at place:
// a count of 1 and a text whose NUL lies inside the block, or a count of 0
// and no text (a command interpreter that keeps the count word for the
// programs it starts, and reads it back at its next SET).  0 when the block
// has none: a command interpreter's own block often ends at the list, with
// left-over bytes behind it that are nobody's data.
uint32_t tailLength(uint16_t environment, uint32_t place, uint32_t size) {
    if (place + 2 > size || blockByte(environment, place + 1) != 0) return 0;
    uint8_t count = blockByte(environment, place);
    if (count == 0) return 2;
    if (count != 1) return 0;
    int32_t path = textInside(environment, place + 2, size);
    return path < 0 ? 0 : 2 + uint32_t(path) + 1;
}

// Copies every variable but the old definitions of the name, in order, then
// the list's end and the tail.  False when a variable runs past the block's
// end: the block is damaged and is left as it is.
bool compact(uint16_t environment, uint32_t size, const Definition& definition, Compacted& compacted) {
    uint16_t copy = compacted.copy;
    uint32_t from = 0, to = 0;
    for (;;) {
        int32_t length = textInside(environment, from, size);
        if (length < 0) return false;
        if (length == 0) break;  // the empty text that ends the list
        if (!definesName(environment, from, definition))
            for (int32_t i = 0; i <= length; ++i) setCopyByte(copy, to++, blockByte(environment, from + i));
        from += uint32_t(length) + 1;
    }
    compacted.variablesEnd = to;
    uint32_t kept = 1 + tailLength(environment, from + 1, size);
    for (uint32_t i = 0; i < kept; ++i) setCopyByte(copy, to++, blockByte(environment, from + i));
    compacted.tailEnd = to;
    return true;
}

// Whether the definition fits the room the compacted contents leave.
bool fitsBehind(const Compacted& compacted, const Definition& definition, uint32_t size) {
    return definitionBytes(definition) <= size - compacted.tailEnd;
}

// Writes the kept variables, the definition and the list's end with its tail
// over the block; the rewritten contents' length up to their last NUL.
uint32_t rewrite(uint16_t environment, const Definition& definition, const Compacted& compacted) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < compacted.variablesEnd; ++i)
        setBlockByte(environment, at++, copyByte(compacted.copy, i));
    if (definition.valueLength != 0) {
        for (uint16_t i = 0; i < definition.nameLength; ++i)
            setBlockByte(environment, at++, uint8_t(definition.name[i]));
        setBlockByte(environment, at++, '=');
        for (uint16_t i = 0; i <= definition.valueLength; ++i)
            setBlockByte(environment, at++, uint8_t(definition.value[i]));
    }
    for (uint32_t i = compacted.variablesEnd; i < compacted.tailEnd; ++i)
        setBlockByte(environment, at++, copyByte(compacted.copy, i));
    return at - 1;
}

// The environment of the command interpreter that runs the calling batch,
// when a method located another block; 0 when there is none to update.  Only
// a program that names itself as its parent counts, as every command
// interpreter does while it runs: a menu program or loader that started this
// one may hold pointers into its own block, so that block is left alone.
uint16_t callersEnvironment(uint16_t located) {
    uint16_t self = platform::dosProgramPrefix();
    if (self == 0) return 0;
    uint16_t parent = platform::dosWord(self, PSP_FIELD(parent));
    if (parent == 0 || parent == self || platform::dosWord(parent, PSP_FIELD(parent)) != parent) return 0;
    uint16_t environment = provenEnvironment(parent);
    return environment == located ? 0 : environment;
}

MasterUpdate updateEnvironment(uint16_t environment, const char* text) {
    Definition definition;
    if (!splitDefinition(text, definition)) return {noEqualsSign, 0};
    uint32_t size = environmentSize(environment);
    if (!withinRooms(definition)) return {variableNotSet, 0};
    // A block that would reach past the top of the address space is damaged:
    // its end would wrap round to the bottom of memory.
    if (uint32_t(environment) + size / 16 > 0x10000u) return {variableNotSet, 0};

    // Nothing is written before every test has passed, so the block is
    // compacted into a copy first.
    Compacted compacted = {allocateCopy(size)};
    if (compacted.copy == 0) return {noCopyBuffer, 0};
    MasterUpdate update = {variableNotSet, 0};
    if (compact(environment, size, definition, compacted) && fitsBehind(compacted, definition, size))
        update = {blockRewritten, rewrite(environment, definition, compacted)};
    platform::releaseParagraphs(compacted.copy);
    return update;
}

// The block an update goes to, as the messages name it.
struct Target {
    uint16_t environment;
    const char* name;  // "Couldn't set variable in ..."
    const char* whole; // "Not enough memory to update ..."
};

// Sets the definition in the target's block and makes the change last; ends
// the process with exitNotSet, naming the block, when either fails.
void storeIn(const Target& target, const char* definition) {
    UpdateOutcome outcome = updateEnvironment(target.environment, definition).outcome;
    if (outcome == noCopyBuffer) {
        platform::printStderr("Error: Not enough memory to update %s.\n", target.whole);
        platform::exitProcess(exitNotSet);
    }
    if (outcome == variableNotSet) {
        platform::printStderr("Error: Couldn't set variable in %s!\n", target.name);
        platform::printStderr("Info: Try to increase environment size.\n");
        platform::exitProcess(exitNotSet);
    }
    // Only a change that lasts is reported as made.
    if (!platform::flushDosMemory()) {
        platform::printStderr("Error: Couldn't set variable in %s!\n", target.name);
        platform::exitProcess(exitNotSet);
    }
}

}  // namespace

MasterUpdate setMasterVariable(const char* text) { return updateEnvironment(masterEnvironment, text); }

void storeResult(const char* variableName, const char* value, int16_t environmentMethod, bool silent) {
    bool tookParent = false;
    if (locateMasterEnvironment(environmentMethod, &tookParent) == 0) {
        platform::printStderr("Error: Couldn't find Master Environment.\n");
        platform::exitProcess(exitNoMasterEnvironment);
    }
    if (tookParent && !silent)
        platform::printStdout("Info: No command interpreter at int 2Eh; using the parent program's environment.\n");
    char definition[256];
    if (platform::formatText(definition, sizeof definition, "%s=%s", variableName, value) < 0) {
        platform::printStderr("Error: Variable text %s=... exceeds 255 characters.\n", variableName);
        platform::exitProcess(exitNotSet);
    }
    if (!silent) platform::printStdout("Info: env='%s'\n", definition);
    storeIn({masterEnvironment, "master environment", "the master environment"}, definition);
    if (!silent) platform::printStdout("Info: Master environment modified.\n");

    // A secondary command interpreter (COMMAND /C) runs the calling batch in
    // a block of its own, which the methods do not find: success means that
    // this batch sees the variable, so it is set there too.
    uint16_t caller = callersEnvironment(masterEnvironment);
    if (caller == 0) return;
    const char* callers = "the calling command interpreter's environment";
    storeIn({caller, callers, callers}, definition);
    if (!silent) platform::printStdout("Info: Variable also set in the calling command interpreter's environment.\n");
}

}  // namespace devinfo
