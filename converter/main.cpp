// MORAKCVT's entry.
#include "../platform/platform.h"
#include "driver.h"

// Hands the command line to runConverter and returns its result.
int programMain(int argc, char** argv) { return converter::runConverter(argc, argv); }

// Being const, it has external linkage only through an earlier extern declaration.
const char* const programUsage = converter::usageText;
const char* const programVersion = "morakcvt 1.0 (MORAK 0.85)\n";
