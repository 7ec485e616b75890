// Small pieces shared by the scanners.
#pragma once

#include <cstdint>

#include "../image.h"
#include "menunode.h"
#include "scanerrors.h"

namespace converter {

// The place of slot i of a node's array of references.
inline uint16_t slotOf(uint16_t field, int16_t i) { return uint16_t(field + 4 * i); }

// The image position of the line at the cursor: the line just peeked, or the
// line after the one just read.
inline Reference cursorPosition() { return imageReference(cursor.readPos); }

// The member of a line the recognizer found to be of the families (DMOR.3,
// DMOR.C, DMOR.C_END): its digit or letter, behind the prefix.  Such a line
// is the expected statement of its family exactly when its member is.
inline char familyMember(const char* line) { return line[5]; }

// Reads the next line into currentLine with get; a failed read ends the run
// with the given error.
void take(ErrorNumber readError);

// Takes the line just peeked (an ordinary or REM line), as take does, and
// with it the lines behind it that are plainly no control statements
// (takePlainLines).  Where it is called, each of them would have been peeked
// and taken alike: an ordinary line as this one, a REM line as the scanners
// pass REM lines.
// currentLine holds the first of them afterwards.
void takeOrdinary(ErrorNumber readError);

// Peeks the next line into currentLine with ndGet; a failed read is the
// given error.
void peekLine(ErrorNumber readError);

// Peeks the next line and classifies it against the set.
uint8_t peek(const StatementSet& set, ErrorNumber readError);

// Reads lines until one is not a REM line, and classifies it.
uint8_t takeBeyondRem(const StatementSet& set, ErrorNumber readError);

// Peeks the next line and classifies it; a REM line is taken (a failed read
// is remError) and the line behind it peeked, until one is not a REM line.
uint8_t peekBeyondRem(const StatementSet& set, ErrorNumber peekError, ErrorNumber remError);

struct QuoteErrors {
    ErrorNumber opening;
    ErrorNumber closing;
};

// Copies the text between the line's first double quote and the next one
// into the buffer (room characters with the terminator); the length.  A
// line without an opening quote, or whose text ends before its closing
// quote or would not fit the room, ends the run with the given error.
uint16_t readQuoted(const char* line, char* into, uint16_t room, const QuoteErrors& errors);

}  // namespace converter
