// Hooks of the host platform for tests that run a program's code in process:
// output capture, keys, write faults, and process ends turned into returns.
#pragma once

#include <cstdint>

namespace platform::host {

enum class Stream { standardOutput, standardError, console };

// Receives everything written to the three channels instead of the file
// descriptors; nullptr restores the real output.
using OutputHook = void (*)(Stream stream, const char* text, uint16_t length);
void setOutputHook(OutputHook hook);

// Key waits take their keys from this text (one byte a key); at its end a
// wait returns at once.  nullptr restores the real keyboard.
void setKeySource(const char* keys);

// Makes writes to created files fail once this many bytes in all have been
// accepted (-1: never); makes closing a written file fail (the file is then
// not put in place).
void setWriteFault(int32_t failAfterBytes);
void setCloseFault(bool fail);

// Runs body; when it ends the process (exitProcess or exitImmediately) the
// end is turned into a return of the exit code.  Returns -1 when body
// returned by itself.  After an end every file is closed (written files are
// discarded) and every far block released; in any case the exit actions and
// the break handler are cleared.
int runTrapped(void (*body)());

// Makes the given bytes the DOS memory (conventional memory from linear
// address 0) instead of an image named by MORAKINF_MEMORY; nullptr: none.
// Nothing is written back.
void setDosMemory(uint8_t* memory, uint32_t size);
// Whether a write has changed the DOS memory since it was set.
bool dosMemoryChanged();

// Number of far blocks now allocated (for leak checks in tests).
int allocatedBlocks();

}  // namespace platform::host
