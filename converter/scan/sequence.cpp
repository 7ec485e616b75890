#include "sequence.h"

#include "../../platform/text.h"
#include "../driver.h"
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
    char expected[8];
    char letter = 'A';
    familyText(expected, sizeof expected, stLetter, letter);
    Reference previous = head;
    StatementSet set;
    for (;;) {
        // A member begins here: its lettered statement.
        makeStatementSet(&set, int(stLetter), -1);
        uint8_t kind = takeBeyondRem(set, 0, "image read error - (MOR.A not found)");
        if (kind == noControl) fail("no non-control statements allowed here", 58, cursor.lineNumber);
        if (!platform::startsWith(currentLine, expected))
            fail("internal identification error - (MOR.A)", 1, cursor.lineNumber);
        Reference node = newSequenceNode(previous);
        scanSingleMenu(node, letter);
        previous = node;
        ++letter;  // behind Z no lettered statement is expected any more
        expected[5] = letter;

        makeStatementSet(&set, int(stLetter), int(stSeqEnd), -1);
        for (;;) {
            kind = peek(set, 3, "image read error - (parsing menu sequence)");
            if (kind == remLine) {
                take(4, "image read error - (get after ndGet)");
                continue;
            }
            if (kind == noControl) fail("MOR.[A..Z] or MOR.SEQ_END expected", 5, cursor.lineNumber);
            // MOR.SEQ_END first: after R the expected DMOR.S is its prefix.
            if (kind == stSeqEnd) {
                take(7, "image read error - (get after ndGet / seq end)");
                return;
            }
            if (platform::startsWith(currentLine, expected)) break;
            fail("internal identification error - (MOR.[A..Z], MOR.SEQ_END)", 6, cursor.lineNumber);
        }
    }
}

void scanSingleMenu(Reference node, char letter) {
    char endText[12];
    familyText(endText, sizeof endText, stLetterEnd, letter);
    bool controlsAllowed = true, menuSeen = false, editSeen = false;
    StatementSet set;
    makeStatementSet(&set, int(stColour), int(stTop), int(stBot), int(stMenu), int(stEdit),
                     int(stLetterEnd), -1);

    uint8_t kind;
    for (;;) {
        kind = peek(set, 8, "image read error (scanning menu)");
        if (kind != remLine) break;
        take(9, "image read error (get after ndGet)");
    }
    if (kind == noControl) {
        setNodeReference(node, NODE_FIELD(preStmtStart), cursorPosition());
        take(10, "image read error (get after ndGet)");
        for (;;) {
            kind = peek(set, 11, "image read error (scanning single menu)");
            if (kind != remLine && kind != noControl) break;
            take(69, "image read error (get after ndGet)");
        }
        setNodeReference(node, NODE_FIELD(preStmtEnd), cursorPosition());
    }

    for (;;) {
        kind = peek(set, 12, "image read error - (scanning single menu)");
        switch (kind) {
        case remLine:
            take(59, "image read error - (get after ndGet)");
            break;
        case noControl:
            if (controlsAllowed) {
                controlsAllowed = false;
                setNodeReference(node, NODE_FIELD(postStmtStart), cursorPosition());
            }
            take(68, "image read error - (get after ndGet)");
            break;
        case stColour:
            if (!controlsAllowed) fail("MOR.COLOUR not expected (no controls expected)", 60, cursor.lineNumber);
            scanColourLine(node);
            break;
        case stTop:
            if (!controlsAllowed) fail("MOR.TOP not expected (no controls expected)", 61, cursor.lineNumber);
            scanTopBlock(node);
            break;
        case stBot:
            if (!controlsAllowed) fail("MOR.BOT not expected (no controls expected)", 62, cursor.lineNumber);
            scanBotBlock(node);
            break;
        case stMenu:
            if (editSeen) fail("unexpected MENU. (no edit and menu same time)", 84, cursor.lineNumber);
            // A second menu block would number its entries anew over the first.
            if (menuSeen) fail("only one MOR.MENU block allowed in a single menu", 103, cursor.lineNumber);
            menuSeen = true;
            if (!controlsAllowed) fail("MOR.MENU not expected (no controls expected)", 63, cursor.lineNumber);
            scanMenuBlock(node);
            break;
        case stEdit:
            if (menuSeen) fail("unexpected EDIT. (no edit and menu same time)", 85, cursor.lineNumber);
            if (editSeen) fail("only one MOR.EDIT block allowed in a single menu", 104, cursor.lineNumber);
            editSeen = true;
            scanEditBlock(node);
            break;
        default:  // a lettered end statement
            if (!platform::startsWith(currentLine, endText))
                fail("internal identification error (_END, C, T, B, M, E...)", 65, cursor.lineNumber);
            if (!controlsAllowed) setNodeReference(node, NODE_FIELD(postStmtEnd), cursorPosition());
            take(64, "image read error - (scanning single menu)");
            return;
        }
    }
}

void scanColourLine(Reference node) {
    parseColourLine();
    for (int i = 0; i < colourCount; ++i)
        if (options.colours[i] != 0) setNodeByte(node, uint16_t(NODE_FIELD(colours) + i), options.colours[i]);
}

}  // namespace converter
