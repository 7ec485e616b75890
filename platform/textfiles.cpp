// Files in DOS text mode, the same on every target: a buffer a file, carriage
// returns dropped and Ctrl-Z ending a read, every line feed written as CR LF,
// and a written file kept under a temporary name until closeFile puts it in
// place.  It rests on each target's raw calls (textfiles.h).
#include "textfiles.h"

#include "bytes.h"
#include "platform.h"
#include "text.h"

namespace platform {

namespace {

struct TextFile {
    bool used;
    bool writing;
    bool failed;
    bool atEnd;  // reading: Ctrl-Z or the end of the data met
    native::File file;
    uint16_t fill, next;
    char buffer[native::bufferSize];
    char path[native::pathRoom];
    char temporary[native::temporaryRoom];
};

TextFile files[native::maxFiles];

TextFile* fileOf(FileHandle handle) {
    if (handle < 0 || handle >= native::maxFiles || !files[handle].used) return nullptr;
    return &files[handle];
}

FileHandle freeSlot() {
    for (int i = 0; i < native::maxFiles; ++i)
        if (!files[i].used) return FileHandle(i);
    return noFile;
}

// Writes the buffer out; a write that fails makes the file fail.
bool flushWrite(TextFile& f) {
    if (f.fill != 0 && !native::writeAll(f.file, f.buffer, f.fill)) f.failed = true;
    f.fill = 0;
    return !f.failed;
}

void discardFile(TextFile& f) {
    native::close(f.file);
    if (f.writing) native::remove(f.temporary);
    f.used = false;
}

// Gives the closed temporary file its name, or drops it.
bool putInPlace(TextFile& f) {
    native::Placing placing = native::putInPlace(f.temporary, f.path);
    if (placing == native::Placing::placed) return true;
    // Once the earlier file is gone, the new one is all there is: it stays
    // under its temporary name, and the user is told which.
    if (placing == native::Placing::keptAsTemporary)
        printStdoutShown("Error: couldn't rename %s to %s; the new file is kept as %s.\n", f.temporary, f.path,
                         f.temporary);
    else native::remove(f.temporary);
    return false;
}

}  // namespace

void discardAllFiles() {
    for (auto& f : files)
        if (f.used) discardFile(f);
}

// ---- reading ---------------------------------------------------------------

FileHandle openRead(const char* path) {
    FileHandle handle = freeSlot();
    if (handle == noFile) return noFile;
    TextFile& f = files[handle];
    if (!native::openExisting(path, f.file)) return noFile;
    f.used = true;
    f.writing = false;
    f.failed = false;
    f.atEnd = false;
    f.fill = f.next = 0;
    return handle;
}

int32_t fileLength(FileHandle handle) {
    TextFile* f = fileOf(handle);
    if (!f || f->writing) return -1;
    int32_t length = native::rewindLength(f->file);
    if (length < 0) return -1;
    f->fill = f->next = 0;
    f->atEnd = false;
    return length;
}

namespace {

// Fills an empty read buffer: 1 when it holds data, 0 at the end of the
// data, -1 on a read error.
int16_t refill(TextFile& f) {
    if (f.atEnd) return 0;
    int32_t n = native::readSome(f.file, f.buffer, native::bufferSize);
    if (n < 0) return -1;
    if (n == 0) {
        f.atEnd = true;
        return 0;
    }
    f.fill = uint16_t(n);
    f.next = 0;
    return 1;
}

}  // namespace

int16_t readChar(FileHandle handle) {
    TextFile* f = fileOf(handle);
    if (!f || f->writing) return -2;
    for (;;) {
        if (f->atEnd) return -1;
        if (f->next == f->fill) {
            int16_t got = refill(*f);
            if (got < 0) return -2;
            if (got == 0) return -1;
        }
        uint8_t c = uint8_t(f->buffer[f->next++]);
        if (c == '\r') continue;
        if (c == 0x1A) {
            f->atEnd = true;
            return -1;
        }
        return c;
    }
}

// As readChar a character at a time, but inside the buffer.
int16_t readLine(FileHandle handle, char* line, uint16_t size) {
    if (size == 0) return 0;
    TextFile* f = fileOf(handle);
    uint16_t n = 0;
    if (!f || f->writing) {
        line[0] = '\0';
        return -1;
    }
    while (n + 1 < size && !f->atEnd) {
        if (f->next == f->fill) {
            int16_t got = refill(*f);
            if (got < 0) {
                line[n] = '\0';
                return -1;
            }
            if (got == 0) break;
        }
        const char* at = f->buffer + f->next;
        const char* end = f->buffer + f->fill;
        bool lineDone = false;
        while (at < end && n + 1 < size) {
            char c = *at++;
            // Every character above Ctrl-Z is an ordinary one: one test for most.
            if (uint8_t(c) > 0x1A) {
                line[n++] = c;
                continue;
            }
            if (c == '\r') continue;
            if (c == 0x1A) {
                f->atEnd = true;
                lineDone = true;
                break;
            }
            line[n++] = c;
            if (c == '\n') {
                lineDone = true;
                break;
            }
        }
        f->next = uint16_t(at - f->buffer);
        if (lineDone) break;
    }
    line[n] = '\0';
    return int16_t(n);
}

namespace {

bool endsTextRun(char c) { return c == '\n' || c == '\r' || c == 0x1A; }

// The place of the first line feed, carriage return or Ctrl-Z from at on
// (before end), or end.
const char* passText(const char* at, const char* end) {
    for (;; ++at) {
        at = findByteBelow(at, end, 0x1B);
        if (at == end || endsTextRun(*at)) return at;
    }
}

// Where the line that stands in the buffer from at on ends, when it lies
// whole there within size - 1 characters: its line feed, a CR LF's carriage
// return or a Ctrl-Z.  nullptr when the buffer's end or the size comes
// first, or a carriage return stands alone.
char* lineMarkInBuffer(TextFile& f, char* at, uint16_t size) {
    char* end = f.buffer + f.fill;
    char* stop = uint16_t(end - at) < size ? end : at + (size - 1);
    char* mark = const_cast<char*>(passText(at, stop));
    if (mark == stop) return nullptr;
    if (*mark == '\r' && (mark + 1 == end || mark[1] != '\n')) return nullptr;
    return mark;
}

}  // namespace

int16_t readLineInPlace(FileHandle handle, char* room, uint16_t size, char*& line) {
    line = room;
    TextFile* f = fileOf(handle);
    if (size < 2 || !f || f->writing || f->atEnd || f->next == f->fill) return readLine(handle, room, size);
    // The line as it stands in the buffer: what readLine would copy, when
    // nothing but a line end's carriage return needs dropping.
    char* start = f->buffer + f->next;
    char* mark = lineMarkInBuffer(*f, start, size);
    if (mark == nullptr) return readLine(handle, room, size);
    uint16_t count = uint16_t(mark - start);
    uint16_t passed = uint16_t(count + 1);
    if (*mark == 0x1A) {
        f->atEnd = true;
        *mark = '\0';  // no line feed: the terminator takes the Ctrl-Z's place
    } else {
        if (*mark == '\r') {
            *mark = '\n';  // CR LF: the line feed takes the carriage return's place
            ++passed;
        }
        ++count;
    }
    f->next = uint16_t(f->next + passed);
    line = start;
    return int16_t(count);
}

int16_t peekBuffered(FileHandle handle, const char*& text) {
    text = nullptr;
    TextFile* f = fileOf(handle);
    if (!f || f->writing || f->atEnd) return 0;
    if (f->next == f->fill) {
        int16_t got = refill(*f);
        if (got <= 0) return got;
    }
    text = f->buffer + f->next;
    return int16_t(f->fill - f->next);
}

void passBuffered(FileHandle handle, uint16_t count) {
    TextFile* f = fileOf(handle);
    if (!f || f->writing) return;
    uint16_t held = uint16_t(f->fill - f->next);
    f->next = uint16_t(f->next + (count < held ? count : held));
}

// ---- writing ---------------------------------------------------------------

FileHandle createWrite(const char* path) {
    FileHandle handle = freeSlot();
    uint16_t length = textLength(path);
    if (handle == noFile || length == 0 || length >= native::pathRoom) return noFile;
    TextFile& f = files[handle];
    if (!native::createBeside(path, length, f.temporary, f.file)) return noFile;
    copyText(f.path, native::pathRoom, path);
    f.used = true;
    f.writing = true;
    f.failed = false;
    f.fill = 0;
    return handle;
}

bool writeFile(FileHandle handle, const char* text, uint16_t length) {
    native::checkStack();
    TextFile* f = fileOf(handle);
    if (!f || !f->writing) return false;
    if (f->failed) return false;
    uint16_t taken = native::acceptedBytes(length);
    char* buffer = f->buffer;
    uint16_t fill = f->fill;
    for (uint16_t i = 0; i < taken;) {
        if (fill + 2 > native::bufferSize) {
            f->fill = fill;
            if (!flushWrite(*f)) return false;
            fill = 0;
        }
        // The characters up to the next line feed, as many as fit with a
        // byte kept for the carriage return in front of a line feed.
        uint16_t room = uint16_t(native::bufferSize - fill - 1);
        uint16_t stop = uint16_t(taken - i < room ? taken : i + room);
        uint16_t run = findByte(text + i, uint16_t(stop - i), '\n');
        copyBytes(buffer + fill, text + i, run);
        fill = uint16_t(fill + run);
        i = uint16_t(i + run);
        if (i < stop) {
            buffer[fill++] = '\r';
            buffer[fill++] = '\n';
            ++i;
        }
    }
    f->fill = fill;
    if (taken < length) f->failed = true;
    return !f->failed;
}

namespace {

// The written file that takes more bytes, or nullptr.
TextFile* writable(FileHandle handle) {
    TextFile* f = fileOf(handle);
    return f && f->writing && !f->failed ? f : nullptr;
}

}  // namespace

// A line that fits the buffer goes in without the stack's check, which
// comes where the buffer is written out: the converter shows each line it
// writes on standard output, whose write checks it as well.
bool writeFileLine(FileHandle handle, const char* text, uint16_t length) {
    TextFile* f = writable(handle);
    if (!f) return false;
    if (length + 2u > uint16_t(native::bufferSize - f->fill))
        return writeFile(handle, text, length) && writeFile(handle, "\n", 1);
    // Counted as writeFile counts the text and its line feed.
    if (native::acceptedBytes(uint16_t(length + 1)) <= length) {
        f->failed = true;
        return false;
    }
    char* to = f->buffer + f->fill;
    copyBytes(to, text, length);
    to[length] = '\r';
    to[length + 1] = '\n';
    f->fill = uint16_t(f->fill + length + 2);
    return true;
}

char* fileRoom(FileHandle handle, uint16_t least, uint16_t& room) {
    native::checkStack();
    TextFile* f = writable(handle);
    if (!f) return nullptr;
    if (least > native::bufferSize) least = native::bufferSize;
    if (uint16_t(native::bufferSize - f->fill) < least && !flushWrite(*f)) return nullptr;
    room = uint16_t(native::bufferSize - f->fill);
    return f->buffer + f->fill;
}

bool fileRoomUsed(FileHandle handle, uint16_t count) {
    TextFile* f = writable(handle);
    if (!f) return false;
    uint16_t taken = native::acceptedBytes(count);
    f->fill = uint16_t(f->fill + taken);
    if (taken < count) f->failed = true;
    return !f->failed;
}

bool closeFile(FileHandle handle) {
    TextFile* f = fileOf(handle);
    if (!f) return false;
    // Where an end during the close must leave the file alone, the slot is
    // given up first, so that discardAllFiles passes it by.
    if (!native::endDropsClosingFile) f->used = false;
    if (!f->writing) {
        native::close(f->file);
        f->used = false;
        return true;
    }
    bool ok = flushWrite(*f) && native::sync(f->file);
    ok = native::close(f->file) && ok;
    if (ok) ok = putInPlace(*f);
    else native::remove(f->temporary);
    f->used = false;
    return ok;
}

}  // namespace platform
