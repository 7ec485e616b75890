// The process on DOS: its end (function 4Ch) and Ctrl-Break (int 23h).
#include "../exitactions.h"
#include "../platform.h"
#include "../textfiles.h"
#include "dos.h"

extern "C" void breakEntry();
extern "C" void breakDispatch();


namespace platform {

namespace {

int (*breakHandler)() = nullptr;
bool breakInstalled = false;

}  // namespace

namespace native {

void endProcess(int16_t code) {
    dos::checkStack();
    dos::flushStdout();
    discardAllFiles();
    dos::dosCall(0x4C, uint8_t(code));
    for (;;) {}
}

}  // namespace native

// DOS puts the Ctrl-Break vector back from the PSP when the program ends.
// From now on a Ctrl-Break ends the run through endProcess, which writes
// out what standard output gathered: only now may it gather.
void setBreakHandler(int (*handler)()) {
    breakHandler = handler;
    if (breakInstalled) return;
    breakInstalled = true;
    dos::Registers r{};
    r.eax = 0x2523;
    r.edx = dos::near(reinterpret_cast<const void*>(breakEntry));
    r.ds = r.es = dos::programSegment();
    dos::interruptCall(0x21, &r);
    dos::gatherStdout();
}

// No DOS command line holds a host path.
const char* hostPathProblem(const char*) { return nullptr; }

}  // namespace platform

// Called by breakEntry on the program's stack; returns only when the run
// goes on.
extern "C" void breakDispatch() {
    if (platform::breakHandler == nullptr || platform::breakHandler() == 0) platform::exitImmediately(0);
}
