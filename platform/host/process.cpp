// The process on the host: its end (turned into a return inside a test's
// trap), SIGINT as Ctrl-Break, the signals that end a run from outside, and
// what its command line cannot say.
#include <csetjmp>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "../exitactions.h"
#include "../platform.h"
#include "../textfiles.h"
#include "host.h"
#include "internal.h"

namespace platform {

namespace {

int (*breakHandler)() = nullptr;

jmp_buf* trap = nullptr;

void onInterrupt(int) {
    if (breakHandler == nullptr || breakHandler() == 0) exitImmediately(0);
}

// The signals that end a run from outside end it as they always do, with
// the signal's own status, once nothing is left behind: a half-written
// file is removed and the terminal put back; a changed DOS memory image is
// not written back.
void onEndingSignal(int number) {
    discardAllFiles();
    host::removeImageTemporary();
    host::restoreTerminal();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

namespace native {

void endProcess(int16_t code) {
    discardAllFiles();
    host::restoreTerminal();
    if (trap) longjmp(*trap, (code & 0xFF) + 1);
    _exit(code & 0xFF);
}

}  // namespace native

void setBreakHandler(int (*handler)()) {
    breakHandler = handler;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

// ---- command lines -------------------------------------------------------------------

const char* hostPathProblem(const char* argument) {
    if (argument[0] == '/' && std::strchr(argument + 1, '/') != nullptr)
        return "an absolute path is read as an option: give the path relative to the current folder";
    if (argument[0] == '~' && (argument[1] == '/' || argument[1] == '\0'))
        return "~ is not expanded here: the path is read as it stands, from the current folder";
    return nullptr;
}

namespace host {

// ---- the start ---------------------------------------------------------------------

void installSignalHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onEndingSignal;
    sigfillset(&action.sa_mask);  // no second signal runs the clean-up over the first
    const int endingSignals[] = {SIGTERM, SIGHUP, SIGPIPE};
    for (int number : endingSignals) ::sigaction(number, &action, nullptr);
    // Past a file size limit a write fails (EFBIG) and is reported as one.
    ::signal(SIGXFSZ, SIG_IGN);
}

// ---- the test trap ------------------------------------------------------------------

int runTrapped(void (*body)()) {
    jmp_buf here;
    jmp_buf* outer = trap;
    trap = &here;
    volatile int result = -1;
    int jumped = setjmp(here);
    if (jumped == 0) body();
    else result = jumped - 1;
    trap = outer;
    if (result != -1) {
        discardAllFiles();
        releaseAllBlocks();
    }
    clearExitActions();
    breakHandler = nullptr;
    ::signal(SIGINT, SIG_DFL);
    return result;
}

}  // namespace host

}  // namespace platform
