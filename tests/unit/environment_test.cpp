// The master environment: the five ways of finding it in DOS memory, its
// size, the rewrite of a definition in place, and storeResult's messages and
// exit codes.  Every case runs on a DOS memory laid out in process.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "devinfo/environment.h"
#include "dosmemory.h"
#include "harness.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"

namespace devinfo {

// For comparing and showing results: the length counts only for a rewrite.
bool operator==(const MasterUpdate& a, const MasterUpdate& b) {
    return a.outcome == b.outcome && (a.outcome != blockRewritten || a.length == b.length);
}

void PrintTo(const MasterUpdate& update, std::ostream* out) {
    *out << "{outcome " << int(update.outcome) << ", length " << update.length << "}";
}

}  // namespace devinfo

using namespace devinfo;
using dosmemory::Chain;
using dosmemory::environmentContents;
using dosmemory::Memory;
using namespace std::string_literals;

namespace {

// The result of a rewrite whose contents are length bytes up to the path's NUL.
MasterUpdate rewritten(size_t length) { return {blockRewritten, uint32_t(length), 0}; }

class EnvTest : public ::testing::Test {
protected:
    void TearDown() override {
        Memory::uninstall();
        masterEnvironment = 0;
    }

    // The first index where the memory differs from the earlier copy,
    // skipping [from, from + count); -1 when there is none.
    static long firstChangeOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                   uint32_t from, uint32_t count) {
        for (size_t i = 0; i < before.size(); ++i) {
            if (i >= from && i < from + count) continue;
            if (before[i] != after[i]) return long(i);
        }
        return -1;
    }

    Memory memory;
};

// ---- locating the block ---------------------------------------------------------

// A chain in which every method finds a different block:
//   DOS data (not a program's own block, though it looks like a PSP),
//   P1 (its own parent, environment E1 above it: the first own block),
//   E2, P2 (its own parent, environment below it: the last such program),
//   P3 (child of P1, environment E3 above it: the last with its environment above),
//   E4, P4 (child of P1, environment below it: the vector's PSP),
//   a data block of P1 that looks like a PSP of its own parent,
//   EZ, and the chain's last block "Z", tested like every other: a program
//   that is its own parent, its environment below it (the last for method 4).
class EnvChain : public EnvTest {
protected:
    void SetUp() override {
        Chain chain(memory, 0x0200);
        uint16_t dos = chain.foreign(0x0008, 0x40);
        memory.setPsp(dos, dos, 0x3000);  // a decoy: owned by DOS, not by itself
        p1 = chain.program(0, Chain::itself);
        e1 = chain.environment(p1, {"WHO=E1"});
        memory.setPsp(p1, p1, e1);
        // owned by the program laid out right behind it (16 paragraphs and an MCB on)
        e2 = chain.environment(uint16_t(chain.nextSegment() + 0x11), {"WHO=E2"});
        p2 = chain.program(e2, Chain::itself);
        EXPECT_EQ(memory.word(uint16_t(e2 - 1), 1), p2);
        p3 = chain.program(0, p1);
        e3 = chain.environment(p3, {"WHO=E3"});
        memory.setPsp(p3, p1, e3);
        e4 = chain.environment(uint16_t(chain.nextSegment() + 0x11), {"WHO=E4"});
        p4 = chain.program(e4, p1);
        uint16_t data = chain.foreign(p1);  // another decoy: a block P1 holds
        memory.setPsp(data, data, uint16_t(data + 0x100));
        zEnvironment = chain.environment(uint16_t(chain.nextSegment() + 0x11), {"WHO=Z"});
        chain.program(zEnvironment, Chain::itself, 0x100);
        chain.close();
        memory.setCommandVector(p4);
        memory.install();
    }

    uint16_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0, zEnvironment = 0;
};

TEST_F(EnvChain, EachMethodFindsItsBlock) {
    const struct {
        int16_t method;
        uint16_t environment;
    } cases[] = {{0, e4}, {1, e4}, {2, e1}, {3, e3}, {4, zEnvironment}};
    std::vector<uint8_t> before = memory.bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(locateMasterEnvironment(c.method), c.environment);
        EXPECT_EQ(masterEnvironment, c.environment);
    }
    EXPECT_EQ(memory.bytes(), before) << "locating writes nothing";
}

TEST_F(EnvChain, StoreResultWritesIntoTheBlockOfTheMethod) {
    const struct {
        int16_t method;
        uint16_t environment;
        const char* variable;  // what the block held
    } cases[] = {{0, e4, "WHO=E4"}, {1, e4, "WHO=E4"}, {2, e1, "WHO=E1"}, {3, e3, "WHO=E3"}, {4, zEnvironment, "WHO=Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<uint8_t> before = memory.bytes();
        harness::Outcome run = harness::trapped([&] { storeResult("MORAK", "7", c.method, true); });
        EXPECT_EQ(run.exitCode, -1) << run.standardError;
        std::string expected = environmentContents({c.variable, "MORAK=7"});
        EXPECT_EQ(memory.read(Memory::linear(c.environment), uint32_t(expected.size())), expected);
        EXPECT_EQ(firstChangeOutside(before, memory.bytes(), Memory::linear(c.environment), 0x100), -1);
        memory.bytes() = before;
    }
}

TEST_F(EnvTest, NothingFound) {
    // no DOS memory at all
    Memory::uninstall();
    for (int16_t method = 0; method <= 4; ++method) EXPECT_EQ(locateMasterEnvironment(method), 0) << method;

    struct Layout {
        const char* what;
        void (*build)(Memory&);
        std::vector<int16_t> methods;  // the methods that find nothing in it
    };
    const Layout layouts[] = {
        {"no own block but the last",
         [](Memory& m) {
             Chain chain(m, 0x0200);
             uint16_t dos = chain.foreign(0x0008, 0x40);
             m.setPsp(dos, dos, 0x3000);
             uint16_t other = chain.foreign(0x0500);  // owned by someone else
             m.setPsp(other, other, 0x3000);
             uint16_t z = chain.program(0x3000, Chain::itself);
             chain.close();
             m.setPsp(z, z, 0x3000);
         },
         {2, 3, 4}},
        {"own blocks with their environments below and other parents",
         [](Memory& m) {
             Chain chain(m, 0x0200);
             uint16_t parent = chain.nextSegment();
             chain.program(0x0100, 0x0100);
             chain.program(0x0150, parent);
             chain.foreign(0);
             chain.close();
         },
         {3, 4}},
        {"the last own parent of itself has no environment",
         [](Memory& m) {
             Chain chain(m, 0x0200);
             uint16_t first = chain.program(0x3000, Chain::itself);
             chain.program(0, Chain::itself);
             chain.program(0x3100, first);
             chain.foreign(0);
             chain.close();
         },
         {4}},
        {"the first own block has no environment",
         [](Memory& m) {
             Chain chain(m, 0x0200);
             chain.program(0, Chain::itself);
             chain.program(0x3000, Chain::itself);
             chain.foreign(0);
             chain.close();
         },
         {2}},
        {"the vector's PSP has no environment",
         [](Memory& m) {
             m.setPsp(0x0800, 0x0800, 0);
             m.setCommandVector(0x0800);
         },
         {0, 1}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        memory = Memory();
        layout.build(memory);
        memory.install();
        for (int16_t method : layout.methods) EXPECT_EQ(locateMasterEnvironment(method), 0) << method;
    }
}

TEST_F(EnvTest, MethodsZeroAndOneFallBackOnTheNearestInterpreter) {
    Chain chain(memory, 0x0200);
    uint16_t shell = chain.program(0, Chain::itself);
    uint16_t shellEnvironment = chain.environment(shell, {"A=1"});
    memory.setPsp(shell, shell, shellEnvironment);
    uint16_t other = chain.program(0, Chain::itself);
    uint16_t otherEnvironment = chain.environment(other, {"B=1"});
    memory.setPsp(other, other, otherEnvironment);
    // A menu program the shell started, with a proven block of its own, and a
    // loader that the menu program started.
    uint16_t menu = chain.program(0, shell);
    uint16_t menuEnvironment = chain.environment(menu, {"C=1"});
    memory.setPsp(menu, shell, menuEnvironment);
    uint16_t loader = chain.program(0, menu);
    uint16_t self = chain.program(0, shell);
    chain.foreign(0);
    chain.close();
    memory.setWord(0, 0x4F4, self);  // the program's own PSP (function 62h)
    const struct {
        const char* what;
        uint16_t vector;
        uint16_t parent;  // this program's
        uint16_t found;
        Fallback fallback;
    } cases[] = {
        {"a proven interpreter at the vector", other, shell, otherEnvironment, Fallback::none},
        {"the vector in DOS's data", 0x0070, shell, shellEnvironment, Fallback::parent},
        {"the vector at this program itself (no environment)", self, shell, shellEnvironment, Fallback::parent},
        {"a menu program in between: the shell that started it", 0x0070, menu, shellEnvironment, Fallback::furtherUp},
        {"a menu program and a loader in between", 0x0070, loader, shellEnvironment, Fallback::furtherUp},
        {"a parent that is no PSP: nothing", 0x0070, 0x0070, 0, Fallback::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memory.setWord(0x0070, 0, 0x3000);
        memory.setWord(0x0070, 0x2C, otherEnvironment);
        memory.setWord(0x0070, 0x16, 0x0070);
        memory.setCommandVector(c.vector);
        memory.setWord(self, 0x16, c.parent);
        memory.install();
        for (int16_t method : {0, 1}) {
            Fallback fallback = Fallback(0xFF);
            EXPECT_EQ(locateMasterEnvironment(method, &fallback), c.found) << method;
            EXPECT_EQ(fallback, c.fallback) << method;
        }
        Fallback fallback = Fallback::parent;
        EXPECT_EQ(locateMasterEnvironment(2, &fallback), shellEnvironment) << "the walk takes no parent";
        EXPECT_EQ(fallback, Fallback::none);
    }
}

TEST_F(EnvTest, TheWalkEndsWhereTheChainWouldPassTheLastSegment) {
    // The third block's size reaches past FFFFh; taken round, it would lead
    // to a program's block low in memory that passes every test.
    Chain chain(memory, 0x0200);
    uint16_t psp = chain.program(0, Chain::itself);
    uint16_t environment = chain.environment(psp, {"A=1"});
    memory.setPsp(psp, psp, environment);
    uint16_t damaged = uint16_t(chain.nextSegment() - 1);
    memory.setMcb(damaged, 'M', 0x0008, uint16_t(0x10100u - damaged - 1));
    Chain low(memory, 0x0100);
    uint16_t wrapped = low.program(0x0180, Chain::itself);
    low.foreign(0);
    low.close();
    ASSERT_LT(low.nextSegment(), 0x0200);
    memory.setListOfLists(0x0080, 0x0026, 0x0200);
    memory.install();
    ASSERT_EQ(memory.word(wrapped, 0x2C), 0x0180);
    EXPECT_EQ(locateMasterEnvironment(3), environment);
    EXPECT_EQ(locateMasterEnvironment(4), environment);
}

TEST_F(EnvTest, SizeIsParagraphsTimesSixteen) {
    const struct {
        uint16_t paragraphs;
        uint32_t bytes;
    } cases[] = {{0, 0}, {1, 16}, {10, 160}, {2047, 32752}, {2048, 32768}, {4096, 65536}, {0xFFFF, 0xFFFF0}};
    for (const auto& c : cases) {
        memory.setMcb(0x0FFF, 'M', 0x0800, c.paragraphs);
        memory.install();
        EXPECT_EQ(environmentSize(0x1000), c.bytes) << c.paragraphs;
    }
}

// ---- rewriting the block -----------------------------------------------------

// One environment block, found through the vector's PSP; the whole memory
// around it filled with a pattern so that any stray write shows.
class EnvUpdate : public EnvTest {
protected:
    static constexpr uint16_t psp = 0x0800;
    static constexpr uint16_t environment = 0x1000;

    void build(const std::vector<std::string>& variables, uint16_t paragraphs = 8) {
        prepare(paragraphs);
        memory.setEnvironment(environment, psp, paragraphs, variables);
        finish();
    }

    // A block as it is, possibly damaged: it is not located (a damaged block
    // is no candidate) but handed to the update as if it had been.
    void buildBytes(const std::string& contents, uint16_t paragraphs) {
        prepare(paragraphs);
        memory.setMcb(environment - 1, 'M', psp, paragraphs);
        memory.setEnvironmentBytes(environment, paragraphs, contents);
        memory.install();
        masterEnvironment = environment;
        before = memory.bytes();
    }

    uint32_t start() const { return Memory::linear(environment); }
    uint32_t size() const { return uint32_t(paragraphs_) * 16u; }
    std::string block() const { return memory.read(start(), size()); }

    void expectNothingOutsideChanged() {
        EXPECT_EQ(firstChangeOutside(before, memory.bytes(), start(), size()), -1) << "a write outside the block";
    }

    std::vector<uint8_t> before;

private:
    void prepare(uint16_t paragraphs) {
        paragraphs_ = paragraphs;
        memory = Memory();
        for (size_t i = 0x400; i < memory.bytes().size(); ++i) memory.bytes()[i] = uint8_t(i * 7 + 3);
        memory.setPsp(psp, psp, environment);
        memory.setCommandVector(psp);
        // a terminator right behind the block, where no text may end
        memory.setByte(uint16_t(environment + paragraphs), 0, 0);
    }

    void finish() {
        memory.install();
        ASSERT_EQ(locateMasterEnvironment(1), environment);
        before = memory.bytes();
    }

    uint16_t paragraphs_ = 0;
};

TEST_F(EnvUpdate, TheDefinitionBecomesTheLastVariable) {
    struct Case {
        const char* what;
        std::vector<std::string> variables;
        const char* definition;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"replaced", {"A=1", "MORAK=2", "B=3"}, "MORAK=5", {"A=1", "B=3", "MORAK=5"}},
        {"every old definition dropped",
         {"MORAK=1", "A=1", "MORAK=2", "B=2", "MORAK=3"}, "MORAK=9", {"A=1", "B=2", "MORAK=9"}},
        {"an empty value removes", {"A=1", "MORAK=2", "B=3", "MORAK=4"}, "MORAK=", {"A=1", "B=3"}},
        {"an empty value adds nothing", {"A=1"}, "MORAK=", {"A=1"}},
        {"names that only begin alike stay",
         {"MORAKX=1", "MORA=2", "XMORAK=3", "MORAK"}, "MORAK=5", {"MORAKX=1", "MORA=2", "XMORAK=3", "MORAK", "MORAK=5"}},
        {"the name stored upper-cased: it replaces the same letters in upper case",
         {"MORAK=2", "B=3"}, "morak=5", {"B=3", "MORAK=5"}},
        {"mixed case, digits and signs in the name", {"MY_VAR1=2"}, "My_vAr1=x", {"MY_VAR1=x"}},
        {"only a to z change; the value keeps its case", {}, "\x84\xE4z=aB", {"\x84\xE4Z=aB"}},
        {"into an empty list", {}, "MORAK=5", {"MORAK=5"}},
        {"split at the first equals sign", {"MORAK=x", "MORAK=a=c"}, "MORAK=a=b", {"MORAK=a=b"}},
        {"the value as it is", {"PATH=C:\\DOS"}, "MORAK= two words ", {"PATH=C:\\DOS", "MORAK= two words "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.variables);
        std::string expected = environmentContents(c.expected);
        EXPECT_EQ(setMasterVariable(c.definition), rewritten(expected.size() - 1));
        EXPECT_EQ(block().substr(0, expected.size()), expected);
        expectNothingOutsideChanged();
    }
}

TEST_F(EnvUpdate, WithoutEqualsSignNothingIsDone) {
    for (const char* definition : {"MORAK", ""}) {
        build({"MORAK=2"});
        EXPECT_EQ(setMasterVariable(definition).outcome, noEqualsSign) << definition;
        EXPECT_EQ(memory.bytes(), before);
    }
}

TEST_F(EnvUpdate, ExactlyFullFitsAndOneByteMoreDoesNot) {
    struct Case {
        const char* what;
        std::vector<std::string> variables;  // "MORAK=" ones are given back
        uint16_t paragraphs;
    };
    const Case cases[] = {
        {"free room", {"A=1"}, 4},
        {"room of the dropped definition", {"A=1", "MORAK=22222222", "B=2"}, 4},
        {"a block of 2048 paragraphs", {"A=1", "LONG=" + std::string(32000, 'l'), "MORAK=1"}, 2048},
    };
    for (const Case& c : cases) {
        for (int extra : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (extra ? ", one byte more" : ", exactly full"));
            build(c.variables, c.paragraphs);
            std::vector<std::string> kept;
            for (const std::string& v : c.variables)
                if (v.compare(0, 6, "MORAK=") != 0) kept.push_back(v);
            size_t used = environmentContents(kept).size();
            size_t valueLength = size() - used - 7 + extra;  // "MORAK=", the value, its NUL
            std::string definition = "MORAK=" + std::string(valueLength, 'v');
            if (extra == 0) {
                EXPECT_EQ(setMasterVariable(definition.c_str()), rewritten(size() - 1));
                kept.push_back(definition);
                EXPECT_EQ(block(), environmentContents(kept));
                expectNothingOutsideChanged();
            } else {
                EXPECT_EQ(setMasterVariable(definition.c_str()).outcome, variableNotSet);
                EXPECT_EQ(memory.bytes(), before) << "the block is unchanged";
            }
        }
    }
}

TEST_F(EnvUpdate, ADamagedBlockIsLeftAlone) {
    struct Case {
        const char* what;
        std::string contents;  // the whole block of two paragraphs
        const char* definition;
    };
    const Case cases[] = {
        {"the first variable runs past the end", std::string(32, 'A'), "MORAK=5"},
        {"a later variable runs past the end", "A=1\0"s + std::string(28, 'B'), "A="},
        {"the list does not end", "A=1\0"s + "B=" + std::string(25, 'b') + '\0', "MORAK="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.contents.size(), 32u);
        buildBytes(c.contents, 2);
        EXPECT_EQ(setMasterVariable(c.definition).outcome, variableNotSet);
        EXPECT_EQ(memory.bytes(), before);
    }
}

// Behind the list's empty text a block holds the count of 1 and the program
// path, a count of 0 that its command interpreter keeps, or nothing of its
// own: a command interpreter's block often ends at the list, the rest left
// over from earlier use.  Only a whole tail is kept, and left-over bytes are
// free room.
TEST_F(EnvUpdate, TheTailIsKeptOnlyWhereTheBlockHasOne) {
    struct Case {
        const char* what;
        std::string contents;  // the whole block of two paragraphs
        const char* definition;
        std::string expected;  // the block's start afterwards; the rest is as it was
    };
    const std::string tail = "\x01\x00"s;
    const Case cases[] = {
        {"a count of 1 and a path whose NUL is the block's last byte", "A=1\0\0"s + tail + std::string(24, 'C') + '\0',
         "A=2", "A=2\0\0"s + tail + std::string(24, 'C') + '\0'},
        {"the path runs past the end", "A=1\0\0"s + tail + std::string(25, 'C'), "MORAK=5", "A=1\0MORAK=5\0\0"s},
        {"the path runs past the end, no value", "MORAK=1\0\0"s + tail + std::string(21, 'C'), "MORAK=", "\0"s},
        {"no room for the count", "A=1\0"s + "B=" + std::string(23, 'b') + "\0\0\x01"s, "A=", "B="s + std::string(23, 'b') + "\0\0"s},
        {"a count of 0 and no text, kept for the shell that reads it back", "A=1\0\0\0\0"s + std::string(25, 'L'),
         "MORAK=2", "A=1\0MORAK=2\0\0\0\0"s},
        {"a count of 0 on the block's last two bytes", "A=" + std::string(26, 'a') + "\0\0\0\0"s, "A=", "\0\0\0"s},
        {"a count other than 0 or 1", "A=1\0\0\x02"s + "\0C:\\X\0"s + std::string(20, 'L'), "A=2", "A=2\0\0"s},
        {"left-over text with a stray NUL", "A=1\0\0"s + "Parameter\0 value not in all"s + "\0\0", "MORAK=12345678",
         "A=1\0MORAK=12345678\0\0"s},
        {"left-overs after the shell's empty list", "\0"s + std::string(30, 'x') + '\0', "MORAK=2", "MORAK=2\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.contents.size(), 32u);
        buildBytes(c.contents, 2);
        EXPECT_EQ(setMasterVariable(c.definition), rewritten(c.expected.size() - 1));
        EXPECT_EQ(block(), c.expected + c.contents.substr(c.expected.size()));
        expectNothingOutsideChanged();
    }

    // Without a tail the whole block but the list's end is room: 31 bytes.
    for (int extra : {0, 1}) {
        buildBytes("A=1\0\0"s + std::string(26, 'L') + '\0', 2);
        std::string definition = "A=" + std::string(28 + extra, 'v');
        EXPECT_EQ(setMasterVariable(definition.c_str()).outcome, extra ? variableNotSet : blockRewritten) << extra;
    }
}

TEST_F(EnvUpdate, ACopyBufferThatCannotBeHadChangesNothing) {
    build({"A=1", "MORAK=2"});
    {
        harness::MemoryHog hog;
        EXPECT_EQ(setMasterVariable("MORAK=5").outcome, noCopyBuffer);
    }
    EXPECT_EQ(memory.bytes(), before);
}

// ---- storeResult ----------------------------------------------------------------

TEST_F(EnvUpdate, StoreResultReportsAndEnds) {
    const std::string notSet =
        "Error: Couldn't set variable in master environment!\nInfo: Try to increase environment size.\n";
    const std::string notFound = "Error: Couldn't find Master Environment.\n";
    const std::string noMemory = "Error: Not enough memory to update the master environment.\n";
    enum Situation { fits, full, noMaster, noCopyBuffer };
    struct Case {
        Situation situation;
        bool silent;
        int exitCode;
        std::string standardOutput, standardError;
    };
    const std::string value = std::string(60, 'v');
    const std::string env = "Info: env='MORAK=" + value + "'\n";
    const Case cases[] = {
        {fits, false, -1, env + "Info: Master environment modified.\n", ""},
        {fits, true, -1, "", ""},
        {full, false, 246, env, notSet},
        {full, true, 246, "", notSet},
        {noMaster, false, 247, "", notFound},
        {noMaster, true, 247, "", notFound},
        {noCopyBuffer, false, 246, env, noMemory},
        {noCopyBuffer, true, 246, "", noMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.situation) + (c.silent ? " silent" : ""));
        build({"A=1", "MORAK=2"}, c.situation == full ? 4 : 8);
        if (c.situation == noMaster) Memory::uninstall();
        harness::Outcome run;
        {
            std::optional<harness::MemoryHog> hog;
            if (c.situation == noCopyBuffer) hog.emplace();
            run = harness::trapped([&] { storeResult("MORAK", value.c_str(), 1, c.silent); });
        }
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.standardOutput, c.standardOutput);
        EXPECT_EQ(run.standardError, c.standardError);
        if (c.situation == fits) {
            std::string expected = environmentContents({"A=1", "MORAK=" + value});
            EXPECT_EQ(block().substr(0, expected.size()), expected);
            expectNothingOutsideChanged();
        } else {
            EXPECT_EQ(memory.bytes(), before);
        }
    }
}

// A batch run by a secondary command interpreter (COMMAND /C) lives in that
// interpreter's block, which the methods do not find: when the program that
// started MORAKINF is a command interpreter with a block of its own, the
// variable is set there too, so that success means the batch sees it.
TEST_F(EnvUpdate, TheCallingInterpretersBlockIsSetToo) {
    constexpr uint16_t caller = 0x0900, callerEnvironment = 0x0C00, self = 0x0A00;
    const std::string also = "Info: Variable also set in the calling command interpreter's environment.\n";
    const std::string notSet =
        "Error: Couldn't set variable in the calling command interpreter's environment!\n"
        "Info: Try to increase environment size.\n";
    const std::string stored = "Info: env='MORAK=" + std::string(40, 'v') + "'\nInfo: Master environment modified.\n";
    enum Parent { secondaryShell, fullSecondaryShell, notAShell, theLocatedShell };
    struct Case {
        const char* what;
        Parent parent;
        bool silent;
        int exitCode;
        std::string standardOutput, standardError;
        bool callerSet;
    };
    const Case cases[] = {
        {"a secondary shell", secondaryShell, false, -1, stored + also, "", true},
        {"a secondary shell, silent", secondaryShell, true, -1, "", "", true},
        {"a secondary shell whose block is full", fullSecondaryShell, false, 246, stored, notSet, false},
        {"a program that is no command interpreter", notAShell, false, -1, stored, "", false},
        {"the located shell itself", theLocatedShell, false, -1, stored, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({"A=1"});
        memory.setPsp(caller, c.parent == notAShell ? psp : caller, callerEnvironment);
        memory.setEnvironment(callerEnvironment, caller, c.parent == fullSecondaryShell ? 3 : 8, {"B=2"});
        memory.setPsp(self, c.parent == theLocatedShell ? psp : caller, 0);
        memory.setWord(0, 0x4F4, self);  // the program's own PSP (function 62h)
        memory.install();
        std::vector<uint8_t> initial = memory.bytes();
        // Made outside the body: a body that ends the process leaves no destructor run.
        const std::string value(40, 'v');
        harness::Outcome run = harness::trapped([&] { storeResult("MORAK", value.c_str(), 1, c.silent); });
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.standardOutput, c.standardOutput);
        EXPECT_EQ(run.standardError, c.standardError);
        std::string master = environmentContents({"A=1", "MORAK=" + std::string(40, 'v')});
        EXPECT_EQ(block().substr(0, master.size()), master) << "the located block is set in every case";
        std::string callers = c.callerSet ? environmentContents({"B=2", "MORAK=" + std::string(40, 'v')})
                                          : environmentContents({"B=2"});
        EXPECT_EQ(memory.read(Memory::linear(callerEnvironment), uint32_t(callers.size())), callers);
        uint32_t callerStart = Memory::linear(callerEnvironment);
        for (size_t i = 0; i < initial.size(); ++i) {
            bool inBlocks = (i >= start() && i < start() + size()) || (i >= callerStart && i < callerStart + 0x80);
            if (!inBlocks && initial[i] != memory.bytes()[i]) {
                ADD_FAILURE() << "a write outside the two blocks at " << i;
                break;
            }
        }
    }
}

TEST_F(EnvUpdate, StoreResultTakesDefinitionsOfUpTo255Characters) {
    build({"A=1"}, 32);
    std::string value(255 - 6, 'v');
    harness::Outcome run = harness::trapped([&] { storeResult("MORAK", value.c_str(), 1, true); });
    EXPECT_EQ(run.exitCode, -1) << run.standardError;
    std::string expected = environmentContents({"A=1", "MORAK=" + value});
    EXPECT_EQ(block().substr(0, expected.size()), expected);

    build({"A=1"}, 32);
    value += 'v';
    run = harness::trapped([&] { storeResult("MORAK", value.c_str(), 1, true); });
    EXPECT_EQ(run.exitCode, 246);
    EXPECT_EQ(memory.bytes(), before);
}

}  // namespace

// A block whose size would carry it past the top of the address space must not
// wrap round and change the bottom of memory.
TEST_F(EnvTest, ABlockReachingPastTheTopOfMemoryIsLeftAlone) {
    Memory top(0x100000);
    const uint16_t psp = 0x1000, environment = 0xFFF0;
    top.setPsp(psp, psp, environment);
    top.setCommandVector(psp);
    top.setMcb(uint16_t(environment - 1), 'M', psp, 0x20);
    top.put(Memory::linear(environment), "MORAK=1\0\0\x01\x00X\0"s);
    top.install();
    ASSERT_EQ(locateMasterEnvironment(1), environment);
    const std::vector<uint8_t> before = top.bytes();
    EXPECT_EQ(setMasterVariable("MORAK=5").outcome, variableNotSet);
    EXPECT_EQ(top.bytes(), before);
}
