// The block scanners' own logic: rebuilding an edit statement, copying it with
// the end and blank characters, reading captions and box text lines, and
// copying the option lines of boxes, menus, edit blocks and colour lines into
// the node.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "converter/image.h"
#include "converter/scan/blocks.h"
#include "converter/scan/menunode.h"
#include "converter/scan/options.h"
#include "converter/scan/sequence.h"
#include "harness.h"

using namespace converter;

namespace {

std::string errorConsole(int number, const std::string& message, int line) {
    std::string text = "Error #" + std::to_string(number) + ": " + message + "\n";
    if (line != 0) text += "in line " + std::to_string(line) + " of CONFIG.\n";
    return text + "press any key...\n";
}

// Texts of errors 400 and 106, which several tests below expect.
const char* const unknownStatement = "couldn't recognize simple statement";
const char* const tooLongStatement = "edit statement exceeds 255 characters";

// Fixture for tests that drive the scanners directly. A test usually builds an image with
// nodeAfter, presets node fields, runs a scanner inside ok or fails, and then inspects a copy of
// the node made by read. Cursor, options, structure and text accumulator are globals, so anything
// a test depends on has to be set up again before each run.
class Block : public ::testing::Test {
protected:
    // Frees what the harness holds and puts the options back, so that settings scanned by one test
    // do not reach the next.
    void TearDown() override {
        harness::releaseAll();
        resetOptions();
    }

    // Loads the lines behind a main line, consumes the main line and makes the
    // node the blocks are read into.  The caret is the shift marker.
    Reference nodeAfter(const std::string& lines) {
        image = "DX.SYS\n" + lines + "DMOR.END\n";
        harness::loadImage(image);
        get(currentLine, lineLimit);
        // With this marker "^HELLO WORLD" folds to "Hello world": the letter after a caret stays a
        // capital and the other letters become small.
        foldShiftChar = '^';
        return newRootNode();
    }

    // The image position of the line that begins with the text.
    Reference lineAt(const std::string& text) const {
        // Searching for the line feed plus the text matches only at a line start, and one past the
        // hit is the line's first character. The first match wins, and the text may be just a
        // prefix. The main line cannot be found, as no line feed stands before it.
        size_t at = image.find("\n" + text);
        // This check does not end the function: on a miss the position wraps to 0 and the
        // reference to the image start is returned, with the failure already recorded.
        EXPECT_NE(at, std::string::npos) << text;
        return imageReference(uint16_t(at + 1));
    }

    // Runs the body and requires that it returns normally, which the harness reports as exit code
    // -1. The assertion leaves only this helper, so the calling test goes on after a failure.
    void ok(const std::function<void()>& body) {
        harness::Outcome run = harness::trapped(body);
        ASSERT_EQ(run.exitCode, -1) << run.console;
    }

    // Runs a body that must stop the program with exit code 1, and hands back the outcome so that
    // the caller can compare the console text.
    harness::Outcome fails(const std::function<void()>& body) {
        harness::Outcome run = harness::trapped(body);
        EXPECT_EQ(run.exitCode, 1);
        return run;
    }

    // Copies the node out of the arena byte by byte into an ordinary record. The result is a
    // snapshot: a scanner run after this call does not change it, so it has to be taken after the
    // scan.
    static MenuNode read(Reference node) {
        MenuNode record;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
        for (uint16_t i = 0; i < nodeSize; ++i) bytes[i] = arenaByte(node, i);
        return record;
    }

    // The image of the latest nodeAfter call. Call lineAt only after nodeAfter, or it searches the
    // text of the previous image.
    std::string image;
};

// Runs rebuildStatement, which works in place, on a local buffer. The copy adds no terminator, so
// the zeroed buffer supplies it; the statement must therefore be shorter than statementRoom.
std::string rebuilt(const std::string& statement) {
    char text[statementRoom] = {};
    statement.copy(text, statement.size());
    rebuildStatement(text);
    return text;
}

// ---- rebuildStatement ------------------------------------------------------------

TEST_F(Block, RebuildGivesKeywordEqualsValueForEveryCode) {
    struct Row {
        const char* image;
        const char* statement;
    };
    // Only the first character is a code; the rest is the value and passes unchanged, even if it
    // looks like a code or holds blanks. "DC:\DOS\ANSI.SYS" loses just its D, "F" alone gives an
    // empty value, and "F = 30 " keeps its own equals sign and both outer blanks.
    const Row rows[] = {
        {"F30", "FILES=30"},
        {"DC:\\DOS\\ANSI.SYS", "DEVICE=C:\\DOS\\ANSI.SYS"},
        {"CON", "BREAK=ON"},          {"B20,0", "BUFFERS=20,0"},    {"YX", "COMMENT=X"},
        {"Q049", "COUNTRY=049"},      {"UA.SYS", "DEVICEHIGH=A.SYS"}, {"DA.SYS", "DEVICE=A.SYS"},
        {"HHIGH", "DOS=HIGH"},        {"P/D:1", "DRIVPARM=/D:1"},  {"X4", "FCBS=4"},
        {"F9", "FILES=9"},            {"JX", "INCLUDE=X"},         {"WC:\\X.EXE", "INSTALLHIGH=C:\\X.EXE"},
        {"IC:\\X.EXE", "INSTALL=C:\\X.EXE"}, {"LZ", "LASTDRIVE=Z"}, {"R7,1", "MENUCOLOR=7,1"},
        {"AX", "MENUDEFAULT=X"},      {"EX", "MENUITEM=X"},        {"MOFF", "MULTITRACK=OFF"},
        {"NON", "NUMLOCK=ON"},        {"0X", "REM=X"},             {"VX=1", "SET=X=1"},
        {"SC:\\COMMAND.COM /P", "SHELL=C:\\COMMAND.COM /P"},      {"K9,256", "STACKS=9,256"},
        {"OX", "SUBMENU=X"},          {"1/F", "SWITCHES=/F"},
        {"F", "FILES="},
        {"F = 30 ", "FILES= = 30 "},
    };
    for (const Row& row : rows) EXPECT_EQ(rebuilt(row.image), row.statement) << row.image;
}

TEST_F(Block, RebuildOfUnknownCodeShowsTheLineAndStopsWithoutLineNumber) {
    // Three ways to miss the code table: a letter without a keyword, a leading blank, and a small
    // letter, since codes are matched by exact case.
    for (std::string statement : {"Z30", " C:\\X.SYS", "f30"}) {
        harness::Outcome run = fails([&] {
            cursor.lineNumber = 7;
            rebuilt(statement);
        });
        EXPECT_EQ(run.console, "line: " + statement + "\n" + errorConsole(400, unknownStatement, 0));
    }
}

TEST_F(Block, RebuiltStatementHoldsAtMost255Characters) {
    struct Row {
        char code;
        const char* keyword;
    };
    // The limit applies to the rebuilt text, not to the coded one. FILES= takes 6 characters and
    // leaves 249 for the value, while INSTALLHIGH= takes 12 and leaves 243. One more V makes 256
    // and must fail.
    for (Row row : {Row{'F', "FILES="}, Row{'W', "INSTALLHIGH="}, Row{'C', "BREAK="}}) {
        std::string keyword = row.keyword;
        std::string value(255 - keyword.size(), 'V');
        EXPECT_EQ(rebuilt(row.code + value), keyword + value);

        std::string tooLong = row.code + value + "V";
        harness::Outcome run = fails([&] { rebuilt(tooLong); });
        // Only the first console line is compared; what follows the message is left unchecked
        // here.
        EXPECT_EQ(run.console.substr(0, run.console.find("\n")),
                  std::string("Error #106: ") + tooLongStatement)
            << keyword;
    }
}

// ---- the edit statement copy -------------------------------------------------------

TEST_F(Block, EditStatementCopyHonoursEndAndBlankCharacters) {
    struct Row {
        char endChar, blankChar;
        const char* line;
        const char* statement;
    };
    // A character of 0 means that none is set. The end character cuts the line and leaves one
    // blank in its place, so ';' turns "F30;" into "FILES=30 ". Each blank character before the
    // cut becomes a blank: "DA_B;C_D" gives "DEVICE=A B ".
    const Row rows[] = {
        {';', 0, "SC:\\COMMAND.COM;/P", "SHELL=C:\\COMMAND.COM "},
        {0, '_', "SC:\\COMMAND.COM_/E:512_/P", "SHELL=C:\\COMMAND.COM /E:512 /P"},
        {';', '_', "DA_B;C_D", "DEVICE=A B "},
        {'_', '_', "DA.SYS_B.SYS", "DEVICE=A.SYS "},  // the end character wins
        {'0', 0, "F30", "FILES=3 "},                  // the blank stays last
        {0, 0, "F30", "FILES=30"},                    // no setting: no blank added
        {';', 0, "F30;", "FILES=30 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Reference node = nodeAfter(std::string(row.line) + "\n");
        // Both characters are read from the node, so they must be stored before the scan.
        setNodeByte(node, NODE_FIELD(editEndChar), uint8_t(row.endChar));
        setNodeByte(node, NODE_FIELD(editBlankChar), uint8_t(row.blankChar));
        int32_t textEnd = structure.textEnd;
        // Statement numbers start at 1 and array slots at 0: number 4 lands in slot 3, and the
        // check on slot 2 below shows that the neighbour stays null.
        ok([&] { scanEditStatement(node, 4, row.line); });
        MenuNode n = read(node);
        EXPECT_EQ(harness::arenaText(n.editStmtText[3]), row.statement);
        // Only the main line has been consumed, so the statement line comes next in the image and
        // its beginning is the position expected.
        EXPECT_EQ(n.editStmtStart[3], lineAt(row.line));
        // Texts are stored downwards, so textEnd falls by the length plus 2 bytes: "FILES=30"
        // takes 8 + 2 = 10.
        EXPECT_EQ(textEnd - structure.textEnd, int32_t(std::string(row.statement).size() + 2));
        EXPECT_EQ(n.editStmtText[2], 0u);
    }
}

TEST_F(Block, EditStatementOfAFullLineIsTooLong) {
    // A delivered line of 256 characters, the last one the end character or not.
    for (std::string line : {"F" + std::string(254, 'X') + ";", "F" + std::string(255, 'X')}) {
        // Both lines are over the limit once rebuilt as well: FILES= with 254 X is already 260
        // characters.
        Reference node = nodeAfter(line + "\n");
        setNodeByte(node, NODE_FIELD(editEndChar), ';');
        harness::Outcome run = fails([&] { scanEditStatement(node, 1, line.c_str()); });
        EXPECT_EQ(run.console.substr(0, run.console.find("\n")),
                  std::string("Error #106: ") + tooLongStatement);
    }
}

TEST_F(Block, EditStatementEndingAtItsCodeLetterIsUnknown) {
    Reference node = nodeAfter("F30\n");
    setNodeByte(node, NODE_FIELD(editEndChar), 'F');
    harness::Outcome run = fails([&] { scanEditStatement(node, 1, "F30"); });
    // The cut at the first character leaves a lone blank as the statement. That blank is what the
    // message shows, hence two blanks after "line:".
    EXPECT_EQ(run.console, "line:  \n" + errorConsole(400, unknownStatement, 0));
}

TEST_F(Block, EditBlockRecordsEachStatementAndTheLineAfterIt) {
    // The "0" lines must be skipped, both between caption and statement and after a statement. R:_
    // on the option line sets the blank character that later turns "_/P" into " /P".
    Reference node = nodeAfter(
        "DMOR.EDIT X:#5 Y:#5 W:#60 H:#4 R:_\n"
        "DMOR.1 \"^^FILES\"\n"
        "0\n"
        "F30\n"
        "0\n"
        "DMOR.2 \"^SHELL ^PATH\"\n"
        "SC:\\COMMAND.COM_/P\n"
        "DMOR.EDIT_END\n");
    int32_t textEnd = structure.textEnd;
    ok([&] { scanEditBlock(node); });
    MenuNode n = read(node);
    EXPECT_EQ(n.editLineCount, 2);
    EXPECT_EQ(harness::arenaText(n.editLineText[0]), "Files");
    EXPECT_EQ(harness::arenaText(n.editLineText[1]), "Shell Path");
    EXPECT_EQ(harness::arenaText(n.editStmtText[0]), "FILES=30");
    EXPECT_EQ(harness::arenaText(n.editStmtText[1]), "SHELL=C:\\COMMAND.COM /P");
    EXPECT_EQ(n.editStmtStart[0], lineAt("F30"));
    // The recorded end is the line directly after the statement, even if it is a skipped "0" line.
    // The search text includes the line behind it, because "0" alone would find the earlier one.
    EXPECT_EQ(n.editStmtEnd[0], lineAt("0\nDMOR.2"));
    EXPECT_EQ(n.editStmtStart[1], lineAt("SC:"));
    EXPECT_EQ(n.editStmtEnd[1], lineAt("DMOR.EDIT_END"));
    // Captions after folding (5 and 10), statements as rebuilt (8 and 23), 2 bytes each.
    EXPECT_EQ(textEnd - structure.textEnd, 7 + 12 + 10 + 25);
    // Main line, option line and seven block lines: the end line has been consumed too.
    EXPECT_EQ(cursor.lineNumber, 9);
}

TEST_F(Block, EditBlockEndsAtANumberOutOfOrder) {
    Reference node = nodeAfter(
        "DMOR.EDIT\n"
        "DMOR.1 \"A\"\n"
        "F30\n"
        "DMOR.3 \"C\"\n"
        "F40\n");
    // Number 3 where 2 is due ends the block quietly, without an error.
    ok([&] { scanEditBlock(node); });
    EXPECT_EQ(read(node).editLineCount, 1);
    EXPECT_EQ(cursor.lineNumber, 5);  // the MOR.3 line is consumed
    get(currentLine, lineLimit);
    // The statement behind the refused caption is still unread, so the caller's next get delivers
    // it.
    EXPECT_STREQ(currentLine, "F40");
}

// ---- captions ---------------------------------------------------------------------

TEST_F(Block, EntryCaptionTakesItsLengthAsRead) {
    Reference node = nodeAfter("");
    int32_t textEnd = structure.textEnd;
    ok([&] { scanEntryCaption(node, 1, "DMOR.1 \"^DOS 6\" ignored \"X\""); });
    // The caret counts here: "^DOS 6" is 6 characters as read, although the stored text "Dos 6"
    // has 5. What follows the closing quote is ignored.
    EXPECT_EQ(textEnd - structure.textEnd, 6 + 2);
    ok([&] { scanEntryCaption(node, 2, "DMOR.2 \"\""); });
    // The difference is cumulative: 8 bytes from the first caption, and 2 more for the empty one.
    EXPECT_EQ(textEnd - structure.textEnd, 8 + 2);
    MenuNode n = read(node);
    EXPECT_EQ(n.entryCount, 2);
    EXPECT_EQ(harness::arenaText(n.entryText[0]), "Dos 6");
    // An empty caption still gets a text of its own, so its reference differs from the null of an
    // entry without a caption.
    EXPECT_NE(n.entryText[1], 0u);
    EXPECT_EQ(harness::arenaText(n.entryText[1]), "");
}

TEST_F(Block, EditCaptionTakesItsFoldedLength) {
    Reference node = nodeAfter("");
    int32_t textEnd = structure.textEnd;
    ok([&] { scanEditCaption(node, 3, "DMOR.3 \"^DOS 6\""); });
    // Unlike an entry caption, this one reserves the length after folding: 5 for "Dos 6", without
    // the caret.
    EXPECT_EQ(textEnd - structure.textEnd, 5 + 2);
    MenuNode n = read(node);
    // The count goes up by one for each caption scanned and does not follow its number: caption 3
    // alone gives a count of 1, with its text in slot 2.
    EXPECT_EQ(n.editLineCount, 1);
    EXPECT_EQ(n.editLineText[0], 0u);
    EXPECT_EQ(harness::arenaText(n.editLineText[2]), "Dos 6");
}

TEST_F(Block, CaptionWithoutItsQuotesIsRefused) {
    struct Row {
        bool edit;
        const char* line;
        int number;
        const char* message;
    };
    // Entry and edit captions share the wording but not the numbers, so the number tells which
    // scanner refused the line.
    const Row rows[] = {
        {false, "DMOR.1 DOS", 39, "starting \" not found - unexpected end of line"},
        {false, "DMOR.1 \"DOS", 40, "closing \" not found - unexpected end of line"},
        {true, "DMOR.1 DOS", 81, "starting \" not found - unexpected end of line"},
        {true, "DMOR.1 \"DOS", 82, "closing \" not found - unexpected end of line"},
    };
    for (const Row& row : rows) {
        Reference node = nodeAfter("");
        harness::Outcome run = fails([&] {
            cursor.lineNumber = 4;
            if (row.edit) scanEditCaption(node, 1, row.line);
            else scanEntryCaption(node, 1, row.line);
        });
        EXPECT_EQ(run.console, errorConsole(row.number, row.message, 4)) << row.line;
    }
}

// ---- box text lines ----------------------------------------------------------------

std::string textLine(const std::string& text) { return "DMOR.\"" + text + "\""; }

TEST_F(Block, TextLinesJoinWithCrLf) {
    struct Row {
        std::vector<std::string> texts;
        const char* joined;
    };
    // The line break goes in front of a line, and only if the accumulator already holds text. For
    // "A", "", "B", "" that gives a, CR LF, CR LF b, CR LF. Text ends at the second quote of the
    // line, so the rest of the last row is dropped.
    const Row rows[] = {
        {{"^HELLO", "^WORLD"}, "Hello\r\nWorld"},
        {{"", "", "A"}, "a"},                   // leading empty lines vanish
        {{"A", "", "B", ""}, "a\r\n\r\nb\r\n"},  // a later empty line adds CR LF only
        {{"^A\" AFTER \"B"}, "A"},
    };
    for (const Row& row : rows) {
        nodeAfter("");
        // The accumulator is global and grows with each line; without the reset a row would be
        // joined to the previous one.
        resetTextAccumulator();
        ok([&] {
            for (const std::string& text : row.texts) scanTextLine(textLine(text).c_str());
        });
        EXPECT_EQ(std::string(textAccumulator), row.joined);
    }
}

TEST_F(Block, TextLineHolds255Characters) {
    nodeAfter("");
    resetTextAccumulator();
    ok([&] { scanTextLine(textLine(std::string(255, 'X')).c_str()); });
    EXPECT_EQ(std::string(textAccumulator), std::string(255, 'x'));

    resetTextAccumulator();
    std::string tooLong = textLine(std::string(256, 'X'));
    harness::Outcome run = fails([&] {
        cursor.lineNumber = 3;
        scanTextLine(tooLong.c_str());
    });
    // A line of 256 characters gives the same error 38 as a missing closing quote, which is why
    // the message names both causes.
    EXPECT_EQ(run.console, errorConsole(38, "text line exceeds limit (or closing quote \" not found)", 3));
}

TEST_F(Block, TextLineWithoutQuotesIsRefused) {
    struct Row {
        const char* line;
        int number;
        const char* message;
    };
    const Row rows[] = {
        {"DMOR.TEXT", 37, "starting \" not found - unexpected end of line"},
        {"DMOR.\"OPEN", 38, "text line exceeds limit (or closing quote \" not found)"},
    };
    for (const Row& row : rows) {
        nodeAfter("");
        resetTextAccumulator();
        harness::Outcome run = fails([&] {
            cursor.lineNumber = 2;
            scanTextLine(row.line);
        });
        EXPECT_EQ(run.console, errorConsole(row.number, row.message, 2)) << row.line;
    }
}

TEST_F(Block, TextBoxHolds2047Characters) {
    // Seven lines of 255 and CR LF between them: 1797 characters.
    struct Row {
        std::string last;
        bool fits;
    };
    // The seven full lines are 7 * 255 + 6 * 2 = 1797 characters. The last line needs 2 more for
    // its line break before its own text counts.
    const Row rows[] = {
        {std::string(248, 'X'), true},   // 1797 + 2 + 248 = 2047
        {std::string(249, 'X'), false},  // 2048
    };
    for (const Row& row : rows) {
        nodeAfter("");
        resetTextAccumulator();
        ok([&] {
            for (int i = 0; i < 7; ++i) scanTextLine(textLine(std::string(255, 'X')).c_str());
        });
        std::string last = textLine(row.last);
        // Uses the harness directly, since the row decides whether this run returns or stops. The
        // filling above runs apart from it, so an early error there is not taken for the expected
        // one.
        harness::Outcome run = harness::trapped([&] {
            cursor.lineNumber = 12;
            scanTextLine(last.c_str());
        });
        if (row.fits) {
            EXPECT_EQ(run.exitCode, -1) << run.console;
            EXPECT_EQ(std::string(textAccumulator).size(), 2047u);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.console, errorConsole(105, "text box exceeds 2047 characters", 12));
        }
    }
}

TEST_F(Block, EmptyTextLineNeedsRoomForItsLineBreak) {
    // 1797 + 2 + 247 = 2046: one more line break no longer fits.
    nodeAfter("");
    resetTextAccumulator();
    ok([&] {
        for (int i = 0; i < 7; ++i) scanTextLine(textLine(std::string(255, 'X')).c_str());
        scanTextLine(textLine(std::string(247, 'X')).c_str());
    });
    // An empty line adds only CR LF, yet 2046 + 2 = 2048 is one over the limit and must be refused
    // like any other line.
    std::string empty = textLine("");
    harness::Outcome run = fails([&] {
        cursor.lineNumber = 10;
        scanTextLine(empty.c_str());
    });
    EXPECT_EQ(run.console, errorConsole(105, "text box exceeds 2047 characters", 10));
}

TEST_F(Block, BoxWithoutTextStoresNothing) {
    // A box with no lines and a box with only empty ones are treated alike: leading empty lines
    // add nothing, so the accumulator is still empty at the box end.
    for (const char* lines : {"DMOR.TOP\nDMOR.TOP_END\n", "DMOR.TOP\nDMOR.\"\"\n0\nDMOR.\"\"\nDMOR.TOP_END\n"}) {
        Reference node = nodeAfter(lines);
        setNodeReference(node, NODE_FIELD(topText), lineAt("DMOR.TOP"));  // replaced by null
        int32_t textEnd = structure.textEnd;
        ok([&] { scanTopBlock(node); });
        EXPECT_EQ(read(node).topText, 0u) << lines;
        // Not even an empty text is stored: textEnd has not moved.
        EXPECT_EQ(structure.textEnd, textEnd) << lines;
    }
}

TEST_F(Block, BoxTextIsStoredOnceAtTheBoxEnd) {
    Reference node = nodeAfter("DMOR.BOT\nDMOR.\"^BYE\"\n0\nDMOR.\"^NOW\"\nDMOR.BOT_END\n");
    int32_t textEnd = structure.textEnd;
    ok([&] { scanBotBlock(node); });
    EXPECT_EQ(harness::arenaText(read(node).botText), "Bye\r\nNow");
    // "Bye", CR LF and "Now" make 8 characters, stored as a single text with 2 bytes on top.
    // Storing line by line would use more room.
    EXPECT_EQ(textEnd - structure.textEnd, 8 + 2);
    EXPECT_EQ(cursor.lineNumber, 6);
}

// ---- option lines into the node --------------------------------------------------------

struct WindowBlock {
    const char* name;
    const char* block;  // the block after its option line
    void (*scan)(Reference);
    uint16_t x, framed, frameChars;
};

const WindowBlock windowBlocks[] = {
    {"DMOR.TOP", "DMOR.TOP_END\n", scanTopBlock, NODE_FIELD(topX), NODE_FIELD(topFramed),
     NODE_FIELD(topFrameChars)},
    {"DMOR.BOT", "DMOR.BOT_END\n", scanBotBlock, NODE_FIELD(botX), NODE_FIELD(botFramed),
     NODE_FIELD(botFrameChars)},
    {"DMOR.MENU", "DMOR.1 \"A\"\nDMOR.MENU_END\n", scanMenuBlock, NODE_FIELD(menuX),
     NODE_FIELD(menuFramed), NODE_FIELD(menuFrameChars)},
    {"DMOR.EDIT", "DMOR.1 \"A\"\nF30\nDMOR.EDIT_END\n", scanEditBlock, NODE_FIELD(editX),
     NODE_FIELD(editFramed), NODE_FIELD(editFrameChars)},
};

TEST_F(Block, WindowOptionsAreCopiedWhenGiven) {
    const uint8_t doubleFrame[8] = {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
    const uint8_t singleFrame[8] = {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
    for (const WindowBlock& w : windowBlocks) {
        SCOPED_TRACE(w.name);
        // A line without options: the positions stay, the frame is set.
        Reference node = nodeAfter(std::string(w.name) + "\n" + w.block);
        // Values 7 to 10 must survive a line without options. The frame flag is set to 0 so that
        // the 1 expected afterwards can only come from the scan.
        for (int i = 0; i < 4; ++i) setNodeWord(node, uint16_t(w.x + 2 * i), int16_t(7 + i));
        setNodeWord(node, w.framed, 0);
        ok([&] { w.scan(node); });
        for (int i = 0; i < 4; ++i) EXPECT_EQ(nodeWord(node, uint16_t(w.x + 2 * i)), 7 + i);
        EXPECT_EQ(nodeWord(node, w.framed), 1);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(nodeByte(node, uint16_t(w.frameChars + i)), doubleFrame[i]);

        // F: may be given twice and the two work separately: F:- clears the flag, while F:SI still
        // selects the frame characters.
        node = nodeAfter(std::string(w.name) + " X:#2 Y:#3 W:#40 H:#5 F:- F:SI\n" + w.block);
        ok([&] { w.scan(node); });
        const int16_t given[4] = {2, 3, 40, 5};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(nodeWord(node, uint16_t(w.x + 2 * i)), given[i]);
        EXPECT_EQ(nodeWord(node, w.framed), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(nodeByte(node, uint16_t(w.frameChars + i)), singleFrame[i]);

        // A quoted F: supplies the eight frame characters directly, stored in the order written.
        node = nodeAfter(std::string(w.name) + " X:#2 Y:#3 W:#40 H:#5 F:\"ABCDEFGH\"\n" + w.block);
        ok([&] { w.scan(node); });
        for (int i = 0; i < 8; ++i) EXPECT_EQ(nodeByte(node, uint16_t(w.frameChars + i)), 'A' + i);
    }
}

TEST_F(Block, MenuLineSetsMaskTimeoutAndKind) {
    struct Row {
        const char* options;
        uint16_t mask;
        int16_t timeout, kind;
    };
    // Each digit in D: sets bit (digit - 1) of the mask: "13" gives 1 + 4 = 5, and "" gives 0.
    // Without D: the mask is 1. A missing timeout is -1, distinct from a given 0. C:+ and C:- both
    // give kind 1, and C:+ followed by R:- ends at 0.
    const Row rows[] = {
        {"", 1, -1, 0},
        {" X:#1 Y:#1 W:#9 H:#9 D:\"13\" T:#30 C:+", 5, 30, 1},
        {" X:#1 Y:#1 W:#9 H:#9 D:\"\" T:#0 C:+ R:-", 0, 0, 0},
        {" X:#1 Y:#1 W:#9 H:#9 C:-", 1, -1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        Reference node = nodeAfter(std::string("DMOR.MENU") + row.options + "\nDMOR.1 \"A\"\nDMOR.MENU_END\n");
        // The three presets differ from the values expected in each row, so the scan must write
        // all three fields even if the line has no options.
        setNodeWord(node, NODE_FIELD(defaultMask), 0x40);
        setNodeWord(node, NODE_FIELD(timeout), 5);
        setNodeWord(node, NODE_FIELD(menuKind), 1 - row.kind);
        ok([&] { scanMenuBlock(node); });
        MenuNode n = read(node);
        EXPECT_EQ(n.defaultMask, row.mask);
        EXPECT_EQ(n.timeout, row.timeout);
        EXPECT_EQ(n.menuKind, row.kind);
    }
}

TEST_F(Block, EditLineSetsTimeoutAndOnlyGivenCharacters) {
    struct Row {
        const char* options;
        int16_t timeout;
        char endChar, blankChar;
    };
    // T: has two meanings here: with a # number it is the timeout, with another character the end
    // character. A missing timeout is reset to -1, but missing characters keep what the node had.
    const Row rows[] = {
        {"", -1, ';', '_'},
        {" X:#1 Y:#1 W:#9 H:#9 T:#20 T:! R:~", 20, '!', '~'},
        {" X:#1 Y:#1 W:#9 H:#9 R:.", -1, ';', '.'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        Reference node = nodeAfter(std::string("DMOR.EDIT") + row.options + "\nDMOR.1 \"A\"\nF30\nDMOR.EDIT_END\n");
        setNodeByte(node, NODE_FIELD(editEndChar), ';');
        setNodeByte(node, NODE_FIELD(editBlankChar), '_');
        setNodeWord(node, NODE_FIELD(editTimeout), 9);
        ok([&] { scanEditBlock(node); });
        MenuNode n = read(node);
        EXPECT_EQ(n.editTimeout, row.timeout);
        EXPECT_EQ(n.editEndChar, row.endChar);
        EXPECT_EQ(n.editBlankChar, row.blankChar);
    }
}

TEST_F(Block, ColourLineFillsTheTwelveAttributesInOrder) {
    // Each value equals the option's place in the line, so one wrong slot shows up as a wrong
    // number.
    Reference node = nodeAfter(
        "DMOR.COLOUR SC:$01 MF:$02 MN:$03 MS:$04 TF:$05 TN:$06 BF:$07 BN:$08 EN:$09 ES:$0A EF:$0B EB:$0C\n");
    ok([&] { scanColourLine(node); });
    MenuNode n = read(node);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(n.colours[i], i + 1) << i;
}

TEST_F(Block, ColourGivenAs00LeavesTheAttribute) {
    Reference node = nodeAfter("DMOR.COLOUR SC:$00 MF:$4E\n");
    for (int i = 0; i < 12; ++i) setNodeByte(node, uint16_t(NODE_FIELD(colours) + i), 0x22);
    ok([&] { scanColourLine(node); });
    MenuNode n = read(node);
    // Three cases meet here. SC, given as $00, keeps the old 0x22; MF takes its 0x4E; the ten
    // options not given do not keep 0x22 but receive defaults, 0x70 for MS and ES and 0x07 for the
    // others.
    const uint8_t expected[12] = {0x22, 0x4E, 0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70, 0x07, 0x07};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(n.colours[i], expected[i]) << i;
}

}  // namespace
