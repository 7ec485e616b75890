// The exit actions, the same on every target (platform/exitactions.cpp):
// exitProcess runs them, then both exits end through the target's own end.
#pragma once

#include <cstdint>

namespace platform {

// Forgets every exit action without running it (for the host's test trap).
void clearExitActions();

namespace native {

// Ends the process with the code at once: what the target must leave in
// order (its files discarded, the terminal as it was) and nothing more.
[[noreturn]] void endProcess(int16_t code);

}  // namespace native

}  // namespace platform
