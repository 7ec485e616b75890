// CONFIG.CVT's bytes: the output file, and the one line buffer in which a
// line is composed (Line) or an entry's statement lines are gathered
// (Statements) before they go to the file.  What the lines say is the
// writer's (cvtwriter.cpp); a failure here ends the run with "Config not
// converted.".
#pragma once

#include <cstdint>

#include "../../platform/bytes.h"
#include "../../platform/platform.h"
#include "../../platform/text.h"
#include "../image.h"
#include "../scan/menunode.h"

namespace converter {

// The room of the line buffer.  A caption comes from one delivered line of
// at most 256 characters, so no composed line comes near the room; a line
// that still would not fit is refused.
constexpr uint16_t lineRoom = 512;

// The line buffer.  The writer recurses once per submenu level and nothing
// is held here across a recursion, so one buffer serves every level and the
// stack stays small.
extern char composed[lineRoom];

// Creates the output file (CONFIG.CVT under its temporary name); false when
// it cannot be created.
bool openOutput(const char* name);
// Puts the finished file in place.
void closeOutput();

// Ends the run after a failed write: the error, "Config not converted.",
// exit code 1.
[[noreturn]] void notConverted(const char* error);
[[noreturn]] void lineTooLong();

void writeOut(const char* text, uint16_t length);
inline void writeText(const char* text) { writeOut(text, platform::textLength(text)); }

// Composes a line from pieces in the line buffer; one at a time.  A line
// holds at most lineRoom - 1 characters.
struct Line {
    uint16_t length = 0;

    // Puts the pattern, each %d in it (the one conversion) taking the next
    // of the numbers.
    template <typename... Numbers>
    void add(const char* pattern, Numbers... numbers) {
        if constexpr (sizeof...(numbers) == 0) {
            putRun(pattern, platform::textLength(pattern));  // a pattern without numbers holds no %d
        } else {
            const int32_t values[] = {int32_t(numbers)...};
            addPattern(pattern, values);
        }
    }
    void addPattern(const char* pattern, const int32_t* numbers);
    void putRun(const char* text, uint16_t count) {
        if (count >= lineRoom - length) lineTooLong();
        platform::copyBytes(composed + length, text, count);
        length = uint16_t(length + count);
    }
    void putNumber(int32_t value);
    void putText(Reference text);
    void write() const { writeOut(composed, length); }
    void show() const;
    void echo() const;
};

// The place of the line feed that closes the image's line at pos; false
// when there is none.  The image closes with a NUL, so the search stops
// before it and a line feed found always has a byte behind it.  (This and
// putLine run for every statement line: they stay inline.)
inline bool findImageLineEnd(uint16_t pos, uint16_t& lineEnd) {
    if (uint32_t(pos) + 1 >= configImage.length) return false;
    uint16_t before = uint16_t(configImage.length - 1 - pos);
    uint16_t n = platform::farFind(configImage.segment, pos, before, '\n');
    lineEnd = uint16_t(pos + n);
    return n < before;
}

// Shows the image's line from pos to its line feed at lineEnd on standard
// output, through the line buffer.
void showImageLine(uint16_t pos, uint16_t lineEnd);

// An entry's statement lines, gathered in the line buffer and handed to the
// file when it fills and when the entry's lines are done: nothing goes to
// standard output in between, so a write that fails is reported where it
// was before.
struct Statements {
    uint16_t fill = 0;

    // The gathered lines end in CR LF already: they go to the file as they
    // stand.
    void flush();
    // Puts a form of at most longest characters.
    void putForm(const char* form, uint8_t length, uint8_t longest) {
        if (lineRoom - fill < longest) flush();
        platform::copyBytes(composed + fill, form, length);
        fill = uint16_t(fill + length);
    }
    // Puts the line's bytes behind its code at pos, up to its line feed at
    // lineEnd, and CR LF.  The byte behind the line feed is read with them
    // and returned: the next line's code; the line feed and it take the
    // places of CR and LF.
    char putLine(uint16_t pos, uint16_t lineEnd) {
        uint16_t first = uint16_t(pos + 1), count = uint16_t(lineEnd - pos + 1);
        for (;;) {
            if (count <= lineRoom - fill) {
                platform::farRead(configImage.segment, first, composed + fill, count);
                fill = uint16_t(fill + count);
                char next = composed[fill - 1];
                composed[fill - 2] = '\r';
                composed[fill - 1] = '\n';
                return next;
            }
            // The buffer filled; the line feed and the byte behind it are
            // kept for the last piece.
            uint16_t n = uint16_t(lineRoom - fill);
            if (n > count - 2) n = uint16_t(count - 2);
            platform::farRead(configImage.segment, first, composed + fill, n);
            fill = uint16_t(fill + n);
            count = uint16_t(count - n);
            first = uint16_t(first + n);
            flush();
        }
    }
};

}  // namespace converter
