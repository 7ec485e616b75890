// Lines read in place, or taken by the reader itself from the bytes the
// file's buffer holds: the same characters and counts as the copying line
// read, whatever stands where the file's buffer ends (4096 bytes a fill),
// and a line handed out in place is the caller's to change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/platform.h"
#include "platform/text.h"

using namespace std::string_literals;

namespace {

constexpr uint16_t bufferFill = 4096;

enum class Reading { copying, inPlace, peeking };

// Every line of the file as the reader gives it with a room of size: copied
// into the room, handed out in place, or taken from the buffered bytes
// where a line there ends in its line feed and holds no carriage return or
// Ctrl-Z (the line read's work being nothing but the count), with
// readLineInPlace for the line where that stops.
std::vector<std::string> linesOf(const std::string& path, uint16_t size, Reading reading) {
    std::vector<std::string> lines;
    platform::FileHandle file = platform::openRead(path.c_str());
    EXPECT_NE(file, platform::noFile);
    std::vector<char> room(size);
    for (;;) {
        if (reading == Reading::peeking) {
            const char* text;
            int16_t held = platform::peekBuffered(file, text);
            EXPECT_GE(held, 0);
            uint16_t taken = 0;
            for (;;) {
                uint16_t n = 0;
                while (taken + n < held && n + 1 < size && text[taken + n] != '\n' && text[taken + n] != '\r' &&
                       text[taken + n] != '\x1A')
                    ++n;
                if (taken + n == held || n + 1 == size || text[taken + n] != '\n') break;
                lines.emplace_back(text + taken, n + 1);
                taken = uint16_t(taken + n + 1);
            }
            platform::passBuffered(file, taken);
            if (taken > 0 && taken == held) continue;
        }
        char* line = room.data();
        int16_t n = reading != Reading::copying ? platform::readLineInPlace(file, room.data(), size, line)
                                                : platform::readLine(file, room.data(), size);
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        lines.emplace_back(line, uint16_t(n));
        if (line[n - 1] != '\n') {
            EXPECT_EQ(line[n], '\0') << "a line without its line feed is terminated";
        }
        // The characters are the caller's: changing them changes no later line.
        for (int16_t i = 0; i < n; ++i) line[i] = '#';
    }
    platform::closeFile(file);
    return lines;
}

class LineInPlace : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override { folder = harness::makeTempFolder(); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void expectSameLines(const std::string& content, uint16_t size) {
        std::string path = folder + "/T.TXT";
        harness::writeFile(path, content);
        std::vector<std::string> copied = linesOf(path, size, Reading::copying);
        EXPECT_EQ(linesOf(path, size, Reading::inPlace), copied) << content.size() << " bytes, room " << size;
        EXPECT_EQ(linesOf(path, size, Reading::peeking), copied) << content.size() << " bytes, room " << size;
    }
};

TEST_F(LineInPlace, GivesWhatTheCopyingReadGivesAroundTheBuffersEnd) {
    // The line ends and the characters the reader drops or stops at.
    const std::string ends[] = {"\n", "\r\n", "\r", "\rx\n", "\r\r\n", "\n\r", "\x1A", "\r\x1A", "\0\n"s, "\t\n", ""};
    for (const std::string& end : ends)
        for (uint16_t length = bufferFill - 9; length <= bufferFill + 2; ++length) {
            std::string first = "Short line\r\n" + std::string(length - 12, 'a');
            expectSameLines(first + end + "tail\r\n" + std::string(30, 'b') + "\n", 8192);
            expectSameLines(first + end, 8192);  // the end of the data right there
        }
}

TEST_F(LineInPlace, GivesWhatTheCopyingReadGivesAtTheRoomsEnd) {
    constexpr uint16_t room = 1025;  // lines of up to 1023 characters and their line feed
    for (uint16_t length = 1020; length <= 1027; ++length)
        for (const std::string& end : {"\n"s, "\r\n"s, "\x1A"s, ""s}) {
            std::string line = std::string(length, 'c') + end;
            expectSameLines(line + "next\n", room);
            expectSameLines("x\n" + line + line + "next\r\n", room);
        }
}

}  // namespace
