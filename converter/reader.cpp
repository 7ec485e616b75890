// The image reader (get, ndGet, the end statement) and the statement
// recognizer.
#include <cstdarg>

#include "../platform/platform.h"
#include "../platform/text.h"
#include "diagnostics.h"
#include "driver.h"
#include "image.h"

namespace converter {

ImageCursor cursor = {0, 0, 0, 0};
char currentLine[lineLimit + 1];

const char* const controlStatementText[controlStatementCount] = {
    "DMOR.COLOUR", "DMOR.TOP_END", "DMOR.TOP",   "DMOR.BOT_END", "DMOR.BOT",   "DMOR.MENU_END",
    "DMOR.MENU",   "DMOR.EDIT_END", "DMOR.EDIT", "DMOR.END",     "DMOR.ENTRY", "DMOR.SEQ_END",
    "DMOR.\"",     "DMOR.1",       "DMOR.A_END", "DMOR.A",       "_END",
};

namespace {

bool isLineBreak(uint8_t c) { return c == '\r' || c == '\n'; }

}  // namespace

int16_t get(char* buffer, uint16_t limit) {
    ++cursor.lineNumber;
    uint16_t n = 0;
    while (n < limit) {
        uint8_t c = imageByte(cursor.readPos);
        if (c == 0) c = ' ';
        ++cursor.readPos;
        if (isLineBreak(c)) {
            while (cursor.readPos < cursor.imageEnd) {
                uint8_t next = imageByte(cursor.readPos);
                if (!isLineBreak(next) && next != 0) break;
                ++cursor.readPos;
            }
            break;
        }
        buffer[n] = char(c);
        if (cursor.readPos >= cursor.imageEnd) break;  // the terminator overwrites it
        ++n;
    }
    buffer[n] = '\0';
    return cursor.readPos > cursor.imageEnd ? 1 : 0;
}

int16_t ndGet(char* buffer, uint16_t limit) {
    uint16_t saved = cursor.readPos;
    int16_t result = get(buffer, limit);
    --cursor.lineNumber;
    cursor.readPos = saved;
    return result;
}

int16_t findEndStatement(uint16_t& endMark) {
    const char* endText = controlStatementText[stEnd];
    uint16_t closingNul = uint16_t(configImage.length - 1);
    uint16_t pos = cursor.imageStart;
    while (pos < closingNul && imageByte(pos) != '\n') ++pos;  // the main line is no candidate
    for (;;) {
        while (pos < closingNul) {
            uint8_t c = imageByte(pos);
            if (c != '\r' && c != '\n' && c != 0) break;
            ++pos;
        }
        if (pos >= closingNul) return 1;
        uint16_t i = 0;
        while (endText[i] != '\0' && imageByte(uint16_t(pos + i)) == uint8_t(endText[i])) ++i;
        if (endText[i] == '\0') {
            endMark = uint16_t(pos + 9);
            return 0;
        }
        while (pos < closingNul && imageByte(pos) != '\n') ++pos;
    }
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

bool hasFamilyPrefix(const char* line) { return platform::startsWith(line, "DMOR."); }

// The character at a place of the line, or the terminator when the line is
// shorter.
char characterAt(const char* line, uint16_t place) {
    for (uint16_t i = 0; i < place; ++i)
        if (line[i] == '\0') return '\0';
    return line[place];
}

// Whether the line belongs to the statement of the given index.
bool belongsTo(const char* line, uint8_t index) {
    char sixth = characterAt(line, 5);
    switch (index) {
    case stDigit:
        return hasFamilyPrefix(line) && sixth >= '1' && sixth <= '9';
    case stLetterEnd: {
        if (!platform::isUpperLetter(sixth)) return false;
        char text[11];
        platform::copyText(text, sizeof text, controlStatementText[stLetterEnd]);
        text[5] = sixth;
        return platform::startsWith(line, text);
    }
    case stLetter:
        return hasFamilyPrefix(line) && platform::isUpperLetter(sixth);
    default:
        return platform::startsWith(line, controlStatementText[index]);
    }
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
    for (uint8_t index = 0; index < controlStatementCount; ++index) {
        if (!belongsTo(line, index)) continue;
        for (int16_t m = 0; m < set.count; ++m)
            if (set.members[m] == index) return (index >= stDigit && index <= stLetter) ? familyResult : index;
        errorReport("statement not expected", refusalNumber(index), cursor.lineNumber);
        platform::consolePrint("statement: %s (%d).", controlStatementText[index], int(index));
        fatalExit();
    }
    return noControl;
}

}  // namespace converter
