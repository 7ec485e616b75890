// The commonest plain lines, by a loop of their own with fewer questions a
// line than storePlainLines's loop: the plain loop, in C++.  For an i386
// target the build takes loops/i386/commonlines.h in its place, the machine's
// own loop with the same contract.
//
// storeCommonLines takes, from at on (before end, where the file buffer's
// data ends), the lines that begin with a statement's keyword (no blank
// before it) and are stored whole, and the REM lines as their code alone,
// as storePlainLines would take them one by one, each stored upper-cased at
// to with its line feed and counted in taken; it stops at the first line it
// would not take that way, and before a stored line that may be the end
// statement while endOpen (none was met yet).  at and to are left at the
// line it stopped at.
#pragma once

#include <cstdint>

#include "../../../platform/bytes.h"
#include "../../image.h"
#include "../../keywords.h"
#include "../../plainlines.h"

namespace converter {

[[gnu::always_inline]] inline void storeCommonLines(const char*& lineAt, char*& lineTo, const char* end, uint16_t& taken,
                                                    bool endOpen) {
    const char* at = lineAt;
    char* to = lineTo;
    for (; end - at >= keywordWindow; ++taken) {
        uint8_t row = keywordRowAt(at);
        if (row == closingRow) break;
        const char* behind = at + keywordIndex.length[row];  // the '=' of a stored line
        const char* mark;
        const char* next;
        if (keywordIndex.code[row] == remCode) {
            mark = plainLineEnd(behind, end, nullptr, next);
            if (mark == nullptr || mark - at > longestFileLine) break;
            to[0] = remCode;
            to[1] = '\n';
            to += 2;
        } else {
            if (*behind != '=') break;
            mark = plainLineEnd(behind + 1, end, to + 1, next);
            if (mark == nullptr || mark - at > longestFileLine) break;
            uint16_t length = uint16_t(mark - behind + 1);
            to[0] = keywordIndex.code[row];
            to[length - 1] = '\n';
            if (endOpen && length >= endStatementLength &&
                platform::sameBytes(to, controlStatementText[stEnd], endStatementLength))
                break;
            to += length;
        }
        at = next;
    }
    lineAt = at;
    lineTo = to;
}

}  // namespace converter
