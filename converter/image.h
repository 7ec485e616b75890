// The configuration image and its reader: the ConfigImage in its far block,
// the ImageCursor with get and ndGet, and the control statements with their
// recognizer.  (The KeywordTable with its statement codes: keywords.h.)
#pragma once

#include <cstdint>

#include "keywords.h"

namespace converter {

// ---- ConfigImage -----------------------------------------------------------

constexpr uint16_t imageCapacity = 65280;
constexpr uint16_t imageParagraphs = imageCapacity / 16;

// The place of the first end statement behind the first line, as the
// preparation met it while storing the lines; an image made otherwise has
// it searched for.
constexpr uint16_t endNotLookedFor = 0xFFFF;
constexpr char endStatementText[] = "DMOR.END";  // the code D and the statement
constexpr uint16_t endStatementLength = sizeof endStatementText - 1;
constexpr uint16_t noEndStatement = 0;  // the first line is never a candidate

struct ConfigImage {
    uint16_t segment;  // 0 while not allocated
    uint16_t length;   // bytes in use: the lines, the closing line feed and the NUL
    uint16_t endStatement = endNotLookedFor;
    // Whether a NUL may stand inside the lines: the preparation knows, an
    // image made otherwise may hold one.
    bool holdsNul = true;
};

extern ConfigImage configImage;

// Reads the configuration file at path from its line startLine on into the
// image.  Returns only on success.
void prepareImage(const char* path, int16_t startLine);

// The image's byte at a position; 0 behind its content.
uint8_t imageByte(uint16_t position);

// The image's bytes from a position on, count of them, into near memory;
// 0 behind its content.
void readImage(uint16_t position, char* into, uint16_t count);

// A 32-bit image position (a reference into the image's block), 0 = null.
uint32_t imageReference(uint16_t position);

// ---- ImageCursor -------------------------------------------------------------

struct ImageCursor {
    uint16_t imageStart;
    uint16_t imageEnd;  // the end mark: 9 characters behind the end statement's start
    uint16_t readPos;
    int16_t lineNumber;
};

extern ImageCursor cursor;

constexpr uint16_t lineLimit = 256;
extern char currentLine[lineLimit + 1];

// Deliver the next line (at most limit characters) into buffer.  0 when a
// line was delivered, 1 when the read began at or behind the end mark.  get
// moves the cursor behind the line and counts it; ndGet leaves both.  The
// line ndGet delivered is kept: a get (or ndGet) that follows it at the same
// place into the same buffer finds it there, so the buffer must not be
// changed in between.
int16_t get(char* buffer, uint16_t limit);
int16_t ndGet(char* buffer, uint16_t limit);

// Takes the lines at the cursor that are plainly no control statements
// (ordinary lines and REM lines), as get(buffer, limit) would take them one
// by one, and stops before the first line that may be one or that get would
// deliver otherwise: one beginning with the family prefix or "_END", one of
// limit characters or more, one that reaches the end mark, and in an image
// not made by the preparation one with a carriage return or a NUL or with
// line breaks or NULs behind it.  (The preparation's lines begin with their
// statement codes and hold no carriage return; a NUL inside one is a blank
// to get and leaves the line as plain.)  No line is delivered.
void takePlainLines(uint16_t limit);

// Finds the first end statement after the main line; 0 and the end mark set
// when found, 1 when there is none.  The end mark stands 9 characters
// behind the statement's start.  An image the preparation made has it
// noted; any other is searched.
int16_t findEndStatement(uint16_t& endMark);

// ---- control statements ---------------------------------------------------------

enum ControlStatement : uint8_t {
    stColour = 0,
    stTopEnd = 1,
    stTop = 2,
    stBotEnd = 3,
    stBot = 4,
    stMenuEnd = 5,
    stMenu = 6,
    stEditEnd = 7,
    stEdit = 8,
    stEnd = 9,
    stEntry = 10,
    stSeqEnd = 11,
    stTextLine = 12,
    stDigit = 13,       // MOR.1 .. MOR.9
    stLetterEnd = 14,   // MOR.A_END .. MOR.Z_END
    stLetter = 15,      // MOR.A .. MOR.Z
    stEndSuffix = 16,   // "_END" at the start of a continued line
    controlStatementCount = 17
};

// The stored text of each statement: the code D and the statement.
extern const char* const controlStatementText[controlStatementCount];

constexpr uint8_t familyResult = 13;  // the result for all three families
constexpr uint8_t remLine = 254;
constexpr uint8_t noControl = 255;

constexpr int16_t statementSetRoom = 30;

struct StatementSet {
    int16_t count;
    uint8_t members[statementSetRoom];
};

// Fills the set with the listed indices, closed by -1; at most 29 members
// (the 30th ends the run with error 53).
void makeStatementSet(StatementSet* set, ...);

// A set made when the program is built, as makeStatementSet would make it;
// its 30th member does not build.
template <typename... Indices>
constexpr StatementSet constantSet(Indices... members) {
    static_assert(sizeof...(members) < statementSetRoom, "internal set overflow");
    return StatementSet{int16_t(sizeof...(members)), {uint8_t(members)...}};
}

// Classifies a line: remLine, noControl, or the statement's result when the
// set allows it; a control statement that the set does not allow ends the
// run with "statement not expected".
uint8_t recognizeStatement(const char* line, const StatementSet& set);

}  // namespace converter
