// The CONFIG.CVT writer: the finished menu tree in the REM MENU syntax, each
// entry followed by its statements in their KEYWORD = value form.
#pragma once

#include <cstdint>

#include "../scan/menunode.h"

namespace converter {

// The form in which a statement code is written back, or nullptr.
const char* outputForm(char code);

void writeConvertedConfig();
void writeSequence(Reference head);
void writeMenu(Reference node);
void writeEntryStatements(Reference node, int16_t entry);

}  // namespace converter
