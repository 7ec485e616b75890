// The image reader (get, ndGet, the end statement) and the statement
// recognizer.
#include <cstdarg>

#include "../platform/bytes.h"
#include "../platform/platform.h"
#include "../platform/text.h"
#include "diagnostics.h"
#include "image.h"
#include "rowindex.h"

namespace converter {

ImageCursor cursor = {0, 0, 0, 0};
char currentLine[lineLimit + 1];

namespace {

constexpr char familyPrefix[] = "DMOR.";
constexpr uint16_t familyPrefixLength = sizeof familyPrefix - 1;
constexpr char endSuffix[] = "_END";

}  // namespace

constexpr const char* controlStatementText[controlStatementCount] = {
    "DMOR.COLOUR", "DMOR.TOP_END", "DMOR.TOP",   "DMOR.BOT_END", "DMOR.BOT",   "DMOR.MENU_END",
    "DMOR.MENU",   "DMOR.EDIT_END", "DMOR.EDIT", endStatementText, "DMOR.ENTRY", "DMOR.SEQ_END",
    "DMOR.\"",     "DMOR.1",       "DMOR.A_END", "DMOR.A",       endSuffix,
};

namespace {

bool isLineBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// Whether the text begins with the prefix, a text known when the program is
// built: the compares are written out (every line is asked), and stop at the
// text's end.
template <size_t size>
inline bool beginsWith(const char* text, const char (&prefix)[size]) {
#pragma GCC unroll 8
    for (size_t i = 0; i + 1 < size; ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

// An image the preparation made (it noted its end statement) holds no
// carriage return, and each of its lines begins with its statement code: no
// line break, NUL or '_' begins a line.  Only there do the reads below leave
// out the tests for them; any other image is read the careful way.
bool careful() { return configImage.endStatement == endNotLookedFor; }

// The line ndGet delivered last: the scanners peek at a line before they
// take it, and the take then finds it delivered already.
struct PeekedLine {
    const char* buffer;  // nullptr when there is none
    uint16_t limit, start, end;
    int16_t result;
    uint16_t imageEnd, segment, length;  // the image it was read from
};
PeekedLine peeked = {nullptr, 0, 0, 0, 0, 0, 0, 0};

// Whether the buffer holds what a read of limit characters at the cursor
// would deliver, because ndGet just put it there.
bool isPeeked(const char* buffer, uint16_t limit) {
    return peeked.buffer == buffer && peeked.limit == limit && peeked.start == cursor.readPos &&
           peeked.imageEnd == cursor.imageEnd && peeked.segment == configImage.segment &&
           peeked.length == configImage.length;
}

// get's reading: the line at the cursor into the buffer, the cursor behind
// it and counted.  The end mark lies inside the image's content, before its
// closing NUL.
int16_t deliver(char* buffer, uint16_t limit) {
    ++cursor.lineNumber;
    uint16_t start = cursor.readPos;
    // The read takes at most limit characters, and stops at the byte before
    // the end mark (at its first byte when it begins there or behind it:
    // then nothing is delivered, whatever the byte).
    uint16_t reach = start < cursor.imageEnd ? uint16_t(cursor.imageEnd - start) : 1;
    uint16_t span = limit < reach ? limit : reach;
    uint16_t n = 0;
    if (start < cursor.imageEnd) {
        uint16_t nul = span;  // the first NUL, in an image that may hold one
        n = platform::farReadUntil(configImage.segment, start, span, '\n', buffer, configImage.holdsNul ? &nul : nullptr);
        bool lineEnded = n < span;
        if (careful()) {
            uint16_t carriageReturn = platform::findByte(buffer, n, '\r');
            if (carriageReturn < n) {
                n = carriageReturn;
                lineEnded = true;
            }
        }
        for (uint16_t i = nul; i < n; ++i)
            if (buffer[i] == 0) buffer[i] = ' ';
        if (lineEnded) {
            // The line breaks and NULs behind the line go with it.
            uint16_t pos = uint16_t(start + n + 1);
            if (careful())
                for (uint8_t c; pos < cursor.imageEnd && (isLineBreak(c = imageByte(pos)) || c == 0);) ++pos;
            cursor.readPos = pos;
            buffer[n] = '\0';
            return 0;
        }
    }
    cursor.readPos = uint16_t(start + span);
    if (span == reach) n = uint16_t(span - 1);  // the byte before the end mark: the terminator overwrites it
    buffer[n] = '\0';
    return cursor.readPos > cursor.imageEnd ? 1 : 0;
}

}  // namespace

int16_t get(char* buffer, uint16_t limit) {
    if (isPeeked(buffer, limit)) {
        peeked.buffer = nullptr;
        ++cursor.lineNumber;
        cursor.readPos = peeked.end;
        return peeked.result;
    }
    peeked.buffer = nullptr;
    return deliver(buffer, limit);
}

int16_t ndGet(char* buffer, uint16_t limit) {
    if (isPeeked(buffer, limit)) return peeked.result;
    uint16_t saved = cursor.readPos;
    int16_t result = deliver(buffer, limit);
    peeked = {buffer, limit, saved, cursor.readPos, result, cursor.imageEnd, configImage.segment, configImage.length};
    --cursor.lineNumber;
    cursor.readPos = saved;
    return result;
}

namespace {

// The place of the first line feed from pos on before limit, or limit.
uint16_t nextLineFeed(uint16_t pos, uint16_t limit) {
    if (pos >= limit) return limit;
    return uint16_t(pos + platform::farFind(configImage.segment, pos, uint16_t(limit - pos), '\n'));
}

// The place of the first end statement behind the line at the image's
// start, or noEndStatement.
uint16_t searchEndStatement() {
    uint16_t closingNul = uint16_t(configImage.length - 1);
    uint16_t pos = nextLineFeed(cursor.imageStart, closingNul);  // the main line is no candidate
    for (;;) {
        // Past the line breaks and NULs to the next line's first character.
        for (;; ++pos) {
            if (pos >= closingNul) return noEndStatement;
            uint8_t c = imageByte(pos);
            if (!isLineBreak(c) && c != 0) break;
        }
        char head[endStatementLength];
        readImage(pos, head, endStatementLength);
        if (platform::sameBytes(head, controlStatementText[stEnd], endStatementLength)) return pos;
        pos = nextLineFeed(pos, closingNul);
    }
}

// The family prefix's first four bytes, as farPassLines compares a line's.
constexpr uint32_t familyPrefixWord = 'D' | 'M' << 8 | uint32_t('O') << 16 | uint32_t('R') << 24;

// Whether a line beginning with these bytes may be a control statement:
// what recognizeStatement tells apart from ordinary and REM lines.
bool mayBeControl(const char* line) { return beginsWith(line, familyPrefix) || beginsWith(line, endSuffix); }

}  // namespace

void takePlainLines(uint16_t limit) {
    const bool checkEach = careful();
    const uint16_t segment = configImage.segment, endMark = cursor.imageEnd;
    uint16_t pos = cursor.readPos;
    int16_t taken = 0;
    // Behind a line feed (not behind a line's first part that get took) a
    // line of the preparation's begins with its code, never with "_END":
    // most lines pass here, up to one that begins as the family's statements
    // do, one too long, or the end mark.
    bool byWords = !checkEach && imageByte(uint16_t(pos - 1)) == '\n';
    while (pos < endMark) {
        if (byWords) {
            taken = int16_t(taken + platform::farPassLines(segment, pos, uint16_t(endMark - pos), limit, familyPrefixWord));
            if (pos >= endMark) break;
        }
        // get reads at most limit characters, and none at or behind the end
        // mark; the line's feed must come within them.
        uint16_t span = uint16_t(endMark - pos) < limit ? uint16_t(endMark - pos) : limit;
        char head[familyPrefixLength];
        readImage(pos, head, familyPrefixLength);
        if (mayBeControl(head)) break;
        uint16_t n = platform::farFind(segment, pos, span, '\n');
        if (n == span) break;
        uint16_t next = uint16_t(pos + n + 1);
        if (checkEach) {
            // get would end the line at a carriage return, make a NUL a
            // blank, and take line breaks and NULs behind it with it.
            if (platform::farFind(segment, pos, n, '\r') < n || platform::farFind(segment, pos, n, 0) < n) break;
            if (next < endMark) {
                uint8_t c = imageByte(next);
                if (isLineBreak(c) || c == 0) break;
            }
        }
        ++taken;
        pos = next;
        byWords = !checkEach;
    }
    cursor.lineNumber = int16_t(cursor.lineNumber + taken);
    cursor.readPos = pos;
}

int16_t findEndStatement(uint16_t& endMark) {
    peeked.buffer = nullptr;
    if (configImage.length == 0) return 1;
    bool prepared = configImage.endStatement != endNotLookedFor && cursor.imageStart == 0;
    uint16_t found = prepared ? configImage.endStatement : searchEndStatement();
    if (found == noEndStatement) return 1;
    endMark = uint16_t(found + 9);
    return 0;
}

void makeStatementSet(StatementSet* set, ...) {
    va_list list;
    va_start(list, set);
    int16_t count = 0;
    for (int index = va_arg(list, int); index != -1; index = va_arg(list, int)) {
        set->members[count++] = uint8_t(index);
        if (count == statementSetRoom) {
            va_end(list);
            fail("internal set overflow", 53, 0);
        }
    }
    va_end(list);
    set->count = count;
}

namespace {

// The statements before the families by the first character of their text
// behind the prefix.
constexpr auto statementsByFirst = rowsByFirst<stDigit, '"', 'Z'>(
    [](uint8_t index) { return controlStatementText[index][familyPrefixLength]; });

// The length of each of those statements' text behind that character.
struct RestLengths {
    uint8_t of[stDigit];
};
constexpr RestLengths restLengths = [] {
    RestLengths lengths{};
    for (uint8_t index = 0; index < stDigit; ++index) {
        const char* rest = controlStatementText[index] + familyPrefixLength + 1;
        while (rest[lengths.of[index]] != '\0') ++lengths.of[index];
    }
    return lengths;
}();

// Whether the text begins with the statement's rest (a shorter text
// differs at its NUL, and nothing behind it is read).
bool beginsWithRest(const char* text, uint8_t index) {
    const char* rest = controlStatementText[index] + familyPrefixLength + 1;
    return platform::beginsWithBytes(text, rest, restLengths.of[index]);
}

// The statement a line of the family belongs to, from what follows its
// prefix: the first in the order of the statements; noControl for none.
uint8_t familyStatement(const char* rest) {
    char member = rest[0];
    // The statements of this first character: the rest compared behind it.
    for (uint8_t index = statementsByFirst.begin(member); index != stDigit; index = statementsByFirst.next(index))
        if (beginsWithRest(rest + 1, index)) return index;
    if (member >= '1' && member <= '9') return stDigit;
    if (!platform::isUpperLetter(member)) return noControl;
    return beginsWith(rest + 1, endSuffix) ? stLetterEnd : stLetter;
}

int16_t refusalNumber(uint8_t index) {
    switch (index) {
    case stDigit: return 54;
    case stLetter: return 55;
    case stLetterEnd: return 56;
    default: return 57;
    }
}

}  // namespace

uint8_t recognizeStatement(const char* line, const StatementSet& set) {
    if (line[0] == remCode) return remLine;
    // Every statement but the continued line's "_END" begins with the family
    // prefix.
    uint8_t index;
    if (beginsWith(line, familyPrefix)) index = familyStatement(line + familyPrefixLength);
    else if (beginsWith(line, endSuffix)) index = stEndSuffix;
    else return noControl;
    if (index == noControl) return noControl;
    for (int16_t m = 0; m < set.count; ++m)
        if (set.members[m] == index) return (index >= stDigit && index <= stLetter) ? familyResult : index;
    errorReport("statement not expected", refusalNumber(index), cursor.lineNumber);
    platform::consolePrint("statement: %s (%d).\r\n", controlStatementText[index], int(index));
    fatalExit();
}

}  // namespace converter
