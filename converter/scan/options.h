// The option line parser: items of the form identifier, colon, value after a
// line's first word, typed into OptionKeys, checked against the option set of
// the line kind and applied to OptionSettings through the master table.
#pragma once

#include <cstdint>

#include "menunode.h"

namespace converter {

struct OptionSettings {
    int16_t positionMissing;
    char shiftChar;
    char capsChar;
    int16_t switchL;  // not reset; -1 = not given
    int16_t switchI;
    int16_t switchX;
    int16_t posX;
    int16_t posY;
    int16_t posWidth;
    int16_t posHeight;
    int16_t framed;
    char frameChars[9];
    uint16_t defaultMask;  // maskNotGiven when not given
    int16_t menuKind;      // 0 radio, 1 check
    int16_t timeout;       // -1 = not given
    char endChar;
    char blankChar;
    int16_t tolerant;  // not reset
    uint8_t colours[colourCount];
};

// The settings as a run starts with them.
constexpr OptionSettings initialOptions = {0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 1, {}, maskNotGiven, 0, -1, 0, 0, 0, {}};
extern OptionSettings options;

// Results of the tolerant parse of the main line.
constexpr int16_t initialSwitchL = 1, initialSwitchI = 0;
extern int16_t mainSwitchL;
extern int16_t mainSwitchI;
extern int16_t extendedMode;

// An option set: the accepted keys in order, closed by nullptr.
using OptionSet = const char* const*;
extern const char* const mainOptionSet[];
extern const char* const colourOptionSet[];
extern const char* const topOptionSet[];
extern const char* const botOptionSet[];
extern const char* const menuOptionSet[];
extern const char* const editOptionSet[];

void resetOptions();
void parseOptionLine(const char* line, OptionSet set);
// Applies one item; false when the parse must end (a tolerant warning).
bool applyOption(const char* key, const char* value);
uint8_t hexByte(const char* digits);
int16_t decimalValue(const char* digits);

void parseMainLine();
int16_t parseMainLineTolerant(const char* line);
void parseColourLine();
void parseTopLine();
void parseBotLine();
void parseMenuLine();
void parseEditLine();

}  // namespace converter
