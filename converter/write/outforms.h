// The output forms: the text each statement code of the image is written
// back with (KEYWORD = or KEYWORD and a blank), beside the keyword table in
// its order, looked up by the code.
#pragma once

#include <cstdint>

#include "../keywords.h"
#include "../rowindex.h"

namespace converter {

struct OutputForm {
    char code;
    const char* form;
};

inline constexpr OutputForm outputFormTable[] = {
    {'C', "BREAK = "},       {'B', "BUFFERS = "},     {'Y', "COMMENT "},      {'Q', "COUNTRY = "},
    {'U', "DEVICEHIGH = "},  {'D', "DEVICE = "},      {'H', "DOS = "},        {'P', "DRIVPARM = "},
    {'X', "FCBS = "},        {'F', "FILES = "},       {'J', "INCLUDE "},      {'W', "INSTALLHIGH = "},
    {'I', "INSTALL = "},     {'L', "LASTDRIVE = "},   {'R', "MENUCOLOR "},    {'A', "MENUDEFAULT "},
    {'E', "MENUITEM "},      {'M', "MULTITRACK = "},  {'N', "NUMLOCK = "},    {'0', "REM "},
    {'V', "SET "},           {'S', "SHELL = "},       {'K', "STACKS = "},     {'O', "SUBMENU "},
    {'1', "SWITCHES = "},
};
inline constexpr uint8_t formCount = sizeof outputFormTable / sizeof outputFormTable[0];

// The keyword table's rows, in its order: each form begins with its
// keyword and has the row's code.
static_assert(
    [] {
        if (formCount != closingRow) return false;
        for (uint8_t i = 0; i < formCount; ++i) {
            const char* keyword = keywordTable[i].keyword;
            const char* form = outputFormTable[i].form;
            if (outputFormTable[i].code != keywordTable[i].code) return false;
            uint8_t k = 0;
            while (keyword[k] != '\0' && keyword[k] == form[k]) ++k;
            if (keyword[k] != '\0' || (form[k] != ' ')) return false;
        }
        return true;
    }(),
    "each output form beside its keyword, in the keyword table's order");

// The codes' range: the digits to the capital letters.
constexpr char formFirstCode = '0';
constexpr char formLastCode = 'Z';

// The rows by their code (one row a code), and each row's form's length.
struct FormLookup {
    RowsByFirst<formCount, formFirstCode, formLastCode> rows;
    uint8_t length[formCount];
};
inline constexpr FormLookup formLookup = [] {
    FormLookup lookup{};
    lookup.rows = rowsByFirst<formCount, formFirstCode, formLastCode>([](uint8_t i) { return outputFormTable[i].code; });
    for (uint8_t i = 0; i < formCount; ++i)
        while (outputFormTable[i].form[lookup.length[i]] != '\0') ++lookup.length[i];
    return lookup;
}();
static_assert(
    [] {
        for (uint8_t next : formLookup.rows.nextRow)
            if (next != formCount) return false;
        return true;
    }(),
    "one row a code");

// The row of a statement code, or formCount.
inline uint8_t formRow(char code) { return formLookup.rows.begin(code); }

// The form in which a statement code is written back, or nullptr.
inline const char* outputForm(char code) {
    uint8_t row = formRow(code);
    return row < formCount ? outputFormTable[row].form : nullptr;
}

}  // namespace converter
