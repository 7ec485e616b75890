// The host program's start: the signals set up, -h, --help and --version
// answered as Linux programs do, then the command line handed to the
// program's entry and the process ended with its result along the ordinary
// exit path.
#include <cstring>

#include "../platform.h"
#include "../text.h"
#include "host.h"

namespace {

// What the usage cannot say on DOS, where these words mean nothing.
const char hostWords[] =
    "\nOn the host also, each alone: -h or --help for this text, --version for the version\n"
    "(exit code 0); /? works as on DOS.\n";

void write(const char* text) { platform::writeStdout(text, platform::textLength(text)); }

}  // namespace

int main(int argc, char** argv) {
    platform::host::installSignalHandlers();
    if (argc == 2) {
        const char* word = argv[1];
        if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
            write(programUsage);
            write(hostWords);
            return 0;
        }
        if (std::strcmp(word, "--version") == 0) {
            write(programVersion);
            return 0;
        }
    }
    platform::exitProcess(int16_t(programMain(argc, argv)));
}
