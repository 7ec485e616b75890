// The structure scan's entry and the extended grammar's upper levels: menu
// sequences, the single menus they stand for, and colour lines.
#pragma once

#include "menunode.h"

namespace converter {

// Scans the whole image into the menu tree; returns only on success.
void scanImage();

// One sequence below its head, from its MOR.A line through MOR.SEQ_END.
void scanSequence(Reference head);

// A member's body after its lettered statement, through MOR.<letter>_END.
void scanSingleMenu(Reference node, char letter);

void scanColourLine(Reference node);

}  // namespace converter
