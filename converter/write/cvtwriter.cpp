// What CONFIG.CVT says: the driver line, each menu sequence and menu in the
// REM MENU syntax, each entry followed by its statements in their output
// forms, and the closing line.  The bytes go out through the line buffer.
#include "cvtwriter.h"

#include <cstddef>

#include "../../platform/platform.h"
#include "../image.h"
#include "linebuffer.h"
#include "outforms.h"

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

#if !__STDC_HOSTED__ && defined(__i386__)
namespace {

// On DOS an entry's statement lines go out through a loop of the machine's
// own, as writeEntryStatements's loop puts them (the form, the line's bytes
// behind its code, CR LF in place of its line feed and the next code), for
// as long as each has a form, its line feed and room in the file's buffer;
// the compiled loop goes on with the line it stops at.  The line feed is
// looked for with ES on the image, which lies in FS for the copy; ES is the
// program's own again for everything else.
static_assert(sizeof(OutputForm) == 8 && offsetof(OutputForm, form) == 4, "a form's text at 4 bytes into its row of 8");

void putCommonLines(Statements& lines, uint16_t& pos, uint16_t end, char& code) {
    uint32_t at = uint32_t(pos), into = uint32_t(lines.at), left = lines.left;
    uint8_t next = uint8_t(code);
    uint16_t segment = configImage.segment;
    uint32_t last = uint32_t(configImage.length) - 1;  // the closing NUL: no line feed is looked for there
    uint32_t stop = end;
    asm volatile(
        "movw %[segment], %%fs\n\t"
        ".Lline%=:\n\t"
        "cmpl %[stop], %%esi\n\t"
        "jae .Lout%=\n\t"
        // The code's form.
        "movzbl %[next], %%eax\n\t"
        "subl $0x30, %%eax\n\t"
        "cmpl %[span], %%eax\n\t"
        "ja .Lout%=\n\t"
        "movzbl %c[first](%%eax), %%ebx\n\t"
        "cmpb %[none], %%bl\n\t"
        "je .Lout%=\n\t"
        // The line feed, among the bytes before the closing NUL.
        "movl %[last], %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "jbe .Lout%=\n\t"
        "movl %%esi, %%edi\n\t"
        "movb $10, %%al\n\t"
        "movw %[segment], %%es\n\t"
        "repne scasb %%es:(%%edi), %%al\n\t"
        "movw %%ds, %%dx\n\t"
        "movw %%dx, %%es\n\t"
        "jne .Lout%=\n\t"
        // edi is behind the line feed: count = the line's bytes from its
        // code to its line feed; the form and count must fit the room.
        "movl %%edi, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movzbl %c[length](%%ebx), %%edx\n\t"
        "leal (%%ecx,%%edx), %%eax\n\t"
        "cmpl %[left], %%eax\n\t"
        "ja .Lout%=\n\t"
        "subl %%eax, %[left]\n\t"
        "movl %%edi, %%eax\n\t"  // behind the line feed: the next line
        "movl %[into], %%edi\n\t"
        "pushl %%esi\n\t"
        "movl %c[forms]+4(,%%ebx,8), %%esi\n\t"
        "xchgl %%ecx, %%edx\n\t"
        // Four bytes a step, then the rest.
        "movl %%ecx, %%ebx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl (%%esi), %%es:(%%edi)\n\t"
        "movl %%ebx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "rep movsb (%%esi), %%es:(%%edi)\n\t"
        "popl %%esi\n\t"
        "incl %%esi\n\t"
        "movl %%edx, %%ecx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "rep movsb %%fs:(%%esi), %%es:(%%edi)\n\t"
        // The line feed and the next code read with it make CR LF.
        "movb -1(%%edi), %%dl\n\t"
        "movb %%dl, %[next]\n\t"
        "movw $0x0A0D, -2(%%edi)\n\t"
        "movl %%edi, %[into]\n\t"
        "movl %%eax, %%esi\n\t"
        "jmp .Lline%=\n\t"
        ".Lout%=:"
        : "+S"(at), [into] "+m"(into), [left] "+m"(left), [next] "+m"(next)
        : [segment] "m"(segment), [last] "m"(last), [stop] "m"(stop), [span] "i"('Z' - '0'),
          [none] "i"(formCount), [first] "i"(formLookup.rows.firstRow), [length] "i"(formLookup.length),
          [forms] "i"(outputFormTable)
        : "eax", "ebx", "ecx", "edx", "edi", "cc", "memory");
    pos = uint16_t(at);
    lines.at = reinterpret_cast<char*>(into);
    lines.left = uint16_t(left);
    code = char(next);
}

}  // namespace
#endif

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
#if !__STDC_HOSTED__ && defined(__i386__)
    // Room first, so that the machine's loop takes the first line too (a
    // line that does not fit it goes the careful way, which asks for more).
    constexpr uint16_t firstRoom = 16;  // the longest form and its line's CR LF
    lines.renew(firstRoom);
#endif
    for (;;) {
#if !__STDC_HOSTED__ && defined(__i386__)
        putCommonLines(lines, pos, end, code);
#endif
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
