// The platform on real-mode DOS: DOS (int 21h) for files, memory and the
// process, the BIOS for the console (int 10h) and the keyboard (int 16h),
// int 23h for Ctrl-Break, and far blocks through FS.
#include "dos.h"

#include "../format.h"
#include "../platform.h"
#include "../text.h"

extern "C" void breakEntry();
extern "C" void breakDispatch();
extern "C" char __bss_end[];

namespace dos {

uint16_t programSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

Result dosCall(uint8_t function, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t di) {
    Registers r{};
    r.eax = uint32_t(function) << 8 | al;
    r.ebx = bx;
    r.ecx = cx;
    r.edx = dx;
    r.edi = di;
    r.ds = r.es = programSegment();
    interruptCall(0x21, &r);
    return Result{(r.flags & carryFlag) == 0, uint16_t(r.eax), uint16_t(r.ebx), uint16_t(r.ecx),
                  uint16_t(r.edx), r.es};
}

void paintStack(const void* bottom) {
    uint32_t top;
    asm volatile("movl %%esp, %0" : "=r"(top));
    uint8_t* p = const_cast<uint8_t*>(static_cast<const uint8_t*>(bottom));
    uint8_t* end = reinterpret_cast<uint8_t*>(top - 64);
    while (p < end) *p++ = stackPaint;
}

}  // namespace dos

namespace platform {

namespace {

// ---- the stack ---------------------------------------------------------------

// The stack grows down towards the bss; the start paints the room between
// them.  When the paint just above the bss is gone, the stack has run into
// the program's data: the run cannot be trusted any more and ends at once.
void checkStack() {
    const uint32_t* guard = reinterpret_cast<const uint32_t*>(__bss_end);
    constexpr uint32_t paint = 0x01010101u * dos::stackPaint;
    constexpr int guardWords = 16;
    int intact = 0;
    while (intact < guardWords && guard[intact] == paint) ++intact;
    if (intact == guardWords) return;
    static const char message[] = "Fatal: stack overflow; the run is stopped.\r\n$";
    dos::dosCall(0x09, 0, 0, 0, dos::near(message));
    dos::dosCall(0x4C, 1);
    for (;;) {}
}

// ---- standard output and standard error ------------------------------------

// Writes through a DOS handle in text mode: every line feed as CR LF.
void writeHandle(uint16_t handle, const char* text, uint16_t length) {
    checkStack();
    char chunk[130];
    uint16_t fill = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (text[i] == '\n') chunk[fill++] = '\r';
        chunk[fill++] = text[i];
        if (fill >= sizeof chunk - 1 || i + 1 == length) {
            dos::dosCall(0x40, 0, handle, fill, dos::near(chunk));
            fill = 0;
        }
    }
}

struct HandleSink {
    FormatSink sink;
    uint16_t handle;
};

void putToHandle(FormatSink* self, const char* text, uint16_t length) {
    writeHandle(reinterpret_cast<HandleSink*>(self)->handle, text, length);
}

void printHandle(uint16_t handle, const char* format, va_list arguments) {
    HandleSink s{{putToHandle}, handle};
    formatTo(s.sink, format, arguments);
}

// ---- console -------------------------------------------------------------------

uint8_t attribute = 0x07;
uint8_t page = 0;

void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    dos::Registers r{};
    r.eax = ax;
    r.ebx = bx;
    r.ecx = cx;
    r.edx = dx;
    r.ds = r.es = dos::programSegment();
    dos::interruptCall(0x10, &r);
}

// A character at the cursor in the current attribute, the cursor moved on;
// carriage return, line feed, backspace and bell act as on a teletype.
void putConsoleChar(char c) {
    uint8_t code = uint8_t(c);
    if (c != '\r' && c != '\n' && c != '\b' && c != '\a')
        video(uint16_t(0x0900 | code), uint16_t(page << 8 | attribute), 1);
    // The teletype output moves the cursor, wraps and scrolls; over the
    // character just written it keeps that character's attribute.
    video(uint16_t(0x0E00 | code), uint16_t(page << 8 | attribute));
}

struct ConsoleSink {
    FormatSink sink;
};

void putToConsole(FormatSink*, const char* text, uint16_t length) { consoleWrite(text, length); }

// ---- files -----------------------------------------------------------------------

constexpr int maxFiles = 4;
constexpr uint16_t bufferSize = 512;
constexpr uint16_t pathRoom = 80;

struct DosFile {
    bool used;
    bool writing;
    bool failed;
    bool atEnd;  // reading: Ctrl-Z or the end of the data met
    uint16_t handle;
    uint16_t fill, next;
    char buffer[bufferSize];
    char finalPath[pathRoom];
    char tempPath[pathRoom];
};

DosFile files[maxFiles];

DosFile* fileOf(FileHandle handle) {
    if (handle < 0 || handle >= maxFiles || !files[handle].used) return nullptr;
    return &files[handle];
}

FileHandle freeSlot() {
    for (int i = 0; i < maxFiles; ++i)
        if (!files[i].used) return FileHandle(i);
    return noFile;
}

bool flushWrite(DosFile& f) {
    if (f.fill != 0 && !f.failed) {
        dos::Result r = dos::dosCall(0x40, 0, f.handle, f.fill, dos::near(f.buffer));
        if (!r.ok || r.ax != f.fill) f.failed = true;  // fewer bytes: the disk is full
    }
    f.fill = 0;
    return !f.failed;
}

void deleteFile(const char* path) { dos::dosCall(0x41, 0, 0, 0, dos::near(path)); }

// Drops a file: a written one that was not put in place goes with its
// temporary name.
void discardFile(DosFile& f) {
    dos::dosCall(0x3E, 0, f.handle);
    if (f.writing) deleteFile(f.tempPath);
    f.used = false;
}

void closeAllFiles() {
    for (auto& f : files)
        if (f.used) discardFile(f);
}

// The temporary file beside the final one: the same folder, a name of its own.
bool createTemporary(DosFile& f, const char* path, uint16_t length) {
    uint16_t folder = length;
    while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/' && path[folder - 1] != ':')
        --folder;
    static const char name[] = "~MORAK~0.TMP";
    if (folder + sizeof name > pathRoom) return false;
    for (uint16_t i = 0; i < folder; ++i) f.tempPath[i] = path[i];
    for (uint16_t i = 0; i < sizeof name; ++i) f.tempPath[folder + i] = name[i];
    char& digit = f.tempPath[folder + 7];
    for (char d = '0'; d <= '9'; ++d) {
        digit = d;
        // Function 5Bh creates a new file only: a file of that name is
        // never overwritten.
        dos::Result r = dos::dosCall(0x5B, 0, 0, 0, dos::near(f.tempPath));
        if (r.ok) {
            f.handle = r.ax;
            return true;
        }
        if (r.ax != 0x50) return false;  // anything but "the file exists"
    }
    return false;
}

// A character device opened by name comes in cooked mode, in which DOS may
// ask the driver for a byte at a time and pad what it returns, so that a
// device's end (a read of 0 bytes) never shows.  In raw mode DOS passes the
// driver's bytes and its end as they are; carriage returns and Ctrl-Z are
// still handled here, as for a file.  Files are left as they are.
void useRawMode(uint16_t handle) {
    constexpr uint16_t isDevice = 0x0080, rawMode = 0x0020;
    dos::Result info = dos::dosCall(0x44, 0x00, handle);
    if (!info.ok || (info.dx & isDevice) == 0 || (info.dx & rawMode) != 0) return;
    dos::dosCall(0x44, 0x01, handle, 0, uint16_t((info.dx & 0x00FF) | rawMode));
}

// ---- process -------------------------------------------------------------------

constexpr int maxExitActions = 8;
void (*exitActions[maxExitActions])();
int exitActionCount = 0;
int (*breakHandler)() = nullptr;
bool breakInstalled = false;

[[noreturn]] void endProcess(int16_t code) {
    checkStack();
    closeAllFiles();
    dos::dosCall(0x4C, uint8_t(code));
    for (;;) {}
}

}  // namespace

// ---- standard streams --------------------------------------------------------

void writeStdout(const char* text, uint16_t length) { writeHandle(1, text, length); }
void writeStderr(const char* text, uint16_t length) { writeHandle(2, text, length); }

void printStdout(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printHandle(1, format, arguments);
    va_end(arguments);
}

void printStderr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printHandle(2, format, arguments);
    va_end(arguments);
}

// ---- console -------------------------------------------------------------------

void consoleWrite(const char* text, uint16_t length) {
    checkStack();
    for (uint16_t i = 0; i < length; ++i) putConsoleChar(text[i]);
}

void consolePrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ConsoleSink s{{putToConsole}};
    formatTo(s.sink, format, arguments);
    va_end(arguments);
}

uint8_t consoleAttribute() { return attribute; }

void setConsoleAttribute(uint8_t value) { attribute = value; }

void clearConsole(uint8_t value) {
    attribute = value;
    uint8_t columns = dos::peek(dos::biosData, dos::biosColumns);
    uint8_t lastRow = dos::peek(dos::biosData, dos::biosRows);
    if (columns == 0) columns = 80;
    if (lastRow == 0) lastRow = 24;
    video(0x0600, uint16_t(value << 8), 0, uint16_t(lastRow << 8 | uint8_t(columns - 1)));
    video(0x0200, uint16_t(page << 8), 0, 0);
}

// ---- keyboard ------------------------------------------------------------------

// The BIOS leaves Ctrl-Break as key 0000h and Ctrl-C as ASCII 03h; read here
// past DOS, they would never reach DOS's own check, so the wait raises the
// Ctrl-Break interrupt for them as DOS does.  When the handler lets the run
// go on, the wait goes on too: a break is no key.
void waitKey() {
    checkStack();
    for (;;) {
        dos::Registers r{};
        r.ds = r.es = dos::programSegment();
        dos::interruptCall(0x16, &r);
        uint16_t key = uint16_t(r.eax);
        if (key != 0x0000 && (key & 0xFF) != 0x03) return;
        dos::Registers b{};
        b.ds = b.es = dos::programSegment();
        dos::interruptCall(0x23, &b);
    }
}

// ---- files -----------------------------------------------------------------------

FileHandle openRead(const char* path) {
    FileHandle handle = freeSlot();
    if (handle == noFile) return noFile;
    dos::Result r = dos::dosCall(0x3D, 0x00, 0, 0, dos::near(path));
    if (!r.ok) return noFile;
    useRawMode(r.ax);
    DosFile& f = files[handle];
    f.used = true;
    f.writing = false;
    f.failed = false;
    f.atEnd = false;
    f.handle = r.ax;
    f.fill = f.next = 0;
    return handle;
}

int32_t fileLength(FileHandle handle) {
    DosFile* f = fileOf(handle);
    if (!f || f->writing) return -1;
    dos::Result end = dos::dosCall(0x42, 0x02, f->handle, 0, 0);
    dos::Result start = dos::dosCall(0x42, 0x00, f->handle, 0, 0);
    if (!end.ok || !start.ok) return -1;
    f->fill = f->next = 0;
    f->atEnd = false;
    uint32_t length = uint32_t(end.dx) << 16 | end.ax;
    if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
    return int32_t(length);
}

int16_t readChar(FileHandle handle) {
    DosFile* f = fileOf(handle);
    if (!f || f->writing) return -2;
    for (;;) {
        if (f->atEnd) return -1;
        if (f->next == f->fill) {
            dos::Result r = dos::dosCall(0x3F, 0, f->handle, bufferSize, dos::near(f->buffer));
            if (!r.ok) return -2;
            if (r.ax == 0) {
                f->atEnd = true;
                return -1;
            }
            f->fill = r.ax;
            f->next = 0;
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

FileHandle createWrite(const char* path) {
    FileHandle handle = freeSlot();
    uint16_t length = textLength(path);
    if (handle == noFile || length == 0 || length >= pathRoom) return noFile;
    // An existing file is replaced only when it could be written itself: a
    // read-only, hidden or system file, a folder or a label is refused.
    dos::Result attributes = dos::dosCall(0x43, 0x00, 0, 0, dos::near(path));
    if (attributes.ok ? (attributes.cx & 0x1F) != 0 : attributes.ax != 0x02) return noFile;
    DosFile& f = files[handle];
    copyText(f.finalPath, pathRoom, path);
    if (!createTemporary(f, path, length)) return noFile;
    f.used = true;
    f.writing = true;
    f.failed = false;
    f.fill = 0;
    return handle;
}

bool writeFile(FileHandle handle, const char* text, uint16_t length) {
    checkStack();
    DosFile* f = fileOf(handle);
    if (!f || !f->writing) return false;
    for (uint16_t i = 0; i < length && !f->failed; ++i) {
        if (f->fill + 2 > bufferSize && !flushWrite(*f)) break;
        if (text[i] == '\n') f->buffer[f->fill++] = '\r';
        f->buffer[f->fill++] = text[i];
    }
    return !f->failed;
}

bool closeFile(FileHandle handle) {
    DosFile* f = fileOf(handle);
    if (!f) return false;
    f->used = false;
    if (!f->writing) {
        dos::dosCall(0x3E, 0, f->handle);
        return true;
    }
    bool ok = flushWrite(*f);
    ok = dos::dosCall(0x3E, 0, f->handle).ok && ok;
    // No file is replaced in place on DOS: the old one goes, then the new
    // one takes its name.
    bool oldGone = false;
    if (ok) {
        dos::Result gone = dos::dosCall(0x41, 0, 0, 0, dos::near(f->finalPath));
        oldGone = gone.ok;
        ok = gone.ok || gone.ax == 0x02;
    }
    if (ok) ok = dos::dosCall(0x56, 0, 0, 0, dos::near(f->tempPath), dos::near(f->finalPath)).ok;
    if (ok) return true;
    // Once the old file is gone, the new one is all there is: it stays
    // under its temporary name, and the user is told which.
    if (oldGone) printStdout("Error: couldn't rename %s to %s; the new file is kept as %s.\n", f->tempPath,
                             f->finalPath, f->tempPath);
    else deleteFile(f->tempPath);
    return false;
}

// ---- far blocks ------------------------------------------------------------------

uint16_t allocateParagraphs(uint16_t paragraphs) {
    if (paragraphs == 0) return 0;
    dos::Result r = dos::dosCall(0x48, 0, paragraphs);
    return r.ok ? r.ax : 0;
}

void releaseParagraphs(uint16_t segment) {
    dos::Registers r{};
    r.eax = 0x4900;
    r.ds = dos::programSegment();
    r.es = segment;
    dos::interruptCall(0x21, &r);
}

uint8_t farByte(uint16_t segment, uint16_t offset) { return dos::peek(segment, offset); }
void setFarByte(uint16_t segment, uint16_t offset, uint8_t value) { dos::poke(segment, offset, value); }
uint16_t farWord(uint16_t segment, uint16_t offset) { return dos::peekWord(segment, offset); }
void setFarWord(uint16_t segment, uint16_t offset, uint16_t value) { dos::pokeWord(segment, offset, value); }

uint32_t farDword(uint16_t segment, uint16_t offset) {
    uint16_t high = offset > 0xFFFD ? uint16_t(segment + 0x1000) : segment;
    return dos::peekWord(segment, offset) | uint32_t(dos::peekWord(high, uint16_t(offset + 2))) << 16;
}

void setFarDword(uint16_t segment, uint16_t offset, uint32_t value) {
    uint16_t high = offset > 0xFFFD ? uint16_t(segment + 0x1000) : segment;
    dos::pokeWord(segment, offset, uint16_t(value));
    dos::pokeWord(high, uint16_t(offset + 2), uint16_t(value >> 16));
}

void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) dos::poke(segment, uint16_t(offset + i), value);
}

// ---- DOS memory -------------------------------------------------------------------

uint32_t dosListOfLists() {
    dos::Result r = dos::dosCall(0x52);
    return farReference(r.es, r.bx);
}

uint32_t dosInterruptVector(uint8_t number) {
    dos::Result r = dos::dosCall(0x35, number);
    return farReference(r.es, r.bx);
}

// A .COM program's segment is its PSP.
uint16_t dosProgramPrefix() { return dos::programSegment(); }

uint8_t dosByte(uint16_t segment, uint16_t offset) { return dos::peek(segment, offset); }
void setDosByte(uint16_t segment, uint16_t offset, uint8_t value) { dos::poke(segment, offset, value); }
uint16_t dosWord(uint16_t segment, uint16_t offset) { return dos::peekWord(segment, offset); }
void setDosWord(uint16_t segment, uint16_t offset, uint16_t value) { dos::pokeWord(segment, offset, value); }
bool flushDosMemory() { return true; }

// ---- command lines -----------------------------------------------------------------

const char* hostPathProblem(const char*) { return nullptr; }

// ---- process -------------------------------------------------------------------

void exitProcess(int16_t code) {
    // Actions run last registered first; an action that ends the process
    // itself must not run again.
    while (exitActionCount > 0) exitActions[--exitActionCount]();
    endProcess(code);
}

void exitImmediately(int16_t code) { endProcess(code); }

bool addExitAction(void (*action)()) {
    if (exitActionCount == maxExitActions) return false;
    exitActions[exitActionCount++] = action;
    return true;
}

// DOS puts the Ctrl-Break vector back from the PSP when the program ends.
void setBreakHandler(int (*handler)()) {
    breakHandler = handler;
    if (breakInstalled) return;
    breakInstalled = true;
    dos::Registers r{};
    r.eax = 0x2523;
    r.edx = dos::near(reinterpret_cast<const void*>(breakEntry));
    r.ds = r.es = dos::programSegment();
    dos::interruptCall(0x21, &r);
}

}  // namespace platform

// Called by breakEntry on the program's stack; returns only when the run
// goes on.
extern "C" void breakDispatch() {
    if (platform::breakHandler == nullptr || platform::breakHandler() == 0) platform::exitImmediately(0);
}

namespace dos {

void startConsole() {
    Registers r{};
    r.eax = 0x0F00;  // the active page
    r.ds = r.es = programSegment();
    interruptCall(0x10, &r);
    platform::page = uint8_t(r.ebx >> 8);
    r.eax = 0x0800;  // the character and attribute under the cursor
    r.ebx = uint32_t(platform::page) << 8;
    interruptCall(0x10, &r);
    platform::attribute = uint8_t(r.eax >> 8);
}

}  // namespace dos
