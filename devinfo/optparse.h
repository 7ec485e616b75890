// The table-driven option parser: typed option records filled from the
// command line, the other arguments collected in a word list, the first
// problem reported as a numbered result with its message.
#pragma once

#include <cstdint>

namespace devinfo {

enum OptionType : int16_t {
    optString = 1,
    optChar = 2,
    optInt = 3,
    optLong = 4,
    optSwitch = 5,
    optHex = 6,
    optHexLong = 7,
};

struct OptionRecord {
    const char* name;  // only its first character (the option letter) is used
    int16_t type;
    uint32_t value;    // text: a far reference to the owned copy; else the number
    int16_t isSet;
};

// A word list node lives in a far block: the next node's reference (4 bytes),
// then the word with its terminator.
using WordList = uint32_t;  // reference of the first node, 0 when empty

constexpr uint16_t resultRoom = 128;  // result text with its terminator

enum ParseResult : int16_t {
    parseSuccess = 0,
    illegalOption = 2,
    badType = 3,
    valueMissing = 4,
    notANumber = 5,
    notASwitch = 6,
    noMemory = 7,  // a copy could not be allocated
    tooLong = 8,   // a copy would not fit one 64 KB block (65,535 bytes with its terminator)
};

// Parses the arguments after argv[0] into the table and the word list up to
// the first problem; the result text then holds its message, else "success".
int16_t parseOptions(OptionRecord* table, WordList* words, int argc, char** argv, char* result);

// What one parse works on: the caller's table (closed by a record with an
// empty name), its word list and its result text of resultRoom characters.
struct OptionParser {
    OptionRecord* table;
    WordList* words;
    char* result;
};

// An argument that begins with "-" or "/": its letter's record takes the value.
ParseResult parseOption(const OptionParser& parser, const char* argument);
// Any other argument: a copy at the end of the word list.
ParseResult addWord(const OptionParser& parser, const char* argument);

int16_t releaseOptions(OptionRecord* table, WordList* words);

// Copies a text held in a far block into a buffer of the given room; false
// when it does not fit (the buffer then holds nothing).
bool readFarText(uint32_t text, char* into, uint16_t room);

// The length of a text held in a far block.
uint16_t farTextLength(uint32_t text);

}  // namespace devinfo
