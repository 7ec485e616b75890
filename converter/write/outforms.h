// The output forms: the text each statement code of the image is written
// back with (KEYWORD = or KEYWORD and a blank), beside the keyword table in
// its order, looked up by the code.
#pragma once

#include <cstdint>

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

// The rows by their code (one row a code), and each row's form's length.
struct FormLookup {
    RowsByFirst<formCount, '0', 'Z'> rows;
    uint8_t length[formCount];
};
inline constexpr FormLookup formLookup = [] {
    FormLookup lookup{};
    lookup.rows = rowsByFirst<formCount, '0', 'Z'>([](uint8_t i) { return outputFormTable[i].code; });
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
