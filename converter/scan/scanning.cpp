#include "scanning.h"

#include "../../platform/text.h"
#include "../driver.h"

namespace converter {

void familyText(char* into, uint16_t room, uint8_t family, char member) {
    platform::copyText(into, room, controlStatementText[family]);
    into[5] = member;
}

void take(int16_t number, const char* message) {
    if (get(currentLine, lineLimit) != 0) fail(message, number, cursor.lineNumber);
}

uint8_t peek(const StatementSet& set, int16_t number, const char* message) {
    if (ndGet(currentLine, lineLimit) != 0) fail(message, number, cursor.lineNumber);
    return recognizeStatement(currentLine, set);
}

uint8_t takeBeyondRem(const StatementSet& set, int16_t number, const char* message) {
    uint8_t kind;
    do {
        take(number, message);
        kind = recognizeStatement(currentLine, set);
    } while (kind == remLine);
    return kind;
}

uint16_t readQuoted(const char* line, char* into, uint16_t room, const QuoteErrors& errors) {
    const char* p = line;
    while (*p != '"') {
        if (*p == '\0' || *p == '\r' || *p == '\n')
            fail(errors.openingMessage, errors.openingNumber, cursor.lineNumber);
        ++p;
    }
    ++p;
    uint16_t n = 0;
    while (*p != '"') {
        if (*p == '\0' || *p == '\r' || *p == '\n' || n + 1 >= room)
            fail(errors.closingMessage, errors.closingNumber, cursor.lineNumber);
        into[n++] = *p++;
    }
    into[n] = '\0';
    return n;
}

}  // namespace converter
