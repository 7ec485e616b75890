// Standard output and standard error on the host: file descriptors 1 and 2,
// or the tests' output hook, which also takes the console's text.
#include <cerrno>

#include <sys/stat.h>

#include <unistd.h>

#include "../platform.h"
#include "internal.h"

namespace platform {

namespace host {

namespace {

OutputHook outputHook = nullptr;

}  // namespace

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

void emit(Stream stream, int fd, const char* text, uint16_t length) {
    if (outputHook) outputHook(stream, text, length);
    else writeAll(fd, text, length);
}

bool outputCaptured() { return outputHook != nullptr; }

void setOutputHook(OutputHook hook) { outputHook = hook; }

}  // namespace host

// The same open file: both the terminal, or both one log file.  Under the
// tests' output hook the two are kept apart, as a case runner keeps them.
bool stdoutIsConsole() {
    if (host::outputCaptured()) return false;
    struct stat out, console;
    if (::fstat(1, &out) != 0 || ::fstat(2, &console) != 0) return false;
    return out.st_dev == console.st_dev && out.st_ino == console.st_ino;
}

void writeStdout(const char* text, uint16_t length) { host::emit(host::Stream::standardOutput, 1, text, length); }
void writeStdoutLine(const char* text, uint16_t length) { writeStdout(text, uint16_t(length + 1)); }
void writeStderr(const char* text, uint16_t length) { host::emit(host::Stream::standardError, 2, text, length); }

}  // namespace platform
