// The converter's run: command line, banner, the stages in their order and
// the exit actions.
#pragma once

#include <cstdint>

namespace converter {

constexpr uint16_t configPathRoom = 80;  // 79 characters and the terminator

// What the command line asks for.
struct RunInputs {
    char configPath[configPathRoom];
    int16_t startLine;
};

// The short usage, naming the program as the machine's users type it: for
// the help option, and the host's -h and --help.
extern const char usageText[];

// The whole run; returns the exit code of a normal end (0).
int runConverter(int argc, char** argv);

void printBanner();
void parseArguments(int argc, char** argv, RunInputs& inputs);
void locateImageEnd();
void allocateStructureBuffer();
void shutDown();
int breakHandler();

// Puts the state of every stage back as a fresh program starts with it, for
// another run in the same process (the unit harness, the fuzz target).  The
// blocks are not released: the process end that closes a run has given them
// back.
void resetRunState();

}  // namespace converter
