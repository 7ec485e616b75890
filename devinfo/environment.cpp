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
constexpr int16_t parentSteps = 8;       // how far up the chain of parents a command interpreter is looked for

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

// A program's PSP begins with INT 20h; a segment that does not is no program.
bool looksLikePsp(uint16_t psp) {
    return psp != 0 && platform::dosWord(psp, PSP_FIELD(exitCall)) == platform::pspExitCall;
}

// A candidate is written only when it is proven to be a program's
// environment block: the PSP begins as every PSP does, and the paragraph
// before the environment is a memory control block of that program, not
// empty, whose list of variables ends inside it.  Anything else (a
// segment inside the DOS kernel, a stale field) is not an environment.
bool isEnvironmentOf(uint16_t psp, uint16_t environment) {
    if (environment == 0 || !looksLikePsp(psp)) return false;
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

// Walks the chain of memory control blocks, every block up to and including
// the last one ('Z'), and picks a program's own block as the method says;
// this program's own block is passed over.  The chosen program's PSP
// segment, or 0.
uint16_t pickFromChain(int16_t method, uint16_t self) {
    uint32_t lists = platform::dosListOfLists();
    uint16_t mcb = platform::dosWord(platform::referenceSegment(lists),
                                     uint16_t(platform::referenceOffset(lists) + platform::listFirstMcb));
    uint16_t chosen = 0;
    for (;;) {
        uint8_t signature = platform::dosByte(mcb, MCB_FIELD(signature));
        if (signature != platform::mcbMiddle && signature != platform::mcbLast) break;  // no block: the chain is damaged
        uint16_t owner = platform::dosWord(mcb, MCB_FIELD(owner));
        uint16_t psp = uint16_t(mcb + 1);
        if (owner == psp && psp != self) {  // a program's own block, not this program's
            uint16_t environment = platform::dosWord(psp, PSP_FIELD(environment));
            if (method == 2) return psp;
            if (method == 3 && environment > psp) chosen = psp;
            if (method == 4 && platform::dosWord(psp, PSP_FIELD(parent)) == psp) chosen = psp;
        }
        if (signature == platform::mcbLast) break;
        uint32_t next = uint32_t(mcb) + platform::dosWord(mcb, MCB_FIELD(size)) + 1;
        if (next > 0xFFFF) break;  // a damaged chain must not wrap round into a loop
        mcb = uint16_t(next);
    }
    return chosen;
}

// The walk goes on into upper memory, where programs and shells are loaded
// high: DOS links the upper memory for it when it is not linked, and the link
// is put back as it was found before anything else happens.
uint16_t walkMemoryChain(int16_t method, uint16_t self) {
    bool linkedForWalk = platform::dosUpperMemoryLinked() == 0 && platform::linkUpperMemory(true);
    uint16_t chosen = pickFromChain(method, self);
    if (linkedForWalk) platform::linkUpperMemory(false);
    return chosen;
}

// The nearest command interpreter among the programs that started this one:
// the first up the chain of parents that names itself as its parent, as
// every command interpreter does while it runs.  A menu program or loader in
// between is passed; a step that leads to no PSP ends the search.  The
// interpreter's PSP segment and the steps taken (1: the parent), or 0.
struct Interpreter {
    uint16_t psp;
    int16_t steps;
};

Interpreter nearestInterpreter(uint16_t self) {
    uint16_t psp = self;
    for (int16_t steps = 1; steps <= parentSteps; ++steps) {
        uint16_t parent = platform::dosWord(psp, PSP_FIELD(parent));
        if (parent == psp || !looksLikePsp(parent)) break;
        if (platform::dosWord(parent, PSP_FIELD(parent)) == parent) return {parent, steps};
        psp = parent;
    }
    return {0, 0};
}

}  // namespace

uint16_t locateMasterEnvironment(int16_t method, Fallback* fallback) {
    if (fallback) *fallback = Fallback::none;
    // This program's own environment is a copy that ends with it: a variable
    // set there would be reported as stored and seen by nobody.
    uint16_t self = platform::dosProgramPrefix();
    auto candidate = [self](uint16_t psp) -> uint16_t {
        return psp == 0 || psp == self ? 0 : provenEnvironment(psp);
    };
    if (method == 2 || method == 3 || method == 4) return masterEnvironment = candidate(walkMemoryChain(method, self));
    masterEnvironment = candidate(platform::referenceSegment(platform::dosInterruptVector(commandVector)));
    // Not every command interpreter points int 2Eh into its own PSP (the
    // vector may lead into the DOS kernel); the command interpreter that
    // started this program, perhaps through a menu program, is the next best
    // candidate, under the same checks.
    if (masterEnvironment == 0 && self != 0) {
        Interpreter nearest = nearestInterpreter(self);
        masterEnvironment = candidate(nearest.psp);
        if (fallback && masterEnvironment != 0) *fallback = nearest.steps == 1 ? Fallback::parent : Fallback::furtherUp;
    }
    return masterEnvironment;
}

uint32_t environmentSize(uint16_t environment) {
    return uint32_t(platform::dosWord(uint16_t(environment - 1), MCB_FIELD(size))) * 16u;
}

namespace {

constexpr uint16_t nameRoom = 256;    // 255 characters and the terminator
constexpr uint16_t valueRoom = 4096;  // 4095 characters and the terminator
// The largest block the command interpreters' SET grows an environment to.
constexpr uint32_t largestEnvironment = 32768;

// NAME=value, split at its first "=", the name upper-cased as the command
// interpreters write the names their SET is given: so %NAME% finds it and
// SET NAME= removes it.  The name is not terminated: it is its first
// nameLength characters.
struct Definition {
    char name[nameRoom];
    uint16_t nameLength;
    const char* value;
    uint16_t valueLength;
};

// False when the text has no "=" or its name or value exceeds its room.
enum class Split { done, noEqualsSign, tooLong };

Split splitDefinition(const char* text, Definition& definition) {
    const char* equals = text;
    while (*equals != '\0' && *equals != '=') ++equals;
    if (*equals == '\0') return Split::noEqualsSign;
    uint32_t nameLength = uint32_t(equals - text);
    definition.value = equals + 1;
    definition.valueLength = platform::textLength(definition.value);
    if (nameLength + 1 > nameRoom || definition.valueLength + 1u > valueRoom) return Split::tooLong;
    definition.nameLength = uint16_t(nameLength);
    for (uint16_t i = 0; i < definition.nameLength; ++i) definition.name[i] = platform::toUpper(text[i]);
    return Split::done;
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

// The compacted block: the variables kept up to variablesEnd, then the
// list's closing NUL and, when the block has one, the tail behind it (the
// 16-bit count and the program path) up to tailEnd; in the copy buffer when
// there is one, else only measured.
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

// Takes every variable but the old definitions of the name, in order, then
// the list's end and the tail.  False when a variable runs past the block's
// end: the block is damaged and is left as it is.
bool compact(uint16_t environment, uint32_t size, const Definition& definition, Compacted& compacted) {
    uint16_t copy = compacted.copy;
    auto take = [&](uint32_t from, uint32_t count, uint32_t& to) {
        if (copy != 0)
            for (uint32_t i = 0; i < count; ++i) setCopyByte(copy, to + i, blockByte(environment, from + i));
        to += count;
    };
    uint32_t from = 0, to = 0;
    for (;;) {
        int32_t length = textInside(environment, from, size);
        if (length < 0) return false;
        if (length == 0) break;  // the empty text that ends the list
        if (!definesName(environment, from, definition)) take(from, uint32_t(length) + 1, to);
        from += uint32_t(length) + 1;
    }
    compacted.variablesEnd = to;
    take(from, 1 + tailLength(environment, from + 1, size), to);
    compacted.tailEnd = to;
    return true;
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

// Room for a definition that does not fit, made as the command interpreters'
// SET makes it: the block grows into the free block right behind it, by the
// fewest paragraphs that hold the definition, never beyond that free block
// and never beyond 32 KB.  While this program runs, its own copy of the
// environment often lies right behind the block: that copy is given back to
// DOS first (nothing reads it any more).  A block that another program's
// block follows is never grown.  False, with the block unchanged, when the
// room cannot be made.
bool growInPlace(uint16_t environment, uint32_t needed) {
    uint16_t mcb = uint16_t(environment - 1);
    uint16_t paragraphs = platform::dosWord(mcb, MCB_FIELD(size));
    uint32_t behind = uint32_t(environment) + paragraphs;  // the next block's MCB
    if (needed > largestEnvironment || platform::dosByte(mcb, MCB_FIELD(signature)) != platform::mcbMiddle ||
        behind > 0xFFFF)
        return false;
    uint8_t signature = platform::dosByte(uint16_t(behind), MCB_FIELD(signature));
    if (signature != platform::mcbMiddle && signature != platform::mcbLast) return false;
    uint16_t self = platform::dosProgramPrefix();
    uint16_t ownCopy = self == 0 ? 0 : platform::dosWord(self, PSP_FIELD(environment));
    uint16_t owner = platform::dosWord(uint16_t(behind), MCB_FIELD(owner));
    bool behindIsOwnCopy = ownCopy != 0 && owner == self && uint16_t(behind + 1) == ownCopy;
    if (owner != 0 && !behindIsOwnCopy) return false;
    uint32_t room = uint32_t(platform::dosWord(uint16_t(behind), MCB_FIELD(size))) + 1;  // its MCB too
    uint32_t growth = (needed - uint32_t(paragraphs) * 16u + 15) / 16;
    if (growth > room) return false;

    if (behindIsOwnCopy) {
        if (!platform::dosReleaseBlock(ownCopy)) return false;
        platform::setDosWord(self, PSP_FIELD(environment), 0);
    }
    uint16_t shell = platform::dosWord(mcb, MCB_FIELD(owner));
    if (!platform::dosResizeBlock(environment, uint16_t(paragraphs + growth))) return false;
    // The block stays its program's, whoever asked DOS to grow it.
    if (platform::dosWord(mcb, MCB_FIELD(owner)) != shell) platform::setDosWord(mcb, MCB_FIELD(owner), shell);
    return environmentSize(environment) == (paragraphs + growth) * 16u;
}

MasterUpdate updateEnvironment(uint16_t environment, const char* text) {
    Definition definition;
    Split split = splitDefinition(text, definition);
    if (split == Split::noEqualsSign) return {noEqualsSign, 0, 0};
    if (split == Split::tooLong) return {variableNotSet, 0, 0};
    uint32_t size = environmentSize(environment);
    // A block that would reach past the top of the address space is damaged:
    // its end would wrap round to the bottom of memory.
    if (uint32_t(environment) + size / 16 > 0x10000u) return {variableNotSet, 0, 0};

    // Nothing is written before every test has passed: the block is measured
    // first, grown when the definition needs it, and compacted into a copy.
    Compacted measured = {0};
    if (!compact(environment, size, definition, measured)) return {variableNotSet, 0, 0};
    uint32_t needed = measured.tailEnd + definitionBytes(definition);
    uint32_t grownTo = 0;
    if (needed > size) {
        if (!growInPlace(environment, needed)) return {variableNotSet, 0, 0};
        grownTo = environmentSize(environment);
    }
    Compacted compacted = {allocateCopy(size)};
    if (compacted.copy == 0) {
        if (grownTo != 0) platform::dosResizeBlock(environment, uint16_t(size / 16));
        return {noCopyBuffer, 0, 0};
    }
    compact(environment, size, definition, compacted);
    MasterUpdate update = {blockRewritten, rewrite(environment, definition, compacted), grownTo};
    platform::releaseParagraphs(compacted.copy);
    return update;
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

// The block an update goes to, as the messages name it.
struct Target {
    uint16_t environment;
    const char* name;     // "Couldn't set variable in ..."
    const char* whole;    // "Not enough memory to update ..."
    const char* capital;  // "... enlarged to N bytes."
};

// Sets the definition in the target's block and makes the change last; ends
// the process with exitNotSet, naming the block, when either fails.
void storeIn(const Target& target, const char* definition, bool silent) {
    MasterUpdate update = updateEnvironment(target.environment, definition);
    if (update.outcome == noCopyBuffer) {
        platform::printStderr("Error: Not enough memory to update %s.\n", target.whole);
        platform::exitProcess(exitNotSet);
    }
    if (update.outcome == variableNotSet) {
        platform::printStderr("Error: Couldn't set variable in %s!\n", target.name);
        platform::printStderr("Info: Try to increase environment size.\n");
        platform::exitProcess(exitNotSet);
    }
    // Only a change that lasts is reported as made.
    if (!platform::flushDosMemory()) {
        platform::printStderr("Error: Couldn't set variable in %s!\n", target.name);
        platform::exitProcess(exitNotSet);
    }
    if (update.grownTo != 0 && !silent)
        platform::printStdout("Info: %s enlarged to %u bytes.\n", target.capital, unsigned(update.grownTo));
}

// The name part of a NAME=value text upper-cased in place, as it is stored.
void upperCaseName(char* definition) {
    for (char* c = definition; *c != '\0' && *c != '='; ++c) *c = platform::toUpper(*c);
}

}  // namespace

MasterUpdate setMasterVariable(const char* text) { return updateEnvironment(masterEnvironment, text); }

void storeResult(const char* variableName, const char* value, int16_t environmentMethod, bool silent) {
    Fallback fallback = Fallback::none;
    if (locateMasterEnvironment(environmentMethod, &fallback) == 0) {
        platform::printStderr("Error: Couldn't find Master Environment.\n");
        platform::exitProcess(exitNoMasterEnvironment);
    }
    if (fallback == Fallback::parent && !silent)
        platform::printStdout("Info: No command interpreter at int 2Eh; using the parent program's environment.\n");
    if (fallback == Fallback::furtherUp && !silent)
        platform::printStdout(
            "Info: No command interpreter at int 2Eh; using the nearest command interpreter's environment.\n");
    char definition[256];
    if (platform::formatText(definition, sizeof definition, "%s=%s", variableName, value) < 0) {
        platform::printStderr("Error: Variable text %s=... exceeds 255 characters.\n", variableName);
        platform::exitProcess(exitNotSet);
    }
    upperCaseName(definition);
    if (!silent) platform::printStdout("Info: env='%s'\n", definition);
    storeIn({masterEnvironment, "master environment", "the master environment", "Master environment"}, definition,
            silent);
    if (!silent) platform::printStdout("Info: Master environment modified.\n");

    // A secondary command interpreter (COMMAND /C) runs the calling batch in
    // a block of its own, which the methods do not find: success means that
    // this batch sees the variable, so it is set there too.
    uint16_t caller = callersEnvironment(masterEnvironment);
    if (caller == 0) return;
    const char* callers = "the calling command interpreter's environment";
    storeIn({caller, callers, callers, "The calling command interpreter's environment"}, definition, silent);
    if (!silent) platform::printStdout("Info: Variable also set in the calling command interpreter's environment.\n");
}

}  // namespace devinfo
