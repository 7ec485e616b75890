// The CONFIG.CVT writer on trees built by hand: the line forms, the order of
// the blocks, the statement lines, and the failures that leave an earlier
// CONFIG.CVT as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "converter/image.h"
#include "converter/scan/menunode.h"
#include "converter/write/cvtwriter.h"
#include "converter/write/outforms.h"
#include "harness.h"
#include "platform/host/hosttest.h"
#include "platform/textfiles.h"

using namespace converter;
using namespace std::string_literals;

namespace {

// The file form of a text: every line feed written as CR LF.
std::string crlf(const std::string& text) {
    // A carriage return goes in front of each line feed whatever stands before it, so the text
    // passed in must end its lines with bare line feeds: "A\n\n" becomes "A\r\n\r\n", but "A\r\n"
    // would become "A\r\r\n".
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Expected texts start with this and are kept with bare line feeds; crlf() is applied to the whole
// text just before the comparison. It has 43 characters, its two line feeds included.
const std::string placeholder = ">> Here Insert Driver Call For New Morak.\n\n";

// Builds trees in the arena over an image given as text.
class TreeBuilder {
public:
    // The same text goes to the harness as the loaded image and stays here for position(). The two
    // must hold the same bytes, as an offset found in image_ is turned into a reference into the
    // loaded image.
    explicit TreeBuilder(const std::string& image) : image_(image) { harness::loadImage(image); }

    // Call this before the first menu(): nodes are numbered in the order they are created, 450
    // apart, so the root gets 0 and the first menu becomes Menu450, which is the name the expected
    // texts rely on.
    Reference root() { return newRootNode(); }

    // A menu behind prev (a head or the menu before), with no timeout unless given.
    Reference menu(Reference prev, int16_t x = 0, int16_t y = 0, int16_t width = 0, int16_t height = 0,
                   int16_t timeout = -1) {
        Reference node = newSequenceNode(prev);
        setNodeWord(node, NODE_FIELD(menuX), x);
        setNodeWord(node, NODE_FIELD(menuY), y);
        setNodeWord(node, NODE_FIELD(menuWidth), width);
        setNodeWord(node, NODE_FIELD(menuHeight), height);
        // A timeout of -1 leaves TIMEOUT off the menu line, while 0 is written as TIMEOUT=0, so 0
        // could not serve as the default that means none.
        setNodeWord(node, NODE_FIELD(timeout), timeout);
        return node;
    }

    // An entry whose statements are the image lines from first (the start
    // of the line that begins with it) up to the start of the line that
    // begins with end.  Empty texts: no range (null).
    void entry(Reference menu, const char* caption, const std::string& first = "", const std::string& end = "") {
        // The entry is counted and gets its caption even when no range follows. When first is
        // given, end must be a text of the image too, because searching for an empty text gives
        // offset 0, the start of the image.
        int16_t i = addEntry(menu, caption);
        if (first.empty()) return;
        setSlot(menu, NODE_FIELD(entryStmtStart), i, imageReference(position(first)));
        setSlot(menu, NODE_FIELD(entryStmtEnd), i, imageReference(position(end)));
    }

    // An entry that opens the submenu sequence of a new head; the head.
    Reference submenu(Reference menu, const char* caption) {
        int16_t i = addEntry(menu, caption);
        // The submenu is tied to its entry by a digit that counts from '1': an entry in slot 0
        // passes '1', one in slot 2 passes '3'. The entry has to be added first, as its slot gives
        // the digit.
        return newSubmenuNode(menu, char('1' + i));
    }

    // Gives the offset of the first match anywhere in the image, not just at a line's start, so
    // callers pass enough text to make the match the one they mean. "0\nDMOR.ENTRY", for example,
    // skips an earlier line "0" that is followed by F30. A text that isn't found is reported as a
    // test failure, but the function still returns.
    uint16_t position(const std::string& line) const {
        size_t at = image_.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return uint16_t(at);
    }

private:
    int16_t addEntry(Reference menu, const char* caption) {
        // The count before the addition is the index of the next free slot. The caption is stored
        // in that slot and the count raised after it, so slots below entryCount are the ones in
        // use, and entry() and submenu() can go on filling the slot returned.
        int16_t i = nodeWord(menu, NODE_FIELD(entryCount));
        setSlot(menu, NODE_FIELD(entryText), i, storeText(caption, uint16_t(std::strlen(caption))));
        setNodeWord(menu, NODE_FIELD(entryCount), int16_t(i + 1));
        return i;
    }
    // The slots of a field lie four bytes apart, one reference each: slot 2 is at field + 8.
    static void setSlot(Reference node, uint16_t field, int16_t i, Reference value) {
        setNodeReference(node, uint16_t(field + 4 * i), value);
    }
    std::string image_;
};

// Gives each test a temporary folder of its own, builds a tree in memory and runs the writer with
// that folder as the current one. The tree, the loaded image and the injected faults are global
// state, so they are reset after each test, and tests that call write() more than once call
// harness::releaseAll() in between.
class Writer : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override { folder = harness::makeTempFolder(); }
    void TearDown() override {
        // Faults are switched off here as well as in the tests, because a failed ASSERT leaves a
        // test before its own reset and the fault would then hit the tests that follow.
        platform::host::setWriteFault(-1);
        platform::host::setCloseFault(false);
        harness::releaseAll();
        // The owner needs write and search permission on the folder for its files to be deleted,
        // so the rights are restored before remove_all.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder);
    }

    // Builds the tree (inside the trap, so that an overflow cannot end the
    // tests) and runs the writer in the folder.
    harness::Outcome write(const std::function<void()>& build) {
        // An exit code of -1 stands for a body that returned without ending the run, which is what
        // a build has to do. The console text is shown if it didn't.
        harness::Outcome built = harness::trapped(build);
        EXPECT_EQ(built.exitCode, -1) << built.console;
        char previous[4096];
        // The writer is given no path, so CONFIG.CVT lands in the current directory. That
        // directory belongs to the whole process: it is saved here and restored after the run,
        // otherwise later tests would start in a folder that TearDown has already deleted.
        EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
        EXPECT_EQ(chdir(folder.c_str()), 0);
        harness::Outcome run = harness::trapped([] { writeConvertedConfig(); });
        EXPECT_EQ(chdir(previous), 0);
        return run;
    }
    std::string cvt() const { return harness::readFile(folder + "/CONFIG.CVT"); }
    // Gives bare file names in the order the directory iteration yields them, which is
    // unspecified; a test that expects more than one name has to sort them. Comparing the whole
    // list also reveals a temporary file left behind.
    std::vector<std::string> folderContent() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }
};

// Each image line starts with a one-character statement code with the value right behind it, so
// F30 comes out as "FILES = 30". The DMOR lines serve as borders: the ranges in buildSimple()
// start or stop there and none of them includes one.
const std::string simpleImage =
    "DMAIN\nDMOR.ENTRY \"FIRST\"\nDC:\\DOS\\HIMEM.SYS\nF30\nDMOR.ENTRY \"SECOND\"\nSC:\\COMMAND.COM\nDMOR.END\n";

// The simple-mode tree: two entries under menu 450.
void buildSimple() {
    // The builder can be local: the nodes and the loaded image live outside it, so the tree is
    // still there when write() runs the writer after this function has returned.
    TreeBuilder t(simpleImage);
    Reference root = t.root();
    Reference menu = t.menu(root, 5, 8, 70, 4);
    // Bit 0 stands for the first entry, so the value 1 puts DEFAULT on "First" and leaves "Second"
    // without it.
    setNodeWord(menu, NODE_FIELD(defaultMask), 1);
    // The end of a range is the start of the first line that no longer belongs to it. This one
    // covers the HIMEM.SYS and F30 lines and stops before the line of the second entry.
    t.entry(menu, "First", "DC:\\DOS", "DMOR.ENTRY \"SECOND");
    t.entry(menu, "Second", "SC:\\COMMAND", "DMOR.END");
}

// The text buildSimple() must give, before CR LF conversion. The failure tests also take their
// byte count from its length, so a change here moves the fault positions that are derived from it.
const std::string simpleOutput = placeholder +
                                 "REM MENU Main SEQ\n"
                                 "REM CALL Menu450\n"
                                 "REM MENUEND\n\n"
                                 "REM MENU Menu450 POS=5,6,73,13 \n"
                                 "REM ENTRY \"First\" DEFAULT \n"
                                 "DEVICE = C:\\DOS\\HIMEM.SYS\n"
                                 "FILES = 30\n"
                                 "REM ENTRY \"Second\" \n"
                                 "SHELL = C:\\COMMAND.COM\n"
                                 "REM MENUEND\n\n"
                                 "REM MORAKEND\n";

TEST_F(Writer, SimpleMenuFileAndEcho) {
    harness::Outcome run = write(buildSimple);
    EXPECT_EQ(run.exitCode, -1) << run.standardOutput;
    EXPECT_EQ(cvt(), crlf(simpleOutput));
    // The echo covers the CALL, MENU and ENTRY lines but not the placeholder, the opening line of
    // the sequence, the statements or the closing lines. Comparing the whole output makes an extra
    // echoed line fail as well.
    EXPECT_EQ(run.standardOutput,
              "Info: Menu 0 in process\n"
              "Info: line=REM CALL Menu450\n"
              "Info: line=REM MENU Menu450 POS=5,6,73,13 \n"
              "Info: line=REM ENTRY \"First\" DEFAULT \n"
              "Info: line=REM ENTRY \"Second\" \n");
    EXPECT_EQ(folderContent(), std::vector<std::string>{"CONFIG.CVT"});
}

TEST_F(Writer, MenuLinePositionAndTimeout) {
    struct Case {
        int16_t x, y, width, height, timeout;
        const char* line;
    };
    // POS holds x, y - 2, x + width - 2 and y + height + 1. For 5, 8, 70, 4 that is 5, 6, 73, 13,
    // and for 1, 1, 1, 1 the second number drops to -1. The timeout is written times 1000, so 40
    // already gives 40000, beyond 16 bits, and 32767 gives 32767000.
    const Case cases[] = {
        {5, 8, 70, 4, -1, "REM MENU Menu450 POS=5,6,73,13 "},
        {0, 5, 40, 10, -1, "REM MENU Menu450 "},  // no POS when x is 0
        {0, 0, 0, 0, 0, "REM MENU Menu450 TIMEOUT=0 "},
        {10, 5, 40, 12, 40, "REM MENU Menu450 POS=10,3,48,18 TIMEOUT=40000 "},
        {1, 1, 1, 1, 999, "REM MENU Menu450 POS=1,-1,0,3 TIMEOUT=999000 "},
        {3, 2, 7, 5, 32767, "REM MENU Menu450 POS=3,0,8,8 TIMEOUT=32767000 "},
    };
    for (const Case& c : cases) {
        // The builder is made inside the lambda so that loading the image and creating the nodes
        // both run under the trap in write().
        harness::Outcome run = write([&] {
            TreeBuilder t("DMAIN\nDMOR.END\n");
            t.menu(t.root(), c.x, c.y, c.width, c.height, c.timeout);
        });
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_EQ(cvt(), crlf(placeholder + "REM MENU Main SEQ\nREM CALL Menu450\nREM MENUEND\n\n" + c.line +
                              "\nREM MENUEND\n\nREM MORAKEND\n"))
            << c.line;
        EXPECT_NE(run.standardOutput.find(std::string("Info: line=") + c.line + "\n"), std::string::npos) << c.line;
        // Node numbers start again from 0 after the release. Without it the next case's menu would
        // not be Menu450 and its expected text would not match.
        harness::releaseAll();
    }
}

TEST_F(Writer, EntryLinesCheckBeforeDefaultAndMaskBitsOfEntriesOnly) {
    struct Case {
        int16_t kind;
        uint16_t mask;
        const char* lines;
    };
    // Bit i of the mask belongs to entry i: 0x0002 marks only B, and 0x0005 marks A and C. 0xFFF8
    // has bits 0 to 2 clear, so none of the three entries gets DEFAULT although the word isn't
    // zero.
    const Case cases[] = {
        {1, 0x0002, "REM ENTRY \"A\" CHECK \nREM ENTRY \"B\" CHECK DEFAULT \nREM ENTRY \"C\" CHECK \n"},
        {0, 0xFFF8, "REM ENTRY \"A\" \nREM ENTRY \"B\" \nREM ENTRY \"C\" \n"},  // bits above entry 3
        {0, 0x0005, "REM ENTRY \"A\" DEFAULT \nREM ENTRY \"B\" \nREM ENTRY \"C\" DEFAULT \n"},
        {1, 0xFFFF, "REM ENTRY \"A\" CHECK DEFAULT \nREM ENTRY \"B\" CHECK DEFAULT \nREM ENTRY \"C\" CHECK DEFAULT \n"},
        {2, 0x0000, "REM ENTRY \"A\" \nREM ENTRY \"B\" \nREM ENTRY \"C\" \n"},  // only kind 1 is a check menu
    };
    for (const Case& c : cases) {
        harness::Outcome run = write([&] {
            TreeBuilder t("DMAIN\nDMOR.END\n");
            Reference menu = t.menu(t.root());
            setNodeWord(menu, NODE_FIELD(menuKind), c.kind);
            // The node stores signed words; the cast keeps the bit pattern, so 0xFFFF goes in as
            // -1 with all sixteen bits set.
            setNodeWord(menu, NODE_FIELD(defaultMask), int16_t(c.mask));
            t.entry(menu, "A");
            t.entry(menu, "B");
            t.entry(menu, "C");
        });
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_EQ(cvt(), crlf(placeholder + "REM MENU Main SEQ\nREM CALL Menu450\nREM MENUEND\n\nREM MENU Menu450 \n" +
                              c.lines + "REM MENUEND\n\nREM MORAKEND\n"))
            << c.kind << " " << c.mask;
        harness::releaseAll();
    }
}

TEST_F(Writer, EveryStatementCodeHasItsOutputForm) {
    struct Row {
        char code;
        const char* form;
    };
    const Row rows[] = {
        {'C', "BREAK = "},     {'B', "BUFFERS = "},   {'Y', "COMMENT "},      {'Q', "COUNTRY = "},
        {'U', "DEVICEHIGH = "}, {'D', "DEVICE = "},   {'H', "DOS = "},        {'P', "DRIVPARM = "},
        {'X', "FCBS = "},      {'F', "FILES = "},     {'J', "INCLUDE "},      {'W', "INSTALLHIGH = "},
        {'I', "INSTALL = "},   {'L', "LASTDRIVE = "}, {'R', "MENUCOLOR "},    {'A', "MENUDEFAULT "},
        {'E', "MENUITEM "},    {'M', "MULTITRACK = "}, {'N', "NUMLOCK = "},   {'0', "REM "},
        {'V', "SET "},         {'S', "SHELL = "},     {'K', "STACKS = "},     {'O', "SUBMENU "},
        {'1', "SWITCHES = "},
    };
    std::string image = "DMAIN\nDMOR.ENTRY \"ALL\"\n";
    std::string statements;
    for (const Row& r : rows) {
        // Each value names its own code, so two mixed-up forms would show in the comparison, and
        // it ends in a blank to prove that trailing blanks are kept. Code '0' gets an empty value,
        // which leaves just "REM " on its line.
        std::string value = r.code == '0' ? "" : std::string("VALUE OF ") + r.code + " ";
        image += std::string(1, r.code) + value + "\n";
        statements += std::string(r.form) + value + "\n";
        // The table lookup is checked by itself too, so a wrong form is reported with its code
        // rather than only as a difference between two long files.
        EXPECT_STREQ(outputForm(r.code), r.form) << r.code;
    }
    image += "DMOR.END\n";
    harness::Outcome run = write([&] {
        TreeBuilder t(image);
        Reference menu = t.menu(t.root());
        // One range spans all the statements, from the line of the first row, code C, up to
        // DMOR.END, so the output must follow the order of the rows.
        t.entry(menu, "All", "CVALUE OF C", "DMOR.END");
    });
    EXPECT_EQ(run.exitCode, -1) << run.standardOutput;
    EXPECT_EQ(cvt(), crlf(placeholder + "REM MENU Main SEQ\nREM CALL Menu450\nREM MENUEND\n\nREM MENU Menu450 \n" +
                          "REM ENTRY \"All\" \n" + statements + "REM MENUEND\n\nREM MORAKEND\n"));
    EXPECT_EQ(run.standardOutput.find("VALUE OF"), std::string::npos);  // statements are not echoed
}

TEST_F(Writer, StatementRanges) {
    // The s suffix makes this a std::string of full length. As a plain literal it would end at the
    // NUL inside the DX line, and the lines behind that would be lost. The percent signs and the
    // NUL must reach the file unchanged.
    const std::string image = "DMAIN\n"
                              "DMOR.ENTRY \"A\"\n"
                              "0\n"
                              "F30\n"
                              "0\n"
                              "DMOR.ENTRY \"B\"\n"
                              "VX=%PATH%;C:\\%\n"
                              "DX\0Y\n"
                              "DMOR.END\n"s;
    harness::Outcome run = write([&] {
        TreeBuilder t(image);
        Reference menu = t.menu(t.root());
        // The search text includes the following F30 line, which ties the start to the first of
        // the two "0" lines. The range then holds three statements, with an empty REM line at each
        // end.
        t.entry(menu, "REM lines", "0\nF30", "DMOR.ENTRY \"B");
        t.entry(menu, "null range");
        // Start and end are the same position here, whereas the entry above has no references at
        // all. Both must give the entry line with no statement below it.
        t.entry(menu, "empty range", "DMOR.ENTRY \"B", "DMOR.ENTRY \"B");
        t.entry(menu, "100% sure", "VX=", "DMOR.END");
        // This text matches only at the second "0" line, the one right before DMOR.ENTRY. The
        // range therefore holds F30 alone, which shows that the line at the end position is not
        // written.
        t.entry(menu, "closing line excluded", "F30", "0\nDMOR.ENTRY");
    });
    EXPECT_EQ(run.exitCode, -1) << run.standardOutput;
    EXPECT_EQ(cvt(), crlf(placeholder + "REM MENU Main SEQ\nREM CALL Menu450\nREM MENUEND\n\nREM MENU Menu450 \n" +
                          "REM ENTRY \"REM lines\" \nREM \nFILES = 30\nREM \n"
                          "REM ENTRY \"null range\" \n"
                          "REM ENTRY \"empty range\" \n"
                          "REM ENTRY \"100% sure\" \nSET X=%PATH%;C:\\%\nDEVICE = X" +
                          std::string(1, '\0') + "Y\n" +
                          "REM ENTRY \"closing line excluded\" \nFILES = 30\n"
                          "REM MENUEND\n\nREM MORAKEND\n"));
}

TEST_F(Writer, LongCaptionAndLongStatementAreWrittenWhole) {
    // A statement line longer than the file's whole buffer goes in pieces;
    // behind "DEVICE = ", one of the buffer's size less 10 leaves its line
    // feed and the next line's code alone for the last piece.
    constexpr size_t buffer = platform::native::bufferSize;
    // "DEVICE = " takes 9 characters, so a statement of buffer - 10 brings the line to one short
    // of the buffer and buffer - 9 fills it exactly. The two larger lengths need more than one and
    // more than two buffers for a single line.
    for (size_t length : {size_t(1000), buffer - 10, buffer - 9, buffer + 900, 2 * buffer + 100}) {
        std::string statement(length, 'S');
        std::string caption(256, 'c');
        harness::Outcome run = write([&] {
            TreeBuilder t("DMAIN\nDMOR.ENTRY \"X\"\nD" + statement + "\nF30\nDMOR.END\n");
            Reference menu = t.menu(t.root());
            t.entry(menu, caption.c_str(), "D" + statement, "DMOR.END");
        });
        EXPECT_EQ(run.exitCode, -1) << length << run.standardOutput;
        EXPECT_EQ(cvt(), crlf(placeholder + "REM MENU Main SEQ\nREM CALL Menu450\nREM MENUEND\n\nREM MENU Menu450 \n" +
                              "REM ENTRY \"" + caption + "\" \nDEVICE = " + statement + "\nFILES = 30\n" +
                              "REM MENUEND\n\nREM MORAKEND\n"))
            << length;
        harness::releaseAll();
    }
}

TEST_F(Writer, ManyStatementLinesOfAnEntryComeOutWholeWhereverThePiecesEnd) {
    // The statement lines reach the file in pieces of a fixed size: a first
    // line of each length up to 47 moves the places where the pieces end
    // through every place of the lines behind it.
    std::string lines, statements;
    // Two forms of different length and values with 0 to 6 trailing Qs keep the lines from having
    // one common length. For i = 9 the image line is "UC:\DRIVERS\D9.SYS /P:QQ" and the output
    // "DEVICEHIGH = C:\DRIVERS\D9.SYS /P:QQ".
    for (int i = 0; i < 40; ++i) {
        std::string value = "C:\\DRIVERS\\D" + std::to_string(i) + ".SYS /P:" + std::string(i % 7, 'Q');
        lines += (i % 2 ? "U" : "D") + value + "\n";
        statements += (i % 2 ? "DEVICEHIGH = " : "DEVICE = ") + value + "\n";
    }
    // Each further P shifts all the lines behind the SET line by one byte, so 48 runs try 48
    // neighbouring positions. The second entry checks that writing goes on correctly after the
    // long range.
    for (int padding = 0; padding < 48; ++padding) {
        std::string set = "X=" + std::string(padding, 'P');
        std::string image = "DMAIN\nDMOR.ENTRY \"A\"\nV" + set + "\n" + lines + "DMOR.ENTRY \"B\"\nF30\nDMOR.END\n";
        harness::Outcome run = write([&] {
            TreeBuilder t(image);
            Reference menu = t.menu(t.root());
            t.entry(menu, "A", "VX=", "DMOR.ENTRY \"B");
            t.entry(menu, "B", "F30", "DMOR.END");
        });
        EXPECT_EQ(run.exitCode, -1) << padding;
        EXPECT_EQ(cvt(), crlf(placeholder + "REM MENU Main SEQ\nREM CALL Menu450\nREM MENUEND\n\nREM MENU Menu450 \n" +
                              "REM ENTRY \"A\" \nSET " + set + "\n" + statements +
                              "REM ENTRY \"B\" \nFILES = 30\nREM MENUEND\n\nREM MORAKEND\n"))
            << padding;
        harness::releaseAll();
    }
}

TEST_F(Writer, LinesThatMeetTheEndOfTheFilesBufferComeOutWhole) {
    // Entry lines and statement lines go into the file's buffer in two ways
    // of their own; 15 menus of 10 entries, each with one statement line,
    // fill it more than once, and a first caption of each length up to 47
    // moves the buffer's end through every place of both kinds of line.
    constexpr int menus = 15, entries = 10;
    for (int padding = 0; padding < 48; ++padding) {
        std::string first = "E" + std::string(padding, 'p');
        harness::Outcome run = write([&] {
            TreeBuilder t("DMAIN\nDMOR.ENTRY \"E\"\nF30\nDMOR.END\n");
            Reference menu = t.root();
            for (int m = 0; m < menus; ++m) {
                // Each menu is chained behind the one before, the first behind the root, so
                // together they form one sequence numbered 450, 900 and so on up to 6750.
                menu = t.menu(menu);
                // Only the first entry of the first menu takes the padded caption, as m + e is 0
                // just there. All other lines stay the same and are merely shifted.
                for (int e = 0; e < entries; ++e) t.entry(menu, m + e == 0 ? first.c_str() : "E", "F30", "DMOR.END");
            }
        });
        std::string calls, bodies;
        // The expected text is built in two parts because the writer lists the CALL lines of a
        // whole sequence before the first menu's own block.
        for (int m = 1; m <= menus; ++m) {
            calls += "REM CALL Menu" + std::to_string(450 * m) + "\n";
            bodies += "REM MENU Menu" + std::to_string(450 * m) + " \n";
            for (int e = 0; e < entries; ++e)
                bodies += "REM ENTRY \"" + (m == 1 && e == 0 ? first : "E") + "\" \nFILES = 30\n";
            bodies += "REM MENUEND\n\n";
        }
        EXPECT_EQ(run.exitCode, -1) << padding;
        const std::string expected = placeholder + "REM MENU Main SEQ\n" + calls + "REM MENUEND\n\n" + bodies + "REM MORAKEND\n";
        // Guards the test itself: if the output were no longer than 4096 characters, the
        // comparison below could pass without a line ever meeting the buffer's end.
        ASSERT_GT(expected.size(), 4096u);
        EXPECT_EQ(cvt(), crlf(expected)) << padding;
        harness::releaseAll();
    }
}

TEST_F(Writer, SubmenusFollowTheirMenuDepthFirst) {
    harness::Outcome run = write([] {
        TreeBuilder t("DMAIN\nDMOR.END\n");
        // The order of these calls fixes the numbers in the expected text, as each new node takes
        // the next multiple of 450. Moving a line that creates a node renames the menus behind it,
        // even if the tree keeps its shape.
        Reference root = t.root();                  // 0
        Reference first = t.menu(root);             // 450
        Reference second = t.menu(first);           // 900
        Reference headA = t.submenu(first, "Sub A");  // 1350
        t.entry(first, "Plain");
        // "Plain" takes the second slot, so this submenu belongs to the third entry. An ordinary
        // entry between two submenus shows that each SUBMENU line gets the head of its own entry.
        Reference headB = t.submenu(first, "Sub B");  // 1800
        setNodeWord(first, NODE_FIELD(menuKind), 1);
        setNodeWord(first, NODE_FIELD(defaultMask), 1);
        Reference a1 = t.menu(headA);               // 2250
        t.entry(a1, "Leaf A1");
        Reference a2 = t.menu(a1);                  // 2700
        Reference headA2 = t.submenu(a2, "Deeper"); // 3150
        t.entry(t.menu(headA2), "Deepest");         // 3600
        t.entry(t.menu(headB), "Leaf B");           // 4050
        t.entry(second, "Last");
    });
    EXPECT_EQ(run.exitCode, -1) << run.standardOutput;
    // A menu's block is finished first, then come the sequences of its submenus in entry order,
    // each with everything below it, and only then the next menu of the same sequence. So Menu900
    // stands last, although it was created before all the submenus.
    EXPECT_EQ(cvt(), crlf(placeholder +
                          "REM MENU Main SEQ\nREM CALL Menu450\nREM CALL Menu900\nREM MENUEND\n\n"
                          "REM MENU Menu450 \n"
                          "REM SUBMENU Menu1350Seq \"Sub A\" CHECK DEFAULT \n"
                          "REM ENTRY \"Plain\" CHECK \n"
                          "REM SUBMENU Menu1800Seq \"Sub B\" CHECK \n"
                          "REM MENUEND\n\n"
                          "REM MENU Menu1350Seq SEQ\nREM CALL Menu2250\nREM CALL Menu2700\nREM MENUEND\n\n"
                          "REM MENU Menu2250 \nREM ENTRY \"Leaf A1\" \nREM MENUEND\n\n"
                          "REM MENU Menu2700 \nREM SUBMENU Menu3150Seq \"Deeper\" \nREM MENUEND\n\n"
                          "REM MENU Menu3150Seq SEQ\nREM CALL Menu3600\nREM MENUEND\n\n"
                          "REM MENU Menu3600 \nREM ENTRY \"Deepest\" \nREM MENUEND\n\n"
                          "REM MENU Menu1800Seq SEQ\nREM CALL Menu4050\nREM MENUEND\n\n"
                          "REM MENU Menu4050 \nREM ENTRY \"Leaf B\" \nREM MENUEND\n\n"
                          "REM MENU Menu900 \nREM ENTRY \"Last\" \nREM MENUEND\n\n"
                          "REM MORAKEND\n"));
    EXPECT_EQ(run.standardOutput,
              "Info: Menu 0 in process\n"
              "Info: line=REM CALL Menu450\n"
              "Info: line=REM CALL Menu900\n"
              "Info: line=REM MENU Menu450 \n"
              "Info: line=REM SUBMENU Menu1350Seq \"Sub A\" CHECK DEFAULT \n"
              "Info: line=REM ENTRY \"Plain\" CHECK \n"
              "Info: line=REM SUBMENU Menu1800Seq \"Sub B\" CHECK \n"
              "Info: Menu 1350 in process\n"
              "Info: line=REM CALL Menu2250\n"
              "Info: line=REM CALL Menu2700\n"
              "Info: line=REM MENU Menu2250 \n"
              "Info: line=REM ENTRY \"Leaf A1\" \n"
              "Info: line=REM MENU Menu2700 \n"
              "Info: line=REM SUBMENU Menu3150Seq \"Deeper\" \n"
              "Info: Menu 3150 in process\n"
              "Info: line=REM CALL Menu3600\n"
              "Info: line=REM MENU Menu3600 \n"
              "Info: line=REM ENTRY \"Deepest\" \n"
              "Info: Menu 1800 in process\n"
              "Info: line=REM CALL Menu4050\n"
              "Info: line=REM MENU Menu4050 \n"
              "Info: line=REM ENTRY \"Leaf B\" \n"
              "Info: line=REM MENU Menu900 \n"
              "Info: line=REM ENTRY \"Last\" \n");
}

TEST_F(Writer, NodesAt32768AndAboveAreNumberedNegative) {
    harness::Outcome run = write([] {
        TreeBuilder t("DMAIN\nDMOR.END\n");
        Reference root = t.root();
        // The 71 unused nodes take up the numbers from 450 to 31950, so the next menu is 72 * 450
        // = 32400, the last multiple of 450 below 32768.
        for (int i = 1; i < 72; ++i) allocateNode();    // 450 .. 31950
        Reference below = t.menu(root);                 // 32400
        Reference menu = t.menu(below);                 // 32850
        Reference head = t.submenu(menu, "Sub");        // 33300
        t.entry(t.menu(head), "Leaf");                  // 33750
    });
    EXPECT_EQ(run.exitCode, -1) << run.standardOutput;
    // The numbers are printed as signed 16-bit values: 32850 - 65536 gives -32686 and 33300 -
    // 65536 gives -32236. CALL, MENU and SUBMENU lines have to agree on that form, or the names
    // would no longer refer to each other.
    EXPECT_EQ(cvt(), crlf(placeholder +
                          "REM MENU Main SEQ\nREM CALL Menu32400\nREM CALL Menu-32686\nREM MENUEND\n\n"
                          "REM MENU Menu32400 \nREM MENUEND\n\n"
                          "REM MENU Menu-32686 \nREM SUBMENU Menu-32236Seq \"Sub\" \nREM MENUEND\n\n"
                          "REM MENU Menu-32236Seq SEQ\nREM CALL Menu-31786\nREM MENUEND\n\n"
                          "REM MENU Menu-31786 \nREM ENTRY \"Leaf\" \nREM MENUEND\n\n"
                          "REM MORAKEND\n"));
    EXPECT_NE(run.standardOutput.find("Info: Menu -32236 in process\n"), std::string::npos);
    EXPECT_NE(run.standardOutput.find("Info: line=REM CALL Menu-32686\n"), std::string::npos);
}

// ---- failures ----------------------------------------------------------------------

const std::string earlier = "REM AN EARLIER CONVERSION\r\n";
// Tests compare this with the end of the output or search for it, as echo lines may have been
// printed before the write failed.
const std::string notConverted = "Error: couldn't write file CONFIG.CVT\nConfig not converted.\n";

TEST_F(Writer, FailedWritesAndCloseLeaveTheEarlierFile) {
    // The simple file has this many bytes as the writer hands them over: its
    // characters before CR LF conversion, and the carriage returns of its
    // three statement lines, which the writer puts in itself.
    const int32_t total = int32_t(simpleOutput.size()) + 3;
    struct Case {
        int32_t writeFault;
        bool closeFault;
    };
    // The fault number is how many bytes get through before writing fails, and -1 means no write
    // fault. 0 fails at once, 44 lets the 43 characters of the placeholder and one more pass, and
    // total - 1 lacks just the last byte. The last two cases write everything and fail only on
    // closing.
    const Case cases[] = {{0, false}, {1, false}, {44, false}, {100, false}, {total - 1, false}, {-1, true},
                          {total, true}};
    for (bool withEarlier : {true, false}) {
        for (const Case& c : cases) {
            std::string what = "fault " + std::to_string(c.writeFault) + (c.closeFault ? " close" : "") +
                               (withEarlier ? " over an earlier file" : "");
            if (withEarlier) harness::writeFile(folder + "/CONFIG.CVT", earlier);
            platform::host::setWriteFault(c.writeFault);
            platform::host::setCloseFault(c.closeFault);
            harness::Outcome run = write(buildSimple);
            platform::host::setWriteFault(-1);
            platform::host::setCloseFault(false);
            EXPECT_EQ(run.exitCode, 1) << what;
            // The size is asserted first because the subtraction in the next check is unsigned: a
            // shorter output would wrap around and make substr throw.
            ASSERT_GE(run.standardOutput.size(), notConverted.size()) << what;
            EXPECT_EQ(run.standardOutput.substr(run.standardOutput.size() - notConverted.size()), notConverted)
                << what;
            if (withEarlier) {
                EXPECT_EQ(cvt(), earlier) << what;
                EXPECT_EQ(folderContent(), std::vector<std::string>{"CONFIG.CVT"}) << what;
                // Removed so that the next round starts from an empty folder; the rounds without
                // an earlier file expect to find nothing at all.
                std::filesystem::remove(folder + "/CONFIG.CVT");
            } else {
                EXPECT_EQ(folderContent(), std::vector<std::string>{}) << what;
            }
            harness::releaseAll();
        }
    }
    // Exactly as many bytes as the file needs: no failure.
    platform::host::setWriteFault(total);
    harness::Outcome run = write(buildSimple);
    platform::host::setWriteFault(-1);
    EXPECT_EQ(run.exitCode, -1) << run.standardOutput;
    EXPECT_EQ(cvt(), crlf(simpleOutput));
}

TEST_F(Writer, UnknownStatementCodeEndsTheRun) {
    // Three ways to miss the table: a capital letter that isn't a code, the lower-case form of a
    // valid code, and a sign. The valid F30 line in front makes the run fail in the middle of a
    // range, after output has begun.
    for (const char* bad : {"ZBAD LINE", "fLOWER", "#30"}) {
        const std::string image = std::string("DMAIN\nDMOR.ENTRY \"A\"\nF30\n") + bad + "\nB20\nDMOR.END\n";
        harness::writeFile(folder + "/CONFIG.CVT", earlier);
        harness::Outcome run = write([&] {
            TreeBuilder t(image);
            Reference menu = t.menu(t.root());
            t.entry(menu, "A", "F30", "DMOR.END");
        });
        EXPECT_EQ(run.exitCode, 1) << bad;
        // The message repeats the bad line whole, code included, and stops at its end, so the B20
        // line that follows it in the image must not appear.
        std::string tail = std::string("Error: unknown statement found in line:\n") + bad + "\n";
        ASSERT_GE(run.standardOutput.size(), tail.size()) << bad;
        EXPECT_EQ(run.standardOutput.substr(run.standardOutput.size() - tail.size()), tail) << bad;
        EXPECT_EQ(cvt(), earlier) << bad;
        EXPECT_EQ(folderContent(), std::vector<std::string>{"CONFIG.CVT"}) << bad;
        std::filesystem::remove(folder + "/CONFIG.CVT");
        harness::releaseAll();
    }
    // The same failure without an earlier CONFIG.CVT: the folder must stay empty, so neither
    // partial output nor a temporary file may be left.
    harness::Outcome run = write([] {
        TreeBuilder t("DMAIN\nDMOR.ENTRY \"A\"\nZBAD\nDMOR.END\n");
        t.entry(t.menu(t.root()), "A", "ZBAD", "DMOR.END");
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(folderContent(), std::vector<std::string>{});  // no CONFIG.CVT and no temporary file
}

TEST_F(Writer, AnOutputThatCannotBeOpenedIsNotReplaced) {
    const std::string refused = "Error: couldn't open file CONFIG.CVT for output\nConfig not converted.\n";
    harness::writeFile(folder + "/CONFIG.CVT", earlier);
    // Replacing a file by renaming needs write permission on the folder only, so the read-only
    // mode would not by itself stop that. The test holds the writer to refusing a CONFIG.CVT that
    // it may not write.
    chmod((folder + "/CONFIG.CVT").c_str(), 0444);
    harness::Outcome run = write(buildSimple);
    EXPECT_EQ(run.exitCode, 1);
    // The whole output is compared, not just its end: the refusal has to come before the first
    // echo line.
    EXPECT_EQ(run.standardOutput, refused);
    EXPECT_EQ(cvt(), earlier);
    EXPECT_EQ(folderContent(), std::vector<std::string>{"CONFIG.CVT"});
    std::filesystem::remove(folder + "/CONFIG.CVT");
    harness::releaseAll();

    // A directory with the output's name can't be opened for writing either. It must give the same
    // message, stay a directory and have no temporary file beside it.
    std::filesystem::create_directory(folder + "/CONFIG.CVT");
    run = write(buildSimple);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, refused);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/CONFIG.CVT"));
    EXPECT_EQ(folderContent(), std::vector<std::string>{"CONFIG.CVT"});
}

TEST_F(Writer, AWriteFaultInAWholeRunShutsDownAndKeepsTheEarlierFile) {
    harness::writeFile(folder + "/CONFIG.MOR",
                       "DEVICE=C:\\MORAK.SYS\nDEVICE=MOR.ENTRY \"A\"\nFILES=30\nDEVICE=MOR.END\n");
    harness::writeFile(folder + "/CONFIG.CVT", earlier);
    // 50 bytes are enough for the 43 characters of the placeholder, so the fault strikes in the
    // first lines of the menu text. Here the tree comes from reading CONFIG.MOR rather than from
    // TreeBuilder.
    platform::host::setWriteFault(50);
    harness::Outcome run = harness::runConverterIn(folder, {});
    platform::host::setWriteFault(-1);
    EXPECT_EQ(run.exitCode, 1);
    // Both messages are searched for rather than compared at the end, because a full run prints
    // other text around them, the shutdown message among it.
    EXPECT_NE(run.standardOutput.find(notConverted), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("program shut down.\n"), std::string::npos) << run.standardOutput;
    EXPECT_EQ(cvt(), earlier);
    std::vector<std::string> content = folderContent();
    std::sort(content.begin(), content.end());
    // The input file must survive the failed run too, and no third name may show up.
    EXPECT_EQ(content, (std::vector<std::string>{"CONFIG.CVT", "CONFIG.MOR"}));
}

}  // namespace
