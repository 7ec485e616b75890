#include "simple.h"

#include "../../platform/text.h"
#include "../driver.h"
#include "../image.h"
#include "options.h"
#include "scanning.h"

namespace converter {

namespace {

constexpr uint16_t firstLineRoom = 256;  // 255 characters and the terminator

const QuoteErrors captionErrors = {
    92, "starting \" not found - unexpected end of line",
    93, "closing \" not found - unexpected end of line",
};

}  // namespace

int16_t preParseFirstLine(uint16_t imageStart) {
    char copy[firstLineRoom];
    uint16_t n = 0;
    for (uint16_t pos = imageStart;; ++pos) {
        uint8_t c = imageByte(pos);
        if (c == '\r' || c == '\n' || pos + 1u >= configImage.length) break;
        if (n == firstLineRoom - 1)
            fail("main line exceeds 255 characters", 101, 0);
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
    initNodeSimple(root);
    newSimpleMenuNode(root);
}

void scanEntries(Reference menu) {
    StatementSet set;
    makeStatementSet(&set, int(stEntry), -1);
    for (;;) {
        if (get(currentLine, lineLimit) != 0) fail("image read error (scanning entry)", 90, cursor.lineNumber);
        uint8_t kind = recognizeStatement(currentLine, set);
        if (kind == remLine) continue;
        if (kind == noControl) fail("ENTRY statement expected", 91, cursor.lineNumber);
        break;  // MOR.ENTRY
    }
    storeCaption(menu, currentLine);
    setNodeReference(menu, NODE_FIELD(entryStmtStart), cursorPosition());

    makeStatementSet(&set, int(stEntry), int(stEnd), -1);
    uint8_t kind;
    for (;;) {
        if (ndGet(currentLine, lineLimit) != 0)
            fail("image read error - scanning ENTRY", 94, cursor.lineNumber);
        kind = recognizeStatement(currentLine, set);
        if (kind == remLine) {
            if (get(currentLine, lineLimit) != 0)
                fail("image read error - (get after ndGet)", 96, cursor.lineNumber);
        } else if (kind == noControl) {
            if (get(currentLine, lineLimit) != 0)
                fail("image read error - (get after ndGet)", 97, cursor.lineNumber);
        } else if (kind == stEntry) {
            int16_t n = nodeWord(menu, NODE_FIELD(entryCount));
            if (n >= 9) fail("too many entries in easy menu", 95, cursor.lineNumber);
            setNodeReference(menu, slotOf(NODE_FIELD(entryStmtEnd), n - 1), cursorPosition());
            if (get(currentLine, lineLimit) != 0)
                fail("image read error - (get after ndGet)", 98, cursor.lineNumber);
            setNodeReference(menu, slotOf(NODE_FIELD(entryStmtStart), n), cursorPosition());
            storeCaption(menu, currentLine);
        } else {
            break;
        }
    }
    if (kind != stEnd) fail("internal identification error - scanning ENTRY", 99, cursor.lineNumber);
    int16_t count = nodeWord(menu, NODE_FIELD(entryCount));
    setNodeReference(menu, slotOf(NODE_FIELD(entryStmtEnd), count - 1), cursorPosition());
    if (get(currentLine, lineLimit) != 0)
        fail("image read error - (get after ndGet)", 100, cursor.lineNumber);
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
