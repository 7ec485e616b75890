// The host program's start: the signals set up, then the command line handed
// to the program's entry and the process ended with its result along the
// ordinary exit path.
#include "../platform.h"
#include "host.h"

int main(int argc, char** argv) {
    platform::host::installSignalHandlers();
    platform::exitProcess(int16_t(programMain(argc, argv)));
}
