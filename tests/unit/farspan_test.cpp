// Spans of far blocks: copying a span out of a block and into it, and
// finding a byte in one, up to the block's last byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Checks the far span calls against a 64-byte block filled with a repeating alphabet, so the byte
// expected at an offset can be worked out: offset 3 holds 'd' and offset 63, with 63 % 26 = 11,
// holds 'l'. SetUp allocates and fills a new block for each test and TearDown releases it, so what
// one test writes is not carried into the next. When the allocation fails, the assertion ends
// SetUp and the test body is not run.
class FarSpan : public ::testing::Test {
protected:
    static constexpr uint16_t paragraphs = 4;  // 64 bytes
    static constexpr uint16_t size = paragraphs * 16;
    uint16_t block = 0;

    void SetUp() override {
        block = platform::allocateParagraphs(paragraphs);
        ASSERT_NE(block, 0);
        for (uint16_t i = 0; i < size; ++i) platform::setFarByte(block, i, uint8_t('a' + i % 26));
    }
    void TearDown() override { platform::releaseParagraphs(block); }
};

TEST_F(FarSpan, ReadCopiesTheBytesOfTheSpan) {
    char into[8];
    std::memset(into, '#', sizeof into);
    platform::farRead(block, 3, into, 5);
    EXPECT_EQ(std::string(into, 8), "defgh###");
}

TEST_F(FarSpan, ReadReachesTheBlocksLastByte) {
    char into[4];
    platform::farRead(block, size - 4, into, 4);
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(uint8_t(into[i]), platform::farByte(block, uint16_t(size - 4 + i)));
}

TEST_F(FarSpan, NothingToCopyLeavesTheBufferAlone) {
    char into[2] = {'#', '#'};
    platform::farRead(block, size, into, 0);  // at the block's end: no byte is touched
    platform::farWrite(block, size, into, 0);
    EXPECT_EQ(into[0], '#');
}

TEST_F(FarSpan, WriteStoresTheBytesAndNothingBeside) {
    platform::farWrite(block, 10, "XYZ", 3);
    EXPECT_EQ(platform::farByte(block, 9), uint8_t('j'));
    EXPECT_EQ(platform::farByte(block, 10), uint8_t('X'));
    EXPECT_EQ(platform::farByte(block, 12), uint8_t('Z'));
    EXPECT_EQ(platform::farByte(block, 13), uint8_t('n'));
}

TEST_F(FarSpan, WriteThenReadGivesTheBytesBack) {
    const char text[] = "line\n\0with a NUL";
    // The array has 17 bytes with its own terminator, so the span starts at 64 - 17 = 47 and ends
    // on the block's last byte. The NUL inside must not end the copy.
    platform::farWrite(block, size - sizeof text, text, sizeof text);
    char back[sizeof text];
    platform::farRead(block, size - sizeof text, back, sizeof text);
    EXPECT_EQ(std::memcmp(back, text, sizeof text), 0);
}

TEST_F(FarSpan, FindGivesTheCountBeforeTheFirstMatch) {
    platform::farWrite(block, 20, "ab\ncd\n", 6);
    EXPECT_EQ(platform::farFind(block, 20, 6, '\n'), 2);
    // The result counts from the span's start, not the block's: the second feed lies at offset 25,
    // which is 2 behind 23.
    EXPECT_EQ(platform::farFind(block, 23, 3, '\n'), 2);
    EXPECT_EQ(platform::farFind(block, 20, 1, 'a'), 0);
}

TEST_F(FarSpan, FindWithoutMatchGivesTheCount) {
    EXPECT_EQ(platform::farFind(block, 0, size, '\n'), size);
    // Offset 5 does hold 'f', but a count of zero means that it may not be looked at.
    EXPECT_EQ(platform::farFind(block, 5, 0, 'f'), 0);
    platform::setFarByte(block, size - 1, 0);
    EXPECT_EQ(platform::farFind(block, 0, size, 0), size - 1);  // the last byte counts
    EXPECT_EQ(platform::farFind(block, 0, size - 1, 0), size - 1);  // behind the span it does not
}

TEST_F(FarSpan, ASpanBeyondTheBlockIsRefused) {
    char into[2];
    // The span starts on the last byte, 63, and its second byte would be 64. The death test runs
    // the call in a child process, so the test itself goes on.
    EXPECT_DEATH(platform::farRead(block, size - 1, into, 2), "outside every block");
    EXPECT_DEATH(platform::farFind(block, size - 1, 2, 'x'), "outside every block");
}

TEST_F(FarSpan, PassLinesStopsAtTheFirstLineItMayNotPass) {
    // The first character stands in the lowest byte, giving 0x524F4D44. The casts keep the shifts
    // by 16 and 24 in 32 bits even where int has only 16.
    const uint32_t stop = 'D' | 'M' << 8 | uint32_t('O') << 16 | uint32_t('R') << 24;
    struct Case {
        std::string bytes;
        uint16_t count, room;
        int lines;
        uint16_t passed;  // bytes
    };
    // The room holds for each line anew and includes its feed: with room 3, "ab" and its feed just
    // fit, and two such lines pass 6 bytes, while "abc" has its feed as fourth byte and stops at
    // once.
    const Case cases[] = {
        {"ab\ncd\nDMOR.1\nx\n", 15, 256, 2, 6},  // up to a line that begins with stop's bytes
        {"DMO\nDMORX\n", 10, 256, 1, 4},
        {"ab\ncd\n", 6, 256, 2, 6},                // the span's end
        {"ab\ncd\n", 5, 256, 1, 3},                // a feed behind the span
        {"abc\nd\n", 6, 3, 0, 0},                  // a feed behind room bytes
        {"ab\ncd\n", 6, 3, 2, 6},
        {"ab\nD\n", 5, 256, 2, 5},                 // a short last line
        {"", 0, 256, 0, 0},
    };
    for (const Case& c : cases) {
        // All bytes are written even when count is smaller, so in the case with count 5 a feed
        // really stands right behind the span.
        platform::farWrite(block, 8, c.bytes.data(), uint16_t(c.bytes.size()));
        // The call moves this offset on, so it is set again for each case. Starting at 8 shows
        // that the offset stays relative to the block.
        uint16_t offset = 8;
        EXPECT_EQ(platform::farPassLines(block, offset, c.count, c.room, stop), c.lines) << c.bytes << c.count;
        EXPECT_EQ(offset, 8 + c.passed) << c.bytes << c.count;
    }
}

TEST_F(FarSpan, ReadUntilCopiesTheBytesBeforeTheValueAndFindsTheFirstNul) {
    // The given length of 9 leaves out the literal's terminator. The NULs land at offsets 6 and 8
    // and the feed at 10.
    platform::farWrite(block, 4, "ab\0c\0d\nef", 9);
    char into[12];
    uint16_t nul = 99;
    EXPECT_EQ(platform::farReadUntil(block, 4, 9, '\n', into, &nul), 6);
    EXPECT_EQ(std::string(into, 6), std::string("ab\0c\0d", 6));
    EXPECT_EQ(nul, 2);
    EXPECT_EQ(platform::farReadUntil(block, 7, 3, '\n', into, &nul), 3);  // none equal: all of them
    EXPECT_EQ(nul, 1);
    // Only "ef" is left, so the NUL position equals the number of bytes copied.
    EXPECT_EQ(platform::farReadUntil(block, 11, 2, '\n', into, &nul), 2);
    EXPECT_EQ(nul, 2);  // no NUL
    EXPECT_EQ(platform::farReadUntil(block, 4, 9, '\n', into, nullptr), 6);  // no NUL looked for
    EXPECT_EQ(std::string(into, 6), std::string("ab\0c\0d", 6));
}

}  // namespace
