// The exit actions, written once above each target's own end.
#include "exitactions.h"

#include "platform.h"

namespace platform {

namespace {

constexpr int maxExitActions = 8;
void (*exitActions[maxExitActions])();
int exitActionCount = 0;

}  // namespace

void exitProcess(int16_t code) {
    // Actions run last registered first; an action that ends the process
    // itself must not run again.
    while (exitActionCount > 0) exitActions[--exitActionCount]();
    native::endProcess(code);
}

void exitImmediately(int16_t code) { native::endProcess(code); }

bool addExitAction(void (*action)()) {
    if (exitActionCount == maxExitActions) return false;
    exitActions[exitActionCount++] = action;
    return true;
}

void clearExitActions() { exitActionCount = 0; }

}  // namespace platform
