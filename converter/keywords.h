// The KeywordTable with its statement codes, and its index: the rows by a
// keyword's first letter and each keyword as words of lower-case letters,
// built when the program is built, for the keyword search of every line.
#pragma once

#include <cstdint>

#include "../platform/bytes.h"
#include "rowindex.h"

namespace converter {

struct KeywordRow {
    const char* keyword;  // empty for the closing row
    char code;            // the StatementCode
};

// Searched in order, by prefix; closed by a row with an empty keyword.
// Beside it in the same order stand the output forms (write/outforms.h).
inline constexpr KeywordRow keywordTable[] = {
    {"BREAK", 'C'},      {"BUFFERS", 'B'},   {"COMMENT", 'Y'},     {"COUNTRY", 'Q'},
    {"DEVICEHIGH", 'U'}, {"DEVICE", 'D'},    {"DOS", 'H'},         {"DRIVPARM", 'P'},
    {"FCBS", 'X'},       {"FILES", 'F'},     {"INCLUDE", 'J'},     {"INSTALLHIGH", 'W'},
    {"INSTALL", 'I'},    {"LASTDRIVE", 'L'}, {"MENUCOLOR", 'R'},   {"MENUDEFAULT", 'A'},
    {"MENUITEM", 'E'},   {"MULTITRACK", 'M'}, {"NUMLOCK", 'N'},    {"REM", '0'},
    {"SET", 'V'},        {"SHELL", 'S'},     {"STACKS", 'K'},      {"SUBMENU", 'O'},
    {"SWITCHES", '1'},   {"", 0},
};

constexpr char remCode = '0';
constexpr char deviceCode = 'D';

// The row that closes the table: the number of keywords, and "no keyword"
// in every look-up.
inline constexpr uint8_t closingRow = [] {
    uint8_t row = 0;
    while (keywordTable[row].keyword[0] != '\0') ++row;
    return row;
}();

// A keyword is looked for in the first 12 bytes of a line (fewer behind a
// short text are zeros, which match no letter); its '=' is asked for right
// behind it.  So a keyword has at most 11 letters: with its '=' it stands
// inside the window, and a line of 12 bytes or more holds both.
constexpr uint16_t keywordWindow = 12;
constexpr uint16_t longestKeyword = keywordWindow - 1;

// The rows by their keyword's first letter, each keyword's length and code,
// and the keywords in lower case as three 32-bit words (the letters, then
// zeros), each word with the mask of its letters' bytes.  A byte ORed with
// 20h is a lower-case letter only when it was that letter in either case,
// so the window's bytes, ORed with 20h in every byte, equal a keyword's
// words under its masks exactly when the text begins with the keyword in
// either case: no upper-cased copy of the text is needed to find it.
struct KeywordIndex {
    RowsByFirst<closingRow, 'A', 'Z'> rows;
    // The same in the common lines' order, by the first byte's low five
    // bits: a letter's in either case ('@' to '_' hold no keyword).
    RowsByFirst<closingRow, '@', '_'> commonRows;
    uint8_t length[closingRow];
    char code[closingRow];
    uint32_t words[closingRow][keywordWindow / 4];
    uint32_t masks[closingRow][keywordWindow / 4];
};

// The loop of the commonest lines tries these before the other rows of
// their letter.  It asks for the '=' right behind the keyword, so a keyword
// that begins a longer one may come first there: the longer one's line has
// a letter behind it, and goes on to the longer row.
inline constexpr const char* commonKeywords[] = {"DEVICE", "INSTALL", "FILES", "BUFFERS"};

constexpr bool isCommonKeyword(const char* keyword) {
    for (const char* common : commonKeywords) {
        uint8_t k = 0;
        while (common[k] != '\0' && common[k] == keyword[k]) ++k;
        if (common[k] == keyword[k]) return true;
    }
    return false;
}

inline constexpr KeywordIndex keywordIndex = [] {
    KeywordIndex index{};
    index.rows = rowsByFirst<closingRow, 'A', 'Z'>([](uint8_t i) { return keywordTable[i].keyword[0]; });
    // Each letter's chain built from its end: the other rows, then the
    // common ones, each put in front.
    for (uint8_t& row : index.commonRows.firstRow) row = closingRow;
    for (int common = 0; common < 2; ++common)
        for (uint8_t i = closingRow; i-- > 0;) {
            if (isCommonKeyword(keywordTable[i].keyword) != (common == 1)) continue;
            uint8_t slot = uint8_t(keywordTable[i].keyword[0] - '@');
            index.commonRows.nextRow[i] = index.commonRows.firstRow[slot];
            index.commonRows.firstRow[slot] = i;
        }
    for (uint8_t i = 0; i < closingRow; ++i) {
        const char* keyword = keywordTable[i].keyword;
        index.code[i] = keywordTable[i].code;
        while (keyword[index.length[i]] != '\0') ++index.length[i];
        for (uint8_t k = 0; k < index.length[i]; ++k) {
            index.words[i][k / 4] |= uint32_t(uint8_t(keyword[k] | 0x20)) << (8 * (k % 4));
            index.masks[i][k / 4] |= uint32_t(0xFF) << (8 * (k % 4));
        }
    }
    return index;
}();
static_assert(
    [] {
        for (uint8_t length : keywordIndex.length)
            if (length > longestKeyword) return false;
        return true;
    }(),
    "every keyword and its '=' fit the keyword window");

// Bit 5 of every byte: a letter in either case ORed with it is lower-case.
constexpr uint32_t keywordCaseBits = 0x20202020u;

[[gnu::always_inline]] inline uint32_t lowerWordAt(const char* at) {
    uint32_t word;
    platform::copyBytes(&word, at, sizeof word);
    return word | keywordCaseBits;
}

// The first row whose keyword the text (keywordWindow bytes of it) begins
// with, in either case; closingRow for none.  (It runs for every line:
// inline.)
[[gnu::always_inline]] inline uint8_t keywordRowAt(const char* text) {
    uint8_t r = keywordIndex.rows.begin(char(text[0] & 0xDF));
    if (r == closingRow) return r;
    if constexpr (sizeof(platform::Word) >= 8) {
        // With 64-bit words the first two words are one (both are
        // little-endian): most rows that fail differ in their first eight
        // letters.
        uint64_t w01, k01, m01;
        platform::copyBytes(&w01, text, sizeof w01);
        w01 |= uint64_t(keywordCaseBits) << 32 | keywordCaseBits;
        uint32_t w2 = lowerWordAt(text + 8);
        for (; r != closingRow; r = keywordIndex.rows.next(r)) {
            platform::copyBytes(&k01, keywordIndex.words[r], sizeof k01);
            platform::copyBytes(&m01, keywordIndex.masks[r], sizeof m01);
            if (((w01 ^ k01) & m01) == 0 && ((w2 ^ keywordIndex.words[r][2]) & keywordIndex.masks[r][2]) == 0) break;
        }
    } else {
        uint32_t w0 = lowerWordAt(text);
        for (; r != closingRow; r = keywordIndex.rows.next(r)) {
            const uint32_t* k = keywordIndex.words[r];
            const uint32_t* m = keywordIndex.masks[r];
            // Most rows that fail differ in their first four letters.
            if (((w0 ^ k[0]) & m[0]) == 0 &&
                (((lowerWordAt(text + 4) ^ k[1]) & m[1]) | ((lowerWordAt(text + 8) ^ k[2]) & m[2])) == 0)
                break;
        }
    }
    return r;
}

// The first row whose keyword the text begins with, or nullptr.
const KeywordRow* findKeyword(const char* text);

}  // namespace converter
