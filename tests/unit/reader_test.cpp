// The image reader (get, ndGet, the end statement) and the statement
// recognizer with its statement sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "converter/image.h"
#include "harness.h"

using namespace converter;
using namespace std::string_literals;

namespace {

std::string errorConsole(int number, const std::string& message, int line) {
    std::string text = "Error #" + std::to_string(number) + ": " + message + "\n";
    if (line != 0) text += "in line " + std::to_string(line) + " of CONFIG.\n";
    return text + "press any key...\n";
}

StatementSet setOf(const std::vector<int>& members) {
    StatementSet set{};
    set.count = int16_t(members.size());
    for (size_t i = 0; i < members.size(); ++i) set.members[i] = uint8_t(members[i]);
    return set;
}

std::string printable(const std::vector<int>& members) {
    std::string text = "{";
    for (int m : members) text += std::to_string(m) + " ";
    return text + "}";
}

// ---- the recognizer ----------------------------------------------------------

struct Accepted {
    const char* line;
    std::vector<int> set;
    int result;
};

const Accepted acceptedLines[] = {
    {"0", {}, remLine},
    {"0", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, remLine},
    {"F30", {}, noControl},
    {"F30", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, noControl},
    {"DMOR.B", {15, 11}, familyResult},
    {"DMOR.SEQ_END", {15, 11}, 11},
    {"DMOR.3", {13}, familyResult},
    {"DMOR.9 \"NINE\"", {13}, familyResult},
    {"DMOR.SYS", {15}, familyResult},            // letter S, not an ordinary line
    {"DMOR.A_END", {14}, familyResult},
    {"DMOR.Z_END", {14, 15}, familyResult},
    {"DMOR.0", {}, noControl},                   // neither digit 1-9 nor letter
    {"DMOR.-", {}, noControl},
    {"DMOR.+A", {}, noControl},
    {"DMOR.", {}, noControl},
    {"DMOR", {}, noControl},
    {"UMOR.MENU", {}, noControl},                // not a DEVICE line
    {"D MOR.MENU", {}, noControl},
    {"DMOR.COLOUR SC:$1F", {0}, 0},
    {"DMOR.TOP_END", {1}, 1},
    {"DMOR.TOP X:#1", {2}, 2},
    {"DMOR.BOT_END", {3}, 3},
    {"DMOR.BOT", {4}, 4},
    {"DMOR.MENU_END", {5}, 5},
    {"DMOR.MENU X:#1", {6}, 6},
    {"DMOR.EDIT_END", {7}, 7},
    {"DMOR.EDIT", {8}, 8},
    {"DMOR.END", {9}, 9},
    {"DMOR.ENDX", {9}, 9},
    {"DMOR.ENTRY \"A\"", {9, 10}, 10},
    {"DMOR.\"TEXT\"", {12}, 12},
};

TEST(Recognizer, ClassifiesLinesItsSetAllows) {
    for (const Accepted& c : acceptedLines) {
        StatementSet set = setOf(c.set);
        int result = -1;
        harness::Outcome run = harness::trapped([&] { result = recognizeStatement(c.line, set); });
        EXPECT_EQ(run.exitCode, -1) << c.line << " with " << printable(c.set) << ": " << run.console;
        EXPECT_EQ(result, c.result) << c.line << " with " << printable(c.set);
        EXPECT_EQ(run.console, "") << c.line;
    }
}

struct Refused {
    const char* line;
    std::vector<int> set;
    int number;
    const char* shown;  // the console line after the report
};

const Refused refusedLines[] = {
    {"DMOR.MENU X:#10", {15, 11}, 57, "statement: DMOR.MENU (6)."},
    {"DMOR.Q", {13}, 55, "statement: DMOR.A (15)."},
    {"DMOR.M", {6}, 55, "statement: DMOR.A (15)."},            // letter M is not MENU
    {"DMOR.TOP_END", {2}, 57, "statement: DMOR.TOP_END (1)."},  // the longer name matches first
    {"DMOR.MENU_END", {6}, 57, "statement: DMOR.MENU_END (5)."},
    {"DMOR.EDIT_END", {8, 15}, 57, "statement: DMOR.EDIT_END (7)."},
    {"DMOR.END", {15, 14}, 57, "statement: DMOR.END (9)."},     // fixed names win over letters
    {"DMOR.COLOURS", {15}, 57, "statement: DMOR.COLOUR (0)."},
    {"DMOR.A_END", {15}, 56, "statement: DMOR.A_END (14)."},
    {"DMOR.C_END X", {15, 13}, 56, "statement: DMOR.A_END (14)."},  // the stored text, not the line
    {"DMOR.7", {15, 14}, 54, "statement: DMOR.1 (13)."},
    {"DMOR.\"TEXT\"", {}, 57, "statement: DMOR.\" (12)."},
    {"_END", {}, 57, "statement: _END (16)."},
};

TEST(Recognizer, RefusesControlStatementsOutsideItsSet) {
    for (const Refused& c : refusedLines) {
        StatementSet set = setOf(c.set);
        harness::Outcome run = harness::trapped([&] {
            cursor.lineNumber = 7;
            recognizeStatement(c.line, set);
        });
        EXPECT_EQ(run.exitCode, 1) << c.line;
        EXPECT_EQ(run.console, errorConsole(c.number, "statement not expected", 7) + c.shown + "\n") << c.line;
    }
}

// ---- statement sets -------------------------------------------------------------

TEST(StatementSetBuilding, KeepsUpToTwentyNineMembersInOrder) {
    StatementSet set{};
    harness::Outcome run = harness::trapped([&] {
        makeStatementSet(&set, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  // 16
                         0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1);              // 29
    });
    ASSERT_EQ(run.exitCode, -1) << run.console;
    ASSERT_EQ(set.count, 29);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(set.members[i], 15 - i);
    for (int i = 16; i < 29; ++i) EXPECT_EQ(set.members[i], i - 16);

    run = harness::trapped([&] { makeStatementSet(&set, -1); });
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(set.count, 0);
}

TEST(StatementSetBuilding, ThirtiethMemberIsError53WithoutALine) {
    StatementSet set{};
    harness::Outcome run = harness::trapped([&] {
        cursor.lineNumber = 12;
        makeStatementSet(&set, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                         6, 7, 8, 9, 10, 11, 12, 13, -1);  // 30
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, errorConsole(53, "internal set overflow", 0));
}

// ---- get and ndGet --------------------------------------------------------------

struct Delivery {
    std::string text;
    int result;
    int lineNumber;
};

class ImageReading : public ::testing::Test {
protected:
    void TearDown() override { harness::releaseAll(); }

    Delivery take() {
        int result = get(currentLine, lineLimit);
        return {currentLine, result, cursor.lineNumber};
    }
    Delivery peek() {
        int result = ndGet(currentLine, lineLimit);
        return {currentLine, result, cursor.lineNumber};
    }
    // Takes lines and compares them with the expected deliveries.
    void expectDeliveries(const std::vector<Delivery>& expected, const std::string& what) {
        for (size_t i = 0; i < expected.size(); ++i) {
            Delivery d = take();
            EXPECT_EQ(d.text, expected[i].text) << what << ", delivery " << i;
            EXPECT_EQ(d.result, expected[i].result) << what << ", delivery " << i;
            EXPECT_EQ(d.lineNumber, expected[i].lineNumber) << what << ", delivery " << i;
        }
    }

    // Takes the plain lines behind what load() read, then the same number
    // of lines one by one with get after a second load(): each of them plain,
    // the cursor at the same place, and the lines behind delivered alike.
    void expectPlainLinesTaken(const std::function<void()>& load, int taken, const std::string& what) {
        load();
        int16_t before = cursor.lineNumber;
        takePlainLines(lineLimit);
        uint16_t passedTo = cursor.readPos;
        EXPECT_EQ(cursor.lineNumber, before + taken) << what;
        std::vector<Delivery> after = {peek(), take(), take()};

        load();
        for (int i = 0; i < taken; ++i) {
            Delivery d = take();
            EXPECT_EQ(d.result, 0) << what;
            EXPECT_TRUE(d.text[0] == '0' || (d.text.rfind("DMOR.", 0) != 0 && d.text.rfind("_END", 0) != 0))
                << what << ": " << d.text;
        }
        EXPECT_EQ(cursor.readPos, passedTo) << what;
        std::vector<Delivery> expected = {peek(), take(), take()};
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].text, expected[i].text) << what << ", delivery " << i;
            EXPECT_EQ(after[i].result, expected[i].result) << what << ", delivery " << i;
            EXPECT_EQ(after[i].lineNumber, expected[i].lineNumber) << what << ", delivery " << i;
        }
    }
};

TEST_F(ImageReading, EndLineIsDeliveredAsTheBareStatementThenReadsFail) {
    for (const char* endLine : {"DMOR.END", "DMOR.END X:+ Y", "DMOR.ENDX", "DMOR.END_OF_IT"}) {
        harness::loadImage("DMAIN\nF30\n"s + endLine + "\nF40\nDMOR.END\n");
        expectDeliveries({{"DMAIN", 0, 1}, {"F30", 0, 2}, {"DMOR.END", 0, 3}, {"", 1, 4}, {"", 1, 5}, {"", 1, 6}},
                         endLine);
        Delivery peeked = peek();
        EXPECT_EQ(peeked.text, "") << endLine;
        EXPECT_EQ(peeked.result, 1) << endLine;
        EXPECT_EQ(peeked.lineNumber, 6) << endLine;
    }
}

TEST_F(ImageReading, OverlongLinesAreDeliveredInParts) {
    struct Case {
        size_t length;
        std::vector<size_t> parts;
    };
    const Case cases[] = {
        {255, {255}},
        {256, {256, 0}},  // exactly the limit: an empty delivery follows
        {257, {256, 1}},
        {300, {256, 44}},
        {512, {256, 256, 0}},
    };
    for (const Case& c : cases) {
        std::string line = "F" + std::string(c.length - 1, 'X');
        harness::loadImage("DMAIN\n" + line + "\nSC:\\COMMAND.COM\nDMOR.END\n");
        std::vector<Delivery> expected = {{"DMAIN", 0, 1}};
        size_t used = 0;
        int number = 2;
        for (size_t part : c.parts) {
            expected.push_back({line.substr(used, part), 0, number++});
            used += part;
        }
        expected.push_back({"SC:\\COMMAND.COM", 0, number++});
        expected.push_back({"DMOR.END", 0, number++});
        expectDeliveries(expected, "line of " + std::to_string(c.length));
    }
}

TEST_F(ImageReading, RunsOfLineEndsNeverGiveEmptyLines) {
    harness::loadImage("DMAIN\n\n\n\r\n\r\rF30\n\n\0\0\nF40\r\r\nDMOR.END\n"s);
    expectDeliveries({{"DMAIN", 0, 1}, {"F30", 0, 2}, {"F40", 0, 3}, {"DMOR.END", 0, 4}, {"", 1, 5}},
                     "line ends");
}

TEST_F(ImageReading, NulInsideALineIsABlank) {
    harness::loadImage("DMAIN\nF3\0"s + "0 \nDMOR.END\n");
    expectDeliveries({{"DMAIN", 0, 1}, {"F3 0 ", 0, 2}, {"DMOR.END", 0, 3}}, "NUL");
}

TEST_F(ImageReading, PeekThenTakeDeliversTheSameLineCountedOnce) {
    harness::loadImage("DMAIN\nF30\nB20\nDMOR.END\n");
    take();
    uint16_t before = cursor.readPos;
    Delivery first = peek();
    Delivery again = peek();
    EXPECT_EQ(cursor.readPos, before);
    EXPECT_EQ(first.text, "F30");
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.lineNumber, 1);
    EXPECT_EQ(again.text, "F30");
    EXPECT_EQ(again.lineNumber, 1);
    Delivery taken = take();
    EXPECT_EQ(taken.text, "F30");
    EXPECT_EQ(taken.result, 0);
    EXPECT_EQ(taken.lineNumber, 2);
    EXPECT_EQ(peek().text, "B20");
}

TEST_F(ImageReading, ALineOfAnEarlierImageIsNotTakenForTheNewOne) {
    harness::loadImage("DMAIN\nF30\nDMOR.END\n");
    EXPECT_EQ(peek().text, "DMAIN");
    harness::loadImage("DXXXX\nF40\nDMOR.END\n");  // as long, in the same block
    EXPECT_EQ(take().text, "DXXXX");
    EXPECT_EQ(peek().text, "F40");
}

TEST_F(ImageReading, PeekOfAnOverlongLineShowsItsFirstPart) {
    std::string line = "F" + std::string(299, 'Y');
    harness::loadImage("DMAIN\n" + line + "\nDMOR.END\n");
    take();
    EXPECT_EQ(peek().text, line.substr(0, 256));
    expectDeliveries({{line.substr(0, 256), 0, 2}, {line.substr(256), 0, 3}, {"DMOR.END", 0, 4}}, "peeked");
}

TEST_F(ImageReading, PlainLinesAreTakenAsGetWouldTakeThem) {
    struct Case {
        std::string lines;  // behind the main line
        int taken;
        int endMark = 0;    // when not 0, the end mark is set there by hand
    };
    const std::string long255 = "F" + std::string(254, 'X'), long256 = "F" + std::string(255, 'X');
    const Case cases[] = {
        {"F30\nB20\nDMOR.END\n", 2},         // up to a statement of the family
        {"F30\n0\n0DMOR.A\nB20\nDMOR.END\n", 4},  // REM lines are no control statements
        {"F30\n_END\nDMOR.END\n", 1},         // a continued line's end
        {"DMO\nDMOR\nUMOR.A\nD MOR.A\nF\nDMOR.END\n", 5},
        {"F\t3\x01" "0\nB20\nDMOR.END\n", 2},  // tabs and other control characters are ordinary
        {"F3\0" "0\nB20\nDMOR.END\n"s, 0},   // a NUL becomes a blank: get delivers that line
        {"F30\rB20\nDMOR.END\n", 0},          // a carriage return ends a line too
        {"F30\n\nB20\nDMOR.END\n", 0},        // the line ends behind it go with the line
        {long255 + "\nB20\nDMOR.END\n", 2},   // one delivery
        {long256 + "\nB20\nDMOR.END\n", 0},   // delivered in parts
        {"F30\nB20\n", 1},                    // no end statement: the closing line feed
        {"F30\nB20\nS30\n", 1, 6 + 4 + 2},   // the end mark inside a line
        {"F30\nB20\nS30\n", 2, 6 + 8},       // the end mark at a line's start
    };
    for (const Case& c : cases) {
        expectPlainLinesTaken(
            [&] {
                harness::loadImage("DMAIN\n" + c.lines);
                if (c.endMark != 0) cursor.imageEnd = uint16_t(c.endMark);
                take();
            },
            c.taken, c.lines);
    }
}

// Images the preparation made: their lines begin with their statement codes
// and hold no carriage return, which the reader then does not look for.
class PreparedImageReading : public ImageReading {
protected:
    std::string folder = harness::makeTempFolder();
    ~PreparedImageReading() override { std::filesystem::remove_all(folder); }

    // The image of a CONFIG.MOR of this content, the cursor at its start.
    void prepare(const std::string& file) {
        harness::releaseAll();
        harness::writeFile(folder + "/CONFIG.MOR", file);
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        harness::Outcome run = harness::trapped([] { prepareImage("CONFIG.MOR", 1); });
        ASSERT_EQ(chdir(previous), 0);
        ASSERT_EQ(run.exitCode, -1) << run.console;
        cursor = {0, 0, 0, 0};
        ASSERT_EQ(findEndStatement(cursor.imageEnd), 0) << file;
    }
    // Every line get delivers, up to the failed reads behind the end mark,
    // with the cursor's place after it.
    std::vector<std::pair<Delivery, uint16_t>> allDeliveries() {
        std::vector<std::pair<Delivery, uint16_t>> all;
        for (int failed = 0; failed < 2 && all.size() < 100;) {
            Delivery d = take();
            failed += d.result;
            all.push_back({d, cursor.readPos});
        }
        return all;
    }
};

const std::string mainLine = "DEVICE=MAIN\n";
const std::string firstPart = "DEVICE=" + std::string(255, 'X');  // 256 characters in the image

TEST_F(PreparedImageReading, LinesAreDeliveredAsTheCarefulReadDeliversThem) {
    const std::string files[] = {
        mainLine + "FILES=3\0" "0\nREM x\n\tBUFFERS=20\0\0\nDEVICE=MOR.END\n"s,
        mainLine + firstPart + "\n" + firstPart + "X\n" + firstPart + std::string(45, 'Y') + "\nDEVICE=MOR.END\n",
        mainLine + "FILES=1\nDEVICE=MOR.END X:+\nFILES=2\n",  // the end mark inside the end statement
        mainLine + "DEVICE=MOR.END",                           // the last line, no line feed of its own
    };
    for (const std::string& file : files) {
        prepare(file);
        auto prepared = allDeliveries();
        configImage.endStatement = endNotLookedFor;
        cursor.readPos = 0;
        cursor.lineNumber = 0;
        auto careful = allDeliveries();
        ASSERT_EQ(prepared.size(), careful.size()) << file;
        for (size_t i = 0; i < careful.size(); ++i) {
            EXPECT_EQ(prepared[i].first.text, careful[i].first.text) << file << ", delivery " << i;
            EXPECT_EQ(prepared[i].first.result, careful[i].first.result) << file << ", delivery " << i;
            EXPECT_EQ(prepared[i].first.lineNumber, careful[i].first.lineNumber) << file << ", delivery " << i;
            EXPECT_EQ(prepared[i].second, careful[i].second) << file << ", delivery " << i;
        }
    }
}

TEST_F(PreparedImageReading, PlainLinesAreTakenAsGetWouldTakeThem) {
    struct Case {
        std::string lines;  // behind the main line
        int takes;          // the lines taken by get before
        int taken;
    };
    const Case cases[] = {
        {"FILES=30\nDEVICE=C:\\X.SYS\nREM x\nDEVICE=MOR.1\nDEVICE=MOR.END\n", 1, 3},
        {"DEVICE=MOR\nDEVICE=MORX\nDEVICE=MOR\nDEVICE=MOR.END\n", 1, 3},  // no statements of the family
        {"FILES=3\0" "0\nFILES=4\nDEVICE=MOR.END\n"s, 1, 2},  // a NUL inside a line: a blank to get
        {firstPart + "\nFILES=4\nDEVICE=MOR.END\n", 1, 0},    // delivered in parts
        {"DEVICE=" + std::string(254, 'X') + "\nFILES=4\nDEVICE=MOR.END\n", 1, 2},  // 255: one delivery
        // behind a line's first part: the rest begins where a line would
        {firstPart + "_END\nFILES=4\nDEVICE=MOR.END\n", 2, 0},
        {firstPart + "DMOR.1\nFILES=4\nDEVICE=MOR.END\n", 2, 0},
        {firstPart + "XYZ\nFILES=4\nDEVICE=MOR.END\n", 2, 2},
        {"FILES=1\nDEVICE=MOR.END", 1, 1},  // the end statement the last line, no line feed of its own
    };
    for (const Case& c : cases) {
        expectPlainLinesTaken(
            [&] {
                prepare(mainLine + c.lines);
                for (int i = 0; i < c.takes; ++i) take();
            },
            c.taken, c.lines);
    }
}

// ---- the end statement ------------------------------------------------------------

TEST_F(ImageReading, FindsTheFirstEndStatementAfterTheMainLine) {
    struct Case {
        std::string image;
        int result;
        uint16_t mark;  // when found
    };
    const Case cases[] = {
        {"DMOR.END\nF30\n", 1, 0},                        // the main line is never a candidate
        {"DMOR.END\n", 1, 0},
        {"DMAIN DMOR.END\nF30\n", 1, 0},
        {"DMAIN\nF30\n", 1, 0},
        {"", 1, 0},
        {"DMAIN\n DMOR.END\nFDMOR.END\nUMOR.END\nDMOR.EN\n", 1, 0},
        {"DMAIN\nDMOR.END\n", 0, 6 + 9},
        {"DMOR.END\nDMOR.END\n", 0, 9 + 9},
        {"DMAIN\nF30\nDMOR.END\nF40\nDMOR.END\n", 0, 10 + 9},  // the first wins
        {"DMAIN\nDMOR.ENDX\nDMOR.END\n", 0, 6 + 9},            // DMOR.ENDX counts
        {"DMAIN\n\r\n\0DMOR.END\n"s, 0, 9 + 9},
        {"DMAIN\nDMOR.END", 0, 6 + 9},                         // the last line, no line feed of its own
    };
    for (const Case& c : cases) {
        harness::loadImage(c.image);
        uint16_t mark = 0xBEEF;
        EXPECT_EQ(findEndStatement(mark), c.result) << c.image;
        if (c.result == 0) {
            EXPECT_EQ(mark, c.mark) << c.image;
        }
    }
}

}  // namespace
