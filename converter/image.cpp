// The configuration image: the file's kept lines, upper-cased, each with its
// statement code in place of the keyword and its '='.
#include "image.h"

#include "../platform/platform.h"
#include "../platform/text.h"
#include "diagnostics.h"
#include "driver.h"

namespace converter {

const KeywordRow keywordTable[] = {
    {"BREAK", 'C'},      {"BUFFERS", 'B'},   {"COMMENT", 'Y'},     {"COUNTRY", 'Q'},
    {"DEVICEHIGH", 'U'}, {"DEVICE", 'D'},    {"DOS", 'H'},         {"DRIVPARM", 'P'},
    {"FCBS", 'X'},       {"FILES", 'F'},     {"INCLUDE", 'J'},     {"INSTALLHIGH", 'W'},
    {"INSTALL", 'I'},    {"LASTDRIVE", 'L'}, {"MENUCOLOR", 'R'},   {"MENUDEFAULT", 'A'},
    {"MENUITEM", 'E'},   {"MULTITRACK", 'M'}, {"NUMLOCK", 'N'},    {"REM", '0'},
    {"SET", 'V'},        {"SHELL", 'S'},     {"STACKS", 'K'},      {"SUBMENU", 'O'},
    {"SWITCHES", '1'},   {"", 0},
};

ConfigImage configImage = {0, 0};

const KeywordRow* findKeyword(const char* text) {
    for (const KeywordRow* row = keywordTable; row->keyword[0] != '\0'; ++row)
        if (row->keyword[0] == text[0] && platform::startsWith(text, row->keyword)) return row;
    return nullptr;
}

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
static_assert((lineRoom - 1) % 4 == 0, "upperCase's last word stays in the line");

platform::FileHandle configFile = platform::noFile;
uint16_t outputPos = 0;

// A failure of the preparation: the report, then the immediate end.
[[noreturn]] void refuse(const char* message, int16_t number, int32_t line) {
    if (configFile != platform::noFile) platform::closeFile(configFile);
    configFile = platform::noFile;
    errorReport(message, number, line);
    platform::exitImmediately(1);
}

void append(const char* text, uint16_t length, int32_t line) {
    // The closing line feed and NUL must still fit behind the line.
    if (uint32_t(outputPos) + length + 2 > imageCapacity)
        refuse("CONFIG too large for the config image. aborting.", 1006, line);
    platform::farWrite(configImage.segment, outputPos, text, length);
    outputPos = uint16_t(outputPos + length);
}

// Upper-cases the first length characters of text four at a time: a byte
// 'a' to 'z' loses bit 5, every other byte stays.  The text is aligned to 4
// and has room up to the word its last character is in.
void upperCase(char* text, uint16_t length) {
    using Word = uint32_t __attribute__((may_alias));
    Word* word = reinterpret_cast<Word*>(text);
    for (uint16_t i = 0; i < length; i = uint16_t(i + 4), ++word) {
        uint32_t x = *word;
        uint32_t low = x & 0x7F7F7F7Fu;
        uint32_t fromA = low + 0x1F1F1F1Fu;   // bit 7 set from 'a' on
        uint32_t beyondZ = low + 0x05050505u; // bit 7 set behind 'z'
        uint32_t lower = fromA & ~beyondZ & ~x & 0x80808080u;
        *word = x ^ (lower >> 2);
    }
}

// Takes one line read from the file into the image, or passes over it.
void takeLine(const char* text, uint16_t length, int32_t line) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n') return;  // an empty or blank line
    const KeywordRow* row = findKeyword(p);
    if (row == nullptr) return;  // not a configuration statement
    if (row->code == remCode) {
        append("0\n", 2, line);
        return;
    }
    p += platform::textLength(row->keyword);
    if (*p != '=') refuse("= expected in CONFIG.", 1004, line);
    append(&row->code, 1, line);
    ++p;
    append(p, uint16_t(text + length - p), line);
}

}  // namespace

void prepareImage() {
    configFile = platform::openRead(configPath);
    if (configFile == platform::noFile) refuse("couldn't open local CONFIG.", 1000, 0);
    int32_t length = platform::fileLength(configFile);
    if (length < 0) refuse("couldn't open local CONFIG.", 1000, 0);
    if (length >= 65536) refuse("CONFIG exceeds 64KB. aborting.", 1001, 0);
    platform::printStdout("length of CONFIG: %ld\n", long(length));

    platform::printStdout("allocating cfg memory...");
    configImage.segment = platform::allocateParagraphs(imageParagraphs);
    if (configImage.segment == 0) refuse("couldn't allocate memory.", 1002, 0);
    configImage.length = 0;
    platform::printStdout("done.\n");

    platform::printStdout("preparing config image...");
    outputPos = 0;
    int32_t line = 0;
    alignas(4) char text[lineRoom];
    for (;;) {
        int16_t n = platform::readLine(configFile, text, lineRoom);
        if (n < 0) refuse("couldn't read local CONFIG.", 1007, line + 1);
        if (n == 0) break;
        ++line;
        if (uint16_t(n) == lineRoom - 1 && text[n - 1] != '\n') {
            // A line before the start line is not looked at, whatever its
            // length: pass over the rest of it; it counts as one line.
            if (line >= startLine) refuse("CONFIG line exceeds 1023 characters. aborting.", 1005, line);
            do {
                n = platform::readLine(configFile, text, lineRoom);
                if (n < 0) refuse("couldn't read local CONFIG.", 1007, line);
            } while (n > 0 && text[n - 1] != '\n');
            continue;
        }
        if (line < startLine) continue;
        upperCase(text, uint16_t(n));
        takeLine(text, uint16_t(n), line);
    }
    // Every line taken left room for these two.
    platform::setFarByte(configImage.segment, outputPos++, '\n');
    platform::setFarByte(configImage.segment, outputPos++, 0);
    configImage.length = outputPos;
    platform::printStdout("done.\n");
    platform::closeFile(configFile);
    configFile = platform::noFile;
}

}  // namespace converter
