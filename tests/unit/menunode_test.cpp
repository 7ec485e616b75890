// The structure buffer: node allocation and links, the defaults of the two
// modes, text storage with the accumulator, the overflow check and case
// folding.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "converter/image.h"
#include "converter/scan/menunode.h"
#include "converter/scan/options.h"
#include "harness.h"
#include "platform/platform.h"

using namespace converter;

namespace {

std::string errorConsole(int number, const std::string& message, int line) {
    std::string text = "Error #" + std::to_string(number) + ": " + message + "\n";
    if (line != 0) text += "in line " + std::to_string(line) + " of CONFIG.\n";
    return text + "press any key...\n";
}

const std::string overflowMessage = "error in tree/text-buffers - CONFIG might be too complex";

// The structure buffer, the cursor and the options are global, so each test gets a newly loaded
// image and hands everything back afterwards. Without that, offsets such as 450 or 65438 would
// depend on the test that ran before.
class StructureArena : public ::testing::Test {
protected:
    void SetUp() override { harness::loadImage("DMAIN\nDMOR.END\n"); }
    void TearDown() override {
        harness::releaseAll();
        resetOptions();
    }

    // Runs body, which must not end the run.
    void ok(const std::function<void()>& body) {
        // An exit code of -1 means that body came back by itself. A failed ASSERT leaves only this
        // helper, so the calling test goes on with whatever body had assigned by then.
        harness::Outcome run = harness::trapped(body);
        ASSERT_EQ(run.exitCode, -1) << run.console;
    }
    // Runs body, which must end the run with error 52 in line 6.
    void overflows(const std::function<void()>& body, const std::string& what) {
        harness::Outcome run = harness::trapped([&] {
            // No line is read here, so the number that the message must quote is set by hand,
            // inside the trapped part and before the allocation that fails.
            cursor.lineNumber = 6;
            body();
        });
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_EQ(run.console, errorConsole(52, overflowMessage, 6)) << what;
    }

    static Reference link(Reference node, uint16_t field) { return nodeReference(node, field); }
    // Slots are four-byte references lying one after another, counted from 0, while the allocating
    // call takes a digit character: '1' belongs to slot 0 and '9' to slot 8.
    static Reference submenuSlot(Reference node, int i) {
        return nodeReference(node, uint16_t(NODE_FIELD(entrySubmenu) + 4 * i));
    }
    // The node's 450 bytes as a record.
    static MenuNode read(Reference node) {
        // Copies through arenaByte because a Reference is not a pointer that could be cast.
        // MenuNode must be exactly nodeSize bytes long, or the tail of the record would stay
        // unset.
        MenuNode record;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
        for (uint16_t i = 0; i < nodeSize; ++i) bytes[i] = arenaByte(node, i);
        return record;
    }
    // Filling the node with 0xAB first makes a field that the init function forgets visible;
    // memory that happened to be zero would hide it.
    static void scribble(Reference node) {
        for (uint16_t i = 0; i < nodeSize; ++i) setNodeByte(node, i, 0xAB);
    }
    // Everything is zero except the four frame flags and the colours. The memset also gives any
    // unnamed bytes a known value, which the comparison byte by byte needs.
    static MenuNode extendedDefaults() {
        MenuNode expected;
        std::memset(&expected, 0, sizeof expected);
        expected.menuFramed = expected.topFramed = expected.botFramed = expected.editFramed = 1;
        const uint8_t colours[12] = {0x07, 0x07, 0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70, 0x07, 0x07};
        std::memcpy(expected.colours, colours, 12);
        return expected;
    }
    // Comparing raw bytes covers fields that no test names, and the byte index in the failure text
    // leads to the field's offset in the record.
    static void expectSameBytes(const MenuNode& actual, const MenuNode& expected, const std::string& what) {
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&actual);
        const uint8_t* e = reinterpret_cast<const uint8_t*>(&expected);
        for (size_t i = 0; i < sizeof(MenuNode); ++i)
            EXPECT_EQ(int(a[i]), int(e[i])) << what << ": byte " << i;
    }
};

// ---- nodes ----------------------------------------------------------------------

TEST_F(StructureArena, NodesLieAtMultiplesOf450FromTheRoot) {
    Reference root = 0, second = 0, third = 0, head = 0;
    ok([&] {
        root = newRootNode();
        second = newSequenceNode(root);
        third = newSequenceNode(second);
        head = newSubmenuNode(third, '1');
    });
    EXPECT_NE(root, 0u);  // offset 0 is a node, not null
    EXPECT_EQ(rootNode, root);
    EXPECT_EQ(nodeOffset(root), 0);
    EXPECT_EQ(nodeOffset(second), 450);
    EXPECT_EQ(nodeOffset(third), 900);
    EXPECT_EQ(nodeOffset(head), 1350);
    EXPECT_EQ(structure.treeEnd, 1800);
    // Free space is the gap between the tree growing up from 0 and the texts growing down from
    // 65440; four nodes leave 65440 - 1800 = 63640 bytes.
    EXPECT_EQ(freeStructureSpace(), 65440 - 1800);
}

TEST_F(StructureArena, HundredFortyFiveNodesFitAndTheNextIsError52) {
    ok([] {
        Reference previous = newRootNode();
        // The root is the first of the 145 nodes, so the loop starts at 1. They take 65250 bytes
        // and leave 190, too few for another 450.
        for (int i = 1; i < 145; ++i) previous = newSequenceNode(previous);
    });
    EXPECT_EQ(structure.treeEnd, 145 * 450);
    EXPECT_EQ(freeStructureSpace(), 65440 - 145 * 450);
    // Node 145 starts at 144 * 450 = 64800. Its reference is rebuilt from the offset because the
    // loop above keeps its own to itself.
    Reference last = platform::farReference(structure.arena, 144 * 450);
    Reference root = rootNode;

    // Every allocating operation checks.
    struct Case {
        const char* name;
        std::function<void()> allocate;
    };
    // The lambdas hold last and root by reference, not by value. That way the new references
    // assigned at the end of each round reach the cases still to come.
    const Case cases[] = {
        {"newSequenceNode", [&] { newSequenceNode(last); }},
        {"newSubmenuNode", [&] { newSubmenuNode(last, '2'); }},
        {"newSimpleMenuNode", [&] { newSimpleMenuNode(root, maskNotGiven, -1); }},
        {"newRootNode", [] { newRootNode(); }},
    };
    for (const Case& c : cases) {
        overflows(c.allocate, c.name);
        // The trapped end released the arena: set it up again.
        harness::loadImage("DMAIN\nDMOR.END\n");
        ok([] {
            Reference previous = newRootNode();
            for (int i = 1; i < 145; ++i) previous = newSequenceNode(previous);
        });
        last = platform::farReference(structure.arena, 144 * 450);
        root = rootNode;
    }
}

TEST_F(StructureArena, LinksOfTheAllocatingOperations) {
    Reference root = 0, first = 0, second = 0, head = 0, replaced = 0, subFirst = 0;
    ok([&] {
        root = newRootNode();
        first = newSequenceNode(root);
        second = newSequenceNode(first);
        // Calls run in the order of the offsets: root 0, first 450, second 900, head 1350, the two
        // nodes for '9' at 1800 and 2250, subFirst 2700.
        head = newSubmenuNode(first, '3');
        replaced = newSubmenuNode(first, '9');
        replaced = newSubmenuNode(first, '9');  // a later call for a slot replaces it
        subFirst = newSequenceNode(head);
    });
    EXPECT_EQ(link(root, NODE_FIELD(nextInSequence)), first);
    EXPECT_EQ(link(root, NODE_FIELD(prevInSequence)), 0u);
    EXPECT_EQ(link(first, NODE_FIELD(prevInSequence)), root);
    EXPECT_EQ(link(first, NODE_FIELD(nextInSequence)), second);
    EXPECT_EQ(link(second, NODE_FIELD(prevInSequence)), first);
    EXPECT_EQ(link(second, NODE_FIELD(nextInSequence)), 0u);
    for (int i = 0; i < 10; ++i) {
        // The digits '3' and '9' select slots 2 and 8. All ten slots are read, so a link written
        // into a neighbouring slot would show as well.
        Reference expected = i == 2 ? head : i == 8 ? replaced : 0;
        EXPECT_EQ(submenuSlot(first, i), expected) << "slot " << i;
    }
    // Replacing a slot does not reuse space: the first node for '9' keeps its 450 bytes at 1800
    // and merely loses its link, and the second one lies behind it.
    EXPECT_EQ(nodeOffset(replaced), 2250);
    EXPECT_EQ(link(head, NODE_FIELD(prevInSequence)), 0u);  // a head's own links
    EXPECT_EQ(link(head, NODE_FIELD(nextInSequence)), subFirst);
    EXPECT_EQ(link(subFirst, NODE_FIELD(prevInSequence)), head);
    EXPECT_EQ(link(subFirst, NODE_FIELD(nextInSequence)), 0u);
}

TEST_F(StructureArena, SimpleMenuNodeHangsBehindTheRoot) {
    Reference root = 0, menu = 0;
    ok([&] {
        // newRootNode would give the extended defaults, so a simple root is put together by hand:
        // allocate, publish it in rootNode, then fill it.
        root = allocateNode();
        rootNode = root;
        initNodeSimple(root, maskNotGiven, -1);
        menu = newSimpleMenuNode(root, maskNotGiven, -1);
    });
    EXPECT_EQ(nodeOffset(menu), 450);
    EXPECT_EQ(link(root, NODE_FIELD(nextInSequence)), menu);
    EXPECT_EQ(link(root, NODE_FIELD(prevInSequence)), 0u);
    EXPECT_EQ(link(menu, NODE_FIELD(prevInSequence)), root);
    EXPECT_EQ(link(menu, NODE_FIELD(nextInSequence)), 0u);
    EXPECT_EQ(nodeWord(menu, NODE_FIELD(menuX)), 5);  // simple defaults
}

TEST_F(StructureArena, ExtendedDefaults) {
    Reference node = 0;
    ok([&] { node = allocateNode(); });
    scribble(node);
    initNodeExtended(node);
    expectSameBytes(read(node), extendedDefaults(), "initNodeExtended");
    EXPECT_EQ(nodeWord(node, NODE_FIELD(timeout)), 0);
    EXPECT_EQ(nodeWord(node, NODE_FIELD(menuFramed)), 1);
    // Index 3 is one of the two colours, with index 9, whose default is 0x70 and not 0x07, so a
    // table shifted by one place would fail here.
    EXPECT_EQ(nodeByte(node, NODE_FIELD(colours) + 3), 0x70);
    EXPECT_EQ(nodeReference(node, NODE_FIELD(nextInSequence)), 0u);

    Reference root = 0, next = 0, head = 0;
    ok([&] {
        root = newRootNode();
        next = newSequenceNode(root);
        head = newSubmenuNode(next, '1');
    });
    MenuNode expected = extendedDefaults();
    // A submenu head needs no correction before the comparison: its parent's slot points to it,
    // but its own links are still zero.
    expectSameBytes(read(head), expected, "sequence head");
    MenuNode rootRecord = read(root);
    // Appending the second node wrote a link into the root. It is cleared in the copy, since the
    // defaults have no links.
    rootRecord.nextInSequence = 0;
    expectSameBytes(rootRecord, expected, "root");
}

TEST_F(StructureArena, SimpleDefaultsTakeTheMainLineMaskAndTimeout) {
    struct Case {
        uint16_t optionMask;
        int16_t optionTimeout;
        uint16_t mask;
        int16_t timeout;
    };
    // Only the "not given" mask is replaced, by 1, which is the first entry. Every other mask
    // passes unchanged, 0 included, and so does the timeout, -1 included.
    const Case cases[] = {
        {0xFFFF, -1, 1, -1},   // neither given
        {0x0000, 0, 0, 0},     // D:"" is given: no entry preselected
        {0x0005, 10, 5, 10},
        {0x8000, 999, 0x8000, 999},
    };
    for (const Case& c : cases) {
        Reference node = 0;
        ok([&] { node = allocateNode(); });
        scribble(node);
        initNodeSimple(node, c.optionMask, c.optionTimeout);
        EXPECT_EQ(nodeWord(node, NODE_FIELD(menuX)), 5);
        EXPECT_EQ(nodeWord(node, NODE_FIELD(menuY)), 8);
        EXPECT_EQ(nodeWord(node, NODE_FIELD(menuWidth)), 70);
        EXPECT_EQ(nodeWord(node, NODE_FIELD(menuHeight)), 13);
        // nodeWord gives signed values, as the timeout of -1 shows, so 0x8000 would come back
        // negative without the cast.
        EXPECT_EQ(uint16_t(nodeWord(node, NODE_FIELD(defaultMask))), c.mask) << c.optionMask;
        EXPECT_EQ(nodeWord(node, NODE_FIELD(timeout)), c.timeout) << c.optionTimeout;

        // Simple defaults are the extended ones plus the box, the frame characters, the mask and
        // the timeout; starting from that record proves that nothing else differs.
        MenuNode expected = extendedDefaults();
        expected.menuX = 5;
        expected.menuY = 8;
        expected.menuWidth = 70;
        expected.menuHeight = 13;
        const uint8_t doubleFrame[8] = {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
        std::memcpy(expected.menuFrameChars, doubleFrame, 8);
        expected.defaultMask = c.mask;
        expected.timeout = c.timeout;
        expectSameBytes(read(node), expected, "initNodeSimple");
    }
}

// ---- texts ------------------------------------------------------------------------

TEST_F(StructureArena, TextsComeFromTheTopAndTakeTheirLengthPlusTwo) {
    Reference empty = 0, caption = 0, longer = 0;
    ok([&] {
        empty = storeText("", 0);
        caption = storeText("Boot", 4);
        longer = storeText("Boot", 5);  // a caption measured before folding removed a marker
    });
    EXPECT_NE(empty, 0u);
    // Traced from 65440: the empty text takes 0 + 2 bytes and lies at 65438, "Boot" takes 6 and
    // lies at 65432, and the last takes 7 and lies at 65425. The length passed in decides the
    // space, not the characters found.
    EXPECT_EQ(nodeOffset(empty), 65438);
    EXPECT_EQ(harness::arenaText(empty), "");
    EXPECT_EQ(nodeOffset(caption), 65432);
    EXPECT_EQ(harness::arenaText(caption), "Boot");
    EXPECT_EQ(nodeOffset(longer), 65425);
    EXPECT_EQ(harness::arenaText(longer), "Boot");
    EXPECT_EQ(structure.textEnd, 65425);
    EXPECT_EQ(freeStructureSpace(), 65425);
}

TEST_F(StructureArena, ATextMustLeaveOneFreeByte) {
    // After the root: 64990 bytes free; a text takes its length + 2.
    ok([] { newRootNode(); });
    // 64987 + 2 = 64989 bytes bring textEnd down to 451, one above the tree's end at 450. One more
    // character would make both ends meet at 450, which already counts as overflow.
    std::string fits(64987, 'T');
    Reference text = 0;
    ok([&] { text = storeText(fits.c_str(), uint16_t(fits.size())); });
    EXPECT_EQ(freeStructureSpace(), 1);
    EXPECT_EQ(nodeOffset(text), 451);
    EXPECT_EQ(harness::arenaText(text), fits);

    harness::loadImage("DMAIN\nDMOR.END\n");
    ok([] { newRootNode(); });
    std::string touches(64988, 'T');
    overflows([&] { storeText(touches.c_str(), uint16_t(touches.size())); }, "text meeting the tree");
}

TEST_F(StructureArena, ANodeMustLeaveOneFreeByteBelowTheTexts) {
    ok([] {
        newRootNode();
        // An empty string with a large length reserves space without needing a long text. Here
        // 64537 + 2 bytes are taken from 65440, which leaves textEnd at 901.
        storeText("", 65440 - 901 - 2);  // textEnd 901
        newSequenceNode(rootNode);       // treeEnd 900
    });
    EXPECT_EQ(freeStructureSpace(), 1);

    harness::loadImage("DMAIN\nDMOR.END\n");
    ok([] {
        newRootNode();
        storeText("", 65440 - 900 - 2);  // textEnd 900
    });
    Reference root = rootNode;
    overflows([&] { newSequenceNode(root); }, "node meeting the texts");
}

TEST_F(StructureArena, AccumulatedBoxText) {
    int32_t before = structure.textEnd;
    // Starts at 1 so that the expected null reference must really have been assigned.
    Reference none = 1;
    ok([&] {
        resetTextAccumulator();
        none = storeAccumulatedText();
    });
    // An empty accumulator yields null and takes no space, unlike storeText with an empty string,
    // which returns a real reference and uses two bytes.
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(structure.textEnd, before);

    Reference box = 0;
    ok([&] {
        ASSERT_TRUE(appendAccumulator("FIRST ROW", 9));
        ASSERT_TRUE(appendAccumulator("\r\n", 2));
        ASSERT_TRUE(appendAccumulator("SECOND", 6));
        box = storeAccumulatedText();
    });
    EXPECT_EQ(harness::arenaText(box), "FIRST ROW\r\nSECOND");
    // The three pieces have 9 + 2 + 6 = 17 characters, and the usual two extra bytes make 19.
    EXPECT_EQ(structure.textEnd, before - 19);

    ok([&] {
        resetTextAccumulator();
        none = storeAccumulatedText();
    });
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(structure.textEnd, before - 19);
}

// ---- case folding ------------------------------------------------------------------

TEST_F(StructureArena, FoldCase) {
    struct Case {
        char shift, caps;
        std::string text, folded;
    };
    // Markers vanish from the result. A shift raises just the next character, a caps marker
    // switches raising on or off, and the rest is lowered. In "~^A~B" the shift is spent on A
    // inside the caps part, so B comes out small. Bytes above 0x7F stay as they are.
    const Case cases[] = {
        {'^', '~', "^BOOT ~DOS~ ^NOW", "Boot DOS Now"},
        {'^', '~', "^^X", "X"},              // a repeated shift acts once
        {'^', '~', "A~BC ^DE", "aBC DE"},     // an open caps runs to the end
        {'^', '~', "^1AB", "1ab"},           // the shift is spent on the digit
        {'^', '~', "AB^", "ab"},
        {'^', '~', "~^A~B", "Ab"},
        {'^', '~', "C:\\DOS 6.22 \x81\xE1", "c:\\dos 6.22 \x81\xE1"},
        {0, 0, "BOOT DOS 6.22", "boot dos 6.22"},  // no markers: lower case
        {'B', 'D', "BOOT DOS", "boot dos"},        // a letter marker never matches
        {'^', '^', "^AB^C", "ABc"},                // caps is tested before shift
        {'^', '~', "", ""},
    };
    for (const Case& c : cases) {
        foldShiftChar = c.shift;
        foldCapsChar = c.caps;
        // Folding works in place and removes markers, so a text never grows; the array has to hold
        // only the longest input and its terminator.
        char buffer[64];
        std::strcpy(buffer, c.text.c_str());
        foldCase(buffer);
        EXPECT_EQ(std::string(buffer), c.folded) << c.text;
    }
    // The caps state does not outlive its text.
    foldShiftChar = '^';
    foldCapsChar = '~';
    // Writable arrays, not pointers to literals, because foldCase changes the characters where
    // they stand.
    char open[] = "~OPEN";
    char next[] = "NEXT";
    foldCase(open);
    foldCase(next);
    EXPECT_STREQ(open, "OPEN");
    EXPECT_STREQ(next, "next");
}

}  // namespace
