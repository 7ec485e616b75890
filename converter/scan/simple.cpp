/*
 * Builds one menu node below the root from a run of ENTRY statements, and pre-parses the image's
 * first line from a bounded copy. scanSimpleMenu parses the main line first, because newSimpleRoot
 * takes the default mask and timeout from options, and then fills the node reached through the
 * root's nextInSequence. entryCount links the steps: storeCaption advances it, and the statement
 * ranges and final height are computed from it.
 */
#include "simple.h"

#include "../../platform/text.h"
#include "../image.h"
#include "options.h"
#include "scanning.h"

namespace converter {

namespace {

constexpr uint16_t firstLineRoom = 256;  // 255 characters and the terminator

const QuoteErrors captionErrors = {92, 93};

}  // namespace

int16_t preParseFirstLine(uint16_t imageStart) {
    char copy[firstLineRoom];
    uint16_t n = 0;
    for (uint16_t pos = imageStart;; ++pos) {
        uint8_t c = imageByte(pos);
        if (c == '\r' || c == '\n' || pos + 1u >= configImage.length) break;
        // Tested after the line's end, so exactly 255 characters pass and a 256th fails.
        if (n == firstLineRoom - 1) fail(101, 0);
        // A zero byte would end the copy early for the parser, so it becomes a space.
        copy[n++] = c == 0 ? ' ' : char(c);
    }
    copy[n] = '\0';
    return parseMainLineTolerant(copy);
}

void scanSimpleMenu() {
    parseMainLine();
    newSimpleRoot();
    scanEntries(nodeReference(rootNode, NODE_FIELD(nextInSequence)));
    finishSimpleMenu();
}

void newSimpleRoot() {
    Reference root = allocateNode();
    rootNode = root;
    initNodeSimple(root, options.defaultMask, options.timeout);
    newSimpleMenuNode(root, options.defaultMask, options.timeout);
}

void scanEntries(Reference menu) {
    static constexpr StatementSet first = constantSet(stEntry);
    if (takeBeyondRem(first, 90) == noControl) fail(91);
    storeCaption(menu, currentLine);
    setNodeReference(menu, NODE_FIELD(entryStmtStart), cursorPosition());

    static constexpr StatementSet set = constantSet(stEntry, stEnd);
    uint8_t kind;
    for (;;) {
        kind = peekBeyondRem(set, 94, 96);
        if (kind == noControl) {
            takeOrdinary(97);
        } else if (kind == stEntry) {
            int16_t n = nodeWord(menu, NODE_FIELD(entryCount));
            if (n >= 9) fail(95);
            // Must precede the take: the cursor still stands at the peeked ENTRY line, where the
            // previous entry's statements end. After the take it stands at the new entry's first
            // statement. The first caption is already stored, so n is at least 1.
            setNodeReference(menu, slotOf(NODE_FIELD(entryStmtEnd), n - 1), cursorPosition());
            take(98);
            setNodeReference(menu, slotOf(NODE_FIELD(entryStmtStart), n), cursorPosition());
            storeCaption(menu, currentLine);
        } else {
            break;
        }
    }
    if (kind != stEnd) fail(99);
    int16_t count = nodeWord(menu, NODE_FIELD(entryCount));
    setNodeReference(menu, slotOf(NODE_FIELD(entryStmtEnd), count - 1), cursorPosition());
    take(100);
}

void storeCaption(Reference menu, const char* line) {
    int16_t i = nodeWord(menu, NODE_FIELD(entryCount));
    char caption[lineLimit + 1];
    uint16_t n = readQuoted(line, caption, sizeof caption, captionErrors);
    foldCase(caption);
    setNodeReference(menu, slotOf(NODE_FIELD(entryText), i), storeText(caption, n));
    setNodeWord(menu, NODE_FIELD(entryCount), int16_t(i + 1));
}

void finishSimpleMenu() {
    Reference menu = nodeReference(rootNode, NODE_FIELD(nextInSequence));
    setNodeWord(menu, NODE_FIELD(menuHeight), int16_t(nodeWord(menu, NODE_FIELD(entryCount)) + 2));
}

}  // namespace converter
