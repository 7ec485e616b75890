// The platform on a POSIX host.  Standard output is file descriptor 1, the
// console is standard error (terminal colours only when it is a terminal),
// key waits read standard input, SIGINT is Ctrl-Break, and far blocks live in
// a simulated real-mode address space so that segment arithmetic works as on
// DOS.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "../format.h"
#include "../platform.h"
#include "host.h"
#include "hosttest.h"

namespace platform {

namespace {

// ---- output ----------------------------------------------------------------

host::OutputHook outputHook = nullptr;

void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        length -= size_t(n);
    }
}

void emit(host::Stream stream, int fd, const char* text, uint16_t length) {
    if (outputHook) outputHook(stream, text, length);
    else writeAll(fd, text, length);
}

struct StreamSink {
    FormatSink sink;
    host::Stream stream;
    int fd;
};

void putToStream(FormatSink* self, const char* text, uint16_t length) {
    StreamSink* s = reinterpret_cast<StreamSink*>(self);
    emit(s->stream, s->fd, text, length);
}

void printV(host::Stream stream, int fd, const char* format, va_list arguments) {
    StreamSink s{{putToStream}, stream, fd};
    formatTo(s.sink, format, arguments);
}

// ---- console -----------------------------------------------------------------

uint8_t attribute = 0x07;

bool consoleIsTerminal() {
    static int known = -1;
    if (known < 0) known = ::isatty(2) ? 1 : 0;
    return outputHook == nullptr && known == 1;
}

// Terminal colours in the order of the PC's colour numbers.
const int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's grey on black is the terminal's own default colours, whatever
// the user chose for them.
constexpr uint8_t defaultAttribute = 0x07;

void applyAttribute() {
    if (!consoleIsTerminal()) return;
    if (attribute == defaultAttribute) return writeAll(2, "\x1b[0m", 4);
    int foreground = ansiColour[attribute & 7] + ((attribute & 8) ? 90 : 30);
    int background = ansiColour[(attribute >> 4) & 7] + 40;
    char escape[24];
    int n = std::snprintf(escape, sizeof escape, "\x1b[0;%d;%dm", foreground, background);
    writeAll(2, escape, size_t(n));
}

// ---- keyboard ----------------------------------------------------------------

const char* keySource = nullptr;
bool terminalRaw = false;
struct termios savedTerminal;

void restoreTerminal() {
    if (terminalRaw) {
        ::tcsetattr(0, TCSANOW, &savedTerminal);
        terminalRaw = false;
    }
}

// ---- files -------------------------------------------------------------------

constexpr int maxFiles = 8;
constexpr size_t bufferSize = 4096;

struct HostFile {
    bool used = false;
    bool writing = false;
    bool failed = false;
    bool atEnd = false;  // reading: Ctrl-Z or the end of the data met
    bool pipe = false;   // reading a FIFO: each read waits a limited time
    int fd = -1;
    char buffer[bufferSize];
    size_t fill = 0, next = 0;
    char finalPath[1024];
    char tempPath[1040];
};

HostFile files[maxFiles];
int32_t writeFaultBudget = -1;
bool closeFault = false;

HostFile* fileOf(FileHandle handle) {
    if (handle < 0 || handle >= maxFiles || !files[handle].used) return nullptr;
    return &files[handle];
}

FileHandle freeSlot() {
    for (int i = 0; i < maxFiles; ++i)
        if (!files[i].used) return FileHandle(i);
    return noFile;
}

bool flushWrite(HostFile& f) {
    size_t done = 0;
    while (done < f.fill) {
        ssize_t n = ::write(f.fd, f.buffer + done, f.fill - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            f.failed = true;
            break;
        }
        done += size_t(n);
    }
    f.fill = 0;
    return !f.failed;
}

// Drops a written file that was not put in place (async-signal-safe).
void discardFile(HostFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    if (f.writing) ::unlink(f.tempPath);
    f.used = false;
    f.fd = -1;
}

void closeAllFiles() {
    for (auto& f : files)
        if (f.used) discardFile(f);
}

// Makes a rename in the folder of path lasting.  A file system that cannot
// sync a folder is no failure: the file itself is in place.
void syncFolderOf(const char* path) {
    char folder[1040];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
    } else {
        size_t length = slash == path ? 1 : size_t(slash - path);
        if (length >= sizeof folder) return;
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A FIFO that no writer feeds must not hold the run: a read that gets no
// data within this time fails like any read error.
constexpr int pipeWaitMilliseconds = 5000;

// Reads what is there, waiting for a FIFO's data at most pipeWaitMilliseconds;
// as read(), with -1 and ETIMEDOUT when the wait ran out.
ssize_t readSome(HostFile& f) {
    for (;;) {
        if (f.pipe) {
            struct pollfd wanted = {f.fd, POLLIN, 0};
            int ready = ::poll(&wanted, 1, pipeWaitMilliseconds);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) errno = ETIMEDOUT;
            if (ready <= 0) return -1;
        }
        ssize_t n = ::read(f.fd, f.buffer, bufferSize);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n;
    }
}

// ---- far blocks ----------------------------------------------------------------

// The simulated address space: every segment 0000h to FFFFh with an offset of
// up to FFFFh lies inside it.
constexpr uint32_t spaceSize = 0x10000u * 16u + 0x10000u;
uint8_t* space = nullptr;
constexpr uint16_t firstSegment = 0x0100;  // segment 0 is never handed out

struct Block {
    uint16_t segment;
    uint32_t paragraphs;
};
constexpr int maxBlocks = 32;
Block blocks[maxBlocks];
int blockCount = 0;

uint8_t* linear(uint16_t segment, uint16_t offset, uint16_t count) {
    uint32_t start = uint32_t(segment) * 16u + offset;
    for (int i = 0; i < blockCount; ++i) {
        uint32_t base = uint32_t(blocks[i].segment) * 16u;
        if (start >= base && start + count <= base + blocks[i].paragraphs * 16u) return space + start;
    }
    std::fprintf(stderr, "platform: far access %04X:%04X (%u bytes) outside every block\n", segment,
                 offset, count);
    std::abort();
}

void releaseAllBlocks() { blockCount = 0; }

// ---- DOS memory ------------------------------------------------------------------

// Conventional memory from linear address 0, read from the image that
// MORAKINF_MEMORY names, or handed over by a test.  Without one, every read
// gives 0 and writes go nowhere.
constexpr uint32_t largestImage = 1024u * 1024u;
bool dosChecked = false;
uint8_t* dosMemory = nullptr;
uint32_t dosSize = 0;
bool dosOwned = false;  // read from the image file, written back when changed
bool dosChanged = false;
char dosImagePath[1024];

// A bad image is reported and then taken as no DOS memory at all: the
// lookup finds nothing (exit code 247) and nothing is written.
void badImage(const char* why) {
    std::fprintf(stderr, "Error: DOS memory image %s: %s\n", dosImagePath, why);
    std::free(dosMemory);
    dosMemory = nullptr;
    dosSize = 0;
}

struct stat dosImageStatus;  // the image as it was read: its mode and owner are kept

void loadDosMemory() {
    if (dosChecked) return;
    dosChecked = true;
    const char* path = std::getenv("MORAKINF_MEMORY");
    if (path == nullptr || *path == '\0') return;
    std::snprintf(dosImagePath, sizeof dosImagePath, "%s", path);
    int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    struct stat& status = dosImageStatus;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        return badImage("cannot be read");
    }
    if (status.st_size == 0 || status.st_size % 16 != 0 || status.st_size > off_t(largestImage)) {
        ::close(fd);
        return badImage(status.st_size == 0 ? "empty" : "its length must be a multiple of 16 and at most 1 MiB");
    }
    dosSize = uint32_t(status.st_size);
    dosMemory = static_cast<uint8_t*>(std::malloc(dosSize));
    size_t done = 0;
    while (dosMemory && done < dosSize) {
        ssize_t n = ::read(fd, dosMemory + done, dosSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (!dosMemory) return badImage("no memory to hold it");
    if (done < dosSize) return badImage("cannot be read");
    dosOwned = true;
}

// Puts a changed image back in place as a whole: a temporary file with the
// image's mode and owner, synced, renamed over the image, the folder synced.
// False (with a message) when the image could not be written back.
char dosTempPath[1040];  // the write-back's temporary file while it is written, else empty

bool writeBackDosMemory() {
    if (!dosOwned || !dosChanged) return true;
    char* temp = dosTempPath;
    std::snprintf(temp, sizeof dosTempPath, "%s-XXXXXX", dosImagePath);
    int fd = ::mkstemp(temp);
    bool ok = fd >= 0;
    if (ok) {
        ::fchmod(fd, dosImageStatus.st_mode & 07777);
        if (::fchown(fd, dosImageStatus.st_uid, dosImageStatus.st_gid) != 0) {}  // where the process may
    }
    size_t done = 0;
    while (ok && done < dosSize) {
        ssize_t n = ::write(fd, dosMemory + done, dosSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp, dosImagePath) == 0;
    if (!ok) {
        int error = errno;
        if (fd >= 0) ::unlink(temp);
        temp[0] = '\0';
        std::fprintf(stderr, "Error: DOS memory image %s could not be written back: %s\n", dosImagePath,
                     std::strerror(error));
        return false;
    }
    temp[0] = '\0';
    syncFolderOf(dosImagePath);
    dosChanged = false;
    return true;
}

uint32_t linearDos(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16u + offset; }

uint16_t dosWordAt(uint32_t address) {
    uint8_t low = address < dosSize ? dosMemory[address] : 0;
    uint8_t high = address + 1 < dosSize ? dosMemory[address + 1] : 0;
    return uint16_t(low | (high << 8));
}

// ---- process -----------------------------------------------------------------

constexpr int maxExitActions = 8;
void (*exitActions[maxExitActions])();
int exitActionCount = 0;
int (*breakHandler)() = nullptr;

jmp_buf* trap = nullptr;

[[noreturn]] void endProcess(int16_t code) {
    closeAllFiles();
    restoreTerminal();
    if (trap) longjmp(*trap, (code & 0xFF) + 1);
    _exit(code & 0xFF);
}

void onInterrupt(int) {
    if (breakHandler == nullptr || breakHandler() == 0) exitImmediately(0);
}

// The signals that end a run from outside end it as they always do, with
// the signal's own status, once nothing is left behind: a half-written
// file is removed and the terminal put back; a changed DOS memory image is
// not written back.
void onEndingSignal(int number) {
    closeAllFiles();
    if (dosTempPath[0] != '\0') ::unlink(dosTempPath);
    restoreTerminal();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

// ---- standard streams --------------------------------------------------------

void writeStdout(const char* text, uint16_t length) { emit(host::Stream::standardOutput, 1, text, length); }
void writeStderr(const char* text, uint16_t length) { emit(host::Stream::standardError, 2, text, length); }

void printStdout(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printV(host::Stream::standardOutput, 1, format, arguments);
    va_end(arguments);
}

void printStderr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printV(host::Stream::standardError, 2, format, arguments);
    va_end(arguments);
}

// ---- console -------------------------------------------------------------------

void consoleWrite(const char* text, uint16_t length) { emit(host::Stream::console, 2, text, length); }

void consolePrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printV(host::Stream::console, 2, format, arguments);
    va_end(arguments);
}

uint8_t consoleAttribute() { return attribute; }

void setConsoleAttribute(uint8_t value) {
    attribute = value;
    applyAttribute();
}

// A terminal keeps what it shows (the run's log, which the user may still
// want to read): only the colours are put back.
void clearConsole(uint8_t value) {
    attribute = value;
    applyAttribute();
}

// ---- keyboard ------------------------------------------------------------------

void waitKey() {
    if (keySource) {
        if (*keySource) ++keySource;
        return;
    }
    char key;
    if (::isatty(0)) {
        if (::tcgetattr(0, &savedTerminal) == 0) {
            struct termios raw = savedTerminal;
            raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            terminalRaw = ::tcsetattr(0, TCSANOW, &raw) == 0;
        }
        while (::read(0, &key, 1) < 0 && errno == EINTR) {}
        restoreTerminal();
        return;
    }
    // Not a terminal: one byte of standard input; at its end (or when it is
    // closed) the wait returns at once.
    while (::read(0, &key, 1) < 0 && errno == EINTR) {}
}

// ---- files -----------------------------------------------------------------------

FileHandle openRead(const char* path) {
    FileHandle handle = freeSlot();
    if (handle == noFile) return noFile;
    // Opened without waiting: a FIFO's open would otherwise wait for a writer.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return noFile;
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return noFile;
    }
    bool pipe = S_ISFIFO(status.st_mode);
    if (!pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    HostFile& f = files[handle];
    f.used = true;
    f.writing = false;
    f.failed = false;
    f.atEnd = false;
    f.pipe = pipe;
    f.fd = fd;
    f.fill = f.next = 0;
    return handle;
}

int32_t fileLength(FileHandle handle) {
    HostFile* f = fileOf(handle);
    if (!f || f->writing) return -1;
    off_t end = ::lseek(f->fd, 0, SEEK_END);
    if (end < 0 || ::lseek(f->fd, 0, SEEK_SET) != 0) return -1;
    f->fill = f->next = 0;
    f->atEnd = false;
    if (end > 0x7FFFFFFF) end = 0x7FFFFFFF;
    return int32_t(end);
}

int16_t readChar(FileHandle handle) {
    HostFile* f = fileOf(handle);
    if (!f || f->writing) return -2;
    for (;;) {
        if (f->atEnd) return -1;
        if (f->next == f->fill) {
            ssize_t n = readSome(*f);
            if (n < 0) return -2;
            if (n == 0) {
                f->atEnd = true;
                return -1;
            }
            f->fill = size_t(n);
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
    size_t length = std::strlen(path);
    if (handle == noFile || length == 0 || length >= sizeof files[0].finalPath) return noFile;
    // An existing file is replaced only when it could be written itself: a
    // read-only file or anything but a plain file is refused.
    // A symbolic link is not a plain file, whatever it points to.
    struct stat status;
    mode_t mode;
    bool replacing = ::lstat(path, &status) == 0;
    if (replacing) {
        if (!S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0) return noFile;
        mode = status.st_mode & 07777;
    } else {
        if (errno != ENOENT) return noFile;
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    HostFile& f = files[handle];
    std::memcpy(f.finalPath, path, length + 1);
    std::snprintf(f.tempPath, sizeof f.tempPath, "%s-XXXXXX", path);
    int fd = ::mkstemp(f.tempPath);
    if (fd < 0) return noFile;
    // The replacement keeps the old file's owner where the process may give
    // it (a set-group or a root run), and its mode.
    if (replacing && ::fchown(fd, status.st_uid, status.st_gid) != 0) {}
    ::fchmod(fd, mode);
    f.used = true;
    f.writing = true;
    f.failed = false;
    f.fd = fd;
    f.fill = 0;
    return handle;
}

bool writeFile(FileHandle handle, const char* text, uint16_t length) {
    HostFile* f = fileOf(handle);
    if (!f || !f->writing) return false;
    for (uint16_t i = 0; i < length && !f->failed; ++i) {
        if (writeFaultBudget == 0) {
            f->failed = true;
            break;
        }
        if (writeFaultBudget > 0) --writeFaultBudget;
        if (f->fill + 2 > bufferSize && !flushWrite(*f)) break;
        if (text[i] == '\n') f->buffer[f->fill++] = '\r';
        f->buffer[f->fill++] = text[i];
    }
    return !f->failed;
}

bool closeFile(FileHandle handle) {
    HostFile* f = fileOf(handle);
    if (!f) return false;
    if (!f->writing) {
        ::close(f->fd);
        f->used = false;
        return true;
    }
    bool ok = flushWrite(*f) && !closeFault && ::fsync(f->fd) == 0;
    ok = (::close(f->fd) == 0) && ok;
    f->fd = -1;
    if (ok) ok = ::rename(f->tempPath, f->finalPath) == 0;
    if (ok) syncFolderOf(f->finalPath);
    else ::unlink(f->tempPath);
    f->used = false;
    return ok;
}

// ---- far blocks ------------------------------------------------------------------

uint16_t allocateParagraphs(uint16_t paragraphs) {
    if (paragraphs == 0 || blockCount == maxBlocks) return 0;
    if (space == nullptr) {
        space = static_cast<uint8_t*>(std::calloc(spaceSize, 1));
        if (space == nullptr) return 0;
    }
    // First fit between the blocks, kept in address order.
    uint32_t candidate = firstSegment;
    int at = 0;
    for (; at < blockCount; ++at) {
        if (candidate + paragraphs <= blocks[at].segment) break;
        candidate = uint32_t(blocks[at].segment) + blocks[at].paragraphs;
    }
    if (candidate + paragraphs > 0x10000u) return 0;
    for (int i = blockCount; i > at; --i) blocks[i] = blocks[i - 1];
    blocks[at] = Block{uint16_t(candidate), paragraphs};
    ++blockCount;
    // Fresh memory holds what an earlier owner left: fill it with a pattern so
    // that nothing relies on zeroed blocks.
    std::memset(space + candidate * 16u, 0xCC, uint32_t(paragraphs) * 16u);
    return uint16_t(candidate);
}

void releaseParagraphs(uint16_t segment) {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].segment != segment) continue;
        for (int j = i; j + 1 < blockCount; ++j) blocks[j] = blocks[j + 1];
        --blockCount;
        return;
    }
}

uint8_t farByte(uint16_t segment, uint16_t offset) { return *linear(segment, offset, 1); }
void setFarByte(uint16_t segment, uint16_t offset, uint8_t value) { *linear(segment, offset, 1) = value; }

uint16_t farWord(uint16_t segment, uint16_t offset) {
    const uint8_t* p = linear(segment, offset, 2);
    return uint16_t(p[0] | (p[1] << 8));
}

void setFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t* p = linear(segment, offset, 2);
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

uint32_t farDword(uint16_t segment, uint16_t offset) {
    const uint8_t* p = linear(segment, offset, 4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void setFarDword(uint16_t segment, uint16_t offset, uint32_t value) {
    uint8_t* p = linear(segment, offset, 4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    if (count) std::memset(linear(segment, offset, count), value, count);
}

// ---- DOS memory -------------------------------------------------------------------

uint32_t dosListOfLists() {
    loadDosMemory();
    return uint32_t(dosWordAt(0x4F2)) << 16 | dosWordAt(0x4F0);
}

uint32_t dosInterruptVector(uint8_t number) {
    loadDosMemory();
    uint32_t at = uint32_t(number) * 4u;
    return uint32_t(dosWordAt(at + 2)) << 16 | dosWordAt(at);
}

bool flushDosMemory() {
    loadDosMemory();
    return writeBackDosMemory();
}

// The image names the program's own PSP in the word behind the list of
// lists' pointer, still in the BIOS's inter-application area.
uint16_t dosProgramPrefix() {
    loadDosMemory();
    return dosWordAt(0x4F4);
}

uint8_t dosByte(uint16_t segment, uint16_t offset) {
    loadDosMemory();
    uint32_t at = linearDos(segment, offset);
    return at < dosSize ? dosMemory[at] : 0;
}

void setDosByte(uint16_t segment, uint16_t offset, uint8_t value) {
    loadDosMemory();
    uint32_t at = linearDos(segment, offset);
    if (at >= dosSize || dosMemory[at] == value) return;
    dosMemory[at] = value;
    dosChanged = true;
}

uint16_t dosWord(uint16_t segment, uint16_t offset) {
    return uint16_t(dosByte(segment, offset) | dosByte(segment, uint16_t(offset + 1)) << 8);
}

void setDosWord(uint16_t segment, uint16_t offset, uint16_t value) {
    setDosByte(segment, offset, uint8_t(value));
    setDosByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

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

void setBreakHandler(int (*handler)()) {
    breakHandler = handler;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

// ---- command lines -------------------------------------------------------------------

const char* hostPathProblem(const char* argument) {
    if (argument[0] == '/' && std::strchr(argument + 1, '/') != nullptr)
        return "an absolute path is read as an option: give the path relative to the current folder";
    if (argument[0] == '~' && (argument[1] == '/' || argument[1] == '\0'))
        return "~ is not expanded here: the path is read as it stands, from the current folder";
    return nullptr;
}

// ---- the start ---------------------------------------------------------------------

namespace host {

void installSignalHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onEndingSignal;
    sigfillset(&action.sa_mask);  // no second signal runs the clean-up over the first
    const int endingSignals[] = {SIGTERM, SIGHUP, SIGPIPE};
    for (int number : endingSignals) ::sigaction(number, &action, nullptr);
    // Past a file size limit a write fails (EFBIG) and is reported as one.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host

// ---- test hooks ------------------------------------------------------------------

namespace host {

void setOutputHook(OutputHook hook) { outputHook = hook; }
void setKeySource(const char* keys) { keySource = keys; }
void setWriteFault(int32_t failAfterBytes) { writeFaultBudget = failAfterBytes; }
void setCloseFault(bool fail) { closeFault = fail; }
int allocatedBlocks() { return blockCount; }

void setDosMemory(uint8_t* memory, uint32_t size) {
    if (dosOwned) std::free(dosMemory);
    dosOwned = false;
    dosChanged = false;
    dosChecked = true;
    dosMemory = memory;
    dosSize = memory ? size : 0;
}

bool dosMemoryChanged() { return dosChanged; }

int runTrapped(void (*body)()) {
    jmp_buf here;
    jmp_buf* outer = trap;
    trap = &here;
    volatile int result = -1;
    int jumped = setjmp(here);
    if (jumped == 0) body();
    else result = jumped - 1;
    trap = outer;
    if (result != -1) {
        closeAllFiles();
        releaseAllBlocks();
    }
    exitActionCount = 0;
    breakHandler = nullptr;
    ::signal(SIGINT, SIG_DFL);
    return result;
}

}  // namespace host

}  // namespace platform
