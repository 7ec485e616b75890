#include "linebuffer.h"

#include "../../platform/platform.h"
#include "../image.h"

namespace converter {

char composed[lineRoom];

namespace {

platform::FileHandle output = platform::noFile;

const char* const writeFailed = "Error: couldn't write file CONFIG.CVT";

}  // namespace

bool openOutput(const char* name) {
    output = platform::createWrite(name);
    return output != platform::noFile;
}

void closeOutput() {
    platform::FileHandle done = output;
    output = platform::noFile;
    if (!platform::closeFile(done)) notConverted(writeFailed);
}

void notConverted(const char* error) {
    platform::printStdout("%s\n", error);
    platform::printStdout("Config not converted.\n");
    platform::exitProcess(1);
}

void lineTooLong() { notConverted("Error: line too long for CONFIG.CVT"); }

void writeOut(const char* text, uint16_t length) {
    if (!platform::writeFile(output, text, length)) notConverted(writeFailed);
}

void Line::addPattern(const char* pattern, const int32_t* numbers) {
    for (;;) {
        const char* run = pattern;
        while (*pattern != '\0' && *pattern != '%') ++pattern;
        putRun(run, uint16_t(pattern - run));
        if (*pattern == '\0') return;
        putNumber(*numbers++);
        pattern += 2;
    }
}

// In decimal, a minus sign before a negative number.
void Line::putNumber(int32_t value) {
    char spelled[11];
    char* first = spelled + sizeof spelled;
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        *--first = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    putRun(first, uint16_t(spelled + sizeof spelled - first));
}

// A text of the arena, read into the line in one span.  Texts lie below the
// window's top, each closed by its NUL: it is looked for among as many
// bytes as the line has room for and one more.
void Line::putText(Reference text) {
    uint16_t segment = platform::referenceSegment(text), offset = platform::referenceOffset(text);
    uint32_t look = uint32_t(lineRoom - length);
    if (look > 0x10000u - offset) look = 0x10000u - offset;
    uint16_t n = platform::farFind(segment, offset, uint16_t(look), 0);
    if (n == look) lineTooLong();
    platform::farRead(segment, offset, composed + length, n);
    length = uint16_t(length + n);
}

void Line::show() const { platform::writeStdout(composed, length); }

void Line::echo() const {
    platform::writeStdout("Info: line=", 11);
    show();
}

void showImageLine(uint16_t pos, uint16_t lineEnd) {
    for (uint32_t p = pos; p <= lineEnd;) {
        uint16_t n = lineEnd - p + 1 < lineRoom ? uint16_t(lineEnd - p + 1) : lineRoom;
        platform::farRead(configImage.segment, uint16_t(p), composed, n);
        platform::writeStdout(composed, n);
        p += n;
    }
}

void Statements::flush() {
    if (fill != 0 && !platform::writeFileBytes(output, composed, fill)) notConverted(writeFailed);
    fill = 0;
}

}  // namespace converter
