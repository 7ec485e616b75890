// The master environment: the command interpreter's own environment block,
// found in DOS memory by one of five methods and rewritten in place.
#pragma once

#include <cstdint>

namespace devinfo {

// Stores NAME=value in the master environment and, when the command
// interpreter that started this program keeps another block (a secondary
// shell running the calling batch), in that block too; ends the process with
// exitNoMasterEnvironment or exitNotSet on failure.
void storeResult(const char* variableName, const char* value, int16_t environmentMethod, bool silent);

// How methods 0 and 1 came to the block when int 2Eh led to none.
enum class Fallback : uint8_t {
    none,       // int 2Eh, or methods 2 to 4
    parent,     // the command interpreter that started this program
    furtherUp,  // the nearest command interpreter further up the chain of parents
};

// The environment segment found by the method, 0 when none.  A segment is
// only found when it is proven to be the environment block of the program
// whose PSP led to it.  Methods 2 to 4 walk the whole memory chain, into
// upper memory too, passing over this program's own block.  Methods 0 and 1
// fall back on the nearest command interpreter among the programs that
// started this one when int 2Eh leads to no such block; fallback tells.
uint16_t locateMasterEnvironment(int16_t method, Fallback* fallback = nullptr);

// The block's size in bytes, from its memory control block.
uint32_t environmentSize(uint16_t environment);

// What setMasterVariable did with a NAME=value text.  Only blockRewritten
// changes the block.
enum UpdateOutcome : int16_t {
    blockRewritten = 0,
    noEqualsSign = 1,    // the text is no definition: nothing is done
    variableNotSet = 2,  // too long, a damaged block or too little room: nothing changed
    noCopyBuffer = 3,    // no copy buffer could be allocated: nothing changed
};

struct MasterUpdate {
    UpdateOutcome outcome;
    uint32_t length;   // blockRewritten: the rewritten contents' length up to their last NUL
    uint32_t grownTo;  // blockRewritten: the block's size after it had to grow, else 0
};

// Replaces every definition of NAME (upper-cased, as the command
// interpreters store names) in the master environment by the one given, as
// the last variable (an empty value only removes them).  A definition that
// does not fit grows the block as the command interpreters' SET does.
MasterUpdate setMasterVariable(const char* definition);

// The segment the last locateMasterEnvironment found (setMasterVariable
// works on it).
extern uint16_t masterEnvironment;

}  // namespace devinfo
