#include "options.h"

#include "../../platform/bytes.h"
#include "../../platform/text.h"
#include "../diagnostics.h"
#include "../image.h"
#include "../rowindex.h"
#include "menunode.h"
#include "scanning.h"

namespace converter {

using platform::isDigit;

OptionSettings options = initialOptions;
int16_t mainSwitchL = initialSwitchL;
int16_t mainSwitchI = initialSwitchI;
int16_t extendedMode = 0;

const char* const mainOptionSet[] = {"S@C1", "C@C1", "L@S", "I@S", "X@S", "D@T*", "T@N", nullptr};
const char* const colourOptionSet[] = {"SC@H", "MF@H", "MN@H", "MS@H", "TF@H", "TN@H", "BF@H",
                                       "BN@H", "EN@H", "ES@H", "EF@H", "EB@H", nullptr};
const char* const topOptionSet[] = {"X@N", "Y@N", "W@N", "H@N", "F@S", "F@C2", "F@T8", nullptr};
const char* const botOptionSet[] = {"X@N", "Y@N", "W@N", "H@N", "F@S", "F@C2", "F@T8", nullptr};
const char* const menuOptionSet[] = {"X@N", "Y@N", "W@N", "H@N", "F@S", "F@C2",
                                     "F@T8", "D@T*", "T@N", "R@S", "C@S", nullptr};
const char* const editOptionSet[] = {"X@N", "Y@N", "W@N", "H@N", "F@S", "F@C2",
                                     "F@T8", "T@N", "T@C1", "R@C1", nullptr};

namespace {

// What applying a master table entry does.
enum class Effect : uint8_t {
    shiftChar,
    capsChar,
    colour,
    posX,
    posY,
    posWidth,
    posHeight,
    framed,
    frameStyle,
    frameChars,
    defaultMask,
    timeout,
    radio,
    check,
    endChar,
    blankChar,
    switchL,
    switchI,
    switchX,
};

struct MasterEntry {
    const char* key;
    Effect effect;
    uint8_t colour;  // for Effect::colour
};

// The master option table; an entry's index is its place here.
constexpr MasterEntry masterTable[] = {
    {"S@C1", Effect::shiftChar, 0},        {"C@C1", Effect::capsChar, 0},
    {"SC@H", Effect::colour, colScreen},   {"MF@H", Effect::colour, colMenuFrame},
    {"MN@H", Effect::colour, colMenuNormal}, {"MS@H", Effect::colour, colMenuSelected},
    {"TF@H", Effect::colour, colTopFrame}, {"TN@H", Effect::colour, colTopNormal},
    {"BF@H", Effect::colour, colBotFrame}, {"BN@H", Effect::colour, colBotNormal},
    {"X@N", Effect::posX, 0},              {"Y@N", Effect::posY, 0},
    {"W@N", Effect::posWidth, 0},          {"H@N", Effect::posHeight, 0},
    {"F@S", Effect::framed, 0},            {"F@C2", Effect::frameStyle, 0},
    {"F@T8", Effect::frameChars, 0},       {"D@T*", Effect::defaultMask, 0},
    {"T@N", Effect::timeout, 0},           {"R@S", Effect::radio, 0},
    {"C@S", Effect::check, 0},             {"T@C1", Effect::endChar, 0},
    {"R@C1", Effect::blankChar, 0},        {"EN@H", Effect::colour, colEditNormal},
    {"ES@H", Effect::colour, colEditSelected}, {"EF@H", Effect::colour, colEditFrame},
    {"EB@H", Effect::colour, colEditB},    {"L@S", Effect::switchL, 0},
    {"I@S", Effect::switchI, 0},           {"X@S", Effect::switchX, 0},
};
constexpr uint8_t masterTableSize = sizeof masterTable / sizeof masterTable[0];
static_assert(masterTableSize == 30, "the master option table has 30 entries");

// The entries by their key's first letter.
constexpr auto entriesByLetter =
    rowsByFirst<masterTableSize, 'A', 'Z'>([](uint8_t i) { return masterTable[i].key[0]; });

// Reports an option problem.  In the tolerant parse it is a warning and the
// parse of the line ends (false); otherwise the run ends.
bool optionProblem(ErrorNumber number) {
    const ScanError& e = number.error();
    if (options.tolerant == 1) {
        warningReport(e.tolerantMessage, e.number, cursor.lineNumber);
        return false;
    }
    fail(number);
}

bool isLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }
// The image is upper-cased: its hex digits are too.
bool isHexDigit(char c) { return platform::upperHexWorth(c) >= 0; }

constexpr int valueRoom = 10;  // nine characters and a terminator

// An item's key as it is built: the identifier, '@', the value's type tag
// and, for texts, their length.
struct ItemKey {
    char text[8];  // identifier (3), '@', tag (2), '*' substitution, terminator
    int length;
    void add(char c) { text[length++] = c; }
};

// Reads the identifier up to its colon into the key, closed by '@'.
bool readIdentifier(const char*& p, ItemKey& key) {
    while (*p != ':') {
        if (isLineEnd(*p)) return optionProblem(42);
        if (key.length == 3) return optionProblem(41);
        key.add(*p++);
    }
    ++p;  // the colon
    key.add('@');
    return true;
}

// Reads the value behind the colon and tags the key with its type: T and
// the length for a quoted text, N for #digits, H for $ and two hex digits,
// S for a sign, C and the length for any other word.
bool readValue(const char*& p, char (&value)[valueRoom], ItemKey& key) {
    int n = 0;
    if (*p == '"') {
        ++p;
        while (*p != '"') {
            if (isLineEnd(*p)) return optionProblem(45);
            if (n == valueRoom - 1) return optionProblem(46);
            value[n++] = *p++;
        }
        ++p;  // the closing quote
        key.add('T');
        key.add(char('0' + n));
    } else if (*p == '#') {
        ++p;
        while (isDigit(*p)) {
            if (n == 3) return optionProblem(44);
            value[n++] = *p++;
        }
        key.add('N');
    } else if (*p == '$') {
        ++p;
        int count = 0;
        while (isHexDigit(*p)) {  // counted in full, kept while they fit
            if (n < 2) value[n++] = *p;
            ++count;
            ++p;
        }
        if (count != 2) return optionProblem(43);
        key.add('H');
    } else if (*p == '+' || *p == '-') {
        value[n++] = *p++;
        key.add('S');
    } else {
        while (*p != ' ' && !isLineEnd(*p)) {
            if (n == valueRoom - 1) return optionProblem(47);
            value[n++] = *p++;
        }
        key.add('C');
        key.add(char('0' + n));
    }
    value[n] = '\0';
    return true;
}

// Applies the item when the set holds its key.  An entry ending in '*'
// holds every key that begins with the entry's part before the star; the
// key is applied with the star in its place.
bool applyFromSet(ItemKey& key, const char* value, OptionSet set) {
    char* text = key.text;
    for (int i = 0; set[i] != nullptr; ++i) {
        const char* entry = set[i];
        // An entry that holds the key begins with its first character (or
        // with a star, which holds every key).
        if (entry[0] != text[0] && entry[0] != '*') continue;
        // Most entries hold just their own key; a key never holds a star.
        if (platform::equalText(text, entry)) return applyOption(text, value);
        int star = 0;
        while (entry[star] != '\0' && entry[star] != '*') ++star;
        if (entry[star] != '*') continue;
        // Only the characters the key holds are compared: a key shorter
        // than the entry's prefix cannot agree with it.
        bool agrees = star <= key.length;
        for (int j = 0; agrees && j < star; ++j)
            if (text[j] != entry[j]) agrees = false;
        if (!agrees) continue;
        text[star] = '*';
        return applyOption(text, value);
    }
    return optionProblem(48);
}

// Reads one item at p (its identifier's first character) and applies it;
// p is left at the character that ended the item.  False when the parse of
// the line must end.
bool parseItem(const char*& p, OptionSet set) {
    ItemKey key = {{}, 0};
    char value[valueRoom];
    if (!readIdentifier(p, key) || !readValue(p, value, key)) return false;
    key.text[key.length] = '\0';
    return applyFromSet(key, value, set);
}

// The entries a D: text preselects: bit c - '1' for each character c from
// '1' to '@' in it (the digits name entries 1 to 9).
uint16_t defaultMaskOf(const char* text) {
    uint16_t mask = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        int bit = int(uint8_t(*c)) - '1';
        if (bit >= 0 && bit <= 15) mask = uint16_t(mask | (1u << bit));
    }
    return mask;
}

// Reads the next image line and parses it with the set; a failed read is
// the given error.
void readAndParse(OptionSet set, ErrorNumber readError) {
    take(readError);
    parseOptionLine(currentLine, set);
}

void checkPosition(ErrorNumber missing) {
    if (options.positionMissing) fail(missing);
}

}  // namespace

void resetOptions() {
    options.positionMissing = 0;
    options.shiftChar = 0;
    options.capsChar = 0;
    options.posX = options.posY = options.posWidth = options.posHeight = 0;
    options.framed = 1;
    platform::copyBytes(options.frameChars, frameStyles[0].chars, 8);
    options.frameChars[8] = '\0';
    options.defaultMask = maskNotGiven;
    options.menuKind = 0;
    options.timeout = -1;
    options.endChar = 0;
    options.blankChar = 0;
    platform::copyBytes(options.colours, defaultColours, colourCount);
}

void parseOptionLine(const char* line, OptionSet set) {
    resetOptions();
    const char* p = line;
    while (*p != ' ' && !isLineEnd(*p)) ++p;  // the line's first word
    if (*p != ' ') return;
    bool anyItem = false;
    for (;;) {
        while (*p == ' ') ++p;
        if (isLineEnd(*p)) {
            if (!anyItem) return;
            break;
        }
        if (!parseItem(p, set)) return;
        anyItem = true;
    }
    if (options.posX == 0 || options.posY == 0 || options.posWidth == 0 || options.posHeight == 0)
        options.positionMissing = 1;
}

bool applyOption(const char* key, const char* value) {
    // Only the entries whose key begins with the same letter are compared.
    int index = masterTableSize;
    for (uint8_t i = entriesByLetter.begin(key[0]); i != masterTableSize; i = entriesByLetter.next(i)) {
        if (platform::equalText(key, masterTable[i].key)) {
            index = i;
            break;
        }
    }
    if (index == masterTableSize) return optionProblem(51);
    const MasterEntry& entry = masterTable[index];
    int16_t sign = value[0] == '+' ? 1 : 0;
    switch (entry.effect) {
    case Effect::shiftChar: options.shiftChar = value[0]; break;
    case Effect::capsChar: options.capsChar = value[0]; break;
    case Effect::colour: options.colours[entry.colour] = hexByte(value); break;
    case Effect::posX: options.posX = decimalValue(value); break;
    case Effect::posY: options.posY = decimalValue(value); break;
    case Effect::posWidth: options.posWidth = decimalValue(value); break;
    case Effect::posHeight: options.posHeight = decimalValue(value); break;
    case Effect::framed: options.framed = sign; break;
    case Effect::frameStyle: {
        const FrameStyle* style = findFrameStyle(value);
        if (style == nullptr) return optionProblem(49);
        for (int i = 0; i < 8; ++i) options.frameChars[i] = char(style->chars[i]);
        break;
    }
    case Effect::frameChars:
        for (int i = 0; i < 8; ++i) options.frameChars[i] = value[i];
        break;
    case Effect::defaultMask: options.defaultMask = defaultMaskOf(value); break;
    case Effect::timeout: options.timeout = decimalValue(value); break;
    case Effect::radio: options.menuKind = 0; break;
    case Effect::check: options.menuKind = 1; break;
    case Effect::endChar: options.endChar = value[0]; break;
    case Effect::blankChar: options.blankChar = value[0]; break;
    case Effect::switchL: options.switchL = sign; break;
    case Effect::switchI: options.switchI = sign; break;
    case Effect::switchX: options.switchX = sign; break;
    default: return optionProblem(50);
    }
    return true;
}

uint8_t hexByte(const char* digits) {
    return uint8_t(platform::upperHexWorth(digits[0]) * 16 + platform::upperHexWorth(digits[1]));
}

int16_t decimalValue(const char* digits) {
    int16_t value = 0;
    for (const char* c = digits; isDigit(*c); ++c) value = int16_t(value * 10 + (*c - '0'));
    return value;
}

void parseMainLine() {
    readAndParse(mainOptionSet, 32);
    foldShiftChar = options.shiftChar;
    foldCapsChar = options.capsChar;
}

int16_t parseMainLineTolerant(const char* line) {
    options.switchL = options.switchI = options.switchX = -1;
    options.tolerant = 1;
    parseOptionLine(line, mainOptionSet);
    options.tolerant = 0;
    mainSwitchL = options.switchL == -1 ? int16_t(1) : options.switchL;
    mainSwitchI = options.switchI == -1 ? int16_t(0) : options.switchI;
    extendedMode = options.switchX == -1 ? int16_t(0) : options.switchX;
    return extendedMode;
}

void parseColourLine() { readAndParse(colourOptionSet, 33); }

void parseTopLine() {
    readAndParse(topOptionSet, 34);
    checkPosition(86);
}

void parseBotLine() {
    readAndParse(botOptionSet, 35);
    checkPosition(87);
}

void parseMenuLine() {
    readAndParse(menuOptionSet, 36);
    checkPosition(88);
}

void parseEditLine() {
    readAndParse(editOptionSet, 83);
    checkPosition(89);
}

}  // namespace converter
