// What the host platform's files use of one another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hosttest.h"

namespace platform::host {

// output.cpp: all of a text to a file descriptor, and a text to one of the
// three channels (to the tests' output hook when one is set).
void writeAll(int fd, const char* text, size_t length);
void emit(Stream stream, int fd, const char* text, uint16_t length);
bool outputCaptured();

// console.cpp: the terminal put back as it was before a key wait.
void restoreTerminal();

// files.cpp: makes a rename in the folder of path lasting.
void syncFolderOf(const char* path);

// memory.cpp: removes the image write-back's temporary file, if one is
// being written (async-signal-safe); forgets every far block.
void removeImageTemporary();
void releaseAllBlocks();

}  // namespace platform::host
