#include "cvtwriter.h"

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
constexpr OutputForm outputFormTable[] = {
    {'C', "BREAK = "},       {'B', "BUFFERS = "},     {'Y', "COMMENT "},      {'Q', "COUNTRY = "},
    {'U', "DEVICEHIGH = "},  {'D', "DEVICE = "},      {'H', "DOS = "},        {'P', "DRIVPARM = "},
    {'X', "FCBS = "},        {'F', "FILES = "},       {'J', "INCLUDE "},      {'W', "INSTALLHIGH = "},
    {'I', "INSTALL = "},     {'L', "LASTDRIVE = "},   {'R', "MENUCOLOR "},    {'A', "MENUDEFAULT "},
    {'E', "MENUITEM "},      {'M', "MULTITRACK = "},  {'N', "NUMLOCK = "},    {'0', "REM "},
    {'V', "SET "},           {'S', "SHELL = "},       {'K', "STACKS = "},     {'O', "SUBMENU "},
    {'1', "SWITCHES = "},
};
constexpr uint8_t formCount = sizeof outputFormTable / sizeof outputFormTable[0];

// The table looked up by code: for each character from '0' to 'Z' the index
// of its row (formCount when no statement has that code), and the length of
// each row's form.
constexpr char firstCode = '0', lastCode = 'Z';
struct FormLookup {
    uint8_t rowOf[lastCode - firstCode + 1];
    uint8_t length[formCount];
};
constexpr FormLookup formLookup = [] {
    FormLookup lookup{};
    for (uint8_t& row : lookup.rowOf) row = formCount;
    for (uint8_t i = 0; i < formCount; ++i) {
        lookup.rowOf[outputFormTable[i].code - firstCode] = i;
        while (outputFormTable[i].form[lookup.length[i]] != '\0') ++lookup.length[i];
    }
    return lookup;
}();
constexpr uint8_t longestForm = [] {
    uint8_t longest = 0;
    for (uint8_t n : formLookup.length) longest = n > longest ? n : longest;
    return longest;
}();

// The row of a statement code, or formCount.
uint8_t formRow(char code) {
    return code < firstCode || code > lastCode ? formCount : formLookup.rowOf[code - firstCode];
}

const char* const outputName = "CONFIG.CVT";

platform::FileHandle output = platform::noFile;

// The room of the line buffer.  A caption comes from one delivered line of
// at most 256 characters, so no composed line comes near the room; a line
// that still would not fit is refused.
constexpr uint16_t lineRoom = 512;

[[noreturn]] void notConverted(const char* error) {
    platform::printStdout("%s\n", error);
    platform::printStdout("Config not converted.\n");
    platform::exitProcess(1);
}

[[noreturn]] void lineTooLong() { notConverted("Error: line too long for CONFIG.CVT"); }

void writeOut(const char* text, uint16_t length) {
    if (!platform::writeFile(output, text, length)) notConverted("Error: couldn't write file CONFIG.CVT");
}

void writeText(const char* text) { writeOut(text, platform::textLength(text)); }

// The line being composed, or an entry's statement lines gathered for the
// file.  The writer recurses once per submenu level and nothing is held
// here across a recursion, so one buffer serves every level and the stack
// stays small.
char composed[lineRoom];

// Composes a line from pieces in the one line buffer; one at a time.  A
// line holds at most lineRoom - 1 characters.
struct Line {
    uint16_t length = 0;

    // Puts the pattern, each %d in it (the one conversion) taking the next
    // of the numbers.
    template <typename... Numbers>
    void add(const char* pattern, Numbers... numbers) {
        if constexpr (sizeof...(numbers) == 0) {
            putRun(pattern, platform::textLength(pattern));  // a pattern without numbers holds no %d
        } else {
            const int32_t values[] = {int32_t(numbers)...};
            addPattern(pattern, values);
        }
    }
    void addPattern(const char* pattern, const int32_t* numbers);
    void putRun(const char* text, uint16_t count) {
        if (count >= lineRoom - length) lineTooLong();
        __builtin_memcpy(composed + length, text, count);
        length = uint16_t(length + count);
    }
    void putNumber(int32_t value);
    void putText(Reference text);
    void write() const { writeOut(composed, length); }
    void show() const { platform::writeStdout(composed, length); }
    void echo() const {
        platform::writeStdout("Info: line=", 11);
        show();
    }
};

void Line::addPattern(const char* pattern, const int32_t* numbers) {
    for (;;) {
        const char* run = pattern;
        while (*pattern != '\0' && *pattern != '%') ++pattern;
        putRun(run, uint16_t(pattern - run));
        if (*pattern == '\0') return;
        putNumber(*numbers++);
        pattern += 2;
    }
}

// In decimal, a minus sign before a negative number.
void Line::putNumber(int32_t value) {
    char spelled[11];
    char* first = spelled + sizeof spelled;
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        *--first = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    putRun(first, uint16_t(spelled + sizeof spelled - first));
}

// A text of the arena, read into the line in one span.  Texts lie below the
// window's top, each closed by its NUL: it is looked for among as many
// bytes as the line has room for and one more.
void Line::putText(Reference text) {
    uint16_t segment = platform::referenceSegment(text), offset = platform::referenceOffset(text);
    uint32_t look = uint32_t(lineRoom - length);
    if (look > 0x10000u - offset) look = 0x10000u - offset;
    uint16_t n = platform::farFind(segment, offset, uint16_t(look), 0);
    if (n == look) lineTooLong();
    platform::farRead(segment, offset, composed + length, n);
    length = uint16_t(length + n);
}

uint16_t entrySlot(uint16_t field, int16_t entry) { return uint16_t(field + 4 * entry); }

// The place of the line feed that closes the image's line at pos; false
// when there is none.  The image closes with a NUL, so the search stops
// before it and a line feed found always has a byte behind it.
bool findLineEnd(uint16_t pos, uint16_t& lineEnd) {
    if (uint32_t(pos) + 1 >= configImage.length) return false;
    uint16_t before = uint16_t(configImage.length - 1 - pos);
    uint16_t n = platform::farFind(configImage.segment, pos, before, '\n');
    lineEnd = uint16_t(pos + n);
    return n < before;
}

// An entry's statement lines, gathered in the line buffer and handed to the
// file when it fills and when the entry's lines are done: nothing goes to
// standard output in between, so a write that fails is reported where it
// was before.
struct Statements {
    uint16_t fill = 0;

    // The gathered lines end in CR LF already: they go to the file as they
    // stand.
    void flush() {
        if (fill != 0 && !platform::writeFileBytes(output, composed, fill))
            notConverted("Error: couldn't write file CONFIG.CVT");
        fill = 0;
    }
    void putForm(uint8_t row) {
        if (lineRoom - fill < longestForm) flush();
        __builtin_memcpy(composed + fill, outputFormTable[row].form, formLookup.length[row]);
        fill = uint16_t(fill + formLookup.length[row]);
    }
    // Puts the line's bytes behind its code at pos, up to its line feed at
    // lineEnd, and CR LF.  The byte behind the line feed is read with them
    // and returned: the next line's code; the line feed and it take the
    // places of CR and LF.
    char putLine(uint16_t pos, uint16_t lineEnd) {
        uint16_t first = uint16_t(pos + 1), count = uint16_t(lineEnd - pos + 1);
        for (;;) {
            if (count <= lineRoom - fill) {
                platform::farRead(configImage.segment, first, composed + fill, count);
                fill = uint16_t(fill + count);
                char next = composed[fill - 1];
                composed[fill - 2] = '\r';
                composed[fill - 1] = '\n';
                return next;
            }
            // The buffer filled; the line feed and the byte behind it are
            // kept for the last piece.
            uint16_t n = uint16_t(lineRoom - fill);
            if (n > count - 2) n = uint16_t(count - 2);
            platform::farRead(configImage.segment, first, composed + fill, n);
            fill = uint16_t(fill + n);
            count = uint16_t(count - n);
            first = uint16_t(first + n);
            flush();
        }
    }
};

// Shows the image's line from pos to its line feed at lineEnd and ends the
// run.
[[noreturn]] void unknownStatement(uint16_t pos, uint16_t lineEnd) {
    platform::printStdout("Error: unknown statement found in line:\n");
    for (uint32_t p = pos; p <= lineEnd;) {
        uint16_t n = lineEnd - p + 1 < lineRoom ? uint16_t(lineEnd - p + 1) : lineRoom;
        platform::farRead(configImage.segment, uint16_t(p), composed, n);
        platform::writeStdout(composed, n);
        p += n;
    }
    platform::exitProcess(1);
}

}  // namespace

const char* outputForm(char code) {
    uint8_t row = formRow(code);
    return row < formCount ? outputFormTable[row].form : nullptr;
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
    {
        Line info;
        info.add("Info: Menu %d in process\n", nodeNumber(head));
        info.show();
    }
    {
        Line sequence;
        if (head == rootNode) sequence.add("REM MENU Main SEQ\n");
        else sequence.add("REM MENU Menu%dSeq SEQ\n", nodeNumber(head));
        sequence.write();
    }
    for (Reference menu = nodeReference(head, NODE_FIELD(nextInSequence)); menu != 0;
         menu = nodeReference(menu, NODE_FIELD(nextInSequence))) {
        Line call;
        call.add("REM CALL Menu%d\n", nodeNumber(menu));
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
        menuLine.add("\n");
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
    Statements lines;
    char code = char(imageByte(pos));
    // Each complete line (up to and including its line feed) goes out in
    // its form.
    uint16_t lineEnd;
    while (pos < end && findLineEnd(pos, lineEnd)) {
        uint8_t row = formRow(code);
        if (row == formCount) {
            lines.flush();
            unknownStatement(pos, lineEnd);
        }
        lines.putForm(row);
        code = lines.putLine(pos, lineEnd);
        pos = uint16_t(lineEnd + 1);
    }
    lines.flush();
}

}  // namespace converter
