#include "blocks.h"

#include "../../platform/platform.h"
#include "../../platform/text.h"
#include "../image.h"
#include "options.h"
#include "scanning.h"
#include "sequence.h"

namespace converter {

namespace {

// The fields of one window (menu, top, bottom or edit) in a node.
struct WindowFields {
    uint16_t x, y, width, height, framed, frameChars;
};

constexpr WindowFields topWindow = {NODE_FIELD(topX), NODE_FIELD(topY), NODE_FIELD(topWidth),
                                    NODE_FIELD(topHeight), NODE_FIELD(topFramed), NODE_FIELD(topFrameChars)};
constexpr WindowFields botWindow = {NODE_FIELD(botX), NODE_FIELD(botY), NODE_FIELD(botWidth),
                                    NODE_FIELD(botHeight), NODE_FIELD(botFramed), NODE_FIELD(botFrameChars)};
constexpr WindowFields menuWindow = {NODE_FIELD(menuX), NODE_FIELD(menuY), NODE_FIELD(menuWidth),
                                     NODE_FIELD(menuHeight), NODE_FIELD(menuFramed), NODE_FIELD(menuFrameChars)};
constexpr WindowFields editWindow = {NODE_FIELD(editX), NODE_FIELD(editY), NODE_FIELD(editWidth),
                                     NODE_FIELD(editHeight), NODE_FIELD(editFramed), NODE_FIELD(editFrameChars)};

// Copies the window options of the line just parsed: positions given as 0
// are not given; the frame is always set.
void copyWindow(Reference node, const WindowFields& w) {
    if (options.posX != 0) setNodeWord(node, w.x, options.posX);
    if (options.posY != 0) setNodeWord(node, w.y, options.posY);
    if (options.posWidth != 0) setNodeWord(node, w.width, options.posWidth);
    if (options.posHeight != 0) setNodeWord(node, w.height, options.posHeight);
    if (options.framed != -1) setNodeWord(node, w.framed, options.framed);
    if (options.frameChars[0] != '\0') setNodeBytes(node, w.frameChars, options.frameChars, 8);
}

struct BoxKind {
    uint8_t endStatement;
    StatementSet lines;  // the text lines and the end statement
    void (*parseLine)();
    WindowFields window;
    uint16_t textField;
    ErrorNumber peekError, readError, ordinaryError, otherError;
};

const BoxKind topBox = {stTopEnd, constantSet(stTextLine, stTopEnd), parseTopLine, topWindow, NODE_FIELD(topText),
                        13, 14, 15, 16};
const BoxKind botBox = {stBotEnd, constantSet(stTextLine, stBotEnd), parseBotLine, botWindow, NODE_FIELD(botText),
                        17, 18, 19, 20};

void scanBox(Reference node, const BoxKind& box) {
    peekLine(box.peekError);
    box.parseLine();
    copyWindow(node, box.window);
    setNodeReference(node, box.textField, 0);
    resetTextAccumulator();
    for (;;) {
        uint8_t kind = takeBeyondRem(box.lines, box.readError);
        if (kind == noControl) fail(box.ordinaryError);
        if (kind == box.endStatement) break;
        if (kind != stTextLine) fail(box.otherError);
        scanTextLine(currentLine);
    }
    setNodeReference(node, box.textField, storeAccumulatedText());
}

const QuoteErrors textLineErrors = {37, 38};
const QuoteErrors entryCaptionErrors = {39, 40};
const QuoteErrors editCaptionErrors = {81, 82};

// Stores a caption read from the line in slot n - 1 and counts it.
void storeSlotCaption(Reference node, int16_t n, const char* line, const QuoteErrors& errors,
                      uint16_t textField, uint16_t countField, bool foldedLength) {
    char caption[lineLimit + 1];
    uint16_t length = readQuoted(line, caption, sizeof caption, errors);
    uint16_t folded = foldCase(caption);
    if (foldedLength) length = folded;
    setNodeReference(node, slotOf(textField, int16_t(n - 1)), storeText(caption, length));
    setNodeWord(node, countField, int16_t(nodeWord(node, countField) + 1));
}

// The menu line, peeked and parsed, into the node.
void readMenuLine(Reference node) {
    peekLine(21);
    parseMenuLine();
    copyWindow(node, menuWindow);
    setNodeWord(node, NODE_FIELD(defaultMask),
                int16_t(options.defaultMask == maskNotGiven ? uint16_t(1) : options.defaultMask));
    setNodeWord(node, NODE_FIELD(timeout), options.timeout);
    if (options.menuKind != -1) setNodeWord(node, NODE_FIELD(menuKind), options.menuKind);
}

// The edit line, peeked and parsed, into the node.
void readEditLine(Reference node) {
    peekLine(70);
    parseEditLine();
    copyWindow(node, editWindow);
    setNodeWord(node, NODE_FIELD(editTimeout), options.timeout);
    if (options.endChar != '\0') setNodeByte(node, NODE_FIELD(editEndChar), uint8_t(options.endChar));
    if (options.blankChar != '\0') setNodeByte(node, NODE_FIELD(editBlankChar), uint8_t(options.blankChar));
}

// Takes a block's first numbered statement, which must be MOR.1.
void takeFirstEntry(ErrorNumber readError, ErrorNumber simpleError, ErrorNumber otherError) {
    static constexpr StatementSet set = constantSet(stDigit);
    if (takeBeyondRem(set, readError) == noControl) fail(simpleError);
    if (familyMember(currentLine) != '1') fail(otherError);
}

// The lines of menu entry n behind its caption: simple statements or submenu
// sequences, never both.  True when the next entry's statement was taken,
// false when MOR.MENU_END was.
bool scanMenuEntry(Reference node, int16_t n, const StatementSet& set) {
    bool stmtSeen = false, submenuSeen = false;
    uint16_t endSlot = slotOf(NODE_FIELD(entryStmtEnd), int16_t(n - 1));
    char next = char('0' + n + 1);
    for (;;) {
        uint8_t kind = peekBeyondRem(set, 26, 27);
        if (kind == noControl) {
            if (submenuSeen) fail(67);
            if (!stmtSeen) {
                stmtSeen = true;
                setNodeReference(node, slotOf(NODE_FIELD(entryStmtStart), int16_t(n - 1)), cursorPosition());
            }
            takeOrdinary(28);
        } else if (kind == familyResult && familyMember(currentLine) == next) {
            if (stmtSeen) setNodeReference(node, endSlot, cursorPosition());
            take(29);
            return true;
        } else if (kind == familyResult && familyMember(currentLine) == 'A') {
            if (stmtSeen) fail(66);
            submenuSeen = true;
            scanSequence(newSubmenuNode(node, char('0' + n)));
        } else if (kind == stMenuEnd) {
            if (stmtSeen) setNodeReference(node, endSlot, cursorPosition());
            take(31);
            return false;
        } else {
            fail(30);
        }
    }
}

// The statement line of edit entry n and the numbered statement behind it.
// True when that is the next entry's; MOR.EDIT_END or any other numbered
// statement ends the block, taken (false).
bool scanEditEntry(Reference node, int16_t n, const StatementSet& set) {
    if (peekBeyondRem(set, 74, 76) != noControl) fail(75);
    scanEditStatement(node, n, currentLine);
    take(77);
    setNodeReference(node, slotOf(NODE_FIELD(editStmtEnd), int16_t(n - 1)), cursorPosition());

    uint8_t kind = takeBeyondRem(set, 79);
    if (kind == noControl) fail(80);
    return kind != stEditEnd && familyMember(currentLine) == char('0' + n + 1);
}

}  // namespace

void scanTopBlock(Reference node) { scanBox(node, topBox); }
void scanBotBlock(Reference node) { scanBox(node, botBox); }

void scanTextLine(const char* line) {
    char text[lineLimit];  // a text of 256 characters or more is refused
    readQuoted(line, text, sizeof text, textLineErrors);
    uint16_t length = foldCase(text);
    bool fits = true;
    if (textAccumulator[0] != '\0') fits = appendAccumulator("\r\n", 2);
    if (fits) fits = appendAccumulator(text, length);
    if (!fits) fail(105);
}

void scanEntryCaption(Reference node, int16_t n, const char* line) {
    storeSlotCaption(node, n, line, entryCaptionErrors, NODE_FIELD(entryText), NODE_FIELD(entryCount), false);
}

void scanEditCaption(Reference node, int16_t n, const char* line) {
    storeSlotCaption(node, n, line, editCaptionErrors, NODE_FIELD(editLineText), NODE_FIELD(editLineCount), true);
}

void scanMenuBlock(Reference node) {
    readMenuLine(node);
    takeFirstEntry(22, 23, 24);
    // The same at every level of the tree: made when the program is built,
    // out of the recursion's frames.
    static constexpr StatementSet set = constantSet(stDigit, stMenuEnd, stLetter);
    for (int16_t n = 1;; ++n) {
        scanEntryCaption(node, n, currentLine);
        if (!scanMenuEntry(node, n, set)) return;
    }
}

void scanEditBlock(Reference node) {
    readEditLine(node);
    takeFirstEntry(71, 72, 73);
    static constexpr StatementSet set = constantSet(stDigit, stEditEnd);
    for (int16_t n = 1;; ++n) {
        scanEditCaption(node, n, currentLine);
        if (!scanEditEntry(node, n, set)) return;
    }
}

void scanEditStatement(Reference node, int16_t n, const char* line) {
    setNodeReference(node, slotOf(NODE_FIELD(editStmtStart), int16_t(n - 1)), cursorPosition());
    char endChar = char(nodeByte(node, NODE_FIELD(editEndChar)));
    char blankChar = char(nodeByte(node, NODE_FIELD(editBlankChar)));
    char statement[statementRoom];
    uint16_t length = 0;
    // The delivered line holds at most 256 characters; the last place is
    // kept for the terminator, so a statement of 256 is refused.
    for (const char* c = line; *c != '\0'; ++c) {
        if (length + 1 >= statementRoom) fail(106);
        if (endChar != '\0' && *c == endChar) {
            statement[length++] = ' ';
            break;
        }
        statement[length++] = (blankChar != '\0' && *c == blankChar) ? ' ' : *c;
    }
    statement[length] = '\0';
    rebuildStatement(statement);
    setNodeReference(node, slotOf(NODE_FIELD(editStmtText), int16_t(n - 1)),
                     storeText(statement, platform::textLength(statement)));
}

void rebuildStatement(char* statement) {
    const KeywordRow* row = keywordTable;
    while (row->keyword[0] != '\0' && row->code != statement[0]) ++row;
    if (row->keyword[0] == '\0') {
        platform::consolePrint("line: %s\r\n", statement);
        fail(400, 0);
    }
    uint16_t keywordLength = platform::textLength(row->keyword);
    uint16_t valueLength = uint16_t(platform::textLength(statement) - 1);
    if (keywordLength + 1u + valueLength >= statementRoom) fail(106);
    // Move the value to its place behind KEYWORD=, then write the keyword.
    for (uint16_t i = valueLength + 1; i > 0; --i) statement[keywordLength + i] = statement[i];
    for (uint16_t i = 0; i < keywordLength; ++i) statement[i] = row->keyword[i];
    statement[keywordLength] = '=';
}

}  // namespace converter
