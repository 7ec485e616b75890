// The configuration image as prepared from small files: the keyword table
// in its prefix order, the image bytes, and the preparation's own errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "converter/image.h"
#include "harness.h"
#include "platform/platform.h"
#include "platform/text.h"

using namespace converter;
using namespace std::string_literals;

namespace {

class ImagePreparation : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override { folder = harness::makeTempFolder(); }
    void TearDown() override {
        harness::releaseAll();
        std::filesystem::remove_all(folder);
    }

    // Prepares the image from a CONFIG.MOR of this content in the folder.
    harness::Outcome prepare(const std::string& content, int16_t fromLine = 1) {
        harness::releaseAll();
        harness::writeFile(folder + "/CONFIG.MOR", content);
        char previous[4096];
        EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
        EXPECT_EQ(chdir(folder.c_str()), 0);
        harness::Outcome run = harness::trapped([fromLine] { prepareImage("CONFIG.MOR", fromLine); });
        EXPECT_EQ(chdir(previous), 0);
        return run;
    }
    static std::string imageBytes() {
        std::string bytes;
        for (uint16_t i = 0; i < configImage.length; ++i) bytes.push_back(char(imageByte(i)));
        return bytes;
    }
};

TEST_F(ImagePreparation, ImageLinesOfSmallFiles) {
    struct Case {
        std::string file;
        std::string image;  // without the closing line feed and NUL
    };
    const Case cases[] = {
        {"DEVICEHIGH=A.SYS\nDEVICE=B.SYS\n", "UA.SYS\nDB.SYS\n"},
        {"INSTALLHIGH=C:\\X.EXE\nINSTALL=C:\\X.EXE\n", "WC:\\X.EXE\nIC:\\X.EXE\n"},
        {"files=30\n", "F30\n"},
        {"DEVICE=mor.menu x:#10\n", "DMOR.MENU X:#10\n"},
        {"REM\nREMARK\nrem some text\n", "0\n0\n0\n"},
        {"\t BREAK=ON\n", "CON\n"},
        {"BUFFERS=20,  \n", "B20,  \n"},
        {"[MENU]\n; remark\n\n   \nFILES=1\n", "F1\n"},
        {"FILES=30\r\nSHELL=C:\\COMMAND.COM /P\r\n", "F30\nSC:\\COMMAND.COM /P\n"},
        {"FILES=30\nBUFFERS=9\x1aSHELL=X\nSTACKS=9,256\n", "F30\nB9"},  // Ctrl-Z ends the data
        {"FILES=30", "F30"},                                          // no line feed of its own
        {"", ""},
        {"DOS=HIGH\nDRIVPARM=/D:1\nSWITCHES=/F\nSUBMENU=X\nMENUDEFAULT=A\nSET=Q\n", "HHIGH\nP/D:1\n1/F\nOX\nAA\nVQ\n"},
        {"FILES=3\0"s "0\n", "F3\0"s "0\n"},  // a NUL is kept
        {"set=@`az{\x7f\xe1\xc1 ~ \n", "V@`AZ{\x7f\xe1\xc1 ~ \n"},  // only a to z are upper-cased
    };
    for (const Case& c : cases) {
        harness::Outcome run = prepare(c.file);
        ASSERT_EQ(run.exitCode, -1) << c.file << "\n" << run.console;
        EXPECT_EQ(imageBytes(), c.image + "\n" + std::string(1, '\0')) << c.file;
        EXPECT_EQ(run.standardOutput, "length of CONFIG: " + std::to_string(c.file.size()) +
                                          "\nallocating cfg memory...done.\npreparing config image...done.\n")
            << c.file;
    }
}

TEST_F(ImagePreparation, StartLineSkipsTheLinesBeforeIt) {
    const std::string file = "FILES = 1\nSET PATH=C:\\DOS\nREM\nX\nDEVICE=MAIN.SYS\nFILES=5\n";
    harness::Outcome run = prepare(file, 5);
    ASSERT_EQ(run.exitCode, -1) << run.console;
    EXPECT_EQ(imageBytes(), "DMAIN.SYS\nF5\n\n"s + '\0');
    run = prepare(file, 9);
    ASSERT_EQ(run.exitCode, -1) << run.console;
    EXPECT_EQ(imageBytes(), "\n"s + '\0');
}

TEST_F(ImagePreparation, EqualsSignMustFollowTheKeyword) {
    struct Case {
        std::string file;
        int line;
    };
    const Case cases[] = {
        {"FILES = 30\n", 1},
        {"REM\n\n[X]\nSET PATH=C:\\DOS\n", 4},  // every line read counts
        {"DEVICE=A\nDEVICEX=B\n", 2},
    };
    for (const Case& c : cases) {
        harness::Outcome run = prepare(c.file);
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.console, "Error #1004: = expected in CONFIG.\nin line " + std::to_string(c.line) +
                                    " of CONFIG.\npress any key...\n")
            << c.file;
    }
}

TEST_F(ImagePreparation, LimitsOfFileImageAndLine) {
    auto errorConsole = [](int number, const std::string& message, int line) {
        std::string text = "Error #" + std::to_string(number) + ": " + message + "\n";
        if (line != 0) text += "in line " + std::to_string(line) + " of CONFIG.\n";
        return text + "press any key...\n";
    };
    // 65535 bytes are read, 65536 are refused.
    std::string file = "FILES=30\n";
    while (file.size() + 1000 < 65535) file += "REM" + std::string(996, ' ') + "\n";
    file += std::string(65535 - file.size(), ' ');
    harness::Outcome run = prepare(file);
    EXPECT_EQ(run.exitCode, -1) << run.console;
    file.push_back(' ');
    run = prepare(file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, errorConsole(1001, "CONFIG exceeds 64KB. aborting.", 0));

    // A line of 1023 characters is read whole, one of 1024 is refused.
    std::string line = "DEVICE=" + std::string(1023 - 7, 'V');
    run = prepare("FILES=1\n" + line + "\n");
    ASSERT_EQ(run.exitCode, -1) << run.console;
    EXPECT_EQ(imageBytes(), "F1\nD" + line.substr(7) + "\n\n" + std::string(1, '\0'));
    run = prepare("FILES=1\n" + line + "V\nFILES=2\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, errorConsole(1005, "CONFIG line exceeds 1023 characters. aborting.", 2));

    // Image lines of 65278 bytes leave just the room for the closing line feed
    // and NUL; one byte more is refused with the number of the line.
    std::string big;
    for (int i = 0; i < 63; ++i) big += "DOS=" + std::string(1019, 'H') + "\n";  // image lines of 1021
    std::string last = "DOS=" + std::string(953, 'L');                            // and one of 955
    run = prepare(big + last + "\n");
    ASSERT_EQ(run.exitCode, -1) << run.console;
    EXPECT_EQ(configImage.length, 65280);
    run = prepare(big + last + "L\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, errorConsole(1006, "CONFIG too large for the config image. aborting.", 64));
}

// The image by the rules themselves, for a file whose every line is taken:
// carriage returns dropped, Ctrl-Z ending the data, each line upper-cased,
// passed when blank or no statement, REM stored as its code alone, any
// other statement as its code and what follows its '='.
std::string imageByTheRules(const std::string& file) {
    std::string text;
    for (char c : file) {
        if (c == '\x1a') break;
        if (c != '\r') text.push_back(platform::toUpper(c));
    }
    std::string image;
    for (size_t at = 0; at < text.size();) {
        size_t feed = text.find('\n', at);
        size_t next = feed == std::string::npos ? text.size() : feed + 1;
        std::string line = text.substr(at, next - at);
        at = next;
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == '\n') continue;
        const KeywordRow* row = nullptr;
        for (const KeywordRow* r = keywordTable; r->keyword[0] != '\0' && row == nullptr; ++r)
            if (line.compare(p, std::string(r->keyword).size(), r->keyword) == 0) row = r;
        if (row == nullptr) continue;
        if (row->code == '0') {
            image += "0\n";
            continue;
        }
        p += std::string(row->keyword).size();
        EXPECT_EQ(line[p], '=') << line;
        image += row->code + line.substr(p + 1);
    }
    return image + "\n" + std::string(1, '\0');
}

// Lines of every kind the plain road takes or leaves to the careful one, each
// standing at every place around the end of the file's buffer (4096 bytes a
// fill) and right behind a line of each kind: the image the rules give.
TEST_F(ImagePreparation, LinesAroundTheBuffersEndAsTheRulesSay) {
    const std::string lines[] = {
        "DEVICE=C:\\A.SYS /x\r\n", "devicehigh=c:\\b.sys\n", "  Files=30\r\n", "REM text\r\n", "rem\n",
        "SET=a\tb\r\n", "DEV\rICE=Z\r\n", "FILES=1\r\r\n", "\t\r\n", "\r\n", "[MENU]\r\n", "install=x\r\n",
        "SHELL=C:\\X\rY\n", "BREAK=ON\x00\r\n", "INSTALLHIGH=Y\n",
    };
    // REM lines of count bytes in all.
    auto padding = [](size_t count) {
        std::string text;
        for (; count > 1000; count -= 1000) text += "REM" + std::string(996, 'x') + "\n";
        return text + "REM" + std::string(count - 4, 'x') + "\n";
    };
    for (const std::string& line : lines)
        for (const std::string& before : lines)
            for (size_t ending = 4096 - 16; ending <= 4096 + 3; ++ending) {
                std::string file = padding(ending - line.size() - before.size()) + before + line + "FILES=9\n";
                harness::Outcome run = prepare(file);
                ASSERT_EQ(run.exitCode, -1) << run.console;
                ASSERT_EQ(imageBytes(), imageByTheRules(file)) << "line " << line << " behind " << before << " ending at "
                                                               << ending;
            }
    for (const std::string& line : lines) {  // and the end of the data there
        std::string file = padding(4096 + 2 - line.size()) + line + "FILES=9";
        harness::Outcome run = prepare(file);
        ASSERT_EQ(run.exitCode, -1) << run.console;
        EXPECT_EQ(imageBytes(), imageByTheRules(file)) << line;
    }
}

}  // namespace

// The keyword search gives, for any text, the first row in table order whose
// keyword begins the text: every keyword with every cut and every ending.
TEST_F(ImagePreparation, EndStatementMetWhilePreparingIsTheOneASearchFinds) {
    const std::pair<std::string, int16_t> files[] = {
        {"DEVICE=MORAK.SYS\nDEVICE=MOR.END\n", 1},
        {"DEVICE=MOR.END\nFILES=3\n", 1},                     // the first line is no candidate
        {"DEVICE=MOR.END\nFILES=3\ndevice=mor.end x\n", 1},
        {"DEVICE=A\nREM\n; x\nDEVICEHIGH=MOR.END\nDEVICE=MOR.ENDX\nDEVICE=MOR.END\n", 1},
        {"DEVICE=A\nDEVICE=MOR.EN\nDEVICE=MOR.END", 1},        // the last line without its line feed
        {"DEVICE=A\nDEVICE=MOR.EN\x1a" "D\nDEVICE=MOR.END\n", 1},
        {"DEVICE=A\nFILES=3\n", 1},
        {"DEVICE=MOR.END\nDEVICE=MOR.END\nDEVICE=MOR.END\n", 2},  // from the second line on
        {"", 1},
    };
    for (const auto& [file, fromLine] : files) {
        harness::Outcome run = prepare(file, fromLine);
        ASSERT_EQ(run.exitCode, -1) << file << "\n" << run.console;
        cursor = {0, 0, 0, 0};
        uint16_t prepared = 0xBEEF, searched = 0xBEEF;
        int16_t preparedResult = findEndStatement(prepared);
        configImage.endStatement = endNotLookedFor;
        EXPECT_EQ(preparedResult, findEndStatement(searched)) << file;
        EXPECT_EQ(prepared, searched) << file;
    }
}

TEST(KeywordSearch, FindsTheFirstRowThatBeginsTheText) {
    auto firstPrefixRow = [](const std::string& text) -> const KeywordRow* {
        for (const KeywordRow* row = keywordTable; row->keyword[0] != '\0'; ++row)
            if (text.compare(0, std::string(row->keyword).size(), row->keyword) == 0) return row;
        return nullptr;
    };
    std::vector<std::string> texts = {"", "=", "1=", "[MENU]", "Q"};
    for (const KeywordRow* row = keywordTable; row->keyword[0] != '\0'; ++row) {
        std::string keyword = row->keyword;
        for (size_t cut = 1; cut <= keyword.size(); ++cut)
            for (const char* ending : {"", "=", "X=", "H", "HIGH=", "S", "\n", " ="})
                texts.push_back(keyword.substr(0, cut) + ending);
        // a keyword that differs from the text in one place
        for (size_t place = 1; place < keyword.size(); ++place) {
            std::string changed = keyword + "=";
            changed[place] = 'Z';
            texts.push_back(changed);
        }
    }
    for (const std::string& text : texts) EXPECT_EQ(findKeyword(text.c_str()), firstPrefixRow(text)) << text;
}
