// The configuration image and its reader: the KeywordTable with its statement
// codes, the ConfigImage in its far block, the ImageCursor with get and ndGet,
// and the control statements with their recognizer.
#pragma once

#include <cstdint>

namespace converter {

// ---- KeywordTable ----------------------------------------------------------

struct KeywordRow {
    const char* keyword;  // empty for the closing row
    char code;            // the StatementCode
};

// Searched in order, by prefix; closed by a row with an empty keyword.
extern const KeywordRow keywordTable[];

// The first row whose keyword the text begins with, or nullptr.
const KeywordRow* findKeyword(const char* text);

constexpr char remCode = '0';
constexpr char deviceCode = 'D';

// ---- ConfigImage -----------------------------------------------------------

constexpr uint16_t imageCapacity = 65280;
constexpr uint16_t imageParagraphs = imageCapacity / 16;

struct ConfigImage {
    uint16_t segment;  // 0 while not allocated
    uint16_t length;   // bytes in use: the lines, the closing line feed and the NUL
};

extern ConfigImage configImage;

// Reads the configuration file named by the driver's configPath from its
// startLine into the image.  Returns only on success.
void prepareImage();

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

// Finds the first end statement after the main line; 0 and the end mark set
// when found, 1 when there is none.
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

// Classifies a line: remLine, noControl, or the statement's result when the
// set allows it; a control statement that the set does not allow ends the
// run with "statement not expected".
uint8_t recognizeStatement(const char* line, const StatementSet& set);

}  // namespace converter
