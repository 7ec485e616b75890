// The host program's start: hands the command line to the program's entry and
// ends the process with its result along the ordinary exit path.
#include "../platform.h"

int main(int argc, char** argv) { platform::exitProcess(int16_t(programMain(argc, argv))); }
