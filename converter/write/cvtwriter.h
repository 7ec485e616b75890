// The CONFIG.CVT writer: the finished menu tree in the REM MENU syntax, each
// entry followed by its statements in their KEYWORD = value form.
#pragma once

#include <cstdint>

#include "../scan/menunode.h"

namespace converter {

void writeConvertedConfig();
void writeSequence(Reference head);
void writeMenu(Reference node);
void writeEntryStatements(Reference node, int16_t entry);

}  // namespace converter
