#include "diagnostics.h"

#include "../platform/platform.h"

namespace converter {

namespace {

// One copy for both kinds of report: the DOS program's segment has no room
// for two.
[[gnu::noinline]] void report(const char* kind, const char* message, int16_t number, int32_t line,
                              const char* unopened) {
    platform::consolePrint("%s #%d: %s\r\n", kind, int(number), message);
    if (line != 0) platform::consolePrint("in line %ld of CONFIG.\r\n", long(line));
    const char* problem = unopened != nullptr ? platform::fileProblem() : nullptr;
    if (problem != nullptr) platform::consolePrint("Info: %s: %s.\r\n", unopened, problem);
    platform::consolePrint("press any key...");
    waitForKey();
    // Once the key is read the prompt's line is ended, so that what comes
    // next (this run's text, or the next program's) starts a line of its own.
    platform::consolePrint("\r\n");
}

}  // namespace

void errorReport(const char* message, int16_t number, int32_t line, const char* unopened) {
    report("Error", message, number, line, unopened);
}

void keyPrompt(const char* prompt) { platform::printStdoutShown("%s\n", prompt); }

void warningReport(const char* message, int16_t number, int32_t line) {
    report("Warning", message, number, line, nullptr);
}

void waitForKey() { platform::waitKey(); }

void fatalExit() { platform::exitProcess(1); }

void fail(const char* message, int16_t number, int32_t line) {
    errorReport(message, number, line);
    fatalExit();
}

}  // namespace converter
