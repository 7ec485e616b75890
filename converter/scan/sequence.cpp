#include "sequence.h"

#include "../image.h"
#include "blocks.h"
#include "options.h"
#include "scanning.h"
#include "simple.h"

namespace converter {

void scanImage() {
    cursor.lineNumber = 0;
    if (extendedMode == 0) {
        scanSimpleMenu();
        return;
    }
    parseMainLine();
    newRootNode();
    scanSequence(rootNode);
    // Whatever stands between the main sequence and MOR.END is not read.
}

void scanSequence(Reference head) {
    char letter = 'A';
    Reference previous = head;
    // The sets are the same at every level of the tree: made when the
    // program is built, they stay out of the recursion's frames.
    static constexpr StatementSet memberSet = constantSet(stLetter);
    static constexpr StatementSet nextMemberSet = constantSet(stLetter, stSeqEnd);
    for (;;) {
        // A member begins here: its lettered statement.
        uint8_t kind = takeBeyondRem(memberSet, 0);
        if (kind == noControl) fail(58);
        if (familyMember(currentLine) != letter) fail(1);
        Reference node = newSequenceNode(previous);
        scanSingleMenu(node, letter);
        previous = node;
        ++letter;  // behind Z no lettered statement is expected any more

        kind = peekBeyondRem(nextMemberSet, 3, 4);
        if (kind == noControl) fail(5);
        // MOR.SEQ_END first: after R the expected DMOR.S is its prefix.
        if (kind == stSeqEnd) {
            take(7);
            return;
        }
        if (familyMember(currentLine) != letter) fail(6);
    }
}

namespace {

// What a single menu's body has met so far.  Colour lines and the top,
// bottom and menu blocks stand only before the body's simple statements.
struct BodyState {
    bool controlsAllowed = true;
    bool menuSeen = false;
    bool editSeen = false;
};

// The simple statements before a single menu's first control statement,
// recorded as its pre-statements when there are any.
void scanPreStatements(Reference node, const StatementSet& set) {
    if (peekBeyondRem(set, 8, 9) != noControl) return;
    setNodeReference(node, NODE_FIELD(preStmtStart), cursorPosition());
    takeOrdinary(10);
    for (;;) {
        uint8_t kind = peek(set, 11);
        if (kind != remLine && kind != noControl) break;
        takeOrdinary(69);
    }
    setNodeReference(node, NODE_FIELD(preStmtEnd), cursorPosition());
}

// A colour line or a block of the body.
void scanControl(Reference node, uint8_t kind, BodyState& body) {
    switch (kind) {
    case stColour:
        if (!body.controlsAllowed) fail(60);
        scanColourLine(node);
        break;
    case stTop:
        if (!body.controlsAllowed) fail(61);
        scanTopBlock(node);
        break;
    case stBot:
        if (!body.controlsAllowed) fail(62);
        scanBotBlock(node);
        break;
    case stMenu:
        if (body.editSeen) fail(84);
        // A second menu block would number its entries anew over the first.
        if (body.menuSeen) fail(103);
        body.menuSeen = true;
        if (!body.controlsAllowed) fail(63);
        scanMenuBlock(node);
        break;
    default:  // MOR.EDIT
        if (body.menuSeen) fail(85);
        if (body.editSeen) fail(104);
        body.editSeen = true;
        scanEditBlock(node);
        break;
    }
}

}  // namespace

void scanSingleMenu(Reference node, char letter) {
    // The same at every level of the tree: made when the program is built,
    // out of the recursion's frames.
    static constexpr StatementSet set = constantSet(stColour, stTop, stBot, stMenu, stEdit, stLetterEnd);
    scanPreStatements(node, set);

    BodyState body;
    for (;;) {
        uint8_t kind = peekBeyondRem(set, 12, 59);
        if (kind == noControl) {
            if (body.controlsAllowed) {
                body.controlsAllowed = false;
                setNodeReference(node, NODE_FIELD(postStmtStart), cursorPosition());
            }
            takeOrdinary(68);
        } else if (kind == familyResult) {  // a lettered end statement
            if (familyMember(currentLine) != letter) fail(65);
            if (!body.controlsAllowed) setNodeReference(node, NODE_FIELD(postStmtEnd), cursorPosition());
            take(64);
            return;
        } else {
            scanControl(node, kind, body);
        }
    }
}

void scanColourLine(Reference node) {
    parseColourLine();
    for (int i = 0; i < colourCount; ++i)
        if (options.colours[i] != 0) setNodeByte(node, uint16_t(NODE_FIELD(colours) + i), options.colours[i]);
}

}  // namespace converter
