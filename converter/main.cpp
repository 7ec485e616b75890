// MORAKCVT's entry.
#include "../platform/platform.h"
#include "driver.h"

int programMain(int argc, char** argv) { return converter::runConverter(argc, argv); }
