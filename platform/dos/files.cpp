// The DOS file calls beneath the text files (platform/textfiles.h): int 21h
// handles.  DOS renames no file over another, so putting a written file in
// place deletes the earlier one first.
#include "../textfiles.h"
#include "dos.h"

namespace platform::native {

namespace {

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
    __builtin_memcpy(temporary, path, folder);
    __builtin_memcpy(temporary + folder, name, sizeof name);
    char& digit = temporary[folder + 7];
    for (char d = '0'; d <= '9'; ++d) {
        digit = d;
        // Function 5Bh creates a new file only: a file of that name is
        // never overwritten.
        dos::Result r = dos::dosCall(0x5B, 0, 0, 0, dos::near(temporary));
        if (r.ok) {
            file.handle = r.ax;
            return true;
        }
        if (r.ax != 0x50) return false;  // anything but "the file exists"
    }
    return false;
}

}  // namespace

bool openExisting(const char* path, File& file) {
    dos::Result r = dos::dosCall(0x3D, 0x00, 0, 0, dos::near(path));
    if (!r.ok) return false;
    useRawMode(r.ax);
    file.handle = r.ax;
    return true;
}

int32_t readSome(File& file, char* buffer, uint16_t size) {
    dos::Result r = dos::dosCall(0x3F, 0, file.handle, size, dos::near(buffer));
    return r.ok ? int32_t(r.ax) : -1;
}

int32_t rewindLength(File& file) {
    dos::Result end = dos::dosCall(0x42, 0x02, file.handle, 0, 0);
    dos::Result start = dos::dosCall(0x42, 0x00, file.handle, 0, 0);
    if (!end.ok || !start.ok) return -1;
    uint32_t length = uint32_t(end.dx) << 16 | end.ax;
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
    dos::Result r = dos::dosCall(0x40, 0, file.handle, length, dos::near(data));
    return r.ok && r.ax == length;  // fewer bytes: the disk is full
}

uint16_t acceptedBytes(uint16_t length) { return length; }

// Closing a file puts its data on the disk: nothing to do before.
bool sync(File&) { return true; }

bool close(File& file) { return dos::dosCall(0x3E, 0, file.handle).ok; }

Placing putInPlace(const char* temporary, const char* path) {
    dos::Result gone = dos::dosCall(0x41, 0, 0, 0, dos::near(path));
    if (!gone.ok && gone.ax != 0x02) return Placing::notPlaced;  // there, but it cannot go
    if (dos::dosCall(0x56, 0, 0, 0, dos::near(temporary), dos::near(path)).ok) return Placing::placed;
    return gone.ok ? Placing::keptAsTemporary : Placing::notPlaced;
}

void remove(const char* path) { dos::dosCall(0x41, 0, 0, 0, dos::near(path)); }

void checkStack() { dos::checkStack(); }

}  // namespace platform::native
