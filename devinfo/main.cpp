// MORAKINF's entry.
#include "../platform/platform.h"
#include "devquery.h"

int programMain(int argc, char** argv) { return devinfo::runDeviceInfo(argc, argv); }
