// The formatted writes, the same on every target: the formatter over each
// target's writeStdout, writeStderr and consoleWrite, piece by piece.
#include "format.h"
#include "platform.h"

namespace platform {

namespace {

struct WriteSink {
    FormatSink sink;
    void (*write)(const char* text, uint16_t length);
};

void putToWrite(FormatSink* self, const char* text, uint16_t length) {
    reinterpret_cast<WriteSink*>(self)->write(text, length);
}

void printTo(void (*write)(const char*, uint16_t), const char* format, va_list arguments) {
    WriteSink s{{putToWrite}, write};
    formatTo(s.sink, format, arguments);
}

}  // namespace

void printStdout(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(writeStdout, format, arguments);
    va_end(arguments);
}

void printStderr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(writeStderr, format, arguments);
    va_end(arguments);
}

void consolePrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(consoleWrite, format, arguments);
    va_end(arguments);
}

}  // namespace platform
