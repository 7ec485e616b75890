// The configuration image: the file's kept lines, upper-cased, each with its
// statement code in place of the keyword and its '='.
#include "image.h"

#include "../platform/bytes.h"
#include "../platform/format.h"
#include "../platform/platform.h"
#include "../platform/text.h"
#include "diagnostics.h"
#include "rowindex.h"

namespace converter {

constexpr KeywordRow keywordTable[] = {
    {"BREAK", 'C'},      {"BUFFERS", 'B'},   {"COMMENT", 'Y'},     {"COUNTRY", 'Q'},
    {"DEVICEHIGH", 'U'}, {"DEVICE", 'D'},    {"DOS", 'H'},         {"DRIVPARM", 'P'},
    {"FCBS", 'X'},       {"FILES", 'F'},     {"INCLUDE", 'J'},     {"INSTALLHIGH", 'W'},
    {"INSTALL", 'I'},    {"LASTDRIVE", 'L'}, {"MENUCOLOR", 'R'},   {"MENUDEFAULT", 'A'},
    {"MENUITEM", 'E'},   {"MULTITRACK", 'M'}, {"NUMLOCK", 'N'},    {"REM", '0'},
    {"SET", 'V'},        {"SHELL", 'S'},     {"STACKS", 'K'},      {"SUBMENU", 'O'},
    {"SWITCHES", '1'},   {"", 0},
};

ConfigImage configImage = {0, 0};

namespace {

constexpr uint8_t closingRow = [] {
    uint8_t row = 0;
    while (keywordTable[row].keyword[0] != '\0') ++row;
    return row;
}();

// The rows by their keyword's first letter, and each keyword's length.
struct KeywordIndex {
    RowsByFirst<closingRow, 'A', 'Z'> rows;
    uint8_t length[closingRow];
};
constexpr KeywordIndex keywordIndex = [] {
    KeywordIndex index{};
    index.rows = rowsByFirst<closingRow, 'A', 'Z'>([](uint8_t i) { return keywordTable[i].keyword[0]; });
    for (uint8_t i = 0; i < closingRow; ++i)
        while (keywordTable[i].keyword[index.length[i]] != '\0') ++index.length[i];
    return index;
}();

// The first row of the text's first letter whose keyword the text (of
// available characters) begins with.
const KeywordRow* keywordIn(const char* text, uint16_t available) {
    for (uint8_t r = keywordIndex.rows.begin(text[0]); r != closingRow; r = keywordIndex.rows.next(r)) {
        uint8_t length = keywordIndex.length[r];
        // The first letters match.
        if (length <= available && platform::sameBytes(text + 1, keywordTable[r].keyword + 1, length - 1u))
            return &keywordTable[r];
    }
    return nullptr;
}

}  // namespace

const KeywordRow* findKeyword(const char* text) { return keywordIn(text, platform::textLength(text)); }

uint8_t imageByte(uint16_t position) {
    return position < configImage.length ? platform::farByte(configImage.segment, position) : 0;
}

void readImage(uint16_t position, char* into, uint16_t count) {
    uint16_t held = position < configImage.length ? uint16_t(configImage.length - position) : 0;
    if (held > count) held = count;
    platform::farRead(configImage.segment, position, into, held);
    for (uint16_t i = held; i < count; ++i) into[i] = 0;
}

uint32_t imageReference(uint16_t position) { return platform::farReference(configImage.segment, position); }

namespace {

constexpr uint16_t longestFileLine = 1023;  // characters, the line feed not counted
constexpr uint16_t lineRoom = longestFileLine + 2;

platform::FileHandle configFile = platform::noFile;
uint16_t outputPos = 0;  // the image's length so far, the staged lines with it

// A failure of the preparation: the report, then the immediate end.
[[noreturn]] void refuse(const char* message, int16_t number, int32_t line, const char* info = nullptr) {
    if (configFile != platform::noFile) platform::closeFile(configFile);
    configFile = platform::noFile;
    errorReport(message, number, line, info);
    platform::exitImmediately(1);
}

// Error 1000, with the reason where the machine gives one.
[[noreturn]] void refuseOpen(const char* path) {
    const char* problem = platform::fileProblem();
    char info[160];  // the path (at most 79 characters) and the reason
    if (problem != nullptr) platform::formatText(info, sizeof info, "%s: %s.", path, problem);
    refuse("couldn't open local CONFIG.", 1000, 0, problem != nullptr ? info : nullptr);
}

// The stored lines gathered in near memory (the preparation's stack) and
// written to the image a block at a time.
struct StagedLines {
    static constexpr uint16_t room = 512;
    char bytes[room];
    uint16_t count = 0;

    void flush() {
        platform::farWrite(configImage.segment, uint16_t(outputPos - count), bytes, count);
        count = 0;
    }
    void append(const char* text, uint16_t length, int32_t line) {
        // The closing line feed and NUL must still fit behind the line.
        if (uint32_t(outputPos) + length + 2 > imageCapacity)
            refuse("CONFIG too large for the config image. aborting.", 1006, line);
        if (length > room - count) flush();
        if (length > room) {
            platform::farWrite(configImage.segment, outputPos, text, length);
        } else {
            platform::copyBytes(bytes + count, text, length);
            count = uint16_t(count + length);
        }
        outputPos = uint16_t(outputPos + length);
    }
};

// Takes one line read from the file into the image, or passes over it.  The
// statement code takes the place of the '=' in the text.
void takeLine(StagedLines& image, char* text, uint16_t length, int32_t line) {
    char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n') return;  // an empty or blank line
    const KeywordRow* row = keywordIn(p, uint16_t(text + length - p));
    if (row == nullptr) return;  // not a configuration statement
    if (row->code == remCode) {
        image.append("0\n", 2, line);
        return;
    }
    p += keywordIndex.length[row - keywordTable];
    if (*p != '=') refuse("= expected in CONFIG.", 1004, line);
    *p = row->code;
    uint16_t stored = uint16_t(text + length - p);
    // Every stored line begins with its code and ends with its line feed
    // (the last may lack it), so the lines behind the first begin where a
    // search for the end statement would look.  The first line's place, 0,
    // is that of none.
    if (configImage.endStatement == noEndStatement && stored >= endStatementLength && p[4] == '.' &&
        platform::sameBytes(p, controlStatementText[stEnd], endStatementLength))
        configImage.endStatement = outputPos;
    image.append(p, stored, line);
}

}  // namespace

void prepareImage(const char* path, int16_t startLine) {
    configFile = platform::openRead(path);
    if (configFile == platform::noFile) refuseOpen(path);
    int32_t length = platform::fileLength(configFile);
    if (length < 0) refuseOpen(path);
    if (length >= 65536) refuse("CONFIG exceeds 64KB. aborting.", 1001, 0);
    platform::printStdout("length of CONFIG: %ld\n", long(length));

    platform::printStdout("allocating cfg memory...");
    configImage.segment = platform::allocateParagraphs(imageParagraphs);
    if (configImage.segment == 0) refuse("couldn't allocate memory.", 1002, 0);
    configImage.length = 0;
    configImage.endStatement = noEndStatement;
    platform::printStdout("done.\n");

    platform::printStdout("preparing config image...");
    outputPos = 0;
    int32_t line = 0;
    char room[lineRoom];  // for a line that the file's buffer does not hold whole
    StagedLines staged;
    for (;;) {
        // Most lines come whole from the file's buffer, many at a time,
        // upper-cased.
        char* text;
        platform::LineInBuffer lines[64];
        int16_t count = platform::readUpperCasedLinesInPlace(configFile, lineRoom, text, lines, 64);
        if (count < 0) refuse("couldn't read local CONFIG.", 1007, line + 1);
        if (count > 0) {
            for (int16_t i = 0; i < count; ++i)
                if (++line >= startLine) takeLine(staged, text + lines[i].start, lines[i].count, line);
            continue;
        }
        // The next line the careful way, whatever it holds.
        int16_t n = platform::readLineInPlace(configFile, room, lineRoom, text);
        if (n < 0) refuse("couldn't read local CONFIG.", 1007, line + 1);
        if (n == 0) break;
        ++line;
        if (uint16_t(n) == lineRoom - 1 && text[n - 1] != '\n') {
            // A line before the start line is not looked at, whatever its
            // length: pass over the rest of it; it counts as one line.
            if (line >= startLine) refuse("CONFIG line exceeds 1023 characters. aborting.", 1005, line);
            do {
                n = platform::readLineInPlace(configFile, room, lineRoom, text);
                if (n < 0) refuse("couldn't read local CONFIG.", 1007, line);
            } while (n > 0 && text[n - 1] != '\n');
            continue;
        }
        if (line < startLine) continue;
        platform::upperCase(text, uint16_t(n));
        takeLine(staged, text, uint16_t(n), line);
    }
    staged.flush();
    // Every line taken left room for these two.
    platform::setFarByte(configImage.segment, outputPos++, '\n');
    platform::setFarByte(configImage.segment, outputPos++, 0);
    configImage.length = outputPos;
    platform::printStdout("done.\n");
    platform::closeFile(configFile);
    configFile = platform::noFile;
}

}  // namespace converter
