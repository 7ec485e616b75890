// The structure scan's entry and the extended grammar's sequences and single
// menus.
#pragma once

namespace converter {

// Scans the whole image into the menu tree; returns only on success.
void scanImage();

}  // namespace converter
