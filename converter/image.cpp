// The configuration image prepared from the file: its kept lines,
// upper-cased, each with its statement code in place of the keyword and its
// '=' (the plain lines straight from the file's buffer, the commonest of
// them by the build's loop, every other line the careful way), and the
// image's bytes handed out to the reader.
#include "image.h"

#include "../platform/bytes.h"
#include "../platform/format.h"
#include "../platform/platform.h"
#include "../platform/text.h"
#include "commonlines.h"  // the build's loop: loops/generic or loops/i386
#include "diagnostics.h"
#include "keywords.h"
#include "plainlines.h"

namespace converter {

ConfigImage configImage = {0, 0};

const KeywordRow* findKeyword(const char* text) {
    // Upper case only, as the image holds it: a lower-case keyword is none.
    char window[keywordWindow] = {};
    for (uint16_t i = 0; i < keywordWindow && text[i] != '\0'; ++i) window[i] = text[i];
    uint8_t r = keywordRowAt(window);
    if (r == closingRow || !platform::sameBytes(window, keywordTable[r].keyword, keywordIndex.length[r])) return nullptr;
    return &keywordTable[r];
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

constexpr uint16_t lineRoom = longestFileLine + 2;

platform::FileHandle configFile = platform::noFile;
uint16_t outputPos = 0;  // the image's length so far, the staged lines with it

// A failure of the preparation: the report, then the immediate end.
[[noreturn]] void refuse(const char* message, int16_t number, int32_t line, const char* unopened = nullptr) {
    if (configFile != platform::noFile) platform::closeFile(configFile);
    configFile = platform::noFile;
    errorReport(message, number, line, unopened);
    platform::exitImmediately(1);
}

// Error 1000, with the file's name and the reason the machine gives.
[[noreturn]] void refuseOpen(const char* path) { refuse("couldn't open local CONFIG.", 1000, 0, path); }

// The stored lines gathered in near memory (the preparation's stack) and
// written to the image a block at a time.
struct StagedLines {
    static constexpr uint16_t room = 4096 + 32;
    char bytes[room];
    uint16_t count = 0;

    void flush() {
        platform::farWrite(configImage.segment, uint16_t(outputPos - count), bytes, count);
        count = 0;
    }
    // Whether a line of length bytes fits the image: the closing line feed
    // and NUL must still fit behind it.
    static bool fits(uint16_t length) { return uint32_t(outputPos) + length + 2 <= imageCapacity; }
    void append(const char* text, uint16_t length, int32_t line) {
        if (!fits(length)) refuse("CONFIG too large for the config image. aborting.", 1006, line);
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

// The first row whose keyword the text (of available characters) begins
// with; closingRow for none.
uint8_t keywordRowIn(const char* text, uint16_t available) {
    char window[keywordWindow] = {};  // a zero is no letter: nothing behind the text matches
    platform::copyBytes(window, text, available < keywordWindow ? available : keywordWindow);
    return keywordRowAt(window);
}

// Every stored line begins with its code and ends with its line feed (the
// last may lack it), so the lines behind the first begin where a search for
// the end statement would look.  The first line's place, 0, is that of
// none.  place is the stored line's place in the image.
[[gnu::always_inline]] inline void noteEndStatement(const char* stored, uint16_t length, uint16_t place) {
    if (configImage.endStatement == noEndStatement && length >= endStatementLength && stored[4] == '.' &&
        platform::sameBytes(stored, controlStatementText[stEnd], endStatementLength))
        configImage.endStatement = place;
}

// Takes one line read from the file into the image, or passes over it.  The
// statement code takes the place of the '=' in the text.
void takeLine(StagedLines& image, char* text, uint16_t length, int32_t line) {
    char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n') return;  // an empty or blank line
    uint8_t row = keywordRowIn(p, uint16_t(text + length - p));
    if (row == closingRow) return;  // not a configuration statement
    if (keywordIndex.code[row] == remCode) {
        image.append("0\n", 2, line);
        return;
    }
    p += keywordIndex.length[row];
    if (*p != '=') refuse("= expected in CONFIG.", 1004, line);
    *p = keywordIndex.code[row];
    uint16_t stored = uint16_t(text + length - p);
    if (platform::findByte(p, stored, 0) < stored) configImage.holdsNul = true;
    noteEndStatement(p, stored, outputPos);
    image.append(p, stored, line);
}

// Takes the plain lines at the start of the buffer's count bytes from text
// on, counting them in line: the bytes taken.  Each is stored (from the
// start line on) or passed over; the first that is to go the careful way
// ends the run.  A stored line is never longer than the file's line it
// comes from, so neither the staged lines' room nor the image's capacity
// is asked about line by line when the whole count fits them.  (The loop
// keeps its state in locals: it runs for every line.)
uint16_t storePlainLines(StagedLines& image, const char* text, uint16_t count, int32_t& line, int16_t startLine) {
    // Room for the lines and the word the last copy may write behind them.
    constexpr uint16_t slack = sizeof(platform::ScanUnit);
    if (StagedLines::room - image.count < count + slack) image.flush();
    if (StagedLines::room - image.count < count + slack) count = uint16_t(StagedLines::room - slack);
    const bool checked = !StagedLines::fits(count);
    const char* const end = text + count;
    char* const first = image.bytes + image.count;
    char* to = first;  // where the next stored line goes
    int32_t passing = startLine - 1 - line;  // lines to pass over before the start line
    const char* at = text;  // the next line
    for (;; ++line, --passing) {
        if (!checked && passing <= 0) {
            uint16_t taken = 0;
            storeCommonLines(at, to, end, taken, configImage.endStatement == noEndStatement);
            line += taken;
        }
        const char* p = at;
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        uint8_t row = closingRow;
        if (passing <= 0) {
            if (end - p < keywordWindow) break;
            row = keywordRowAt(p);
        }
        const char* mark;
        const char* next;
        if (row == closingRow || keywordIndex.code[row] == remCode) {
            mark = plainLineEnd(p, end, nullptr, next);
            if (mark == nullptr || mark - at > longestFileLine) break;
            if (row != closingRow) {
                if (checked && !StagedLines::fits(uint16_t(to - first + 2))) break;
                to[0] = remCode;
                to[1] = '\n';
                to += 2;
            }
        } else {
            const char* equals = p + keywordIndex.length[row];
            if (*equals != '=') break;
            mark = plainLineEnd(equals, end, to, next);
            if (mark == nullptr || mark - at > longestFileLine) break;
            uint16_t length = uint16_t(mark - equals + 1);
            if (checked && !StagedLines::fits(uint16_t(to - first + length))) break;
            to[0] = keywordIndex.code[row];
            to[length - 1] = '\n';
            noteEndStatement(to, length, uint16_t(outputPos + (to - first)));
            to += length;
        }
        at = next;
    }
    uint16_t stored = uint16_t(to - first);
    image.count = uint16_t(image.count + stored);
    outputPos = uint16_t(outputPos + stored);
    return uint16_t(at - text);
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
    configImage.holdsNul = false;
    platform::printStdout("done.\n");

    platform::printStdout("preparing config image...");
    outputPos = 0;
    int32_t line = 0;
    char room[lineRoom];  // for a line that the file's buffer does not hold whole
    StagedLines staged;
    for (;;) {
        // Most lines are taken straight from the file's buffer.
        const char* buffered;
        int16_t held = platform::peekBuffered(configFile, buffered);
        if (held < 0) refuse("couldn't read local CONFIG.", 1007, line + 1);
        if (held > 0) {
            uint16_t taken = storePlainLines(staged, buffered, uint16_t(held), line, startLine);
            platform::passBuffered(configFile, taken);
            if (taken == uint16_t(held)) continue;
        }
        char* text;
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
