// The blocks of a single menu: the top and bottom text boxes, the menu block
// with its entries and submenu sequences, and the edit block.
#pragma once

#include <cstdint>

#include "menunode.h"

namespace converter {

void scanTopBlock(Reference node);
void scanBotBlock(Reference node);
void scanMenuBlock(Reference node);
void scanEditBlock(Reference node);

void scanTextLine(const char* line);
void scanEntryCaption(Reference node, int16_t n, const char* line);
void scanEditCaption(Reference node, int16_t n, const char* line);
void scanEditStatement(Reference node, int16_t n, const char* line);

constexpr uint16_t statementRoom = 256;  // 255 characters and the terminator

// Turns an image line (code and value) into KEYWORD=value, in place; the
// buffer holds statementRoom characters.
void rebuildStatement(char* statement);

}  // namespace converter
