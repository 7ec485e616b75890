// The rows of a table looked up by a character of theirs (a keyword's first
// letter, a statement code), built when the program is built: for each
// character the first row that has it, and behind each row the next row
// with the same character, so a look-up visits only the rows of its
// character, in the table's order.
#pragma once

#include <cstdint>

namespace converter {

template <uint8_t rowCount, char first, char last>
struct RowsByFirst {
    static_assert(first <= last, "a range of characters");
    static constexpr uint8_t none = rowCount;

    uint8_t firstRow[last - first + 1];
    uint8_t nextRow[rowCount];

    // The first row with this character, or none.
    constexpr uint8_t begin(char c) const { return c < first || c > last ? none : firstRow[c - first]; }
    // The next row with the character of this one, or none.
    constexpr uint8_t next(uint8_t row) const { return nextRow[row]; }
};

// The index of rowCount rows, characterOf(i) giving row i's character.  A
// character outside first to last does not build.
template <uint8_t rowCount, char first, char last, typename CharacterOf>
constexpr RowsByFirst<rowCount, first, last> rowsByFirst(CharacterOf characterOf) {
    RowsByFirst<rowCount, first, last> index{};
    for (uint8_t& row : index.firstRow) row = rowCount;
    for (uint8_t i = rowCount; i-- > 0;) {
        uint8_t slot = uint8_t(characterOf(i) - first);
        index.nextRow[i] = index.firstRow[slot];  // out of range: not a constant
        index.firstRow[slot] = i;
    }
    return index;
}

}  // namespace converter
