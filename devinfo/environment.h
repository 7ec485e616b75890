// The master environment: the command interpreter's own environment block,
// found in DOS memory by one of five methods and rewritten in place.
#pragma once

#include <cstdint>

namespace devinfo {

// Stores NAME=value in the master environment; ends the process with 247
// (not found) or 246 (not set) on failure.
void storeResult(const char* variableName, const char* value, int16_t environmentMethod, bool silent);

// The environment segment found by the method, 0 when none.  A segment is
// only found when it is proven to be the environment block of the program
// whose PSP led to it.  Methods 0 and 1 fall back on the program that
// started this one when int 2Eh leads to no such block; tookParent tells.
uint16_t locateMasterEnvironment(int16_t method, bool* tookParent = nullptr);

// The block's size in bytes, from its memory control block.
uint32_t environmentSize(uint16_t environment);

// -1 when the variable cannot be set (nothing changed), -2 when no copy
// buffer could be allocated (nothing changed), 1 when the text has no "=",
// otherwise the length of the rewritten contents.
int32_t setMasterVariable(const char* definition);

// The segment the last locateMasterEnvironment found (setMasterVariable
// works on it).
extern uint16_t masterEnvironment;

}  // namespace devinfo
