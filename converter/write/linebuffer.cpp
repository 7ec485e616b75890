#include "linebuffer.h"

#include "../../platform/platform.h"
#include "../image.h"

namespace converter {

char composed[echoPrefixLength + lineRoom];

namespace {

platform::FileHandle output = platform::noFile;

}  // namespace

bool openOutput(const char* name) {
    platform::copyBytes(composed, "Info: line=", echoPrefixLength);
    output = platform::createWrite(name);
    return output != platform::noFile;
}

void closeOutput() {
    platform::FileHandle done = output;
    output = platform::noFile;
    if (!platform::closeFile(done)) writeFailed();
}

void notConverted(const char* error) {
    platform::printStdoutShown("%s\n", error);
    platform::printStdout("Config not converted.\n");
    platform::exitProcess(1);
}

void lineTooLong() { notConverted("Error: line too long for CONFIG.CVT"); }

void writeFailed() { notConverted("Error: couldn't write file CONFIG.CVT"); }

void writeOut(const char* text, uint16_t length) {
    if (!platform::writeFile(output, text, length)) writeFailed();
}

void Line::addPattern(const Pattern& pattern, const int32_t* numbers) {
    const char* text = pattern.text;
    for (uint8_t i = 0;; ++i) {
        putRun(text, pattern.run[i]);
        if (i == pattern.numbers) return;
        text += pattern.run[i] + 2;
        putNumber(numbers[i]);
    }
}

// In decimal, a minus sign before a negative number.
void Line::putNumber(int32_t value) {
    char spelled[11];
    char* first = spelled + sizeof spelled;
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        // One division a digit: the remainder from the quotient.
        uint32_t tenth = magnitude / 10;
        *--first = char('0' + (magnitude - tenth * 10));
        magnitude = tenth;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    putRun(first, uint16_t(spelled + sizeof spelled - first));
}

// A text of the arena, read into the line in one span.  Texts lie below the
// window's top, each closed by its NUL: it is looked for among as many
// bytes as the line has room for and one more.  A text with a line feed
// (the scanners store none) sends the line through the file's search for
// them.
void Line::putText(Reference text) {
    uint16_t segment = platform::referenceSegment(text), offset = platform::referenceOffset(text);
    uint32_t look = uint32_t(lineRoom - 1 - length);
    if (look > 0x10000u - offset) look = 0x10000u - offset;
    uint16_t n = platform::farFind(segment, offset, uint16_t(look), 0);
    if (n == look) lineTooLong();
    platform::farRead(segment, offset, composedLine + length, n);
    if (platform::findByte(composedLine + length, n, '\n') != n) lineFeeds = true;
    length = uint16_t(length + n);
}

void Line::write() {
    if (lineFeeds) {
        composedLine[length] = '\n';
        writeOut(composedLine, uint16_t(length + 1));
    } else if (!platform::writeFileLine(output, composedLine, length)) {
        writeFailed();
    }
}

void Line::show() {
    composedLine[length] = '\n';
    if (lineFeeds) platform::writeStdout(composedLine, uint16_t(length + 1));
    else platform::writeStdoutLine(composedLine, length);
}

// The Line behind the echo's prefix, in one write.
void Line::echo() {
    composedLine[length] = '\n';
    if (lineFeeds) platform::writeStdout(composed, uint16_t(echoPrefixLength + length + 1));
    else platform::writeStdoutLine(composed, uint16_t(echoPrefixLength + length));
}

void showImageLine(uint16_t pos, uint16_t lineEnd) {
    for (uint32_t p = pos; p <= lineEnd;) {
        uint16_t n = lineEnd - p + 1 < lineRoom ? uint16_t(lineEnd - p + 1) : lineRoom;
        platform::farRead(configImage.segment, uint16_t(p), composedLine, n);
        platform::writeStdoutShown(composedLine, n);
        p += n;
    }
}

void Statements::give() {
    if (at != first && !platform::fileRoomUsed(output, uint16_t(at - first))) writeFailed();
    first = at;
}

void Statements::renew(uint16_t least) {
    give();
    first = at = platform::fileRoom(output, least, left);
    if (at == nullptr) writeFailed();
}

// A line longer than the file's whole buffer, which is the room: it goes
// in pieces, the line feed and the byte behind it kept for the last.
[[gnu::cold]] char Statements::putLongLine(const char* form, uint8_t formLength, uint16_t pos, uint16_t lineEnd) {
    platform::copyBytes(at, form, formLength);
    at += formLength;
    left = uint16_t(left - formLength);
    uint16_t from = uint16_t(pos + 1), count = uint16_t(lineEnd - pos + 1);
    for (;;) {
        uint16_t n = count <= left ? count : left < count - 2 ? left : uint16_t(count - 2);
        platform::farRead(configImage.segment, from, at, n);
        at += n;
        left = uint16_t(left - n);
        if (n == count) return endLine();
        from = uint16_t(from + n);
        count = uint16_t(count - n);
        renew(count);
    }
}

}  // namespace converter
