// The formatter shared by both programs: conversions, widths, padding and
// the buffer form with its overflow result.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/format.h"

namespace {

// Formats through the va_list form into a local buffer and returns the text, while checking that
// the reported count equals the text's length; a result of -1 for overflow therefore fails here
// too. Most tests run tables of cases through it, and the last one calls formatText itself with
// small sizes. Variable arguments carry no types, so each table's value type has to match its
// conversions: int, long or unsigned.
std::string formatted(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    int16_t n = platform::formatTextV(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    EXPECT_EQ(n, int16_t(std::string(buffer).size())) << format;
    return buffer;
}

TEST(Formatter, SignedDecimals) {
    struct Case {
        const char* format;
        int value;
        const char* text;
    };
    // The cast 32850 - 65536 gives -32686. -32768 is a case of its own because its magnitude has
    // no positive 16-bit counterpart. In "%05d" the sign counts towards the width and stands
    // before the zeros, and the bars make padding at the end visible.
    const Case cases[] = {
        {"%d", 0, "0"},
        {"%d", 450, "450"},
        {"%d", -1, "-1"},
        {"%d", int16_t(32850), "-32686"},  // a node offset as a signed 16-bit number
        {"%d", int16_t(0x8000), "-32768"},
        {"%d", 32767, "32767"},
        {"%i", -7, "-7"},
        {"%5d|", 42, "   42|"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%2d", 12345, "12345"},  // a width is a minimum
        {"Menu%dSeq", 1350, "Menu1350Seq"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(Formatter, LongDecimals) {
    struct Case {
        const char* format;
        long value;
        const char* text;
    };
    // 40000 and 65535 tell whether the l is honoured: cut to a signed 16-bit number they would
    // come out as -25536 and -1.
    const Case cases[] = {
        {"%ld", 40000L, "40000"},
        {"%ld", -32767000L, "-32767000"},
        {"%ld", 65535L, "65535"},
        {"%ld", 2147483647L, "2147483647"},
        {"length of CONFIG: %ld", 223L, "length of CONFIG: 223"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(Formatter, UnsignedAndHexadecimal) {
    struct Case {
        const char* format;
        unsigned value;
        const char* text;
    };
    const Case cases[] = {
        {"%u", 0u, "0"},
        {"%u", 65535u, "65535"},
        {"%x", 0xFBFDu, "fbfd"},
        {"%X", 0xFBFDu, "FBFD"},
        {"%x", 0u, "0"},
        {"%04X", 0x1Fu, "001F"},
        {"%04X", 0u, "0000"},
        {"%04X", 0xFFA0u, "FFA0"},
        {"%04X", 0x12345u, "12345"},
        {"%4x|", 0xABu, "  ab|"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.format, c.value), c.text) << c.format << " " << c.value;
    // Both values lie above 2147483647, so treating them as signed would show: 4000000000 would
    // print as -294967296.
    EXPECT_EQ(formatted("%lX", 0xDEADBEEFul), "DEADBEEF");
    EXPECT_EQ(formatted("%lu", 4000000000ul), "4000000000");
}

TEST(Formatter, CharactersTextsAndPercent) {
    // A char is passed as an int in variable arguments, so %c has to take an int.
    EXPECT_EQ(formatted("%c%c", 'O', 'K'), "OK");
    EXPECT_EQ(formatted("[%3c]", 'x'), "[  x]");
    EXPECT_EQ(formatted("%s", "C:\\DOS"), "C:\\DOS");
    EXPECT_EQ(formatted("%s|", ""), "|");
    EXPECT_EQ(formatted("[%6s][%-6s]", "ab", "cd"), "[    ab][cd    ]");
    EXPECT_EQ(formatted("REM ENTRY \"%s\" ", "100% %d sure"), "REM ENTRY \"100% %d sure\" ");  // a text is not a format
    EXPECT_EQ(formatted("%d%%", 50), "50%");
    // The two percent signs are used up together, so the d is plain text and no argument is
    // fetched.
    EXPECT_EQ(formatted("%%d"), "%d");
    EXPECT_EQ(formatted("no conversions"), "no conversions");
    EXPECT_EQ(formatted("Error #%d: %s\r\n", 1004, "= expected in CONFIG."), "Error #1004: = expected in CONFIG.\r\n");
}

TEST(Formatter, BufferFormReportsWhatDoesNotFit) {
    char buffer[8];
    // The fill makes bytes the formatter left alone recognisable, and is repeated so that no
    // earlier result can pass for a new one.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(platform::formatText(buffer, 8, "%s", "1234567"), 7);  // exactly fits with its terminator
    EXPECT_STREQ(buffer, "1234567");

    std::memset(buffer, 'Z', sizeof buffer);
    // Overflow gives -1 and not the length needed, unlike snprintf, so a caller can't size a
    // buffer from it.
    EXPECT_EQ(platform::formatText(buffer, 8, "%s", "12345678"), -1);
    EXPECT_STREQ(buffer, "1234567");  // as much as fits, terminated

    std::memset(buffer, 'Z', sizeof buffer);
    // The whole text "POS=10,3" needs 9 bytes with its terminator. Size 5 leaves room for four
    // characters, so the cut falls right before the first number.
    EXPECT_EQ(platform::formatText(buffer, 5, "POS=%d,%d", 10, 3), -1);
    EXPECT_STREQ(buffer, "POS=");
    EXPECT_EQ(buffer[5], 'Z');  // nothing written behind the given size

    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(platform::formatText(buffer, 1, "x"), -1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(platform::formatText(buffer, 1, ""), 0);

    std::memset(buffer, 'Z', sizeof buffer);
    // With size 0 there is no room even for a terminator, so the first byte must keep its fill.
    EXPECT_EQ(platform::formatText(buffer, 0, "x"), -1);
    EXPECT_EQ(buffer[0], 'Z');
}

}  // namespace
