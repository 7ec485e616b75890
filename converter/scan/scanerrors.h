// The numbered errors of the scanners: one row per number with its text, and
// the fail that reports one.  A number without a row does not compile.
#pragma once

#include <cstdint>

#include "../image.h"

namespace converter {

// One row pairs a number with its wording. fail hands message and number on together with a line
// number, and several rows share the same text, so the number is what tells two such errors apart.
struct ScanError {
    // The number is not the row's index, because the numbering has gaps: 2, 25, 53 to 57, 78 and
    // 102 have no row. Number 3 stands at index 2 and number 400 at index 98.
    int16_t number;
    const char* message;
    // Null outside numbers 41 to 51, so code that prints this text must first know that its error
    // is one of those.
    const char* tolerantMessage;  // an option error's warning in the tolerant parse
};

// Texts that several errors share.
inline constexpr char getAfterPeek[] = "image read error (get after ndGet)";
// Differs from getAfterPeek only by the dash. Numbers 4, 59, 68, 96, 97, 98 and 100 use this form,
// so changing it changes the output of all seven.
inline constexpr char getAfterPeekDashed[] = "image read error - (get after ndGet)";
// Shared by 8, 21, 22 and 26. Number 8 belongs to the peek for a single menu's pre-statements,
// before any menu block is open.
inline constexpr char readingMenu[] = "image read error (scanning menu)";
inline constexpr char readingEdit[] = "image read error (scanning edit)";
// Used by 37, 39, 81 and 92, where a line ends before its first double quote.
inline constexpr char noOpeningQuote[] = "starting \" not found - unexpected end of line";
// Used by 40, 82 and 93. readQuoted reports its closing error for text that is too long for the
// buffer as well, so number 93 can also mean a caption that did not fit.
inline constexpr char noClosingQuote[] = "closing \" not found - unexpected end of line";

// In ascending order of their numbers.
inline constexpr ScanError scanErrors[] = {
    {0, "image read error - (MOR.A not found)", nullptr},
    {1, "internal identification error - (MOR.A)", nullptr},
    {3, "image read error - (parsing menu sequence)", nullptr},
    {4, getAfterPeekDashed, nullptr},
    {5, "MOR.[A..Z] or MOR.SEQ_END expected", nullptr},
    {6, "internal identification error - (MOR.[A..Z], MOR.SEQ_END)", nullptr},
    {7, "image read error - (get after ndGet / seq end)", nullptr},
    {8, readingMenu, nullptr},
    {9, getAfterPeek, nullptr},
    {10, getAfterPeek, nullptr},
    {11, "image read error (scanning single menu)", nullptr},
    {12, "image read error - (scanning single menu)", nullptr},
    {13, "image read error (scanning top)", nullptr},
    {14, "image read error (scanning top)", nullptr},
    {15, "MOR.\" or MOR.TOP_END expected", nullptr},
    {16, "internal identification error (MOR.\", MOR.TOP_END)", nullptr},
    {17, "image read error (scanning bot)", nullptr},
    {18, "image read error (scanning bot)", nullptr},
    {19, "MOR.\" or MOR.BOT_END expected", nullptr},
    {20, "internal identification error (MOR.\", MOR.BOT_END)", nullptr},
    {21, readingMenu, nullptr},
    {22, readingMenu, nullptr},
    {23, "MOR.1 expected", nullptr},
    {24, "internal identification error (MOR.1)", nullptr},
    {26, readingMenu, nullptr},
    {27, getAfterPeek, nullptr},
    {28, getAfterPeek, nullptr},
    {29, getAfterPeek, nullptr},
    {30, "internal identification error (MOR.[1..9], MOR.MENU_END", nullptr},
    {31, getAfterPeek, nullptr},
    {32, "image read error (parsing main line)", nullptr},
    {33, "image read error (parsing colour line)", nullptr},
    {34, "image read error (parsing top line)", nullptr},
    {35, "image read error (parsing bot line)", nullptr},
    {36, "image read error (parsing menu line)", nullptr},
    {37, noOpeningQuote, nullptr},
    {38, "text line exceeds limit (or closing quote \" not found)", nullptr},
    {39, noOpeningQuote, nullptr},
    {40, noClosingQuote, nullptr},
    {41, "option identifier too large", "option dentifier too large - line ignored"},
    {42, ": expected - unexpected end of line", ": expected - unexpected end of line - line ignored"},
    {43, "invalid number of hex digits", "invalid number of hex digits - line ignored"},
    {44, "decimal number too large", "decimal number too large - line too large"},
    {45, "\" expected - unexpected end of line", "\" expected - unexpected eol - line ignored"},
    {46, "string exceeds parsing limit", "string exceeds parsing limit - line ignored"},
    {47, "character string exceeds parsing limit", "character string exceeds parsing limit"},
    {48, "unknown option", "unknown option - line ignored"},
    {49, "unknown frame-default option", "unknown frame-default option - line ignored"},
    {50, "internal option-ID error", "internal option-ID error - line ignored"},
    {51, "internal option identification error", "internal option identification error - line ignored"},
    {52, "error in tree/text-buffers - CONFIG might be too complex", nullptr},
    {58, "no non-control statements allowed here", nullptr},
    {59, getAfterPeekDashed, nullptr},
    {60, "MOR.COLOUR not expected (no controls expected)", nullptr},
    {61, "MOR.TOP not expected (no controls expected)", nullptr},
    {62, "MOR.BOT not expected (no controls expected)", nullptr},
    {63, "MOR.MENU not expected (no controls expected)", nullptr},
    {64, "image read error - (scanning single menu)", nullptr},
    {65, "internal identification error (_END, C, T, B, M, E...)", nullptr},
    {66, "no statements and submenus at the same time", nullptr},
    {67, "no statements and submenus at the same time", nullptr},
    {68, getAfterPeekDashed, nullptr},
    {69, getAfterPeek, nullptr},
    {70, readingEdit, nullptr},
    {71, readingEdit, nullptr},
    {72, "MOR.1 expected", nullptr},
    {73, "internal identification error (MOR.1)", nullptr},
    {74, "image read error (expecting line to edit)", nullptr},
    {75, "simple statement expected", nullptr},
    {76, readingEdit, nullptr},
    {77, readingEdit, nullptr},
    {79, readingEdit, nullptr},
    {80, "MOR.[1..9] or MOR.EDIT_END expected (simple statement found)", nullptr},
    {81, noOpeningQuote, nullptr},
    {82, noClosingQuote, nullptr},
    {83, "image read error (parsing edit line)", nullptr},
    {84, "unexpected MENU. (no edit and menu same time)", nullptr},
    {85, "unexpected EDIT. (no edit and menu same time)", nullptr},
    {86, "missed some position options (TOP-line)", nullptr},
    {87, "missed some position options (BOT-line)", nullptr},
    {88, "missed some position options (MENU-line)", nullptr},
    {89, "missed some position options (EDIT-line)", nullptr},
    {90, "image read error (scanning entry)", nullptr},
    {91, "ENTRY statement expected", nullptr},
    {92, noOpeningQuote, nullptr},
    {93, noClosingQuote, nullptr},
    {94, "image read error - scanning ENTRY", nullptr},
    {95, "too many entries in easy menu", nullptr},
    {96, getAfterPeekDashed, nullptr},
    {97, getAfterPeekDashed, nullptr},
    {98, getAfterPeekDashed, nullptr},
    {99, "internal identification error - scanning ENTRY", nullptr},
    {100, getAfterPeekDashed, nullptr},
    {101, "main line exceeds 255 characters", nullptr},
    {103, "only one MOR.MENU block allowed in a single menu", nullptr},
    {104, "only one MOR.EDIT block allowed in a single menu", nullptr},
    {105, "text box exceeds 2047 characters", nullptr},
    {106, "edit statement exceeds 255 characters", nullptr},
    {400, "couldn't recognize simple statement", nullptr},
};
// Counts rows, not numbers: it is one more than the highest index and follows the table when a row
// is added or removed.
constexpr int scanErrorCount = sizeof scanErrors / sizeof scanErrors[0];
// The count itself has to fit as well as the last index, since the search in ErrorNumber stops at
// row == scanErrorCount. With 256 rows the uint8_t would wrap from 255 to 0 and the search for an
// absent number would never reach its end.
static_assert(scanErrorCount <= 255, "a row's index fits ErrorNumber::row");

// Compares each row with the one before it, starting at index 1 because the first row has no
// predecessor. Equal neighbours fail too, so strict ascent also proves that no number occurs
// twice.
constexpr bool eachNumberOnceAscending() {
    for (int i = 1; i < scanErrorCount; ++i)
        if (scanErrors[i].number <= scanErrors[i - 1].number) return false;
    return true;
}
// The search takes the first row that matches, so a second row with the same number would never be
// reported. The search itself does not depend on the order; a new row must still go in at its
// numeric place or the build stops here.
static_assert(eachNumberOnceAscending(), "the scanner errors stand once each, in ascending order");

// Not defined: reaching it while compiling a number's conversion is the
// build error for a number without a row.
void noScanErrorOfThisNumber();

// A number of the table, found when the program is compiled.
struct ErrorNumber {
    // The conversion is implicit so that callers can write fail(58) or pass a plain number to take
    // and peek. Being consteval, it accepts only constants; a number held in a run-time variable
    // does not compile. For 58 the loop walks past the 51 rows below it and leaves row at 51. Zero
    // is an ordinary number with its own row, not a sign for "no error".
    consteval ErrorNumber(int number) : row(0) {
        while (row < scanErrorCount && scanErrors[row].number != number) ++row;
        // For 25 the loop finds no match and row ends equal to scanErrorCount, one past the last
        // row. Stopping the build here keeps that index from ever reaching error().
        if (row == scanErrorCount) noScanErrorOfThisNumber();
    }
    // Needs no range check, because the constructor accepts only rows that exist. The reference
    // points into the static table and stays valid for the whole run.
    const ScanError& error() const { return scanErrors[row]; }
    // The only run-time content, so an ErrorNumber is cheap to pass by value. Nothing checks it
    // again after construction; assigning it by hand would bypass the guarantee error() relies on.
    uint8_t row;
};

// Reports the error (line 0: no line) and ends the run.
[[noreturn]] void fail(ErrorNumber number, int32_t line);

// The same at the cursor's line.
[[noreturn]] inline void fail(ErrorNumber number) { fail(number, cursor.lineNumber); }

}  // namespace converter
