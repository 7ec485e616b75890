// The converter's run: command line, banner, the stages in their order, the
// exit actions and the common fatal exit.
#pragma once

#include <cstdint>

namespace converter {

constexpr uint16_t configPathRoom = 80;  // 79 characters and the terminator

extern char configPath[configPathRoom];
extern int16_t startLine;
extern uint8_t savedAttribute;

// The short usage: for the help option, and the host's --help.
extern const char usageText[];

// The whole run; returns the exit code of a normal end (0).
int runConverter(int argc, char** argv);

void printBanner();
void parseArguments(int argc, char** argv);
void locateImageEnd();
void allocateStructureBuffer();
void shutDown();
int breakHandler();

// Ends the process with exit code 1 along the ordinary exit path.
[[noreturn]] void fatalExit();

// Reports a numbered error and ends through fatalExit.
[[noreturn]] void fail(const char* message, int16_t number, int32_t line);

}  // namespace converter
