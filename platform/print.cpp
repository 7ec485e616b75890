// The formatted writes, the same on every target: the formatter over each
// target's writeStdout, writeStderr and consoleWrite, piece by piece; the
// lines shown on the console as well when standard output goes elsewhere.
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

// The console's copy: a shown text is one line, its line feed (if any) at
// its end, which the console gets as CR LF.
void writeStdoutShown(const char* text, uint16_t length) {
    writeStdout(text, length);
    if (stdoutIsConsole()) return;
    bool lineEnd = length > 0 && text[length - 1] == '\n';
    consoleWrite(text, uint16_t(length - lineEnd));
    if (lineEnd) consoleWrite("\r\n", 2);
}

// Piece by piece, each shown as it is written.
void printStdoutShown(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(writeStdoutShown, format, arguments);
    va_end(arguments);
}

void consolePrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(consoleWrite, format, arguments);
    va_end(arguments);
}

}  // namespace platform
