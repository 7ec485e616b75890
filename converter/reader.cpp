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

constexpr const char* controlStatementText[controlStatementCount] = {
    "DMOR.COLOUR", "DMOR.TOP_END", "DMOR.TOP",   "DMOR.BOT_END", "DMOR.BOT",   "DMOR.MENU_END",
    "DMOR.MENU",   "DMOR.EDIT_END", "DMOR.EDIT", "DMOR.END",     "DMOR.ENTRY", "DMOR.SEQ_END",
    "DMOR.\"",     "DMOR.1",       "DMOR.A_END", "DMOR.A",       "_END",
};

namespace {

bool isLineBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// A line is copied out of the image in pieces, so that a short line costs
// about its own length.
constexpr uint16_t pieceSize = 64;

// The place of the first character from n on (before end) that is a line
// break or a NUL or another character below 14; end when there is none.
uint16_t passOrdinary(const char* text, uint16_t n, uint16_t end) {
    return uint16_t(platform::findByteBelow(text + n, text + end, 14) - text);
}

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
// it and counted.
int16_t deliver(char* buffer, uint16_t limit) {
    ++cursor.lineNumber;
    uint16_t start = cursor.readPos;
    // The read takes at most limit characters, and stops at the byte before
    // the end mark (at its first byte when it begins there or behind it).
    uint16_t reach = start < cursor.imageEnd ? uint16_t(cursor.imageEnd - start) : 1;
    uint16_t span = limit < reach ? limit : reach;
    uint16_t n = 0, copied = 0;
    bool lineEnded = false;
    while (!lineEnded && copied < span) {
        uint16_t piece = span - copied < pieceSize ? uint16_t(span - copied) : pieceSize;
        readImage(uint16_t(start + copied), buffer + copied, piece);
        copied = uint16_t(copied + piece);
        for (; n < copied; ++n) {
            n = passOrdinary(buffer, n, copied);
            if (n == copied) break;
            uint8_t c = uint8_t(buffer[n]);
            if (isLineBreak(c)) {
                lineEnded = true;
                break;
            }
            if (c == 0) buffer[n] = ' ';
        }
    }
    if (lineEnded) {
        // The line breaks and NULs behind the line go with it.
        uint16_t pos = uint16_t(start + n + 1);
        while (pos < cursor.imageEnd) {
            uint16_t at = uint16_t(pos - start);
            uint8_t next = at < copied ? uint8_t(buffer[at]) : imageByte(pos);
            if (!isLineBreak(next) && next != 0) break;
            ++pos;
        }
        cursor.readPos = pos;
    } else {
        cursor.readPos = uint16_t(start + span);
        if (span == reach) --n;  // the byte before the end mark: the terminator overwrites it
    }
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
uint16_t nextLineFeed(ImageWindow& window, uint16_t pos, uint16_t limit) {
    while (pos < limit) {
        const char* from = window.at(pos, 1);
        uint16_t count = window.heldFrom(pos);
        if (count > limit - pos) count = uint16_t(limit - pos);
        uint16_t n = platform::findByte(from, count, '\n');
        if (n < count) return uint16_t(pos + n);
        pos = uint16_t(pos + count);
    }
    return limit;
}

// The place of the first end statement behind the line at the image's
// start, or noEndStatement.  The line buffer serves as the window: an end
// mark is found once for each image, before it is read.
uint16_t searchEndStatement() {
    ImageWindow window(currentLine, sizeof currentLine);
    const char* endText = controlStatementText[stEnd];
    uint16_t closingNul = uint16_t(configImage.length - 1);
    uint16_t pos = nextLineFeed(window, cursor.imageStart, closingNul);  // the main line is no candidate
    for (;;) {
        // Past the line breaks and NULs to the next line's first character.
        for (;; ++pos) {
            if (pos >= closingNul) return noEndStatement;
            char c = *window.at(pos, 1);
            if (c != '\r' && c != '\n' && c != 0) break;
        }
        if (platform::sameBytes(window.at(pos, endStatementLength), endText, endStatementLength)) return pos;
        pos = nextLineFeed(window, pos, closingNul);
    }
}

// The place of a line's first line break or NUL among its first count
// bytes, or count: other characters below 14, the tab among them, are
// ordinary ones.
inline uint16_t lineEnd(const char* line, uint16_t count) {
    uint16_t n = passOrdinary(line, 0, count);
    while (n < count && line[n] != '\n' && line[n] != '\r' && line[n] != 0)
        n = passOrdinary(line, uint16_t(n + 1), count);
    return n;
}

bool hasFamilyPrefix(const char* line) { return platform::startsWith(line, "DMOR."); }
constexpr uint16_t familyPrefixLength = 5;

// Whether a line beginning with these bytes may be a control statement:
// what recognizeStatement tells apart from ordinary and REM lines.
bool mayBeControl(const char* line) {
    if (line[0] == 'D') return hasFamilyPrefix(line);
    return line[0] == '_' && platform::startsWith(line, controlStatementText[stEndSuffix]);
}

}  // namespace

void takePlainLines(char* buffer, uint16_t limit) {
    peeked.buffer = nullptr;  // the buffer is the window now
    ImageWindow window(buffer, uint16_t(limit + 1));
    constexpr uint16_t probe = 5;  // the family prefix's length, the longest looked at
    const uint16_t endMark = cursor.imageEnd;
    uint16_t pos = cursor.readPos;
    int16_t taken = 0;
    while (pos < endMark) {
        // get reads at most limit characters, and none at or behind the end
        // mark; the line's feed must come within them.
        uint16_t span = uint16_t(endMark - pos) < limit ? uint16_t(endMark - pos) : limit;
        const char* line = window.at(pos, probe);
        if (mayBeControl(line)) break;
        // The line's bytes and the one behind it from the window; when the
        // window ends first, once more from the line's start.
        uint16_t look = uint16_t(window.heldFrom(pos) - 1);
        if (look > span) look = span;
        uint16_t n = lineEnd(line, look);
        if (n == look && look < span) {
            line = window.at(pos, uint16_t(span + 1));
            n = lineEnd(line, look = span);
        }
        if (n == look || line[n] != '\n') break;
        // Line breaks and NULs at the next line's start would go with this
        // line.
        uint16_t next = uint16_t(pos + n + 1);
        if (next < endMark) {
            uint8_t c = uint8_t(line[n + 1]);
            if (isLineBreak(c) || c == 0) break;
        }
        ++taken;
        pos = next;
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

// The statement a line of the family belongs to, from what follows its
// prefix: the first in the order of the statements; noControl for none.
uint8_t familyStatement(const char* rest) {
    char member = rest[0];
    for (uint8_t index = statementsByFirst.begin(member); index != stDigit; index = statementsByFirst.next(index))
        if (platform::startsWith(rest, controlStatementText[index] + familyPrefixLength)) return index;
    if (member >= '1' && member <= '9') return stDigit;
    if (!platform::isUpperLetter(member)) return noControl;
    return platform::startsWith(rest + 1, controlStatementText[stEndSuffix]) ? stLetterEnd : stLetter;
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
    if (hasFamilyPrefix(line)) index = familyStatement(line + familyPrefixLength);
    else if (platform::startsWith(line, controlStatementText[stEndSuffix])) index = stEndSuffix;
    else return noControl;
    if (index == noControl) return noControl;
    for (int16_t m = 0; m < set.count; ++m)
        if (set.members[m] == index) return (index >= stDigit && index <= stLetter) ? familyResult : index;
    errorReport("statement not expected", refusalNumber(index), cursor.lineNumber);
    platform::consolePrint("statement: %s (%d).", controlStatementText[index], int(index));
    fatalExit();
}

}  // namespace converter
