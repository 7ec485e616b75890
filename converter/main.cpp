// MORAKCVT's entry.
#include "../platform/platform.h"
#include "driver.h"

int programMain(int argc, char** argv) { return converter::runConverter(argc, argv); }

const char* const programUsage =
    "Usage: morakcvt [configPath] [-Ln | /Ln]\n"
    "  configPath  the old configuration, default CONFIG.MOR; at most 79 characters,\n"
    "              relative to the current folder\n"
    "  -Ln, /Ln    take the file from its line n on (default 1)\n"
    "Writes CONFIG.CVT in the current folder.  Exit codes: 0 converted (or Ctrl-Break),\n"
    "1 failed; an earlier CONFIG.CVT stays as it was after a failure.\n";
const char* const programVersion = "morakcvt 1.0 (MORAK 0.85)\n";
