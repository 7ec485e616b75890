// The main line's pre-parse, which learns the mode, and the simple-menu
// scanner: one menu of MOR.ENTRY lines closed by MOR.END.
#pragma once

#include <cstdint>

#include "menunode.h"

namespace converter {

// Parses a copy of the image's first line tolerantly; extendedMode.
int16_t preParseFirstLine(uint16_t imageStart);

void scanSimpleMenu();
void newSimpleRoot();
void scanEntries(Reference menu);
void storeCaption(Reference menu, const char* line);
void finishSimpleMenu();

}  // namespace converter
