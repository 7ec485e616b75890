// MORAKINF's option table parser: the seven value types, the result codes and
// their messages, the word list, repeated and failing arguments, and the
// release of every copy it made.
#include <gtest/gtest.h>

#include "harness.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "devinfo/optparse.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"

using namespace devinfo;

namespace {

// Reads byte by byte up to the first zero byte, so the text must be terminated: no length is
// checked. Far memory is reached only through the platform calls, as a segment and an offset.
std::string farText(uint32_t text) {
    std::string s;
    for (uint16_t i = 0;; ++i) {
        // The sum is cut back to 16 bits, so the offset wraps inside the segment and the segment
        // itself stays the same.
        uint8_t c = platform::farByte(platform::referenceSegment(text), uint16_t(platform::referenceOffset(text) + i));
        if (c == 0) return s;
        s += char(c);
    }
}

// The words of a list: each node holds the next node's reference, then the word.
std::vector<std::string> wordsOf(WordList list) {
    // Follows the links from the head until a zero reference; an empty list is the reference 0 and
    // gives no words. The limit of 100 ends the walk if a damaged list links back to itself, so a
    // test fails instead of hanging.
    std::vector<std::string> words;
    for (uint32_t node = list; node != 0 && words.size() < 100;) {
        uint16_t segment = platform::referenceSegment(node), offset = platform::referenceOffset(node);
        // The link takes the first four bytes of a node, so the word's characters begin at offset
        // + 4 in the same block.
        words.push_back(farText(platform::farReference(segment, uint16_t(offset + 4))));
        node = platform::farDword(segment, offset);
    }
    return words;
}

// The tool's own table, in its order.
const OptionRecord toolTable[] = {
    {"?", optSwitch, 0, 0}, {"n", optString, 0, 0}, {"d", optString, 0, 0},
    {"m", optChar, 0, 0},   {"v", optString, 0, 0}, {"e", optInt, 0, 0},
    {"r", optSwitch, 0, 0}, {"f", optString, 0, 0}, {"s", optSwitch, 0, 0},
    {"", 0, 0, 0},
};

// One option of every type.
const OptionRecord typedTable[] = {
    {"t", optString, 0, 0}, {"c", optChar, 0, 0},   {"i", optInt, 0, 0},     {"l", optLong, 0, 0},
    {"w", optSwitch, 0, 0}, {"h", optHex, 0, 0},    {"k", optHexLong, 0, 0}, {"", 0, 0, 0},
};

// Drives the parser over a writable copy of an option table, because parsing stores isSet and
// value in the records themselves. Table, word list and result text carry over from one parse to
// the next until use() starts afresh. The block count taken before the first parse is compared
// again after the last release, so each test also checks for lost copies.
class OptParse : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the first parse, as it is the level that TearDown and the allocation
        // tests compare with.
        blocksBefore = platform::host::allocatedBlocks();
        use(toolTable);
    }

    void TearDown() override {
        // Works on the table as the test left it, since the records and the list head hold the
        // references to the copies. A test that has already released comes through here again,
        // which must do no harm.
        releaseOptions(table.data(), &words);
        EXPECT_EQ(platform::host::allocatedBlocks(), blocksBefore) << "a copy was not released";
    }

    // Releases what the last table holds and starts afresh with a copy of this one.
    template <size_t N>
    void use(const OptionRecord (&records)[N]) {
        // The release has to come before assign, which overwrites the references to the copied
        // texts; the other way round they would be lost and TearDown would report them. The table
        // is empty only on the call from SetUp.
        if (!table.empty()) releaseOptions(table.data(), &words);
        table.assign(records, records + N);
        words = 0;
        // Clears the last message, so that a parse which writes none cannot pass on the text of
        // the case before.
        std::memset(result, 0, sizeof result);
    }

    // Builds an argument vector as main gets it: a program name first, a null pointer last, and a
    // count that includes the name but not the null. The strings are gone when this returns, so a
    // text read afterwards must come from the parser's own copy. Nothing is reset here: two calls
    // in a row add to the same records and words.
    int16_t parse(std::initializer_list<const char*> arguments) {
        std::vector<std::string> storage{"MORAKINF"};
        for (const char* a : arguments) storage.push_back(a);
        std::vector<char*> argv;
        // The pointers are taken only once storage has its final size; growing it later could move
        // the strings and leave the pointers dangling. An empty argument works too, as &s[0] then
        // points at its terminator.
        for (std::string& s : storage) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        return parseOptions(table.data(), &words, int(storage.size()), argv.data(), result);
    }

    // Finds the first record whose name begins with the letter. If there is none, the test is
    // marked as failed and the closing record is returned, so the caller still has a valid
    // reference and can go on.
    OptionRecord& record(char letter) {
        for (OptionRecord& r : table)
            if (r.name[0] == letter) return r;
        ADD_FAILURE() << "no record " << letter;
        return table.back();
    }

    // What of the value field the type uses.
    static uint32_t significant(const OptionRecord& r) {
        // Keeps the low 8, 16 or 32 bits by type, so the tests do not depend on what the parser
        // leaves in the upper bits. For /e-1 both 0x0000FFFF and 0xFFFFFFFF compare as 0xFFFF.
        switch (r.type) {
        case optChar: return r.value & 0xFFu;
        case optInt:
        case optSwitch:
        case optHex: return r.value & 0xFFFFu;
        default: return r.value;
        }
    }

    // Passing '\0' exempts no record, because the closing record with its empty name is skipped
    // anyway.
    void expectNoneSetBut(char letter) {
        for (const OptionRecord& r : table) {
            if (r.name[0] == '\0' || r.name[0] == letter) continue;
            EXPECT_EQ(r.isSet, 0) << "record " << r.name;
            EXPECT_EQ(r.value, 0u) << "record " << r.name;
        }
    }

    // One argument and its expected outcome. When code is not 0, letter and value are ignored. The
    // 64-bit value holds both -2147483648 and 0xFFFFFFFF without a change of sign.
    struct Case {
        const char* argument;
        int16_t code;
        const char* text;  // the result text
        char letter;       // the record that takes the value (success only)
        int64_t value;     // compared in the type's width
    };

    // Expects a table in which nothing is set yet, so callers run use() between cases. A failing
    // argument must leave every record unset; a successful one must set its own record and no
    // other.
    void check(const Case& c) {
        SCOPED_TRACE(std::string("argument '") + c.argument + "'");
        EXPECT_EQ(parse({c.argument}), c.code);
        EXPECT_STREQ(result, c.text);
        if (c.code != 0) {
            expectNoneSetBut('\0');
            return;
        }
        OptionRecord& r = record(c.letter);
        EXPECT_EQ(r.isSet, 1);
        // Copying the record carries its type over, so both sides are masked alike. The cast wraps
        // negative numbers: -1 becomes 0xFFFFFFFF, which an optInt record reduces to 0xFFFF.
        OptionRecord expected = r;
        expected.value = uint32_t(c.value);
        EXPECT_EQ(significant(r), significant(expected));
        expectNoneSetBut(c.letter);
        // An argument taken as an option must not turn up in the word list as well.
        EXPECT_EQ(words, 0u);
    }

    std::vector<OptionRecord> table;
    WordList words = 0;
    char result[resultRoom];
    int blocksBefore = 0;
};

TEST_F(OptParse, NoArgumentsSucceedWithNothingSet) {
    EXPECT_EQ(parse({}), 0);
    EXPECT_STREQ(result, "success");
    expectNoneSetBut('\0');
    EXPECT_EQ(words, 0u);
}

// A switch looks at the one character behind its letter: none, + or 1 gives 1, - or 0 gives 0, and
// others give code 6. After /s- isSet is still 1, which tells "switched off" from "not given". A
// number may have blanks or tabs and a sign in front and ends at the first character that is no
// digit, but needs at least one digit: /e2x gives 2, /e- gives code 5.
TEST_F(OptParse, ToolOptionsOneByOne) {
    const Case cases[] = {
        {"/s", 0, "success", 's', 1},
        {"/s+", 0, "success", 's', 1},
        {"/s1", 0, "success", 's', 1},
        {"-s", 0, "success", 's', 1},
        {"/s-", 0, "success", 's', 0},
        {"/s0", 0, "success", 's', 0},
        {"/s+x", 0, "success", 's', 1},  // only the first character counts
        {"/s0+", 0, "success", 's', 0},
        {"/sx", 6, "Value not a switch: /sx\n", 0, 0},
        {"-son", 6, "Value not a switch: -son\n", 0, 0},
        {"/r", 0, "success", 'r', 1},
        {"/rx", 6, "Value not a switch: /rx\n", 0, 0},
        {"/?", 0, "success", '?', 1},
        {"-?", 0, "success", '?', 1},
        {"/?-", 0, "success", '?', 0},
        {"/m", 4, "Value missing in option: /m\n", 0, 0},
        {"-m", 4, "Value missing in option: -m\n", 0, 0},
        {"/mr", 0, "success", 'm', 'r'},
        {"/mrx", 0, "success", 'm', 'r'},
        {"/mR", 0, "success", 'm', 'R'},
        {"/e", 5, "Value not a number: /e\n", 0, 0},
        {"/ex", 5, "Value not a number: /ex\n", 0, 0},
        {"/e-", 5, "Value not a number: /e-\n", 0, 0},
        {"/e -", 5, "Value not a number: /e -\n", 0, 0},
        {"/e2", 0, "success", 'e', 2},
        {"/e-1", 0, "success", 'e', -1},
        {"/e+4", 0, "success", 'e', 4},
        {"/e2x", 0, "success", 'e', 2},
        {"/e  3", 0, "success", 'e', 3},
        {"/e\t-7", 0, "success", 'e', -7},
        {"/x", 2, "Illegal option: /x\n", 0, 0},
        {"-x", 2, "Illegal option: -x\n", 0, 0},
        {"/", 2, "Illegal option: /\n", 0, 0},
        {"-", 2, "Illegal option: -\n", 0, 0},
        {"/NMAIN", 2, "Illegal option: /NMAIN\n", 0, 0},  // the letters are case-sensitive
        {"/S", 2, "Illegal option: /S\n", 0, 0},
        {"/E2", 2, "Illegal option: /E2\n", 0, 0},
    };
    for (const Case& c : cases) {
        check(c);
        // Each case needs a fresh table, or the values set by the last one would fail
        // expectNoneSetBut.
        use(toolTable);
    }
}

// Numbers out of range are held at the nearest end and do not wrap: /i32768 gives 32767, not
// -32768, and /h10000 gives 0xFFFF. Hexadecimal values take no sign, so /h-1 is code 5. A 0x
// prefix is not understood: in /h0x1F the 0 is read, the x ends the number, and the result is a
// successful 0.
TEST_F(OptParse, NumbersOfEveryWidth) {
    use(typedTable);
    const Case cases[] = {
        // decimal, 16-bit, held at the ends of its range
        {"/i32767", 0, "success", 'i', 32767},
        {"/i32768", 0, "success", 'i', 32767},
        {"/i99999999999", 0, "success", 'i', 32767},
        {"/i-32768", 0, "success", 'i', -32768},
        {"/i-32769", 0, "success", 'i', -32768},
        {"/i007", 0, "success", 'i', 7},
        {"/i0x10", 0, "success", 'i', 0},
        {"/i", 5, "Value not a number: /i\n", 0, 0},
        {"/i+", 5, "Value not a number: /i+\n", 0, 0},
        // decimal, 32-bit
        {"/l70000", 0, "success", 'l', 70000},
        {"/l-70000", 0, "success", 'l', -70000},
        {"/l2147483647", 0, "success", 'l', 2147483647},
        {"/l2147483648", 0, "success", 'l', 2147483647},
        {"/l-2147483648", 0, "success", 'l', -2147483648LL},
        {"/l-2147483649", 0, "success", 'l', -2147483648LL},
        {"/l 12z", 0, "success", 'l', 12},
        {"/l", 5, "Value not a number: /l\n", 0, 0},
        {"/lFF", 5, "Value not a number: /lFF\n", 0, 0},
        // hexadecimal, 16-bit
        {"/hff", 0, "success", 'h', 0xFF},
        {"/h1aB2", 0, "success", 'h', 0x1AB2},
        {"/h  7f", 0, "success", 'h', 0x7F},
        {"/hFFFF", 0, "success", 'h', 0xFFFF},
        {"/h10000", 0, "success", 'h', 0xFFFF},
        {"/h12g", 0, "success", 'h', 0x12},
        {"/h0x1F", 0, "success", 'h', 0},
        {"/h", 5, "Value not a hex number: /h\n", 0, 0},
        {"/hg", 5, "Value not a hex number: /hg\n", 0, 0},
        {"/h-1", 5, "Value not a hex number: /h-1\n", 0, 0},
        {"/h+1", 5, "Value not a hex number: /h+1\n", 0, 0},
        // hexadecimal, 32-bit
        {"/k12345678", 0, "success", 'k', 0x12345678},
        {"/kdeadBEEF", 0, "success", 'k', 0xDEADBEEF},
        {"/kFFFFFFFF", 0, "success", 'k', 0xFFFFFFFF},
        {"/k100000000", 0, "success", 'k', 0xFFFFFFFF},
        {"/k", 5, "Value not a hex number: /k\n", 0, 0},
        // the other types of the same table
        {"/cA", 0, "success", 'c', 'A'},
        {"/c ", 0, "success", 'c', ' '},
        {"/c", 4, "Value missing in option: /c\n", 0, 0},
        {"/w", 0, "success", 'w', 1},
        {"/w-", 0, "success", 'w', 0},
        {"/w?", 6, "Value not a switch: /w?\n", 0, 0},
    };
    for (const Case& c : cases) {
        check(c);
        use(typedTable);
    }
}

// The text is everything behind the option letter, with leading blanks and slashes kept. An option
// with nothing behind it succeeds with an empty text, which is still a copy with a reference of
// its own and so differs from an option not given.
TEST_F(OptParse, TextValuesAreCopiedAsTyped) {
    struct TextCase {
        const char* argument;
        char letter;
        const char* text;
    };
    const TextCase cases[] = {
        {"/nMAIN", 'n', "MAIN"}, {"-n", 'n', ""},          {"/nmain", 'n', "main"},
        {"/n a b", 'n', " a b"}, {"/n/x", 'n', "/x"},      {"/dMORAK$$$", 'd', "MORAK$$$"},
        {"-vMORAK", 'v', "MORAK"}, {"/f", 'f', ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(parse({c.argument}), 0);
        EXPECT_STREQ(result, "success");
        OptionRecord& r = record(c.letter);
        EXPECT_EQ(r.isSet, 1);
        // Stops the test here, since farText would otherwise follow a zero reference.
        ASSERT_NE(r.value, 0u);
        EXPECT_EQ(farText(r.value), c.text);
        expectNoneSetBut(c.letter);
        use(toolTable);
    }
}

// Arguments that begin with neither / nor - become words, the empty one included. Options between
// them leave no gap, and the list read from its head gives the order of the command line.
TEST_F(OptParse, WordsKeepTheirOrderAmongOptions) {
    EXPECT_EQ(parse({"FOO", "/nMAIN", "BAR", "-s", "baz", "", "/mc", "LAST"}), 0);
    EXPECT_STREQ(result, "success");
    EXPECT_EQ(wordsOf(words), (std::vector<std::string>{"FOO", "BAR", "baz", "", "LAST"}));
    EXPECT_EQ(farText(record('n').value), "MAIN");
    EXPECT_EQ(record('s').value, 1u);
    EXPECT_EQ(char(record('m').value), 'c');
}

// What came before the bad argument stays in force, what follows is not looked at: n keeps A, W2
// is not added, and /sx does not change the code from 2 to 6.
TEST_F(OptParse, TheFirstErrorEndsTheParse) {
    EXPECT_EQ(parse({"/nA", "W1", "/x", "/nB", "W2", "/sx"}), 2);
    EXPECT_STREQ(result, "Illegal option: /x\n");
    EXPECT_EQ(farText(record('n').value), "A");
    EXPECT_EQ(wordsOf(words), std::vector<std::string>{"W1"});
    EXPECT_EQ(record('s').isSet, 0);
}

// The failing argument must not touch its own record either: after /e3, a bare /e gives code 5 but
// leaves isSet at 1 and the value at 3. The same is checked for a character and a switch.
TEST_F(OptParse, AFailingArgumentLeavesEarlierRecords) {
    EXPECT_EQ(parse({"/e3", "/nX", "/mq", "W", "/e"}), 5);
    EXPECT_STREQ(result, "Value not a number: /e\n");
    EXPECT_EQ(record('e').isSet, 1);
    EXPECT_EQ(int16_t(record('e').value), 3);
    EXPECT_EQ(farText(record('n').value), "X");
    EXPECT_EQ(char(record('m').value), 'q');
    EXPECT_EQ(wordsOf(words), std::vector<std::string>{"W"});

    use(toolTable);
    EXPECT_EQ(parse({"/mR", "/m"}), 4);
    EXPECT_EQ(record('m').isSet, 1);
    EXPECT_EQ(char(record('m').value), 'R');

    use(toolTable);
    EXPECT_EQ(parse({"/s-", "/s?"}), 6);
    EXPECT_EQ(record('s').isSet, 1);
    // isSet 1 with value 0 is what /s- stored, so the refused /s? changed neither field.
    EXPECT_EQ(record('s').value, 0u);
}

// The records are compared after the whole command line has been parsed, so a later value must
// overwrite the earlier one, even when it switches off what was on, as in /s /s-.
TEST_F(OptParse, TheLastOccurrenceCounts) {
    struct Repeat {
        std::initializer_list<const char*> arguments;
        char letter;
        uint32_t value;
    };
    const Repeat repeats[] = {
        {{"/mR", "/mr"}, 'm', 'r'},
        {{"/e5", "/e7"}, 'e', 7},
        {{"/s", "/s-"}, 's', 0},
        {{"/s-", "-s"}, 's', 1},
        {{"/?", "-?0"}, '?', 0},
    };
    for (const Repeat& r : repeats) {
        SCOPED_TRACE(*r.arguments.begin());
        EXPECT_EQ(parse(r.arguments), 0);
        EXPECT_EQ(significant(record(r.letter)), r.value);
        use(toolTable);
    }

    // a text replaces the earlier one, whose copy is given back
    EXPECT_EQ(parse({"/nA", "/nB", "-nC"}), 0);
    EXPECT_EQ(farText(record('n').value), "C");
    // Three texts were copied and two given back, which leaves one block more than at the start.
    EXPECT_EQ(platform::host::allocatedBlocks(), blocksBefore + 1);
}

// The table is searched by one letter and the first match wins. So /n42 goes to the string record,
// although the second record is a number, and /number is read as n with the text "umber", which
// then replaces "42".
TEST_F(OptParse, OnlyTheFirstLetterOfANameAndTheFirstRecordCount) {
    const OptionRecord shared[] = {{"name", optString, 0, 0}, {"number", optInt, 0, 0}, {"", 0, 0, 0}};
    use(shared);
    EXPECT_EQ(parse({"/n42", "/number"}), 0);
    EXPECT_EQ(farText(table[0].value), "umber");
    EXPECT_EQ(table[1].isSet, 0);
}

// Mixes texts, words and a repeated option: -n replaces MAIN by an empty text, which is a copy to
// be released too. The release must also set the list head to 0, since the second call would
// otherwise follow references to freed nodes.
TEST_F(OptParse, ReleaseGivesBackEveryCopy) {
    EXPECT_EQ(parse({"/nMAIN", "W1", "/dDEV", "-vX", "/fF", "W2", "-n", "W3"}), 0);
    EXPECT_GT(platform::host::allocatedBlocks(), blocksBefore);
    EXPECT_EQ(releaseOptions(table.data(), &words), 0);
    EXPECT_EQ(platform::host::allocatedBlocks(), blocksBefore);
    EXPECT_EQ(words, 0u);
    // a second release finds nothing left to give back
    EXPECT_EQ(releaseOptions(table.data(), &words), 0);
    EXPECT_EQ(platform::host::allocatedBlocks(), blocksBefore);
}

// The type is checked only when its option is used: /dX before it succeeds even though the table
// holds a bad record. The parse then ends at /a5, so d keeps X and W is not added. With code 3 the
// result text stays what the caller put there and holds no message.
TEST_F(OptParse, AnUnknownTypeGivesCodeThreeAndLeavesTheText) {
    for (int16_t badType : {int16_t(0), int16_t(8), int16_t(-1), int16_t(300)}) {
        SCOPED_TRACE(badType);
        const OptionRecord odd[] = {{"a", badType, 0, 0}, {"d", optString, 0, 0}, {"", 0, 0, 0}};
        use(odd);
        // Has to follow use(), which clears the result text.
        std::strcpy(result, "untouched");
        EXPECT_EQ(parse({"/dX", "/a5", "/dY", "W"}), 3);
        EXPECT_STREQ(result, "untouched");
        EXPECT_EQ(table[0].isSet, 0);
        EXPECT_EQ(farText(table[1].value), "X");
        EXPECT_EQ(words, 0u);
    }
}

// Tries each message with the longest argument that fits, with one character more, which is the
// shortest that must be cut, and with a far longer one. A cut message still ends in a line feed,
// behind three dots.
TEST_F(OptParse, AMessageTooLongForTheTextShowsTheArgumentCut) {
    struct Long {
        char letter;  // x: illegal, s: switch, e: number
        const char* prefix;
        int16_t code;
    };
    const Long kinds[] = {
        {'x', "Illegal option: ", 2},
        {'s', "Value not a switch: ", 6},
        {'e', "Value not a number: ", 5},
    };
    for (const Long& k : kinds) {
        // Takes off the terminating zero, the prefix and the closing line feed. With the 16
        // characters of "Illegal option: " this leaves resultRoom - 18.
        size_t fitting = resultRoom - 1 - std::strlen(k.prefix) - 1;  // the longest argument shown whole
        for (size_t length : {fitting, fitting + 1, size_t(400)}) {
            // The slash and the letter count towards the length, hence length - 2. The z behind
            // them is neither a digit nor a switch character, so s and e fail with their own
            // codes.
            std::string argument = std::string("/") + k.letter + std::string(length - 2, 'z');
            SCOPED_TRACE(argument.size());
            use(toolTable);
            EXPECT_EQ(parse({argument.c_str()}), k.code);
            std::string text = result;
            ASSERT_LT(text.size(), size_t(resultRoom));
            ASSERT_EQ(text.compare(0, std::strlen(k.prefix), k.prefix), 0) << text;
            if (length == fitting) {
                EXPECT_EQ(text, k.prefix + argument + "\n");
                continue;
            }
            // Four characters are the dots and the line feed. Without this check the unsigned
            // subtractions below could wrap around.
            ASSERT_GE(text.size(), std::strlen(k.prefix) + 4);
            EXPECT_EQ(text.substr(text.size() - 4), "...\n");
            std::string shown = text.substr(std::strlen(k.prefix), text.size() - std::strlen(k.prefix) - 4);
            // At least the slash and the option letter must remain visible, so the message still
            // tells which option is meant.
            EXPECT_GE(shown.size(), size_t(2));
            EXPECT_EQ(argument.compare(0, shown.size(), shown), 0) << "the start of the argument is shown";
        }
    }
}

// The first text is stored before memory runs out, so the refused replacement shows the order the
// parser must keep: get the new copy first, then give up the old one. Otherwise n would be left
// without its A.
TEST_F(OptParse, ACopyThatCannotBeAllocatedGivesCodeSeven) {
    EXPECT_EQ(parse({"/nA"}), 0);
    {
        // Lives only to the end of this block; the parse behind it shows that allocation works
        // again.
        harness::MemoryHog hog;
        EXPECT_EQ(parse({"/nMAIN", "/s"}), 7);
        EXPECT_STREQ(result, "Not enough memory for option: /nMAIN\n");
        EXPECT_EQ(farText(record('n').value), "A");  // the earlier value stays
        EXPECT_EQ(record('s').isSet, 0);

        EXPECT_EQ(parse({"FOO", "/s"}), 7);
        EXPECT_STREQ(result, "Not enough memory for argument: FOO\n");
        // A word that could not be stored must leave the list as it was, with no half-made node
        // linked in.
        EXPECT_EQ(words, 0u);
        EXPECT_EQ(record('s').isSet, 0);

        // a number needs no copy
        EXPECT_EQ(parse({"/e4"}), 0);
    }
    EXPECT_EQ(parse({"FOO"}), 0);
    // Exactly one FOO: the refused attempt left nothing behind in the list.
    EXPECT_EQ(wordsOf(words), std::vector<std::string>{"FOO"});
}

}  // namespace
