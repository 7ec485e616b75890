#include "optparse.h"

#include "../platform/format.h"
#include "../platform/platform.h"
#include "../platform/text.h"

namespace devinfo {

namespace {

// Writes a message with the argument into the result text.  An argument too
// long for the room is shown cut, ending in "...", so the cut is visible.
void setResult(char* result, const char* format, const char* argument) {
    if (platform::formatText(result, resultRoom, format, argument) >= 0) return;
    char shortened[resultRoom];
    uint16_t keep = resultRoom - 40;  // leaves room for the longest message text
    uint16_t n = 0;
    for (; n < keep && argument[n] != '\0'; ++n) shortened[n] = argument[n];
    shortened[n] = '\0';
    platform::formatText(result, resultRoom, format, shortened);
    // put the mark before the message's line end
    uint16_t length = platform::textLength(result);
    if (length >= 1 && length + 3 < resultRoom) {
        result[length - 1] = '.';
        result[length] = '.';
        result[length + 1] = '.';
        result[length + 2] = '\n';
        result[length + 3] = '\0';
    }
}

constexpr uint32_t farBlockRoom = 0x10000;  // what 16-bit offsets reach in a block

// Whether a copy of the text behind a prefix, its terminator included, fits
// one far block (only a host command line can hold a longer argument).
bool fitsFarBlock(const char* text, uint16_t prefix) {
    uint32_t length = 0;
    while (text[length] != '\0' && prefix + length + 1 <= farBlockRoom) ++length;
    return prefix + length + 1 <= farBlockRoom;
}

// A copy of a text in a far block of its own: the reference, 0 when memory
// is short.  The block's first bytes are reserved for a prefix.  The text
// must fit the block (fitsFarBlock).
uint32_t copyToFar(const char* text, uint16_t prefix) {
    uint32_t length = 0;
    while (text[length] != '\0') ++length;
    uint32_t bytes = prefix + length + 1;
    uint16_t segment = platform::allocateParagraphs(uint16_t((bytes + 15) / 16));
    if (segment == 0) return 0;
    for (uint32_t i = 0; i <= length; ++i) platform::setFarByte(segment, uint16_t(prefix + i), uint8_t(text[i]));
    return platform::farReference(segment, 0);
}

// Reads a number as the formatted-input conversions do: blanks skipped, a
// sign for decimals, digits up to the first other character.  A value beyond
// the type's range is held at its end.  False when no digit can be read.
// The result is the number's bits in the record's 32-bit value field.
bool readNumber(const char* text, bool hex, bool wide, uint32_t& bits) {
    const char* p = text;
    while (platform::isWhiteSpace(*p)) ++p;
    bool negative = false;
    if (!hex && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint32_t base = hex ? 16 : 10;
    uint32_t limit = hex ? (wide ? 0xFFFFFFFFu : 0xFFFFu)
                         : (wide ? (negative ? 0x80000000u : 0x7FFFFFFFu) : (negative ? 0x8000u : 0x7FFFu));
    uint32_t magnitude = 0;
    bool any = false;
    for (;; ++p) {
        int worth = hex ? platform::hexWorth(*p) : (platform::isDigit(*p) ? *p - '0' : -1);
        if (worth < 0) break;
        any = true;
        if (magnitude > (limit - uint32_t(worth)) / base) magnitude = limit;
        else magnitude = magnitude * base + uint32_t(worth);
    }
    if (!any) return false;
    if (hex) bits = magnitude;
    else if (wide) bits = negative ? 0u - magnitude : magnitude;
    else bits = uint16_t(negative ? 0u - magnitude : magnitude);
    return true;
}

// The record of the option letter; the table's closing record when none
// has it (a bare "-" or "/" names none).
OptionRecord& recordOf(OptionRecord* table, char letter) {
    OptionRecord* record = table;
    while (record->name[0] != '\0' && (letter == '\0' || record->name[0] != letter)) ++record;
    return *record;
}

// A text: a far copy of its own, which replaces the copy an earlier option
// made.
ParseResult takeText(char* result, OptionRecord& record, const char* valueText, const char* argument) {
    if (!fitsFarBlock(valueText, 0)) {
        setResult(result, "Argument too long: %s\n", argument);
        return tooLong;
    }
    uint32_t copy = copyToFar(valueText, 0);
    if (copy == 0) {
        setResult(result, "Not enough memory for option: %s\n", argument);
        return noMemory;
    }
    if (record.value != 0) platform::releaseParagraphs(platform::referenceSegment(record.value));
    record.value = copy;
    return parseSuccess;
}

ParseResult takeChar(char* result, OptionRecord& record, const char* valueText, const char* argument) {
    if (valueText[0] == '\0') {
        setResult(result, "Value missing in option: %s\n", argument);
        return valueMissing;
    }
    record.value = uint8_t(valueText[0]);
    return parseSuccess;
}

// A decimal or hex number, 16 or 32 bits wide by the record's type.
ParseResult takeNumber(char* result, OptionRecord& record, const char* valueText, const char* argument) {
    bool hex = record.type == optHex || record.type == optHexLong;
    bool wide = record.type == optLong || record.type == optHexLong;
    uint32_t number = 0;
    if (!readNumber(valueText, hex, wide, number)) {
        setResult(result, hex ? "Value not a hex number: %s\n" : "Value not a number: %s\n", argument);
        return notANumber;
    }
    record.value = number;
    return parseSuccess;
}

// Nothing, "+" or "1" sets the switch; "-" or "0" clears it.
ParseResult takeSwitch(char* result, OptionRecord& record, const char* valueText, const char* argument) {
    char c = valueText[0];
    if (c == '\0' || c == '+' || c == '1') record.value = 1;
    else if (c == '-' || c == '0') record.value = 0;
    else {
        setResult(result, "Value not a switch: %s\n", argument);
        return notASwitch;
    }
    return parseSuccess;
}

// The option's value into its record, read as the record's type says.
ParseResult takeValue(char* result, OptionRecord& record, const char* valueText, const char* argument) {
    switch (record.type) {
    case optString: return takeText(result, record, valueText, argument);
    case optChar: return takeChar(result, record, valueText, argument);
    case optInt:
    case optLong:
    case optHex:
    case optHexLong: return takeNumber(result, record, valueText, argument);
    case optSwitch: return takeSwitch(result, record, valueText, argument);
    default: return badType;
    }
}

}  // namespace

int16_t parseOptions(OptionRecord* table, WordList* words, int argc, char** argv, char* result) {
    const OptionParser parser = {table, words, result};
    ParseResult code = parseSuccess;
    for (int i = 1; i < argc && code == parseSuccess; ++i) {
        const char* argument = argv[i];
        code = (argument[0] == '-' || argument[0] == '/') ? parseOption(parser, argument) : addWord(parser, argument);
    }
    if (code == parseSuccess) platform::copyText(result, resultRoom, "success");
    return code;
}

ParseResult parseOption(const OptionParser& parser, const char* argument) {
    char letter = argument[1];
    const char* valueText = letter != '\0' ? argument + 2 : argument + 1;
    OptionRecord& record = recordOf(parser.table, letter);
    if (record.name[0] == '\0') {
        setResult(parser.result, "Illegal option: %s\n", argument);
        return illegalOption;
    }
    ParseResult code = takeValue(parser.result, record, valueText, argument);
    if (code == parseSuccess) record.isSet = 1;
    return code;
}

ParseResult addWord(const OptionParser& parser, const char* argument) {
    if (!fitsFarBlock(argument, 4)) {
        setResult(parser.result, "Argument too long: %s\n", argument);
        return tooLong;
    }
    uint32_t node = copyToFar(argument, 4);
    if (node == 0) {
        setResult(parser.result, "Not enough memory for argument: %s\n", argument);
        return noMemory;
    }
    platform::setFarDword(platform::referenceSegment(node), 0, 0);
    if (*parser.words == 0) {
        *parser.words = node;
        return parseSuccess;
    }
    uint32_t last = *parser.words;
    for (uint32_t next; (next = platform::farDword(platform::referenceSegment(last), 0)) != 0;) last = next;
    platform::setFarDword(platform::referenceSegment(last), 0, node);
    return parseSuccess;
}

int16_t releaseOptions(OptionRecord* table, WordList* words) {
    for (uint32_t node = *words; node != 0;) {
        uint32_t next = platform::farDword(platform::referenceSegment(node), 0);
        platform::releaseParagraphs(platform::referenceSegment(node));
        node = next;
    }
    *words = 0;
    for (OptionRecord* record = table; record->name[0] != '\0'; ++record) {
        if (record->type == optString && record->value != 0) {
            platform::releaseParagraphs(platform::referenceSegment(record->value));
            record->value = 0;
            record->isSet = 0;  // no record is left naming a released text
        }
    }
    return 0;
}

uint16_t farTextLength(uint32_t text) {
    uint16_t n = 0;
    while (platform::farByte(platform::referenceSegment(text), uint16_t(platform::referenceOffset(text) + n)) != 0) ++n;
    return n;
}

bool readFarText(uint32_t text, char* into, uint16_t room) {
    uint16_t length = farTextLength(text);
    if (length + 1u > room) {
        into[0] = '\0';
        return false;
    }
    for (uint16_t i = 0; i <= length; ++i)
        into[i] = char(platform::farByte(platform::referenceSegment(text), uint16_t(platform::referenceOffset(text) + i)));
    return true;
}

}  // namespace devinfo
