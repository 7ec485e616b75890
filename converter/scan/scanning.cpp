#include "scanning.h"

#include "../../platform/text.h"
#include "../driver.h"

namespace converter {

void familyText(char* into, uint16_t room, uint8_t family, char member) {
    platform::copyText(into, room, controlStatementText[family]);
    into[5] = member;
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
