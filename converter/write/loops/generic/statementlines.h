// An entry's statement lines: the plain build has no loop of its own for
// them; writeEntryStatements's compiled loop puts them all.  For an i386
// target the build takes write/loops/i386/statementlines.h in its place, the
// machine's own loop.
//
// putCommonLines puts the image's lines from pos on (before end) as
// writeEntryStatements's loop puts them (the form, the line's bytes behind
// its code, CR LF in place of its line feed; code is the line's code and
// becomes the next one's), for as long as each has a form, its line feed
// and room among lines; the compiled loop goes on with the line it stops
// at.  Before the first line the writer asks for commonLinesFirstRoom, so
// that the first line is taken here too.  Here it takes none.
#pragma once

#include <cstdint>

#include "../../linebuffer.h"

namespace converter {

constexpr uint16_t commonLinesFirstRoom = 0;  // no room asked before the first line

inline void putCommonLines(Statements&, uint16_t&, uint16_t, char&) {}

}  // namespace converter
