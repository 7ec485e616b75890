// The DOS file calls beneath the text files (platform/textfiles.h): int 21h
// handles.  DOS renames no file over another, so putting a written file in
// place deletes the earlier one first.
#include "../bytes.h"
#include "../platform.h"
#include "../textfiles.h"
#include "dos.h"

namespace platform::native {

namespace {

// DOS's error code of the last open that failed (0: none).  A handle just
// opened is always sought: a length failure has no code to tell.
uint16_t lastOpenError = 0;

// A character device opened by name comes in cooked mode, in which DOS may
// ask the driver for a byte at a time and pad what it returns, so that a
// device's end (a read of 0 bytes) never shows.  In raw mode DOS passes the
// driver's bytes and its end as they are; carriage returns and Ctrl-Z are
// still handled by the text files, as for a file.  Files are left as they
// are.
void useRawMode(uint16_t handle) {
    constexpr uint16_t isDevice = 0x0080, rawMode = 0x0020;
    dos::Result info = dos::dosCall(0x44, 0x00, handle);
    if (!info.ok || (info.dx & isDevice) == 0 || (info.dx & rawMode) != 0) return;
    dos::dosCall(0x44, 0x01, handle, 0, uint16_t((info.dx & 0x00FF) | rawMode));
}

// The temporary file beside the final one: the same folder, a name of its own.
bool createTemporary(const char* path, uint16_t length, char* temporary, File& file) {
    uint16_t folder = length;
    while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/' && path[folder - 1] != ':')
        --folder;
    static const char name[] = "~MORAK~0.TMP";
    if (folder + sizeof name > temporaryRoom) return false;
    platform::copyBytes(temporary, path, folder);
    platform::copyBytes(temporary + folder, name, sizeof name);
    char& digit = temporary[folder + 7];
    for (char d = '0'; d <= '9'; ++d) {
        digit = d;
        // Function 5Bh creates a new file only: a file of that name is
        // never overwritten.
        dos::Result r = dos::dosCall(0x5B, 0, 0, 0, dos::near(temporary));
        if (r.ok) {
            file = File{};
            file.handle = r.ax;
            return true;
        }
        if (r.ax != 0x50) return false;  // anything but "the file exists"
    }
    return false;
}

// ---- the far block ----
//
// A DOS call costs some 2 to 4 K instructions under FreeDOS whatever it moves: a
// 64 KB file read 4 KB at a time takes 16 of them, read into a far block
// one.  The block is asked for only where it saves calls (a file longer
// than the buffer, a written file that filled its buffer once); the text
// files above see the same bytes either way.

void releaseBlock(File& file) {
    if (file.block != 0) platform::releaseParagraphs(file.block);
    file.block = 0;
    file.blockFill = file.blockNext = 0;
}

// The file, at its start, read whole into a block of its own; a read that
// gives fewer bytes fills the block with them, and the rest comes straight
// from DOS.  Without the memory, or when the read fails, nothing has
// changed: the file is read straight from its start as before (the failing
// read then fails where it lies).  False when the file cannot be read on:
// the read failed and the seek back to the start failed too.
bool readAhead(File& file) {
    uint16_t count = file.readAhead;
    file.readAhead = 0;
    file.block = platform::allocateParagraphs(uint16_t((uint32_t(count) + 15) / 16));
    if (file.block == 0) return true;
    int32_t got = dos::blockCall(0x3F, file.handle, count, file.block);
    if (got > 0) {
        file.blockFill = uint16_t(got);
        return true;
    }
    releaseBlock(file);
    return got == 0 || dos::dosCall(0x42, 0x00, file.handle, 0, 0).ok;  // back to the start
}

// A written file's block: 64 KB, or as much as DOS has when that is at
// least two buffers.
void gatherWrites(File& file) {
    file.blockTried = true;
    constexpr uint16_t whole = 0x1000, least = 2 * (bufferSize / 16);
    uint16_t paragraphs = whole;
    dos::Result r = dos::dosCall(0x48, 0, paragraphs);
    if (!r.ok && r.bx >= least) r = dos::dosCall(0x48, 0, paragraphs = r.bx);  // DOS tells the largest
    if (!r.ok) return;
    file.block = r.ax;
    file.blockRoom = paragraphs >= whole ? uint16_t(0xFFF0) : uint16_t(paragraphs * 16);
    file.blockFill = 0;
}

// The gathered bytes written out; false when DOS took fewer.
bool writeGathered(File& file) {
    uint16_t count = file.blockFill;
    file.blockFill = 0;
    return count == 0 || dos::blockCall(0x40, file.handle, count, file.block) == count;
}

}  // namespace

bool openExisting(const char* path, File& file) {
    dos::Result r = dos::dosCall(0x3D, 0x00, 0, 0, dos::near(path));
    lastOpenError = r.ok ? 0 : r.ax;
    if (!r.ok) return false;
    useRawMode(r.ax);
    file = File{};
    file.handle = r.ax;
    return true;
}

int32_t readSome(File& file, char* buffer, uint16_t size) {
    if (file.readAhead != 0 && !readAhead(file)) return -1;
    if (file.block != 0) {
        uint16_t held = uint16_t(file.blockFill - file.blockNext);
        uint16_t n = size < held ? size : held;
        platform::farRead(file.block, file.blockNext, buffer, n);
        file.blockNext = uint16_t(file.blockNext + n);
        // Beyond the block the file goes on straight from DOS.
        if (file.blockNext == file.blockFill) releaseBlock(file);
        return n;
    }
    dos::Result r = dos::dosCall(0x3F, 0, file.handle, size, dos::near(buffer));
    return r.ok ? int32_t(r.ax) : -1;
}

int32_t rewindLength(File& file) {
    releaseBlock(file);
    file.readAhead = 0;
    dos::Result end = dos::dosCall(0x42, 0x02, file.handle, 0, 0);
    dos::Result start = dos::dosCall(0x42, 0x00, file.handle, 0, 0);
    if (!end.ok || !start.ok) return -1;
    uint32_t length = uint32_t(end.dx) << 16 | end.ax;
    // From the start on, a file longer than the buffer is read ahead (a
    // device has no length).
    if (length > bufferSize) file.readAhead = length < 0xFFFFu ? uint16_t(length) : uint16_t(0xFFFF);
    if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
    return int32_t(length);
}

bool createBeside(const char* path, uint16_t length, char* temporary, File& file) {
    // An existing file is replaced only when it could be written itself: a
    // read-only, hidden or system file, a folder or a label is refused.
    dos::Result attributes = dos::dosCall(0x43, 0x00, 0, 0, dos::near(path));
    if (attributes.ok ? (attributes.cx & 0x1F) != 0 : attributes.ax != 0x02) return false;
    return createTemporary(path, length, temporary, file);
}

bool writeAll(File& file, const char* data, uint16_t length) {
    // A buffer written out at least half full (a text file writes its
    // buffer when it fills): the file is long enough to gather.
    if (!file.blockTried && length >= bufferSize / 2) gatherWrites(file);
    if (file.block != 0 && length <= file.blockRoom) {
        if (length > uint16_t(file.blockRoom - file.blockFill) && !writeGathered(file)) return false;
        platform::farWrite(file.block, file.blockFill, data, length);
        file.blockFill = uint16_t(file.blockFill + length);
        return true;
    }
    dos::Result r = dos::dosCall(0x40, 0, file.handle, length, dos::near(data));
    return r.ok && r.ax == length;  // fewer bytes: the disk is full
}

uint16_t acceptedBytes(uint16_t length) { return length; }

// What was gathered goes to DOS; closing the file then puts its data on
// the disk.
bool sync(File& file) { return writeGathered(file); }

// What is still gathered at a close is dropped: the file failed.
bool close(File& file) {
    releaseBlock(file);
    return dos::dosCall(0x3E, 0, file.handle).ok;
}

Placing putInPlace(const char* temporary, const char* path) {
    dos::Result gone = dos::dosCall(0x41, 0, 0, 0, dos::near(path));
    if (!gone.ok && gone.ax != 0x02) return Placing::notPlaced;  // there, but it cannot go
    if (dos::dosCall(0x56, 0, 0, 0, dos::near(temporary), dos::near(path)).ok) return Placing::placed;
    return gone.ok ? Placing::keptAsTemporary : Placing::notPlaced;
}

void remove(const char* path) { dos::dosCall(0x41, 0, 0, 0, dos::near(path)); }

void checkStack() { dos::checkStack(); }

}  // namespace platform::native

namespace platform {

// The names DOS's own messages give the codes an open of an existing file
// meets (an unknown drive is a path not found).
const char* fileProblem() {
    uint16_t code = native::lastOpenError;
    if (code == 0) return nullptr;
    if (code == 0x02) return "file not found";
    if (code == 0x03) return "path not found";
    if (code == 0x05) return "access denied";
    return "refused by DOS";
}

}  // namespace platform
