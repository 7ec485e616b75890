// The host program's start: the signals set up, --help and --version
// answered as Linux programs do, then the command line handed to the
// program's entry and the process ended with its result along the ordinary
// exit path.
#include <cstring>

#include "../platform.h"
#include "../text.h"
#include "host.h"

int main(int argc, char** argv) {
    platform::host::installSignalHandlers();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        const char* text = argv[1][2] == 'h' ? programUsage : programVersion;
        platform::writeStdout(text, platform::textLength(text));
        return 0;
    }
    platform::exitProcess(int16_t(programMain(argc, argv)));
}
