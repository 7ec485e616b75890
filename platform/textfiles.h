// Beneath the text files: the room each target gives them and the raw file
// calls each target supplies (platform/host/files.cpp, platform/dos/files.cpp).
// Above them, platform/textfiles.cpp does what both targets do with a text
// file: the buffers, carriage returns dropped and Ctrl-Z ending a read, line
// feeds written as CR LF, a written file kept under a temporary name until
// it is put in place.
#pragma once

#include <cstdint>

namespace platform {

// Drops every open file: a written file that was not put in place goes with
// its temporary name.  For the targets' ends (on the host also from a
// signal handler: it makes async-signal-safe calls only).
void discardAllFiles();

namespace native {

// Each target's own file beneath a text file, and the room it gives text
// files.  The host platform is built against the C library, the DOS
// platform freestanding, in its program's 64 KB segment.
#if __STDC_HOSTED__
struct File {
    int fd;     // -1 once closed
    bool pipe;  // a FIFO: each read waits a limited time
};
constexpr int maxFiles = 8;
constexpr uint16_t bufferSize = 4096;
constexpr uint16_t pathRoom = 1024;
constexpr uint16_t temporaryRoom = pathRoom + 16;  // the path and "-XXXXXX"
// An ending signal that comes while a written file is closed still removes
// its temporary file: the earlier file stays in place until the rename
// replaces it in one step.
constexpr bool endDropsClosingFile = true;
#else
// A file's data may pass through a far block of its own (files.cpp), so
// that DOS moves it in few calls: a file read from its start that is
// longer than the buffer is read whole into one, in one call, and a
// written file that fills its buffer is gathered in one and written when
// it is full or synced.  Without the memory for one, the file goes
// straight through DOS as before.
struct File {
    uint16_t handle;
    uint16_t block;        // the far block's segment, 0 for none
    uint16_t blockRoom;    // the bytes it holds at most
    uint16_t blockFill;    // the bytes in it
    uint16_t blockNext;    // reading: the next byte to hand out
    uint16_t readAhead;    // reading: the bytes the next read takes into a block, 0 for none
    bool blockTried;       // writing: a block was asked for
};
// No program here has more than two files open at once (one read, one
// written), and MORAKCVT only one (its configuration is closed before
// CONFIG.CVT is opened): its build gives MORAK_TEXT_FILES=1, and the one
// slot gets a buffer of 4 KB where two get 3.5 KB each (with the far blocks
// the buffer's size still counts: refilled from a block, 3 KB cost the
// largest extended conversion 1 % more instructions under FreeDOS than 4 KB,
// more lines standing across a buffer's end).  The buffers lie inside what the stack room leaves
// (com.ld's ASSERT).  Their sizes are whole numbers of 512-byte sectors, so
// that DOS moves whole sectors into and out of them (3840 bytes cost the
// largest simple conversion 3 % more instructions under FreeDOS than 3584).
#ifdef MORAK_TEXT_FILES
constexpr int maxFiles = MORAK_TEXT_FILES;
#else
constexpr int maxFiles = 2;
#endif
constexpr uint16_t bufferSize = maxFiles == 1 ? 4096 : 3584;
constexpr uint16_t pathRoom = 80;
constexpr uint16_t temporaryRoom = pathRoom;
// A Ctrl-Break that ends the run inside a DOS call while a written file is
// closed leaves its temporary file alone: once the earlier file is deleted,
// the new one may be all there is.
constexpr bool endDropsClosingFile = false;
#endif

// Opens an existing file (or character device) for reading; false when it
// cannot be, or is nothing to read from (a folder).
bool openExisting(const char* path, File& file);
// Reads up to size bytes: the count, 0 at the end of the data, -1 on an
// error.
int32_t readSome(File& file, char* buffer, uint16_t size);
// Seeks to the end and back to the start: the length (held at 7FFFFFFFh),
// or -1.
int32_t rewindLength(File& file);

// Refuses a path whose earlier file could not be replaced (one that could
// not be written itself), else creates a new file beside it under a name of
// its own, stored in temporary (temporaryRoom bytes).  False when refused
// or when nothing could be created.
bool createBeside(const char* path, uint16_t length, char* temporary, File& file);
// True when every byte was written.
bool writeAll(File& file, const char* data, uint16_t length);
// The target's say on the next bytes a program writes to a file: how many
// of them it takes (all, but under the host's test hook for write faults);
// the file fails at the first one it does not take.
uint16_t acceptedBytes(uint16_t length);
// Makes a written file's data lasting before it is put in place.
bool sync(File& file);
// Closes the file; false when the close failed.  A file already closed is
// let be.
bool close(File& file);

// How putting a file in place went.
enum class Placing : uint8_t {
    placed,            // the new file has the name; an earlier file is gone
    notPlaced,         // nothing changed: the earlier file (if any) is still there
    keptAsTemporary,   // the earlier file is gone, the new one has its temporary name
};
// Gives the closed temporary file the final name, replacing an earlier file.
Placing putInPlace(const char* temporary, const char* path);
void remove(const char* path);

// Ends the run at once when the stack has run into the program's data (on
// DOS, where nothing else guards it); the host's stack needs no check.
void checkStack();

}  // namespace native

}  // namespace platform
