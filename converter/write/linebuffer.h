// CONFIG.CVT's bytes: the output file, the one line buffer in which a line
// is composed (Line), and an entry's statement lines, which go straight
// into the file's buffer (Statements).  What the lines say is the writer's
// (cvtwriter.cpp); a failure here ends the run with "Config not
// converted.".
#pragma once

#include <cstddef>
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
// stack stays small.  A Line is composed behind the echo's "Info: line=",
// which stands in front of it (put there when the output is opened), so
// that the echo goes out in one write.
constexpr uint16_t echoPrefixLength = 11;  // "Info: line="
extern char composed[echoPrefixLength + lineRoom];
inline char* const composedLine = composed + echoPrefixLength;

// Creates the output file (CONFIG.CVT under its temporary name); false when
// it cannot be created.
bool openOutput(const char* name);
// Puts the finished file in place.
void closeOutput();

// Ends the run after a failed write: the error, "Config not converted.",
// exit code 1.
[[noreturn]] void notConverted(const char* error);
[[noreturn]] void lineTooLong();
[[noreturn]] void writeFailed();

void writeOut(const char* text, uint16_t length);
template <size_t n>
void writeText(const char (&text)[n]) {
    writeOut(text, n - 1);
}

// Not constexpr: a pattern that calls it while it is measured does not
// build.
void refusedPattern();

// A piece of a line from the writer's own texts, measured when the program
// is built: it holds no line feed (a line's end is put by whatever shows or
// writes it), and a pattern's %d (the one conversion) are found then too.
struct Pattern {
    static constexpr uint8_t most = 4;  // %d in a pattern
    const char* text;
    uint8_t numbers = 0;
    uint8_t run[most + 1] = {};  // the characters before each %d, and behind the last

    template <size_t n>
    consteval Pattern(const char (&literal)[n]) : text(literal) {
        for (size_t i = 0; i + 1 < n; ++i) {
            if (literal[i] == '\n') refusedPattern();
            if (literal[i] == '%' && literal[i + 1] == 'd') {
                if (numbers == most) refusedPattern();
                ++numbers;
                ++i;
            } else {
                ++run[numbers];
            }
        }
    }
};

// Composes a line from pieces in the line buffer; one at a time.  A line
// holds at most lineRoom - 2 characters, its line end behind them.
struct Line {
    uint16_t length = 0;
    bool lineFeeds = false;  // a text put in holds one (none of the writer's own)

    // Puts the pattern, each %d in it taking the next of the numbers.
    template <typename... Numbers>
    void add(const Pattern& pattern, Numbers... numbers) {
        if constexpr (sizeof...(numbers) == 0) {
            putRun(pattern.text, pattern.run[0]);
        } else {
            const int32_t values[] = {int32_t(numbers)...};
            addPattern(pattern, values);
        }
    }
    void addPattern(const Pattern& pattern, const int32_t* numbers);
    void putRun(const char* text, uint16_t count) {
        if (count >= lineRoom - 1 - length) lineTooLong();
        platform::copyBytes(composedLine + length, text, count);
        length = uint16_t(length + count);
    }
    void putNumber(int32_t value);
    void putText(Reference text);
    // Each with the line's end: CR LF in the file, a line feed on standard
    // output.
    void write();
    void show();
    void echo();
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
// output (and on the console when standard output goes elsewhere), through
// the line buffer.
void showImageLine(uint16_t pos, uint16_t lineEnd);

// An entry's statement lines, put straight into the output file's buffer
// (platform::fileRoom) and given to the file when the room is used up and
// when the entry's lines are done: nothing goes to standard output in
// between, so a write that fails is reported where it was before.
struct Statements {
    char* first = nullptr;  // the room's first byte
    char* at = nullptr;     // behind the last byte put
    uint16_t left = 0;      // the bytes free from at on

    // Gives the bytes put to the file.
    void give();
    // Puts a form and the line's bytes behind its code at pos, up to its
    // line feed at lineEnd, and CR LF.  The byte behind the line feed is
    // read with them and returned: the next line's code; the line feed and
    // it take the places of CR and LF.
    char putLine(const char* form, uint8_t formLength, uint16_t pos, uint16_t lineEnd) {
        uint16_t count = uint16_t(lineEnd - pos + 1);
        uint16_t need = uint16_t(formLength + count);
        if (need > left) {
            renew(need);
            if (need > left) return putLongLine(form, formLength, pos, lineEnd);
        }
        platform::copyBytes(at, form, formLength);
        platform::farRead(configImage.segment, uint16_t(pos + 1), at + formLength, count);
        at += need;
        left = uint16_t(left - need);
        return endLine();
    }

    // Gives the bytes put, then takes room for at least least bytes.
    void renew(uint16_t least);

private:
    char putLongLine(const char* form, uint8_t formLength, uint16_t pos, uint16_t lineEnd);
    char endLine() {
        char next = at[-1];
        at[-2] = '\r';
        at[-1] = '\n';
        return next;
    }
};

}  // namespace converter
