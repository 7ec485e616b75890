// The option line parser: tokenizer, keys, option sets, the master table's
// effects, the tolerant main-line parse and the line-reading parse operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converter/image.h"
#include "converter/scan/menunode.h"
#include "converter/scan/options.h"
#include "harness.h"

using namespace converter;

namespace {

std::string report(const char* kind, int number, const std::string& message, int line) {
    std::string text = std::string(kind) + " #" + std::to_string(number) + ": " + message + "\n";
    if (line != 0) text += "in line " + std::to_string(line) + " of CONFIG.\n";
    return text + "press any key...\n";
}
std::string errorConsole(int number, const std::string& message, int line) {
    return report("Error", number, message, line);
}
std::string warningConsole(int number, const std::string& message) { return report("Warning", number, message, 0); }

// Takes the characters from the table that the parser itself uses. The style must be one that
// findFrameStyle knows, and exactly eight bytes are read, without relying on a terminator.
std::string frameOf(const char* style) {
    const FrameStyle* s = findFrameStyle(style);
    return std::string(reinterpret_cast<const char*>(s->chars), 8);
}

// No image is loaded in advance, because parseOptionLine gets its line as an argument; tests of
// operations that read a line load their own.
class OptionParsing : public ::testing::Test {
protected:
    void TearDown() override {
        harness::releaseAll();
        resetOptions();
        // resetOptions leaves these three switches alone, so they are put back to -1, "not given",
        // by hand. Otherwise a main line in one test would reach into the next.
        options.switchL = options.switchI = options.switchX = -1;
    }

    // Parses a line that must not end the run.
    void parse(const char* line, OptionSet set) {
        harness::Outcome run = harness::trapped([&] { parseOptionLine(line, set); });
        ASSERT_EQ(run.exitCode, -1) << line << "\n" << run.console;
        // The console must be empty too: a parse that only warned would also come back with -1.
        EXPECT_EQ(run.console, "") << line;
    }
};

// ---- what accepted items set ------------------------------------------------------

TEST_F(OptionParsing, PositionsAndTheirCheck) {
    struct Case {
        const char* line;
        int x, y, width, height, missing;
    };
    // As soon as one item is present, a position value of 0 counts as missing, whether it was left
    // out, written as 0 or had no digits. A number ends at the first character that is no digit,
    // so "X:#12Y:#3" gives 12 and 3. The first word ends at a blank, hence the tab hides X:#1 and
    // x stays 0.
    const Case cases[] = {
        {"DMOR.MENU X:#10 Y:#5 W:#40 H:#12", 10, 5, 40, 12, 0},
        {"DMOR.MENU X:#10 Y:#5 W:#40", 10, 5, 40, 0, 1},
        {"DMOR.MENU X:#10 Y:#5 W:#40 H:#0", 10, 5, 40, 0, 1},
        {"DMOR.MENU X:#10 Y:#5 W:#40 H:#", 10, 5, 40, 0, 1},  // no digits: 0
        {"DMOR.MENU X:#007 Y:#1 W:#1 H:#999", 7, 1, 1, 999, 0},
        {"DMOR.MENU X:#12Y:#3W:#4H:#5", 12, 3, 4, 5, 0},      // items need no blank between them
        {"DMOR.MENU X:#1 Y:#2 W:#3 H:#4 X:#9", 9, 2, 3, 4, 0},  // the later one wins
        {"DMOR.MENU   X:#1   Y:#2 W:#3 H:#4   ", 1, 2, 3, 4, 0},
        {"DMOR.MENU", 0, 0, 0, 0, 0},       // no item: nothing set, nothing reported
        {"DMOR.MENU     ", 0, 0, 0, 0, 0},
        {"DMOR.MENU\tX:#1 Y:#2 W:#3 H:#4", 0, 2, 3, 4, 1},  // a tab is part of the first word
    };
    // The cases run one after another on the same global options, so expected zeros also show that
    // the values of the line before are gone.
    for (const Case& c : cases) {
        parse(c.line, menuOptionSet);
        EXPECT_EQ(options.posX, c.x) << c.line;
        EXPECT_EQ(options.posY, c.y) << c.line;
        EXPECT_EQ(options.posWidth, c.width) << c.line;
        EXPECT_EQ(options.posHeight, c.height) << c.line;
        EXPECT_EQ(options.positionMissing, c.missing) << c.line;
    }
}

TEST_F(OptionParsing, FramesByStyleNameSignOrEightCharacters) {
    struct Case {
        const char* line;
        int framed;
        std::string chars;
        int x;
    };
    // A sign changes only the flag, so "F:SI F:-" switches the frame off and still keeps the SI
    // characters; DO is what stands there by default. Exactly eight quoted characters are taken as
    // they are, blanks included.
    const Case cases[] = {
        {"DMOR.TOP F:SI", 1, frameOf("SI"), 0},
        {"DMOR.TOP F:DT", 1, frameOf("DT"), 0},
        {"DMOR.TOP F:DS", 1, frameOf("DS"), 0},
        {"DMOR.TOP F:DO", 1, frameOf("DO"), 0},
        {"DMOR.TOP F:-", 0, frameOf("DO"), 0},
        {"DMOR.TOP F:+X:#1", 1, frameOf("DO"), 1},
        {"DMOR.TOP F:\"ABCDEFGH\"", 1, "ABCDEFGH", 0},
        {"DMOR.TOP F:\"12 45 78\"X:#3", 1, "12 45 78", 3},
        {"DMOR.TOP F:SI F:-", 0, frameOf("SI"), 0},
    };
    for (const Case& c : cases) {
        parse(c.line, topOptionSet);
        EXPECT_EQ(options.framed, c.framed) << c.line;
        EXPECT_EQ(std::string(options.frameChars, 8), c.chars) << c.line;
        EXPECT_EQ(options.posX, c.x) << c.line;
    }
    // The cases above compare the parser with its own table, so a wrong table would pass them.
    // These literals pin the table itself.
    EXPECT_EQ(frameOf("SI"), "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9");
    EXPECT_EQ(frameOf("DO"), "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC");
    EXPECT_EQ(frameOf("DT"), "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE");
    EXPECT_EQ(frameOf("DS"), "\xD6\xC4\xB7\xBA\xBA\xD3\xC4\xBD");
}

TEST_F(OptionParsing, DefaultMaskFromTheQuotedDigits) {
    struct Case {
        const char* line;
        unsigned mask;
    };
    // Each character sets bit (character - '1'). "13" sets bits 0 and 2, giving 1 + 4 = 5, and the
    // order does not matter. '0' would be bit -1 and 'A' bit 16, so neither sets anything. A
    // missing D: leaves 0xFFFF, which stays distinct from the 0 of an empty string.
    const Case cases[] = {
        {"DMOR.MENU D:\"13\"", 0x0005},
        {"DMOR.MENU D:\"31\"", 0x0005},
        {"DMOR.MENU D:\"\"", 0x0000},  // given but empty: no entry, unlike not given
        {"DMOR.MENU D:\"0\"", 0x0000},
        {"DMOR.MENU D:\"9\"", 0x0100},
        {"DMOR.MENU D:\"123456789\"", 0x01FF},
        {"DMOR.MENU D:\":@\"", 0x8200},  // ':' is bit 9, '@' bit 15
        {"DMOR.MENU D:\"A/ \"", 0x0000},  // outside 0 to 15
        {"DMOR.MENU X:#1", 0xFFFF},      // not given
    };
    for (const Case& c : cases) {
        parse(c.line, menuOptionSet);
        EXPECT_EQ(options.defaultMask, c.mask) << c.line;
    }
}

TEST_F(OptionParsing, MenuKindTimeoutAndEditCharacters) {
    struct Case {
        const char* line;
        OptionSet set;
        int kind, timeout;
        char endChar, blankChar;
    };
    // The set and the form of the value decide what a key means: T: with # is a timeout, while T:
    // with a character in an edit line is the end character. For the menu kind the key counts and
    // not its sign: C:- gives 1, R:- gives 0, and the later of the two wins.
    const Case cases[] = {
        {"DMOR.MENU R:-", menuOptionSet, 0, -1, 0, 0},
        {"DMOR.MENU C:-", menuOptionSet, 1, -1, 0, 0},
        {"DMOR.MENU C:+ R:+", menuOptionSet, 0, -1, 0, 0},
        {"DMOR.MENU R:+ C:-", menuOptionSet, 1, -1, 0, 0},
        {"DMOR.MENU T:#30", menuOptionSet, 0, 30, 0, 0},
        {"DMOR.MENU T:#0", menuOptionSet, 0, 0, 0, 0},
        {"DMOR.EDIT T:X R:_", editOptionSet, 0, -1, 'X', '_'},
        {"DMOR.EDIT T:#5 R:.", editOptionSet, 0, 5, 0, '.'},
    };
    for (const Case& c : cases) {
        parse(c.line, c.set);
        EXPECT_EQ(options.menuKind, c.kind) << c.line;
        EXPECT_EQ(options.timeout, c.timeout) << c.line;
        EXPECT_EQ(options.endChar, c.endChar) << c.line;
        EXPECT_EQ(options.blankChar, c.blankChar) << c.line;
    }
}

TEST_F(OptionParsing, MainLineOptions) {
    // Starting from -1 shows that the parse itself wrote the 0 for L:- and the 1 for I:+ and X:+.
    options.switchL = options.switchI = options.switchX = -1;
    parse("DMAIN S:^ C:~ L:- I:+ X:+ D:\"2\" T:#10", mainOptionSet);
    EXPECT_EQ(options.shiftChar, '^');
    EXPECT_EQ(options.capsChar, '~');
    EXPECT_EQ(options.switchL, 0);
    EXPECT_EQ(options.switchI, 1);
    EXPECT_EQ(options.switchX, 1);
    EXPECT_EQ(options.defaultMask, 0x0002);
    EXPECT_EQ(options.timeout, 10);
}

TEST_F(OptionParsing, EachColourOptionSetsItsOwnColour) {
    parse("DMOR.COLOUR SC:$1F MF:$2E MN:$3D MS:$4C TF:$5B TN:$6A BF:$79 BN:$88 EN:$97 ES:$A6 EF:$B5 EB:$C4",
          colourOptionSet);
    // Every value is different, so two colours stored in each other's place cannot go unnoticed.
    const uint8_t expected[colourCount] = {0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A, 0x79, 0x88, 0x97, 0xA6, 0xB5, 0xC4};
    // Maps the place of an item in the line to the index of its colour; the third item, MN:$3D,
    // must end up under colMenuNormal.
    const Colour order[colourCount] = {colScreen,   colMenuFrame,  colMenuNormal,   colMenuSelected,
                                       colTopFrame, colTopNormal,  colBotFrame,     colBotNormal,
                                       colEditNormal, colEditSelected, colEditFrame, colEditB};
    for (int i = 0; i < colourCount; ++i) EXPECT_EQ(options.colours[order[i]], expected[i]) << "colour " << i;

    // A second line with a single item shows that the eleven others go back to their defaults and
    // do not keep the values just parsed.
    parse("DMOR.COLOUR SC:$00", colourOptionSet);
    EXPECT_EQ(options.colours[colScreen], 0x00);
    EXPECT_EQ(options.colours[colMenuSelected], 0x70);  // the others keep their defaults
    EXPECT_EQ(options.colours[colEditSelected], 0x70);
    EXPECT_EQ(options.colours[colMenuFrame], 0x07);
}

TEST_F(OptionParsing, EveryParseStartsFromTheDefaults) {
    options.switchL = options.switchI = options.switchX = -1;
    // These four lines give the checked fields values other than their defaults. A field left out
    // of the reset would carry its value through the later lines, so looking once after the bare
    // last line is enough.
    parse("DMAIN S:^ C:~ X:+ L:+ D:\"2\" T:#10", mainOptionSet);
    parse("DMOR.MENU X:#1 Y:#2 W:#3 H:#4 F:SI F:- C:+", menuOptionSet);
    parse("DMOR.EDIT T:X R:_", editOptionSet);
    parse("DMOR.COLOUR SC:$1F", colourOptionSet);
    parse("DMOR.MENU", menuOptionSet);
    EXPECT_EQ(options.positionMissing, 0);
    EXPECT_EQ(options.shiftChar, 0);
    EXPECT_EQ(options.capsChar, 0);
    EXPECT_EQ(options.posX, 0);
    EXPECT_EQ(options.posY, 0);
    EXPECT_EQ(options.posWidth, 0);
    EXPECT_EQ(options.posHeight, 0);
    EXPECT_EQ(options.framed, 1);
    // Built without a length, so this also needs a terminator directly behind the eight frame
    // characters.
    EXPECT_EQ(std::string(options.frameChars), frameOf("DO"));
    EXPECT_EQ(options.defaultMask, 0xFFFF);
    EXPECT_EQ(options.menuKind, 0);
    EXPECT_EQ(options.timeout, -1);
    EXPECT_EQ(options.endChar, 0);
    EXPECT_EQ(options.blankChar, 0);
    for (int i = 0; i < colourCount; ++i) EXPECT_EQ(options.colours[i], defaultColours[i]) << "colour " << i;
    EXPECT_EQ(defaultColours[colMenuSelected], 0x70);
    EXPECT_EQ(defaultColours[colEditSelected], 0x70);
    // Outside the reset.
    EXPECT_EQ(options.switchX, 1);
    EXPECT_EQ(options.switchL, 1);
    EXPECT_EQ(options.tolerant, 0);
}

// ---- errors of the strict parse ---------------------------------------------------

struct ErrorCase {
    const char* line;
    OptionSet set;
    int number;
    const char* message;
};

// Many cases stand just at a limit. Three letters before the colon pass the tokenizer and end as
// unknown (48), four are too many (41). Hex needs exactly two digits, and "$1FBF" is read as four.
// Decimals allow three digits, counted with leading zeros, so a long row of zeros is too large as
// well. Quoted text allows nine characters, and so does an unquoted string.
const ErrorCase errorCases[] = {
    {"DMOR.MENU ABCD:#1", menuOptionSet, 41, "option identifier too large"},
    {"DMOR.MENU X", menuOptionSet, 42, ": expected - unexpected end of line"},
    {"DMOR.MENU X:#1 Y:#2 WI", menuOptionSet, 42, ": expected - unexpected end of line"},
    {"DMOR.COLOUR SC:$7", colourOptionSet, 43, "invalid number of hex digits"},
    {"DMOR.COLOUR SC:$070", colourOptionSet, 43, "invalid number of hex digits"},
    {"DMOR.COLOUR SC:$", colourOptionSet, 43, "invalid number of hex digits"},
    {"DMOR.COLOUR SC:$1FBF:$22", colourOptionSet, 43, "invalid number of hex digits"},  // B and F are hex
    {"DMOR.MENU X:#1000", menuOptionSet, 44, "decimal number too large"},
    {"DMOR.MENU X:#0000000000000", menuOptionSet, 44, "decimal number too large"},
    {"DMOR.MENU D:\"12", menuOptionSet, 45, "\" expected - unexpected end of line"},
    {"DMOR.MENU D:\"", menuOptionSet, 45, "\" expected - unexpected end of line"},
    {"DMOR.MENU D:\"1234567890\"", menuOptionSet, 46, "string exceeds parsing limit"},
    {"DMOR.MENU F:ABCDEFGHIJ", menuOptionSet, 47, "character string exceeds parsing limit"},
    {"DMOR.MENU F:ABCDEFGHI", menuOptionSet, 48, "unknown option"},  // nine pass the tokenizer
    {"DMOR.MENU F:ABC", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU F:\"1234567\"", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU F:\"123456789\"", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU F:\"\"", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU D:13", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU ABC:#1", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU :#1", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU X:#1 \tY:#2", menuOptionSet, 48, "unknown option"},  // the tab belongs to the identifier
    {"DMOR.MENU X :#1", menuOptionSet, 48, "unknown option"},        // and so does a blank
    {"DMOR.MENU F:SI\tX:#1", menuOptionSet, 48, "unknown option"},   // a character string ends at a blank only
    {"DMOR.MENU F: X:#1", menuOptionSet, 48, "unknown option"},      // an empty character string
    {"DMOR.MENU X:#1 Y:", menuOptionSet, 48, "unknown option"},
    {"DMOR.MENU L:+", menuOptionSet, 48, "unknown option"},
    {"DMOR.TOP T:#5", topOptionSet, 48, "unknown option"},
    {"DMOR.BOT D:\"1\"", botOptionSet, 48, "unknown option"},
    {"DMOR.EDIT T:XY", editOptionSet, 48, "unknown option"},
    {"DMOR.COLOUR X:#1", colourOptionSet, 48, "unknown option"},
    {"DMAIN X:#1", mainOptionSet, 48, "unknown option"},
    {"DMAIN S:^ ZZ:+ X:+", mainOptionSet, 48, "unknown option"},
    {"DMOR.MENU F:XX", menuOptionSet, 49, "unknown frame-default option"},
    {"DMOR.TOP F:si", topOptionSet, 49, "unknown frame-default option"},
    {"DMAIN D@T:#5", mainOptionSet, 51, "internal option identification error"},
};

TEST_F(OptionParsing, StrictParseEndsTheRunWithTheErrorAndLine) {
    for (const ErrorCase& c : errorCases) {
        harness::Outcome run = harness::trapped([&] {
            // The lines are passed in directly and never read, so the number quoted in the message
            // has to be set first.
            cursor.lineNumber = 4;
            parseOptionLine(c.line, c.set);
        });
        EXPECT_EQ(run.exitCode, 1) << c.line;
        // Comparing the complete console also proves that the parse stops at the first error,
        // since a second message would be appended.
        EXPECT_EQ(run.console, errorConsole(c.number, c.message, 4)) << c.line;
    }
}

TEST_F(OptionParsing, NineCharactersInQuotesAreAccepted) {
    // Nine is the longest quoted text allowed; the tenth character raises error 46 in the table
    // above. Digits 1 to 9 set bits 0 to 8, which is 0x01FF.
    parse("DMOR.MENU D:\"123456789\"", menuOptionSet);
    EXPECT_EQ(options.defaultMask, 0x01FF);
}

// ---- the tolerant main-line parse -------------------------------------------------

TEST_F(OptionParsing, TolerantParseGivesTheMode) {
    struct Case {
        const char* line;
        int extended, switchL, switchI;
    };
    // Switches that are not given get fixed values here, 1 for L and 0 for I, and do not stay at
    // -1. The bare line is repeated at the end, after lines that set all three switches.
    const Case cases[] = {
        {"DMAIN", 0, 1, 0},
        {"DMAIN X:+", 1, 1, 0},
        {"DMAIN X:-", 0, 1, 0},
        {"DMAIN L:- I:+", 0, 0, 1},
        {"DMAIN L:+ I:- X:+", 1, 1, 0},
        {"DMAIN", 0, 1, 0},  // nothing carried over from the line before
    };
    for (const Case& c : cases) {
        // -9 is no possible mode, so a result that was never assigned cannot pass for 0 or 1.
        int16_t result = -9;
        harness::Outcome run = harness::trapped([&] { result = parseMainLineTolerant(c.line); });
        ASSERT_EQ(run.exitCode, -1) << c.line;
        EXPECT_EQ(run.console, "") << c.line;
        EXPECT_EQ(result, c.extended) << c.line;
        // The mode is returned and also kept in the global extendedMode; callers may use either,
        // so both must agree.
        EXPECT_EQ(extendedMode, c.extended) << c.line;
        EXPECT_EQ(mainSwitchL, c.switchL) << c.line;
        EXPECT_EQ(mainSwitchI, c.switchI) << c.line;
        // Tolerance lasts for this one call. If the flag stayed set, later strict parses would
        // warn and go on instead of ending the run.
        EXPECT_EQ(options.tolerant, 0) << c.line;
    }
}

TEST_F(OptionParsing, TolerantParseWarnsAndIgnoresTheRestOfTheLine) {
    struct Case {
        const char* line;
        int number;
        const char* text;
        int extended;
    };
    // Items take effect as they are read, up to the first bad one. X:+ before ZZ:+ therefore still
    // gives extended mode, while X:+ after it is never reached and the result is 0. The texts are
    // compared letter by letter and are not simply the strict messages with an ending added.
    const Case cases[] = {
        {"DMAIN S:^ ZZ:+ X:+", 48, "unknown option - line ignored", 0},
        {"DMAIN X:+ ZZ:+", 48, "unknown option - line ignored", 1},  // items before stay applied
        {"DMAIN ABCD:#1 X:+", 41, "option dentifier too large - line ignored", 0},
        {"DMAIN S", 42, ": expected - unexpected end of line - line ignored", 0},
        {"DMAIN Q:$1 X:+", 43, "invalid number of hex digits - line ignored", 0},
        {"DMAIN T:#1000 X:+", 44, "decimal number too large - line too large", 0},
        {"DMAIN D:\"1", 45, "\" expected - unexpected eol - line ignored", 0},
        {"DMAIN D:\"1234567890\" X:+", 46, "string exceeds parsing limit - line ignored", 0},
        {"DMAIN S:ABCDEFGHIJ X:+", 47, "character string exceeds parsing limit", 0},
        {"DMAIN D@T:#5 X:+", 51, "internal option identification error - line ignored", 0},
    };
    for (const Case& c : cases) {
        int16_t result = -9;
        harness::Outcome run = harness::trapped([&] { result = parseMainLineTolerant(c.line); });
        // Here -1 is the point of the test: the same kinds of mistakes end the run with exit code
        // 1 in the strict parse.
        ASSERT_EQ(run.exitCode, -1) << c.line;
        EXPECT_EQ(run.console, warningConsole(c.number, c.text)) << c.line;
        EXPECT_EQ(result, c.extended) << c.line;
        EXPECT_EQ(extendedMode, c.extended) << c.line;
        EXPECT_EQ(options.positionMissing, 0) << c.line;  // no position check after a warning
        EXPECT_EQ(options.tolerant, 0) << c.line;
    }
    harness::Outcome run = harness::trapped([] { parseMainLineTolerant("DMAIN S:^ ZZ:+ X:+"); });
    // S:^ stands before the unknown item, so it stays applied although the rest of the line is
    // dropped.
    EXPECT_EQ(options.shiftChar, '^');
}

// ---- the parse operations that read their line --------------------------------------

TEST_F(OptionParsing, MainLineIsReadAndSetsTheFoldingMarkers) {
    harness::loadImage("DMAIN S:^ C:~ D:\"2\"\nDMOR.END\n");
    harness::Outcome run = harness::trapped([] { parseMainLine(); });
    ASSERT_EQ(run.exitCode, -1) << run.console;
    EXPECT_EQ(cursor.lineNumber, 1);
    // parseMainLine hands the markers on to the globals that foldCase reads. The next line parsed
    // resets options.shiftChar and options.capsChar, so the copies are what keeps folding working.
    EXPECT_EQ(foldShiftChar, '^');
    EXPECT_EQ(foldCapsChar, '~');
    EXPECT_EQ(options.defaultMask, 0x0002);

    harness::loadImage("DMAIN S:^ ZZ:+ X:+\nDMOR.END\n");
    run = harness::trapped([] { parseMainLine(); });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, errorConsole(48, "unknown option", 1));
}

using ParseOperation = void (*)();

TEST_F(OptionParsing, ReadFailuresOfEachParseOperation) {
    struct Case {
        ParseOperation operation;
        int number;
        const char* message;
    };
    const Case cases[] = {
        {parseMainLine, 32, "image read error (parsing main line)"},
        {parseColourLine, 33, "image read error (parsing colour line)"},
        {parseTopLine, 34, "image read error (parsing top line)"},
        {parseBotLine, 35, "image read error (parsing bot line)"},
        {parseMenuLine, 36, "image read error (parsing menu line)"},
        {parseEditLine, 83, "image read error (parsing edit line)"},
    };
    for (const Case& c : cases) {
        harness::loadImage("DMAIN\nDMOR.END\n");
        get(currentLine, lineLimit);
        get(currentLine, lineLimit);
        harness::Outcome run = harness::trapped([&] { c.operation(); });
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_EQ(run.console, errorConsole(c.number, c.message, 3));
    }
}

TEST_F(OptionParsing, PositionCheckOfTheBoxLines) {
    struct Case {
        ParseOperation operation;
        const char* line;
        int number;  // 0: no error
        const char* message;
    };
    // The parser only notes that a position is missing; the operations for the box lines turn this
    // into an error, each with its own number. Any item starts the check, so D: alone fails in a
    // menu line, whereas a line without items passes.
    const Case cases[] = {
        {parseTopLine, "DMOR.TOP X:#1 Y:#2 W:#3", 86, "missed some position options (TOP-line)"},
        {parseBotLine, "DMOR.BOT X:#1 Y:#2 H:#3 W:#0", 87, "missed some position options (BOT-line)"},
        {parseMenuLine, "DMOR.MENU X:#10 Y:#5 W:#40 H:#", 88, "missed some position options (MENU-line)"},
        {parseMenuLine, "DMOR.MENU D:\"1\"", 88, "missed some position options (MENU-line)"},
        {parseEditLine, "DMOR.EDIT T:X", 89, "missed some position options (EDIT-line)"},
        {parseTopLine, "DMOR.TOP X:#1 Y:#2 W:#3 H:#4", 0, ""},
        {parseMenuLine, "DMOR.MENU X:#10 Y:#5 W:#40 H:#12", 0, ""},
        {parseMenuLine, "DMOR.MENU", 0, ""},  // no item, no check
        {parseEditLine, "DMOR.EDIT   ", 0, ""},
        {parseColourLine, "DMOR.COLOUR SC:$1F", 0, ""},  // a colour line has no positions
    };
    for (const Case& c : cases) {
        harness::loadImage(std::string("DMAIN\n") + c.line + "\nDMOR.END\n");
        get(currentLine, lineLimit);
        harness::Outcome run = harness::trapped([&] { c.operation(); });
        if (c.number == 0) {
            EXPECT_EQ(run.exitCode, -1) << c.line << "\n" << run.console;
            // An accepted line must have used up exactly one read; reading ahead would leave the
            // cursor at 3.
            EXPECT_EQ(cursor.lineNumber, 2) << c.line;
        } else {
            EXPECT_EQ(run.exitCode, 1) << c.line;
            EXPECT_EQ(run.console, errorConsole(c.number, c.message, 2)) << c.line;
        }
    }
}

TEST_F(OptionParsing, ReadingParseOperationsUseTheirOwnSet) {
    harness::loadImage("DMAIN\nDMOR.COLOUR MS:$4E\nDMOR.EDIT X:#1 Y:#2 W:#3 H:#4 R:_\nDMOR.END\n");
    get(currentLine, lineLimit);
    harness::Outcome run = harness::trapped([] { parseColourLine(); });
    ASSERT_EQ(run.exitCode, -1) << run.console;
    // Checked before the edit line is parsed, because that parse starts from the defaults and
    // would put this colour back.
    EXPECT_EQ(options.colours[colMenuSelected], 0x4E);
    // Goes on in the same image right behind the colour line. R:_ sets the blank character only
    // under the edit set; under the menu set the same key chooses the menu kind.
    run = harness::trapped([] { parseEditLine(); });
    ASSERT_EQ(run.exitCode, -1) << run.console;
    EXPECT_EQ(options.blankChar, '_');
    EXPECT_EQ(options.posHeight, 4);
}

// ---- the value helpers --------------------------------------------------------------

TEST(OptionValues, HexByteAndDecimalValue) {
    struct Hex {
        const char* digits;
        unsigned value;
    };
    // The first digit counts sixteen times: "A0" is 10 * 16 + 0 = 160. Letters appear in capitals
    // only, and both digits are present, as the tokenizer demands.
    for (const Hex& c : {Hex{"1F", 0x1F}, Hex{"00", 0}, Hex{"FF", 0xFF}, Hex{"A0", 0xA0}, Hex{"09", 9}, Hex{"7C", 0x7C}})
        EXPECT_EQ(hexByte(c.digits), c.value) << c.digits;
    struct Decimal {
        const char* digits;
        int value;
    };
    // An empty string gives 0, which is why "H:#" counts as a missing height. Leading zeros do not
    // switch to octal: "007" is 7 and "40" is forty.
    for (const Decimal& c : {Decimal{"", 0}, Decimal{"0", 0}, Decimal{"7", 7}, Decimal{"007", 7}, Decimal{"40", 40},
                             Decimal{"999", 999}})
        EXPECT_EQ(decimalValue(c.digits), c.value) << c.digits;
}

}  // namespace
