// What CONFIG.CVT says: the driver line, each menu sequence and menu in the
// REM MENU syntax, each entry followed by its statements in their output
// forms (the build's loop first, then the compiled one), and the closing
// line.  The bytes go out through the line buffer.
#include "cvtwriter.h"

#include "../../platform/platform.h"
#include "../image.h"
#include "linebuffer.h"
#include "outforms.h"
#include "statementlines.h"  // the build's loop: write/loops/generic or write/loops/i386

namespace converter {

namespace {

const char* const outputName = "CONFIG.CVT";

uint16_t entrySlot(uint16_t field, int16_t entry) { return uint16_t(field + 4 * entry); }

// Shows the image's line from pos to its line feed at lineEnd and ends the
// run.
[[noreturn]] void unknownStatement(uint16_t pos, uint16_t lineEnd) {
    platform::printStdoutShown("Error: unknown statement found in line:\n");
    showImageLine(pos, lineEnd);
    platform::exitProcess(1);
}

}  // namespace

void writeConvertedConfig() {
    if (!openOutput(outputName)) {
        platform::printStdoutShown("Error: couldn't open file %s for output\n", outputName);
        platform::printStdout("Config not converted.\n");
        platform::exitProcess(1);
    }
    writeText(">> Here Insert Driver Call For New Morak.\n\n");
    writeSequence(rootNode);
    writeText("REM MORAKEND\n");
    closeOutput();
}

void writeSequence(Reference head) {
    {
        Line info;
        info.add("Info: Menu %d in process", nodeNumber(head));
        info.show();
    }
    {
        Line sequence;
        if (head == rootNode) sequence.add("REM MENU Main SEQ");
        else sequence.add("REM MENU Menu%dSeq SEQ", nodeNumber(head));
        sequence.write();
    }
    for (Reference menu = nodeReference(head, NODE_FIELD(nextInSequence)); menu != 0;
         menu = nodeReference(menu, NODE_FIELD(nextInSequence))) {
        Line call;
        call.add("REM CALL Menu%d", nodeNumber(menu));
        call.write();
        call.echo();
    }
    writeText("REM MENUEND\n\n");
    for (Reference menu = nodeReference(head, NODE_FIELD(nextInSequence)); menu != 0;
         menu = nodeReference(menu, NODE_FIELD(nextInSequence)))
        writeMenu(menu);
}

void writeMenu(Reference node) {
    {
        Line menuLine;
        menuLine.add("REM MENU Menu%d ", nodeNumber(node));
        int32_t x = nodeWord(node, NODE_FIELD(menuX));
        int32_t y = nodeWord(node, NODE_FIELD(menuY));
        int32_t width = nodeWord(node, NODE_FIELD(menuWidth));
        int32_t height = nodeWord(node, NODE_FIELD(menuHeight));
        if (x != 0) menuLine.add("POS=%d,%d,%d,%d ", x, y - 2, x + width - 2, y + height + 1);
        int32_t timeout = nodeWord(node, NODE_FIELD(timeout));
        if (timeout != -1) menuLine.add("TIMEOUT=%d ", timeout * 1000);
        menuLine.write();
        menuLine.echo();
    }

    int16_t count = nodeWord(node, NODE_FIELD(entryCount));
    bool check = nodeWord(node, NODE_FIELD(menuKind)) == 1;
    uint16_t mask = uint16_t(nodeWord(node, NODE_FIELD(defaultMask)));
    for (int16_t i = 0; i < count; ++i) {
        Reference submenu = nodeReference(node, entrySlot(NODE_FIELD(entrySubmenu), i));
        Line entry;
        if (submenu != 0) entry.add("REM SUBMENU Menu%dSeq \"", nodeNumber(submenu));
        else entry.add("REM ENTRY \"");
        entry.putText(nodeReference(node, entrySlot(NODE_FIELD(entryText), i)));
        entry.add("\" ");
        if (check) entry.add("CHECK ");
        if (i < 16 && (mask & (1u << i)) != 0) entry.add("DEFAULT ");
        entry.write();
        entry.echo();
        writeEntryStatements(node, i);
    }
    writeText("REM MENUEND\n\n");
    for (int16_t i = 0; i < count; ++i) {
        Reference submenu = nodeReference(node, entrySlot(NODE_FIELD(entrySubmenu), i));
        if (submenu != 0) writeSequence(submenu);
    }
}


void writeEntryStatements(Reference node, int16_t entry) {
    Reference start = nodeReference(node, entrySlot(NODE_FIELD(entryStmtStart), entry));
    if (start == 0) return;
    uint16_t end = platform::referenceOffset(nodeReference(node, entrySlot(NODE_FIELD(entryStmtEnd), entry)));
    uint16_t pos = platform::referenceOffset(start);
    Statements lines;
    char code = char(imageByte(pos));
    // Each complete line (up to and including its line feed) goes out in
    // its form.
    uint16_t lineEnd;
    // Room first, so that the build's loop takes the first line too (a
    // line that does not fit it goes the careful way, which asks for more).
    if (commonLinesFirstRoom != 0) lines.renew(commonLinesFirstRoom);
    for (;;) {
        putCommonLines(lines, pos, end, code);
        if (pos >= end || !findImageLineEnd(pos, lineEnd)) break;
        uint8_t row = formRow(code);
        if (row == formCount) {
            lines.give();
            unknownStatement(pos, lineEnd);
        }
        code = lines.putLine(outputFormTable[row].form, formLookup.length[row], pos, lineEnd);
        pos = uint16_t(lineEnd + 1);
    }
    lines.give();
}

}  // namespace converter
