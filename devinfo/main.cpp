// MORAKINF's entry.
#include "../platform/platform.h"
#include "devquery.h"

// Passes the arguments and result straight through; the usage pointer shares helpScreen's array
// uncopied.
int programMain(int argc, char** argv) { return devinfo::runDeviceInfo(argc, argv); }

const char* const programUsage = devinfo::helpScreen;
const char* const programVersion = "morakinf 0.10\n";
