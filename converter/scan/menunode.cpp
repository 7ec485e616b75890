/*
 * Builds the menu tree by moving two marks towards each other in one far segment: treeEnd rises by
 * a node, textEnd falls by a text, and each move is checked at once. The marks, the root and the
 * text accumulator are shared state, so initStructureBuffer has to run before the first node or
 * text is made. Callers allocate and link nodes here, then fill fields through the accessors by
 * byte offset. Text lines are folded, gathered in the accumulator and stored as one block whose
 * reference goes into a node.
 */
#include "menunode.h"

#include "../../platform/platform.h"
#include "../../platform/text.h"
#include "../image.h"
#include "scanerrors.h"

namespace converter {

const uint8_t defaultColours[colourCount] = {0x07, 0x07, 0x07, 0x70, 0x07, 0x07,
                                             0x07, 0x07, 0x07, 0x70, 0x07, 0x07};

StructureBuffer structure = {0, 0, 0, textTop};
Reference rootNode = 0;
char foldShiftChar = 0;
char foldCapsChar = 0;
char textAccumulator[accumulatorRoom];

namespace {
// Always the place of the terminator in textAccumulator; whoever changes one must change the
// other.
uint16_t accumulatorLength = 0;
}

// The order matters: entry 0 is the frame that initNodeSimple and resetOptions give when no other
// is chosen.
const FrameStyle frameStyles[4] = {
    {"DO", {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC}},
    {"SI", {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9}},
    {"DT", {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE}},
    {"DS", {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD}},
};

// Null for an unknown name, which applyOption reports as an option problem.
const FrameStyle* findFrameStyle(const char* name) {
    for (const FrameStyle& style : frameStyles)
        if (platform::equalText(name, style.name)) return &style;
    return nullptr;
}

// ---- access ------------------------------------------------------------------

uint16_t nodeOffset(Reference node) { return platform::referenceOffset(node); }
// Offsets from 32768 up come out negative: the node at 73 * 450 = 32850 has number -32686.
int16_t nodeNumber(Reference node) { return int16_t(nodeOffset(node)); }

namespace {
// Only the offset of the reference counts, since the accessors supply the arena's segment
// themselves. A null node therefore addresses the node at offset 0.
uint16_t placeOf(Reference node, uint16_t field) { return uint16_t(nodeOffset(node) + field); }
}  // namespace

// Unlike the node accessors it reads in the reference's own segment.
uint8_t arenaByte(Reference place, uint16_t at) {
    return platform::farByte(platform::referenceSegment(place),
                             uint16_t(platform::referenceOffset(place) + at));
}

int16_t nodeWord(Reference node, uint16_t field) {
    return int16_t(platform::farWord(structure.arena, placeOf(node, field)));
}

void setNodeWord(Reference node, uint16_t field, int16_t value) {
    platform::setFarWord(structure.arena, placeOf(node, field), uint16_t(value));
}

// A node's field lies below the texts' top (textTop), far inside the window.
Reference nodeReference(Reference node, uint16_t field) {
    return platform::farDwordInside(structure.arena, placeOf(node, field));
}

void setNodeReference(Reference node, uint16_t field, Reference value) {
    platform::setFarDwordInside(structure.arena, placeOf(node, field), value);
}

uint8_t nodeByte(Reference node, uint16_t field) {
    return platform::farByte(structure.arena, placeOf(node, field));
}

void setNodeByte(Reference node, uint16_t field, uint8_t value) {
    platform::setFarByte(structure.arena, placeOf(node, field), value);
}

void setNodeBytes(Reference node, uint16_t field, const void* from, uint16_t count) {
    platform::farWrite(structure.arena, placeOf(node, field), static_cast<const char*>(from), count);
}

// ---- the arena -----------------------------------------------------------------

void initStructureBuffer(uint16_t allocationSegment) {
    // The window begins at the paragraph after the one the block starts in;
    // a block always starts on a paragraph, so that is the next segment.
    structure.allocation = allocationSegment;
    structure.arena = uint16_t(allocationSegment + 1);
    structure.treeEnd = 0;
    structure.textEnd = textTop;
    rootNode = 0;
    accumulatorLength = 0;
    textAccumulator[0] = '\0';
}

uint16_t freeStructureSpace() { return uint16_t(structure.textEnd - structure.treeEnd); }

// Marks that meet fail as well, so at least one byte stays free between the areas.
void checkBuffers() {
    if (structure.treeEnd >= structure.textEnd) fail(52);
}

// The first node has offset 0, and its segment alone keeps its reference from being null. With no
// texts stored 145 nodes fit: they end at 65250, while one more would end at 65700, past textTop.
Reference allocateNode() {
    uint16_t offset = uint16_t(structure.treeEnd);
    structure.treeEnd += nodeSize;
    checkBuffers();
    return platform::farReference(structure.arena, offset);
}

namespace {

// Zero bytes make every reference null and every count 0, which the count and link code relies on,
// as allocateNode leaves the memory as it was.
void clearNode(Reference node) { platform::farFill(structure.arena, nodeOffset(node), 0, nodeSize); }

void setFramesAndColours(Reference node) {
    setNodeWord(node, NODE_FIELD(menuFramed), 1);
    setNodeWord(node, NODE_FIELD(topFramed), 1);
    setNodeWord(node, NODE_FIELD(botFramed), 1);
    setNodeWord(node, NODE_FIELD(editFramed), 1);
    setNodeBytes(node, NODE_FIELD(colours), defaultColours, colourCount);
}

}  // namespace

void initNodeExtended(Reference node) {
    clearNode(node);
    setFramesAndColours(node);
}

void initNodeSimple(Reference node, uint16_t defaultMask, int16_t timeout) {
    clearNode(node);
    setFramesAndColours(node);
    setNodeWord(node, NODE_FIELD(menuX), 5);
    setNodeWord(node, NODE_FIELD(menuY), 8);
    setNodeWord(node, NODE_FIELD(menuWidth), 70);
    setNodeWord(node, NODE_FIELD(menuHeight), 13);
    setNodeBytes(node, NODE_FIELD(menuFrameChars), frameStyles[0].chars, 8);
    uint16_t mask = defaultMask != maskNotGiven ? defaultMask : uint16_t(1);
    setNodeWord(node, NODE_FIELD(defaultMask), int16_t(mask));
    setNodeWord(node, NODE_FIELD(timeout), timeout);
}

Reference newRootNode() {
    Reference node = allocateNode();
    rootNode = node;
    initNodeExtended(node);
    return node;
}

// The previous node must exist and be the last of its sequence, as its forward link is
// overwritten.
Reference newSequenceNode(Reference previous) {
    Reference node = allocateNode();
    initNodeExtended(node);
    setNodeReference(node, NODE_FIELD(prevInSequence), previous);
    setNodeReference(node, NODE_FIELD(nextInSequence), 0);
    setNodeReference(previous, NODE_FIELD(nextInSequence), node);
    return node;
}

Reference newSubmenuNode(Reference menu, char entryCharacter) {
    Reference head = allocateNode();
    initNodeExtended(head);
    // Entry '3' goes to slot 2, 8 bytes into the array. Ten slots allow the characters '1' to ':',
    // the latter being entry 10. The head gets no link back to its menu.
    setNodeReference(menu, uint16_t(NODE_FIELD(entrySubmenu) + 4 * (entryCharacter - '1')), head);
    return head;
}

Reference newSimpleMenuNode(Reference root, uint16_t defaultMask, int16_t timeout) {
    Reference node = allocateNode();
    initNodeSimple(node, defaultMask, timeout);
    setNodeReference(root, NODE_FIELD(nextInSequence), node);
    setNodeReference(node, NODE_FIELD(prevInSequence), root);
    setNodeReference(node, NODE_FIELD(nextInSequence), 0);
    return node;
}

// ---- texts ---------------------------------------------------------------------

Reference storeText(const char* text, uint16_t length) {
    // Takes one byte more than text and terminator need: the first text, if 5 long, moves the mark
    // from 65440 to 65433. A length too large drives the wide mark below treeEnd, even below zero,
    // and is caught before anything is written.
    structure.textEnd -= int32_t(length) + 2;
    checkBuffers();
    uint16_t place = uint16_t(structure.textEnd);
    // The length may exceed the text, as when storeSlotCaption passes the length from before
    // folding; the surplus stays reserved but unwritten.
    uint16_t n = 0;
    while (n < length && text[n] != '\0') ++n;
    platform::farWrite(structure.arena, place, text, n);
    platform::setFarByte(structure.arena, uint16_t(place + n), 0);
    return platform::farReference(structure.arena, place);
}

void resetTextAccumulator() {
    accumulatorLength = 0;
    textAccumulator[0] = '\0';
}

bool appendAccumulator(const char* text, uint16_t length) {
    // Summed in 32 bits so that a large length cannot wrap. At most 2047 characters fit, and a
    // refusal leaves the accumulator unchanged.
    if (uint32_t(accumulatorLength) + length + 1 > accumulatorRoom) return false;
    for (uint16_t i = 0; i < length; ++i) textAccumulator[accumulatorLength++] = text[i];
    textAccumulator[accumulatorLength] = '\0';
    return true;
}

Reference storeAccumulatedText() {
    // An empty box takes no arena space and keeps a null text.
    if (accumulatorLength == 0) return 0;
    return storeText(textAccumulator, accumulatorLength);
}

// Writing never overtakes reading, because marks are dropped and nothing is added. With '_' for
// caps and '^' for shift, "^hELLO _wORLD_" becomes "Hello WORLD" and 11 is returned.
uint16_t foldCase(char* text) {
    // The two characters read once (the text's bytes may alias them), and
    // one test a character for either reason to upper-case it.
    const char capsChar = foldCapsChar, shiftChar = foldShiftChar;
    constexpr uint8_t caps = 1, shift = 2;
    uint8_t upper = 0;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        char c = platform::toLower(*in);
        // A mark that is not set is 0 and never matches, since the loop stops at the terminator.
        // If both marks are the same character, it acts as caps.
        if (c == capsChar) {
            upper ^= caps;
            continue;
        }
        if (c == shiftChar) {
            upper |= shift;
            continue;
        }
        *out++ = upper != 0 ? platform::toUpper(c) : c;
        // Shift is used up by one written character, while caps holds until its mark comes again
        // or the text ends.
        upper &= caps;
    }
    *out = '\0';
    return uint16_t(out - text);
}

}  // namespace converter
