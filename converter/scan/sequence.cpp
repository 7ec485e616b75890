#include "sequence.h"

#include "../driver.h"
#include "../image.h"
#include "options.h"
#include "simple.h"

namespace converter {

void scanImage() {
    cursor.lineNumber = 0;
    if (extendedMode == 0) {
        scanSimpleMenu();
        return;
    }
    // The extended grammar is not read by this version of the converter.
    parseMainLine();
    fail("extended mode (X:+) is not supported yet", 102, cursor.lineNumber);
}

}  // namespace converter
