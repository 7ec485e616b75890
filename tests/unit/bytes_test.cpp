// The byte kit against byte-by-byte references: every byte value at every
// place of texts of every alignment and of lengths around one, two and three
// words, with both word sizes (4 bytes as on DOS, 8 as on the host).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

constexpr int longest = 3 * 8 + 1;  // three host words and one byte

// Texts of each length at each alignment inside a buffer with guard bytes
// around them, so that a read or write past the text would show.
struct Arena {
    alignas(16) char bytes[32 + longest + 32];
    char* text(int alignment) { return bytes + 16 + alignment; }
};

const char* firstBelow(const char* at, const char* end, uint8_t limit) {
    while (at < end && uint8_t(*at) >= limit) ++at;
    return at;
}

template <typename W>
void checkFindByteBelow() {
    // A byte below the limit may borrow from the one above it: the bytes
    // behind the one under test are all below every limit (0), and those
    // before it lie at or above (the limit itself, 7Fh, 80h, FFh).
    const uint8_t limits[] = {1, 14, 0x1B, 0x80};
    Arena arena;
    for (uint8_t limit : limits) {
        const uint8_t before[] = {limit, 0x7F, 0x80, 0xFF};
        for (int alignment = 0; alignment < int(sizeof(W)); ++alignment)
            for (int length = 0; length <= longest; ++length)
                for (int place = 0; place < length; ++place)
                    for (uint8_t fill : before)
                        for (int value = 0; value < 256; ++value) {
                            char* text = arena.text(alignment);
                            std::memset(arena.bytes, 0, sizeof arena.bytes);
                            std::memset(text, fill, place);
                            text[place] = char(value);
                            const char* end = text + length;
                            const char* found = platform::findByteBelow<W>(text, end, limit);
                            ASSERT_EQ(found - text, firstBelow(text, end, limit) - text)
                                << sizeof(W) << "-byte words, limit " << int(limit) << ", alignment "
                                << alignment << ", length " << length << ", byte " << value << " at "
                                << place << " behind " << int(fill);
                        }
    }
}

TEST(Bytes, FindByteBelowFourByteWords) { checkFindByteBelow<uint32_t>(); }
TEST(Bytes, FindByteBelowEightByteWords) { checkFindByteBelow<uint64_t>(); }
#if defined(__SSE2__)
TEST(Bytes, FindByteBelowSixteenByteBlocks) { checkFindByteBelow<platform::Block>(); }
#endif

template <typename W>
void checkUpperCase() {
    Arena arena, expected;
    for (int alignment = 0; alignment < int(sizeof(W)); ++alignment)
        for (int length = 0; length <= longest; ++length)
            for (int place = 0; place < length; ++place)
                for (int value = 0; value < 256; ++value) {
                    // The other bytes are the letters' neighbours: '`', 'a', 'z', '{'.
                    for (int i = 0; i < int(sizeof arena.bytes); ++i) arena.bytes[i] = "`az{"[i % 4];
                    char* text = arena.text(alignment);
                    text[place] = char(value);
                    std::memcpy(expected.bytes, arena.bytes, sizeof arena.bytes);
                    char* want = expected.text(alignment);
                    for (int i = 0; i < length; ++i) want[i] = platform::toUpper(want[i]);
                    platform::upperCase<W>(text, uint16_t(length));
                    ASSERT_EQ(std::memcmp(arena.bytes, expected.bytes, sizeof arena.bytes), 0)
                        << sizeof(W) << "-byte words, alignment " << alignment << ", length " << length
                        << ", byte " << value << " at " << place;
                }
}

TEST(Bytes, UpperCaseFourByteWords) { checkUpperCase<uint32_t>(); }
TEST(Bytes, UpperCaseEightByteWords) { checkUpperCase<uint64_t>(); }

#if defined(__i386__)
// The byte kit's i386 word tests, the pieces of the hand-written loops,
// against the rules they stand for: every byte value at each place of a
// word, among neighbours at the edges of each range.
uint32_t i386UpperCased(uint32_t x, uint32_t& belowCtrlZ) {
    uint32_t upper;
    asm(BYTES_I386_UPPER_CASE_WORD BYTES_I386_BELOW_CTRL_Z_MARKED : "+a"(x), "=d"(upper) : : "ebx", "ecx", "cc");
    belowCtrlZ = x;
    return upper;
}
uint32_t i386BelowCtrlZ(uint32_t x) {
    asm(BYTES_I386_BELOW_CTRL_Z : "+a"(x) : : "edx", "cc");
    return x;
}
bool i386GoesAsItStands(uint32_t x) {
    bool zero;
    asm(BYTES_I386_GOES_AS_IT_STANDS : "=@ccz"(zero) : "a"(x) : "ebx", "ecx");
    return zero;
}

TEST(Bytes, I386WordTests) {
    const uint8_t neighbours[] = {0x00, 0x1A, 0x1B, 0x40, 0x60, 0x61, 0x7A, 0x7B, 0x7F, 0x80, 0xFF};
    for (uint8_t neighbour : neighbours)
        for (int place = 0; place < 4; ++place)
            for (int value = 0; value < 256; ++value) {
                uint8_t bytes[4] = {neighbour, neighbour, neighbour, neighbour};
                bytes[place] = uint8_t(value);
                uint32_t word;
                std::memcpy(&word, bytes, sizeof word);
                char upper[4];
                std::memcpy(upper, bytes, sizeof upper);
                for (char& c : upper) c = platform::toUpper(c);
                int firstBelow = 4;
                bool asItStands = true;
                for (int i = 0; i < 4; ++i) {
                    if (bytes[i] < 0x1B && firstBelow == 4) firstBelow = i;
                    if (bytes[i] < 0x1B || bytes[i] > 0x60) asItStands = false;
                }
                uint32_t marks;
                uint32_t got = i386UpperCased(word, marks);
                std::string where = "neighbour " + std::to_string(neighbour) + ", byte " + std::to_string(value) +
                                    " at " + std::to_string(place);
                ASSERT_EQ(std::memcmp(&got, upper, sizeof got), 0) << where;
                ASSERT_EQ(marks == 0 ? 4 : int(platform::lowestMarked(marks)), firstBelow) << where;
                marks = i386BelowCtrlZ(word);
                ASSERT_EQ(marks == 0 ? 4 : int(platform::lowestMarked(marks)), firstBelow) << where;
                ASSERT_EQ(i386GoesAsItStands(word), asItStands) << where;
            }
}
#endif

// The copying scan against findByteBelow and upperCase: the place found
// where a whole word before the end holds the byte (the end otherwise),
// every byte before it (or every whole word's) copied upper-cased, at most a word's bytes from it
// on written, nothing outside them and nothing of the text touched.  The
// other bytes are letters and their neighbours, all above the limit.
template <typename W>
void checkUpperCaseCopyToByteBelow() {
    const uint8_t limits[] = {1, 0x1B, 0x80};
    Arena arena, original, copy;
    for (uint8_t limit : limits)
        for (int alignment = 0; alignment < int(sizeof(W)); ++alignment)
            for (int length = 0; length <= longest; ++length)
                for (int place = 0; place <= length; ++place)
                    for (int value = 0; value < 256; value += place < length ? 1 : 256) {
                        for (int i = 0; i < int(sizeof arena.bytes); ++i) arena.bytes[i] = "`az{"[i % 4];
                        std::memset(copy.bytes, '#', sizeof copy.bytes);
                        char* text = arena.text(alignment);
                        if (place < length) text[place] = char(value);
                        std::memcpy(original.bytes, arena.bytes, sizeof arena.bytes);
                        const char* was = original.text(alignment);
                        const char* below = platform::findByteBelow<W>(was, was + length, limit);
                        int whole = length / int(sizeof(W)) * int(sizeof(W));
                        int want = below - was < whole ? int(below - was) : length;
                        char* to = copy.text(7 - alignment);
                        const char* found = platform::upperCaseCopyToByteBelow<W>(text, text + length, to, limit);
                        ASSERT_EQ(found - text, want)
                            << sizeof(W) << "-byte words, limit " << int(limit) << ", alignment " << alignment
                            << ", length " << length << ", byte " << value << " at " << place;
                        ASSERT_EQ(std::memcmp(arena.bytes, original.bytes, sizeof arena.bytes), 0) << "the text stays";
                        int written = want < length ? (want / int(sizeof(W)) + 1) * int(sizeof(W)) : whole;
                        int copied = want < length ? want : whole;
                        for (int i = -8; i < copy.bytes + sizeof copy.bytes - to; ++i) {
                            if (i >= 0 && i < copied) {
                                ASSERT_EQ(to[i], platform::toUpper(was[i])) << "byte " << i << ", length " << length;
                            } else if (i < 0 || i >= written) {
                                ASSERT_EQ(to[i], '#') << "byte " << i << ", length " << length;
                            }
                        }
                    }
}

TEST(Bytes, UpperCaseCopyToByteBelowFourByteWords) { checkUpperCaseCopyToByteBelow<uint32_t>(); }
TEST(Bytes, UpperCaseCopyToByteBelowEightByteWords) { checkUpperCaseCopyToByteBelow<uint64_t>(); }
#if defined(__SSE2__)
TEST(Bytes, UpperCaseCopyToByteBelowSixteenByteBlocks) { checkUpperCaseCopyToByteBelow<platform::Block>(); }
#endif

#if defined(__SSE2__)
// The host's search for a byte, sixteen at a step: every length and
// alignment, the byte at every place, twice, or not there.
TEST(Bytes, FindByteInBlocks) {
    Arena arena;
    for (int alignment = 0; alignment < 16; ++alignment)
        for (int length = 0; length <= longest; ++length)
            for (int place = 0; place <= length; ++place)
                for (int twice = 0; twice < 2; ++twice) {
                    std::memset(arena.bytes, '\n', sizeof arena.bytes);  // around the text: the value
                    char* text = arena.text(alignment);
                    std::memset(text, 'x', size_t(length));
                    if (place < length) text[place] = '\n';
                    if (twice && place + 1 < length) text[place + 1] = '\n';
                    ASSERT_EQ(platform::findByteInBlocks(text, size_t(length), '\n'), size_t(place))
                        << "alignment " << alignment << ", length " << length << ", at " << place;
                }
}
#endif

TEST(Bytes, SameBytesAndCopyBytes) {
    Arena a, b;
    for (int alignment = 0; alignment < 8; ++alignment)
        for (int length = 0; length <= longest; ++length)
            for (int place = 0; place < length; ++place)
                for (int value = 0; value < 256; ++value) {
                    std::memset(a.bytes, 'x', sizeof a.bytes);
                    std::memset(b.bytes, 'y', sizeof b.bytes);
                    a.text(alignment)[place] = char(value);
                    platform::copyBytes(b.text(alignment), a.text(alignment), size_t(length));
                    ASSERT_EQ(b.text(alignment)[-1], 'y');
                    ASSERT_EQ(b.text(alignment)[length], 'y');
                    ASSERT_TRUE(platform::sameBytes(a.text(alignment), b.text(alignment), size_t(length)));
                    b.text(alignment)[place] = char(value ^ 0x80);
                    ASSERT_FALSE(platform::sameBytes(a.text(alignment), b.text(alignment), size_t(length)))
                        << "alignment " << alignment << ", length " << length << ", byte " << value << " at "
                        << place;
                }
}

// A text that begins with the prefix, one that differs at each place, and
// each shorter one, which differs at its NUL: each held in a block of its
// own length, so that a read behind the first difference is a read past
// the block (the sanitizer build reports it).
TEST(Bytes, BeginsWithBytesReadsNoFurtherThanTheFirstDifference) {
    const std::string prefix = "MENU_END";
    std::vector<std::string> texts;
    for (size_t cut = 0; cut <= prefix.size(); ++cut) texts.push_back(prefix.substr(0, cut));
    for (size_t place = 0; place < prefix.size(); ++place) texts.push_back(prefix.substr(0, place) + "#");
    texts.push_back(prefix + "X");
    for (const std::string& text : texts) {
        std::unique_ptr<char[]> held(new char[text.size() + 1]);
        std::memcpy(held.get(), text.c_str(), text.size() + 1);
        EXPECT_EQ(platform::beginsWithBytes(held.get(), prefix.c_str(), prefix.size()),
                  text.compare(0, prefix.size(), prefix) == 0)
            << text;
    }
}

}  // namespace
