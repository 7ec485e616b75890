// The plain lines the preparation takes straight from the file's buffer: a
// plain line stands whole in the buffer, ends in a line feed or CR LF with
// at most 1023 characters before it, and holds no other carriage return and
// no Ctrl-Z: the careful way (readLineInPlace, then takeLine) would get it
// as it stands, its CR LF made a line feed.  Such a line is taken in one
// pass, upper-cased on its way into the staged lines; every other line, and
// every line that would fail, is left to the careful way, which reads and
// reports it as it always has.
#pragma once

#include <cstdint>

#include "../platform/bytes.h"
#include "image.h"

namespace converter {

constexpr uint16_t longestFileLine = 1023;  // characters, the line feed not counted

// The end of the plain line whose bytes from at on (before end, where the
// buffer's data ends) are looked at: its line feed, or its CR LF's carriage
// return, next set to the next line's start; nullptr when it is no plain
// line before end.  With a place to copy to, the bytes passed go there
// upper-cased.
[[gnu::always_inline]] inline const char* plainLineEnd(const char* at, const char* end, char* to, const char*& next) {
    for (;;) {
        const char* found = to != nullptr ? platform::upperCaseCopyToByteBelow(at, end, to, 0x1B)
                                          : platform::findByteBelow(at, end, 0x1B);
        if (found == end) return nullptr;
        char c = *found;
        if (c == '\n') {
            next = found + 1;
            return found;
        }
        if (c == '\r') {
            next = found + 2;
            return found + 1 < end && found[1] == '\n' ? found : nullptr;
        }
        if (c == 0x1A) return nullptr;
        // Another character below Ctrl-Z (a tab) is an ordinary one, copied
        // as it stands; a NUL copied is noted.
        if (to != nullptr) {
            to += found + 1 - at;
            if (c == 0) configImage.holdsNul = true;
        }
        at = found + 1;
    }
}

}  // namespace converter
