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

// The rows by their keyword's first letter, each keyword's length, and the
// keywords in lower case as three 32-bit words (the letters, then zeros),
// each word with the mask of its letters' bytes.  A byte ORed with 20h is a
// lower-case letter only when it was that letter in either case, so twelve
// bytes of a text, ORed with 20h in every byte, equal a keyword's words
// under its masks exactly when the text begins with the keyword in either
// case: no upper-cased copy of the text is needed to find it.
struct KeywordIndex {
    RowsByFirst<closingRow, 'A', 'Z'> rows;
    // The same in the common lines' order, by the first byte's low five
    // bits: a letter's in either case ('@' to '_' hold no keyword).
    RowsByFirst<closingRow, '@', '_'> commonRows;
    uint8_t length[closingRow];
    char code[closingRow];
    uint32_t words[closingRow][3];
    uint32_t masks[closingRow][3];
};
// The loop of the commonest lines tries these before the other rows of
// their letter.  It asks for the '=' right behind the keyword, so a keyword
// that begins a longer one may come first there: the longer one's line has
// a letter behind it, and goes on to the longer row.
constexpr const char* commonKeywords[] = {"DEVICE", "INSTALL", "FILES", "BUFFERS"};

constexpr bool isCommonKeyword(const char* keyword) {
    for (const char* common : commonKeywords) {
        uint8_t k = 0;
        while (common[k] != '\0' && common[k] == keyword[k]) ++k;
        if (common[k] == keyword[k]) return true;
    }
    return false;
}

constexpr KeywordIndex keywordIndex = [] {
    KeywordIndex index{};
    index.rows = rowsByFirst<closingRow, 'A', 'Z'>([](uint8_t i) { return keywordTable[i].keyword[0]; });
    // Each letter's chain built from its end: the other rows, then the
    // common ones, each put in front.
    for (uint8_t& row : index.commonRows.firstRow) row = closingRow;
    for (int common = 0; common < 2; ++common)
        for (uint8_t i = closingRow; i-- > 0;) {
            if (isCommonKeyword(keywordTable[i].keyword) != (common == 1)) continue;
            uint8_t slot = uint8_t(keywordTable[i].keyword[0] - '@');
            index.commonRows.nextRow[i] = index.commonRows.firstRow[slot];
            index.commonRows.firstRow[slot] = i;
        }
    for (uint8_t i = 0; i < closingRow; ++i) {
        const char* keyword = keywordTable[i].keyword;
        index.code[i] = keywordTable[i].code;
        while (keyword[index.length[i]] != '\0') ++index.length[i];
        for (uint8_t k = 0; k < index.length[i]; ++k) {
            index.words[i][k / 4] |= uint32_t(uint8_t(keyword[k] | 0x20)) << (8 * (k % 4));
            index.masks[i][k / 4] |= uint32_t(0xFF) << (8 * (k % 4));
        }
    }
    return index;
}();
static_assert(sizeof keywordIndex.words[0] >= 11, "the longest keyword fits its words");

constexpr uint16_t keywordWindow = 12;  // the bytes a keyword is looked for in

[[gnu::always_inline]] inline uint32_t wordAt(const char* at) {
    uint32_t word;
    platform::copyBytes(&word, at, sizeof word);
    return word | 0x20202020u;
}

// The first row whose keyword the text (keywordWindow bytes of it) begins
// with, in either case; closingRow for none.  (It runs for every line:
// inline.)
[[gnu::always_inline]] inline uint8_t keywordRowAt(const char* text) {
    uint8_t r = keywordIndex.rows.begin(char(text[0] & 0xDF));
    if (r == closingRow) return r;
    if constexpr (sizeof(platform::Word) >= 8) {
        // With 64-bit words the first two words are one (both are
        // little-endian): most rows that fail differ in their first eight
        // letters.
        uint64_t w01, k01, m01;
        platform::copyBytes(&w01, text, sizeof w01);
        w01 |= 0x2020202020202020u;
        uint32_t w2 = wordAt(text + 8);
        for (; r != closingRow; r = keywordIndex.rows.next(r)) {
            platform::copyBytes(&k01, keywordIndex.words[r], sizeof k01);
            platform::copyBytes(&m01, keywordIndex.masks[r], sizeof m01);
            if (((w01 ^ k01) & m01) == 0 && ((w2 ^ keywordIndex.words[r][2]) & keywordIndex.masks[r][2]) == 0) break;
        }
    } else {
        uint32_t w0 = wordAt(text);
        for (; r != closingRow; r = keywordIndex.rows.next(r)) {
            const uint32_t* k = keywordIndex.words[r];
            const uint32_t* m = keywordIndex.masks[r];
            // Most rows that fail differ in their first four letters.
            if (((w0 ^ k[0]) & m[0]) == 0 && (((wordAt(text + 4) ^ k[1]) & m[1]) | ((wordAt(text + 8) ^ k[2]) & m[2])) == 0)
                break;
        }
    }
    return r;
}

}  // namespace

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

constexpr uint16_t longestFileLine = 1023;  // characters, the line feed not counted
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

// ---- the plain lines, straight from the file's buffer ----
//
// A plain line stands whole in the file's buffer, ends in a line feed or
// CR LF with at most 1023 characters before it, and holds no other
// carriage return and no Ctrl-Z: the careful way (readLineInPlace, then
// takeLine) would get it as it stands, its CR LF made a line feed.  Such a
// line is taken here in one pass, upper-cased on its way into the staged
// lines; every other line, and every line that would fail, is left to the
// careful way, which reads and reports it as it always has.

// The end of the plain line whose bytes from at on (before end, where the
// buffer's data ends) are looked at: its line feed, or its CR LF's carriage
// return, next set to the next line's start; nullptr when it is no plain
// line before end.  With a place to copy to, the bytes passed go there
// upper-cased.
[[gnu::always_inline]] inline const char* plainLineEnd(const char* at, const char* end, char* to, const char*& next) {
    for (;;) {
        const char* found = to != nullptr ? platform::upperCaseCopyToByteBelow(at, end, to, 0x1B)
                                          : platform::findByteBelow(at, end, 0x1B);
        if (found == end) return nullptr;
        char c = *found;
        if (c == '\n') {
            next = found + 1;
            return found;
        }
        if (c == '\r') {
            next = found + 2;
            return found + 1 < end && found[1] == '\n' ? found : nullptr;
        }
        if (c == 0x1A) return nullptr;
        // Another character below Ctrl-Z (a tab) is an ordinary one, copied
        // as it stands; a NUL copied is noted.
        if (to != nullptr) {
            to += found + 1 - at;
            if (c == 0) configImage.holdsNul = true;
        }
        at = found + 1;
    }
}

// The commonest plain lines, taken by a loop of their own with fewer
// questions a line than the loop below: a line that begins with a
// statement's keyword (no blank before it) and is stored whole, and a REM
// line as its code alone.  It takes the lines as the loop below would, one
// by one, and stops at the first it would not take that way (and before a
// stored line that may be the end statement while none was met): the loop
// below goes on from there.  Each line taken is counted in taken.  On DOS
// the loop is the machine's own, which keeps its state in registers where
// the compiler's loop keeps much of it on the stack.
#if !__STDC_HOSTED__ && defined(__i386__)
// Whether the four bytes in eax may go as they stand, from 1Bh to 60h each
// (no lower-case letter, no line end, nothing above 7Fh): the zero flag.
// Less 1Bh such a byte is at most 45h, and with 3Ah more still below 80h,
// where every other byte has its top bit set in one of the two (a byte that
// borrows from or carries into the next is itself seen).  ebx and ecx are
// used.
#define PLAIN_WORD_TEST                        \
    "leal -0x1B1B1B1B(%%eax), %%ebx\n\t"       \
    "leal 0x3A3A3A3A(%%ebx), %%ecx\n\t"        \
    "orl %%ebx, %%ecx\n\t"                     \
    "testl $0x80808080, %%ecx\n\t"
// The byte below Ctrl-Z + 1 found at esi: a carriage return, a line feed
// or a Ctrl-Z goes on to its end of the line (or the other way); another
// byte (a tab, a NUL) falls through, in al.
#define LINE_END_TEST             \
    "movb (%%esi), %%al\n\t"      \
    "cmpb $13, %%al\n\t"          \
    "je .Lreturn%=\n\t"           \
    "cmpb $10, %%al\n\t"          \
    "je .Lfeed%=\n\t"             \
    "cmpb $0x1A, %%al\n\t"        \
    "je .Lback%=\n\t"
[[gnu::always_inline]] inline void storeCommonLines(const char*& at, char*& to, const char* end, uint16_t& taken,
                                                    bool endOpen) {
    const char* lastWord = end - 4;
    const char* lastPair = end - 8;
    const char* lastKey = end - keywordWindow;
    const char* lineAt;  // the line's start, and its stored text's
    char* lineTo;
    uint32_t s = uint32_t(at), d = uint32_t(to);
    asm volatile(
        "jmp .Lline%=\n\t"
        // A line taken: its line feed stored, and on to the next line.
        ".Lclosed%=:\n\t"
        "movb $10, (%%edi)\n\t"
        "incl %%edi\n\t"
        "incl %%esi\n\t"
        "incw %[taken]\n\t"
        ".Lline%=:\n\t"
        // Twelve bytes for the keyword, and the rows of its first letter,
        // found by the low five bits of the first byte (another byte that
        // has a letter's finds rows whose compare fails).
        "cmpl %[lastKey], %%esi\n\t"
        "ja .Lout%=\n\t"
        "movzbl (%%esi), %%eax\n\t"
        "andl $0x1F, %%eax\n\t"
        "movzbl %c[commonFirst](%%eax), %%ebx\n\t"
        "cmpb %[none], %%bl\n\t"
        "je .Lout%=\n\t"
        "movl (%%esi), %%ecx\n\t"
        "orl $0x20202020, %%ecx\n\t"
        // Each row's three words and masks, 12 bytes a row.
        ".Lrow%=:\n\t"
        "leal (%%ebx,%%ebx,2), %%edx\n\t"
        "movl %%ecx, %%eax\n\t"
        "xorl %c[words](,%%edx,4), %%eax\n\t"
        "andl %c[masks](,%%edx,4), %%eax\n\t"
        "jnz .Lnext%=\n\t"
        "movl 4(%%esi), %%eax\n\t"
        "orl $0x20202020, %%eax\n\t"
        "xorl %c[words]+4(,%%edx,4), %%eax\n\t"
        "andl %c[masks]+4(,%%edx,4), %%eax\n\t"
        "jnz .Lnext%=\n\t"
        "movl 8(%%esi), %%eax\n\t"
        "orl $0x20202020, %%eax\n\t"
        "xorl %c[words]+8(,%%edx,4), %%eax\n\t"
        "andl %c[masks]+8(,%%edx,4), %%eax\n\t"
        "jz .Lfound%=\n\t"
        ".Lnext%=:\n\t"
        "movzbl %c[commonNext](%%ebx), %%ebx\n\t"
        "cmpb %[none], %%bl\n\t"
        "jne .Lrow%=\n\t"
        "jmp .Lout%=\n\t"
        // The code in the stored line's first place; the copy starts behind
        // the '=' right behind the keyword (without it, the next row), the
        // pass behind a REM line's keyword.
        ".Lfound%=:\n\t"
        "movzbl %c[length](%%ebx), %%edx\n\t"
        "movb %c[code](%%ebx), %%al\n\t"
        "cmpb $0x30, %%al\n\t"
        "je .Lremline%=\n\t"
        "cmpb $0x3D, (%%esi,%%edx)\n\t"
        "jne .Lnext%=\n\t"
        "movl %%esi, %[lineAt]\n\t"
        "movl %%edi, %[lineTo]\n\t"
        "movb %%al, (%%edi)\n\t"
        "leal 1(%%esi,%%edx), %%esi\n\t"
        "incl %%edi\n\t"
        // Four bytes a step, upper-cased, up to the first below Ctrl-Z + 1:
        // eight while they lie before the buffer's end.
        ".Lcopy%=:\n\t"
        "cmpl %[lastPair], %%esi\n\t"
        "ja .Ltail%=\n\t"
        ".Lword%=:\n\t"
        "movl (%%esi), %%eax\n\t"
        PLAIN_WORD_TEST
        "jnz .Lcase%=\n\t"
        "movl %%eax, (%%edi)\n\t"
        "movl 4(%%esi), %%eax\n\t"
        PLAIN_WORD_TEST
        "jnz .Lsecond%=\n\t"
        "movl %%eax, 4(%%edi)\n\t"
        "addl $8, %%esi\n\t"
        "addl $8, %%edi\n\t"
        "cmpl %[lastPair], %%esi\n\t"
        "jbe .Lword%=\n\t"
        // The last four before the buffer's end.
        ".Ltail%=:\n\t"
        "cmpl %[lastWord], %%esi\n\t"
        "ja .Lback%=\n\t"
        "movl (%%esi), %%eax\n\t"
        PLAIN_WORD_TEST
        "jnz .Lcase%=\n\t"
        "movl %%eax, (%%edi)\n\t"
        "addl $4, %%esi\n\t"
        "addl $4, %%edi\n\t"
        "jmp .Ltail%=\n\t"
        ".Lsecond%=:\n\t"
        "addl $4, %%esi\n\t"
        "addl $4, %%edi\n\t"
        // The others upper-cased, and the first below Ctrl-Z + 1 looked for.
        ".Lcase%=:\n\t"
        "movl %%eax, %%ecx\n\t"
        "notl %%ecx\n\t"
        "andl $0x80808080, %%ecx\n\t"
        "movl %%eax, %%ebx\n\t"
        "andl $0x7F7F7F7F, %%ebx\n\t"
        "leal 0x1F1F1F1F(%%ebx), %%edx\n\t"
        "addl $0x05050505, %%ebx\n\t"
        "xorl %%ebx, %%edx\n\t"
        "andl %%ecx, %%edx\n\t"
        "shrl $2, %%edx\n\t"
        "xorl %%eax, %%edx\n\t"
        "movl %%edx, (%%edi)\n\t"
        "subl $0x1B1B1B1B, %%eax\n\t"
        "andl %%ecx, %%eax\n\t"
        "jnz .Lmark%=\n\t"
        "addl $4, %%esi\n\t"
        "addl $4, %%edi\n\t"
        "jmp .Lcopy%=\n\t"
        ".Lremline%=:\n\t"
        "movl %%esi, %[lineAt]\n\t"
        "movl %%edi, %[lineTo]\n\t"
        "movb %%al, (%%edi)\n\t"
        "addl %%edx, %%esi\n\t"
        "incl %%edi\n\t"
        // A REM line's text is only passed: four bytes a step, up to the
        // first below Ctrl-Z + 1; its stored line stays its code.
        ".Lpass%=:\n\t"
        "cmpl %[lastWord], %%esi\n\t"
        "ja .Lback%=\n\t"
        "movl (%%esi), %%eax\n\t"
        "leal -0x1B1B1B1B(%%eax), %%edx\n\t"
        "notl %%eax\n\t"
        "andl %%edx, %%eax\n\t"
        "andl $0x80808080, %%eax\n\t"
        "jnz .Lremmark%=\n\t"
        "addl $4, %%esi\n\t"
        "jmp .Lpass%=\n\t"
        ".Lremmark%=:\n\t"
        "bsfl %%eax, %%eax\n\t"
        "shrl $3, %%eax\n\t"
        "addl %%eax, %%esi\n\t"
        LINE_END_TEST
        "incl %%esi\n\t"
        "jmp .Lpass%=\n\t"
        // The byte found; the copy place follows it.
        ".Lmark%=:\n\t"
        "bsfl %%eax, %%eax\n\t"
        "shrl $3, %%eax\n\t"
        "addl %%eax, %%esi\n\t"
        "addl %%eax, %%edi\n\t"
        LINE_END_TEST
        // Another character below Ctrl-Z (a tab) is an ordinary one; a
        // NUL is noted.
        "testb %%al, %%al\n\t"
        "jnz .Lordinary%=\n\t"
        "movb $1, %[holdsNul]\n\t"
        ".Lordinary%=:\n\t"
        "incl %%esi\n\t"
        "incl %%edi\n\t"
        "jmp .Lcopy%=\n\t"
        // At most 1023 characters before the line's end; the line's last
        // byte, its line feed, is then at esi.
        ".Lfeed%=:\n\t"
        "movl %%esi, %%eax\n\t"
        "subl %[lineAt], %%eax\n\t"
        "cmpl $1023, %%eax\n\t"
        "ja .Lback%=\n\t"
        "jmp .Lended%=\n\t"
        ".Lreturn%=:\n\t"
        "leal 1(%%esi), %%eax\n\t"
        "cmpl %[end], %%eax\n\t"
        "jae .Lback%=\n\t"
        "cmpb $10, (%%eax)\n\t"
        "jne .Lback%=\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %[lineAt], %%edx\n\t"
        "cmpl $1023, %%edx\n\t"
        "ja .Lback%=\n\t"
        "movl %%eax, %%esi\n\t"
        // A stored line of eight bytes or more that begins as the end
        // statement goes the other way, while none was met.
        ".Lended%=:\n\t"
        "cmpb $0, %[endOpen]\n\t"
        "je .Lclosed%=\n\t"
        "movl %[lineTo], %%eax\n\t"
        "cmpl $0x524F4D44, (%%eax)\n\t"  // "DMOR"
        "jne .Lclosed%=\n\t"
        "movl %%edi, %%edx\n\t"
        "subl %%eax, %%edx\n\t"
        "cmpl $7, %%edx\n\t"
        "jb .Lclosed%=\n\t"
        "cmpl $0x444E452E, 4(%%eax)\n\t"  // ".END"
        "je .Lback%=\n\t"
        "jmp .Lclosed%=\n\t"
        ".Lback%=:\n\t"
        "movl %[lineAt], %%esi\n\t"
        "movl %[lineTo], %%edi\n\t"
        ".Lout%=:"
        : "+S"(s), "+D"(d), [taken] "+m"(taken), [lineAt] "=m"(lineAt), [lineTo] "=m"(lineTo),
          [holdsNul] "+m"(configImage.holdsNul)
        : [end] "m"(end), [lastWord] "m"(lastWord), [lastPair] "m"(lastPair), [lastKey] "m"(lastKey), [endOpen] "m"(endOpen), [none] "i"(closingRow),
          [commonFirst] "i"(keywordIndex.commonRows.firstRow), [commonNext] "i"(keywordIndex.commonRows.nextRow),
          [words] "i"(keywordIndex.words), [masks] "i"(keywordIndex.masks), [code] "i"(keywordIndex.code),
          [length] "i"(keywordIndex.length)
        : "eax", "ebx", "ecx", "edx", "cc", "memory");
    at = reinterpret_cast<const char*>(s);
    to = reinterpret_cast<char*>(d);
}
#undef PLAIN_WORD_TEST
#undef LINE_END_TEST
#else
[[gnu::always_inline]] inline void storeCommonLines(const char*& lineAt, char*& lineTo, const char* end, uint16_t& taken,
                                                    bool endOpen) {
    const char* at = lineAt;
    char* to = lineTo;
    for (; end - at >= keywordWindow; ++taken) {
        uint8_t row = keywordRowAt(at);
        if (row == closingRow) break;
        const char* behind = at + keywordIndex.length[row];  // the '=' of a stored line
        const char* mark;
        const char* next;
        if (keywordIndex.code[row] == remCode) {
            mark = plainLineEnd(behind, end, nullptr, next);
            if (mark == nullptr || mark - at > longestFileLine) break;
            to[0] = remCode;
            to[1] = '\n';
            to += 2;
        } else {
            if (*behind != '=') break;
            mark = plainLineEnd(behind + 1, end, to + 1, next);
            if (mark == nullptr || mark - at > longestFileLine) break;
            uint16_t length = uint16_t(mark - behind + 1);
            to[0] = keywordIndex.code[row];
            to[length - 1] = '\n';
            if (endOpen && length >= endStatementLength &&
                platform::sameBytes(to, controlStatementText[stEnd], endStatementLength))
                break;
            to += length;
        }
        at = next;
    }
    lineAt = at;
    lineTo = to;
}
#endif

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
