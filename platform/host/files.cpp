// The host's raw file calls beneath the text files (platform/textfiles.h):
// POSIX descriptors; a written file is synced and renamed over the earlier
// one, keeping its mode and owner, and the folder synced after.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../textfiles.h"
#include "internal.h"

namespace platform {

namespace {

int32_t writeFaultBudget = -1;
bool closeFault = false;

// A FIFO that no writer feeds must not hold the run: a read that gets no
// data within this time fails like any read error.
constexpr int pipeWaitMilliseconds = 5000;

// Why the last open or length failed.
const char* lastFileProblem = nullptr;

}  // namespace

const char* fileProblem() { return lastFileProblem; }

namespace native {

bool openExisting(const char* path, File& file) {
    // Opened without waiting: a FIFO's open would otherwise wait for a writer.
    lastFileProblem = nullptr;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        lastFileProblem = std::strerror(errno);
        return false;
    }
    struct stat status;
    bool known = ::fstat(fd, &status) == 0;
    if (!known || S_ISDIR(status.st_mode)) {
        lastFileProblem = known ? "a folder" : std::strerror(errno);
        ::close(fd);
        return false;
    }
    file.pipe = S_ISFIFO(status.st_mode);
    if (!file.pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    return true;
}

// Waits for a FIFO's data at most pipeWaitMilliseconds; a wait that runs
// out fails with ETIMEDOUT.
int32_t readSome(File& file, char* buffer, uint16_t size) {
    for (;;) {
        if (file.pipe) {
            struct pollfd wanted = {file.fd, POLLIN, 0};
            int ready = ::poll(&wanted, 1, pipeWaitMilliseconds);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) errno = ETIMEDOUT;
            if (ready <= 0) return -1;
        }
        ssize_t n = ::read(file.fd, buffer, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return int32_t(n);
    }
}

int32_t rewindLength(File& file) {
    off_t end = ::lseek(file.fd, 0, SEEK_END);
    if (end < 0 || ::lseek(file.fd, 0, SEEK_SET) != 0) {
        lastFileProblem = file.pipe ? "a FIFO" : std::strerror(errno);
        return -1;
    }
    if (end > 0x7FFFFFFF) end = 0x7FFFFFFF;
    return int32_t(end);
}

bool createBeside(const char* path, uint16_t, char* temporary, File& file) {
    // An existing file is replaced only when it could be written itself: a
    // read-only file or anything but a plain file is refused.
    // A symbolic link is not a plain file, whatever it points to.
    struct stat status;
    mode_t mode;
    bool replacing = ::lstat(path, &status) == 0;
    if (replacing) {
        if (!S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0) return false;
        mode = status.st_mode & 07777;
    } else {
        if (errno != ENOENT) return false;
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::snprintf(temporary, temporaryRoom, "%s-XXXXXX", path);
    int fd = ::mkstemp(temporary);
    if (fd < 0) return false;
    // The replacement keeps the old file's owner where the process may give
    // it (a set-group or a root run), and its mode.
    if (replacing && ::fchown(fd, status.st_uid, status.st_gid) != 0) {}
    ::fchmod(fd, mode);
    file.fd = fd;
    return true;
}

bool writeAll(File& file, const char* data, uint16_t length) {
    uint16_t done = 0;
    while (done < length) {
        ssize_t n = ::write(file.fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done = uint16_t(done + n);
    }
    return true;
}

uint16_t acceptedBytes(uint16_t length) {
    if (writeFaultBudget < 0) return length;
    uint16_t taken = writeFaultBudget < length ? uint16_t(writeFaultBudget) : length;
    writeFaultBudget -= taken;
    return taken;
}

bool sync(File& file) { return !closeFault && ::fsync(file.fd) == 0; }

bool close(File& file) {
    if (file.fd < 0) return true;
    bool ok = ::close(file.fd) == 0;
    file.fd = -1;
    return ok;
}

Placing putInPlace(const char* temporary, const char* path) {
    if (::rename(temporary, path) != 0) return Placing::notPlaced;
    host::syncFolderOf(path);
    return Placing::placed;
}

void remove(const char* path) { ::unlink(path); }

void checkStack() {}

}  // namespace native

namespace host {

// A file system that cannot sync a folder is no failure: the file itself is
// in place.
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

void setWriteFault(int32_t failAfterBytes) { writeFaultBudget = failAfterBytes; }
void setCloseFault(bool fail) { closeFault = fail; }

}  // namespace host

}  // namespace platform
