// The StructureBuffer, the converter's one arena for the menu tree: MenuNode
// records from its bottom, texts from its top, nothing ever freed or moved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace converter {

using Reference = uint32_t;  // segment << 16 | offset; 0 = null

enum Colour : uint8_t {
    colScreen,
    colMenuFrame,
    colMenuNormal,
    colMenuSelected,
    colTopFrame,
    colTopNormal,
    colBotFrame,
    colBotNormal,
    colEditNormal,
    colEditSelected,
    colEditFrame,
    colEditB,
    colourCount
};

// The attribute every colour of a node starts with.
extern const uint8_t defaultColours[colourCount];

// A default mask of all bits: none was given.
constexpr uint16_t maskNotGiven = 0xFFFF;

struct __attribute__((packed)) MenuNode {
    int16_t menuX, menuY, menuWidth, menuHeight;
    int16_t menuFramed;
    uint8_t menuFrameChars[8];
    uint16_t defaultMask;
    int16_t timeout;
    int16_t menuKind;
    int16_t entryCount;
    Reference entrySubmenu[10];
    Reference entryText[10];
    Reference entryStmtStart[10];
    Reference entryStmtEnd[10];
    Reference preStmtStart, preStmtEnd, postStmtStart, postStmtEnd;
    int16_t topX, topY, topWidth, topHeight;
    int16_t topFramed;
    uint8_t topFrameChars[8];
    Reference topText;
    int16_t botX, botY, botWidth, botHeight;
    int16_t botFramed;
    uint8_t botFrameChars[8];
    Reference botText;
    uint8_t colours[colourCount];  // colScreen .. colEditB, in the order of the colour options
    int16_t editX, editY, editWidth, editHeight;
    int16_t editFramed;
    uint8_t editFrameChars[8];
    int16_t editTimeout;
    int16_t editLineCount;
    Reference editLineText[10];
    Reference editStmtStart[10];
    Reference editStmtEnd[10];
    Reference editStmtText[10];
    char editEndChar;
    char editBlankChar;
    Reference nextInSequence;
    Reference prevInSequence;
};

constexpr uint16_t nodeSize = 450;
static_assert(sizeof(MenuNode) == nodeSize, "a MenuNode is 450 bytes");

// The place of a field in a node, for reading and writing it in the arena.
#define NODE_FIELD(name) uint16_t(offsetof(::converter::MenuNode, name))

constexpr uint16_t structureParagraphs = 65568 / 16;  // 64 KB window + 32 bytes
constexpr uint16_t textTop = 65440;

struct StructureBuffer {
    uint16_t allocation;  // the block's segment, 0 while not allocated
    uint16_t arena;       // the segment of the 64 KB window
    int32_t treeEnd;      // held wide so that a step past the window is seen
    int32_t textEnd;
};

extern StructureBuffer structure;
extern Reference rootNode;
extern char foldShiftChar;
extern char foldCapsChar;

constexpr uint16_t accumulatorRoom = 2048;  // terminator included
extern char textAccumulator[accumulatorRoom];

struct FrameStyle {
    const char* name;
    uint8_t chars[8];
};
extern const FrameStyle frameStyles[4];  // "DO", "SI", "DT", "DS"
const FrameStyle* findFrameStyle(const char* name);

// Sets the marks of a freshly allocated buffer.
void initStructureBuffer(uint16_t allocationSegment);

// The free space between the areas, as a 16-bit difference.
uint16_t freeStructureSpace();

void checkBuffers();
void initNodeExtended(Reference node);
// A simple-mode node: its place, size and frame, and the main line's default
// mask (maskNotGiven: the first entry) and timeout.
void initNodeSimple(Reference node, uint16_t defaultMask, int16_t timeout);
Reference newRootNode();
Reference newSequenceNode(Reference previous);
Reference newSubmenuNode(Reference menu, char entryCharacter);
Reference newSimpleMenuNode(Reference root, uint16_t defaultMask, int16_t timeout);
// Allocates a node at treeEnd (checkBuffers included); no defaults, no links.
Reference allocateNode();

Reference storeText(const char* text, uint16_t length);
void resetTextAccumulator();
// Appends to the accumulator; false when it would not fit.
bool appendAccumulator(const char* text, uint16_t length);
Reference storeAccumulatedText();
// Folds the text in place (see foldShiftChar, foldCapsChar); the folded length.
uint16_t foldCase(char* text);

// Access to the arena through references.
uint16_t nodeOffset(Reference node);
int16_t nodeNumber(Reference node);  // the offset as a signed 16-bit number
uint8_t arenaByte(Reference place, uint16_t at);
int16_t nodeWord(Reference node, uint16_t field);
void setNodeWord(Reference node, uint16_t field, int16_t value);
Reference nodeReference(Reference node, uint16_t field);
void setNodeReference(Reference node, uint16_t field, Reference value);
void setNodeByte(Reference node, uint16_t field, uint8_t value);
// count bytes from the field on, in one write (the frame characters, the
// colours).
void setNodeBytes(Reference node, uint16_t field, const void* from, uint16_t count);
uint8_t nodeByte(Reference node, uint16_t field);

}  // namespace converter
