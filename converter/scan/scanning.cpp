/*
 * Reads or peeks image lines into the shared currentLine, classifies them against a statement set
 * and ends the run through fail when a read does not succeed. The variants that pass over REM
 * lines are loops over take and peek, and leave the classified line in currentLine. readQuoted
 * works on a given line alone and moves no cursor.
 */
#include "scanning.h"

#include "../diagnostics.h"

namespace converter {

void fail(ErrorNumber number, int32_t line) {
    const ScanError& error = number.error();
    fail(error.message, error.number, line);
}

void take(ErrorNumber readError) {
    if (get(currentLine, lineLimit) != 0) fail(readError);
}

void takeOrdinary(ErrorNumber readError) {
    take(readError);
    takePlainLines(lineLimit);
}

void peekLine(ErrorNumber readError) {
    if (ndGet(currentLine, lineLimit) != 0) fail(readError);
}

uint8_t peek(const StatementSet& set, ErrorNumber readError) {
    peekLine(readError);
    return recognizeStatement(currentLine, set);
}

uint8_t takeBeyondRem(const StatementSet& set, ErrorNumber readError) {
    uint8_t kind;
    do {
        take(readError);
        kind = recognizeStatement(currentLine, set);
    } while (kind == remLine);
    return kind;
}

uint8_t peekBeyondRem(const StatementSet& set, ErrorNumber peekError, ErrorNumber remError) {
    uint8_t kind = peek(set, peekError);
    while (kind == remLine) {
        // The peek left the REM line unread; without this take the loop would see the same line
        // again.
        take(remError);
        kind = peek(set, peekError);
    }
    return kind;
}

namespace {

// The quote and the line's ends stand below every letter and digit: most
// characters need one test.
bool mayEndQuoted(char c) { return uint8_t(c) <= '"'; }
bool isLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

}  // namespace

uint16_t readQuoted(const char* line, char* into, uint16_t room, const QuoteErrors& errors) {
    const char* p = line;
    for (;; ++p) {
        if (!mayEndQuoted(*p)) continue;
        if (*p == '"') break;
        if (isLineEnd(*p)) fail(errors.opening);
    }
    ++p;
    uint16_t n = 0;
    for (;; ++p) {
        char c = *p;
        if (mayEndQuoted(c)) {
            if (c == '"') break;
            if (isLineEnd(c)) fail(errors.closing);
        }
        // Keeps one place for the terminator: with room 4, three characters fit and a fourth ends
        // the run.
        if (n + 1 >= room) fail(errors.closing);
        into[n++] = c;
    }
    into[n] = '\0';
    return n;
}

}  // namespace converter
