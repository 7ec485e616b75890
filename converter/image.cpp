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
        if (platform::startsWith(text, row->keyword)) return row;
    return nullptr;
}

uint8_t imageByte(uint16_t position) {
    return position < configImage.length ? platform::farByte(configImage.segment, position) : 0;
}

uint32_t imageReference(uint16_t position) { return platform::farReference(configImage.segment, position); }

namespace {

constexpr uint16_t longestFileLine = 1023;  // characters, the line feed not counted
constexpr uint16_t lineRoom = longestFileLine + 2;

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
    for (uint16_t i = 0; i < length; ++i)
        platform::setFarByte(configImage.segment, outputPos++, uint8_t(text[i]));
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
    char text[lineRoom];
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
        for (int16_t i = 0; i < n; ++i) text[i] = platform::toUpper(text[i]);
        if (line < startLine) continue;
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
