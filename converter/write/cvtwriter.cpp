#include "cvtwriter.h"

#include <cstdarg>

#include "../../platform/format.h"
#include "../../platform/platform.h"
#include "../../platform/text.h"
#include "../image.h"

namespace converter {

namespace {

struct OutputForm {
    char code;
    const char* form;
};

// Beside the keyword table, in its order.
const OutputForm outputFormTable[] = {
    {'C', "BREAK = "},       {'B', "BUFFERS = "},     {'Y', "COMMENT "},      {'Q', "COUNTRY = "},
    {'U', "DEVICEHIGH = "},  {'D', "DEVICE = "},      {'H', "DOS = "},        {'P', "DRIVPARM = "},
    {'X', "FCBS = "},        {'F', "FILES = "},       {'J', "INCLUDE "},      {'W', "INSTALLHIGH = "},
    {'I', "INSTALL = "},     {'L', "LASTDRIVE = "},   {'R', "MENUCOLOR "},    {'A', "MENUDEFAULT "},
    {'E', "MENUITEM "},      {'M', "MULTITRACK = "},  {'N', "NUMLOCK = "},    {'0', "REM "},
    {'V', "SET "},           {'S', "SHELL = "},       {'K', "STACKS = "},     {'O', "SUBMENU "},
    {'1', "SWITCHES = "},
};

const char* const outputName = "CONFIG.CVT";

platform::FileHandle output = platform::noFile;

// Every line but the statement lines is composed here.  A caption comes
// from one delivered line of at most 256 characters, so no composed line
// comes near the room; a line that still would not fit is refused.
constexpr uint16_t lineRoom = 512;

[[noreturn]] void notConverted(const char* error) {
    platform::printStdout("%s\n", error);
    platform::printStdout("Config not converted.\n");
    platform::exitProcess(1);
}

void writeOut(const char* text, uint16_t length) {
    if (!platform::writeFile(output, text, length)) notConverted("Error: couldn't write file CONFIG.CVT");
}

void writeText(const char* text) { writeOut(text, platform::textLength(text)); }

// The line being composed, and a caption read out of the arena.  The writer
// recurses once per submenu level and no line is held across a recursion, so
// one buffer of each serves every level and the stack stays small.
char composed[lineRoom];
char caption[lineRoom];

// Composes a line from pieces in the one line buffer; one at a time.
struct Line {
    uint16_t length = 0;

    void add(const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        int16_t n = platform::formatTextV(composed + length, uint16_t(lineRoom - length), format, arguments);
        va_end(arguments);
        if (n < 0) notConverted("Error: line too long for CONFIG.CVT");
        length = uint16_t(length + n);
    }
    void write() const { writeOut(composed, length); }
    void echo() const { platform::printStdout("Info: line=%s", composed); }
};

uint16_t entrySlot(uint16_t field, int16_t entry) { return uint16_t(field + 4 * entry); }

// A text of the arena, copied out for formatting.
void readText(Reference text, char* into, uint16_t room) {
    uint16_t i = 0;
    for (; i + 1 < room; ++i) {
        into[i] = char(arenaByte(text, i));
        if (into[i] == '\0') return;
    }
    into[i] = '\0';
}

// Hands a prefix and the image's bytes from first to last (included) on in
// pieces: a short line goes in one.
void passImage(const char* prefix, uint16_t first, uint16_t last, void (*put)(const char*, uint16_t)) {
    char piece[128];
    uint16_t n = platform::copyText(piece, sizeof piece, prefix);
    for (uint32_t p = first; p <= last;) {
        uint32_t left = last - p + 1;
        uint16_t room = uint16_t(sizeof piece - n);
        uint16_t count = left < room ? uint16_t(left) : room;
        readImage(uint16_t(p), piece + n, count);
        put(piece, uint16_t(n + count));
        p += count;
        n = 0;
    }
}

// Whether the image's line at pos is complete: lineEnd becomes the place of
// its line feed, or of the closing NUL (pos itself when it is there or
// behind it) when the image has none before it.
bool completeLine(uint16_t pos, uint16_t& lineEnd) {
    lineEnd = pos;
    if (uint32_t(pos) + 1 < configImage.length) {
        uint16_t before = uint16_t(configImage.length - 1 - pos);
        uint16_t n = platform::farFind(configImage.segment, pos, before, '\n');
        lineEnd = uint16_t(pos + n);
        if (n < before) return true;
    }
    return imageByte(lineEnd) == '\n';
}

}  // namespace

const char* outputForm(char code) {
    for (const OutputForm& row : outputFormTable)
        if (row.code == code) return row.form;
    return nullptr;
}

void writeConvertedConfig() {
    output = platform::createWrite(outputName);
    if (output == platform::noFile) {
        platform::printStdout("Error: couldn't open file %s for output\n", outputName);
        platform::printStdout("Config not converted.\n");
        platform::exitProcess(1);
    }
    writeText(">> Here Insert Driver Call For New Morak.\n\n");
    writeSequence(rootNode);
    writeText("REM MORAKEND\n");
    platform::FileHandle done = output;
    output = platform::noFile;
    if (!platform::closeFile(done)) notConverted("Error: couldn't write file CONFIG.CVT");
}

void writeSequence(Reference head) {
    platform::printStdout("Info: Menu %d in process\n", int(nodeNumber(head)));
    {
        Line sequence;
        if (head == rootNode) sequence.add("REM MENU Main SEQ\n");
        else sequence.add("REM MENU Menu%dSeq SEQ\n", int(nodeNumber(head)));
        sequence.write();
    }
    for (Reference menu = nodeReference(head, NODE_FIELD(nextInSequence)); menu != 0;
         menu = nodeReference(menu, NODE_FIELD(nextInSequence))) {
        Line call;
        call.add("REM CALL Menu%d\n", int(nodeNumber(menu)));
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
        menuLine.add("REM MENU Menu%d ", int(nodeNumber(node)));
        int16_t x = nodeWord(node, NODE_FIELD(menuX));
        int16_t y = nodeWord(node, NODE_FIELD(menuY));
        int16_t width = nodeWord(node, NODE_FIELD(menuWidth));
        int16_t height = nodeWord(node, NODE_FIELD(menuHeight));
        if (x != 0)
            menuLine.add("POS=%d,%d,%d,%d ", int(x), int(y) - 2, int(x) + int(width) - 2, int(y) + int(height) + 1);
        int16_t timeout = nodeWord(node, NODE_FIELD(timeout));
        if (timeout != -1) menuLine.add("TIMEOUT=%ld ", long(timeout) * 1000L);
        menuLine.add("\n");
        menuLine.write();
        menuLine.echo();
    }

    int16_t count = nodeWord(node, NODE_FIELD(entryCount));
    bool check = nodeWord(node, NODE_FIELD(menuKind)) == 1;
    uint16_t mask = uint16_t(nodeWord(node, NODE_FIELD(defaultMask)));
    for (int16_t i = 0; i < count; ++i) {
        readText(nodeReference(node, entrySlot(NODE_FIELD(entryText), i)), caption, lineRoom);
        Reference submenu = nodeReference(node, entrySlot(NODE_FIELD(entrySubmenu), i));
        Line entry;
        if (submenu != 0) entry.add("REM SUBMENU Menu%dSeq \"%s\" ", int(nodeNumber(submenu)), caption);
        else entry.add("REM ENTRY \"%s\" ", caption);
        if (check) entry.add("CHECK ");
        if (i < 16 && (mask & (1u << i)) != 0) entry.add("DEFAULT ");
        entry.add("\n");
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
    while (pos < end) {
        // A complete line: up to and including its line feed.
        uint16_t lineEnd;
        if (!completeLine(pos, lineEnd)) return;
        const char* form = outputForm(char(imageByte(pos)));
        if (form == nullptr) {
            platform::printStdout("Error: unknown statement found in line:\n");
            passImage("", pos, lineEnd, platform::writeStdout);
            platform::exitProcess(1);
        }
        passImage(form, uint16_t(pos + 1), lineEnd, writeOut);
        pos = uint16_t(lineEnd + 1);
    }
}

}  // namespace converter
