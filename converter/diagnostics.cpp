#include "diagnostics.h"

#include "../platform/platform.h"

namespace converter {

namespace {

void report(const char* kind, const char* message, int16_t number, int32_t line, const char* info) {
    platform::consolePrint("%s #%d: %s\r\n", kind, int(number), message);
    if (line != 0) platform::consolePrint("in line %ld of CONFIG.\r\n", long(line));
    if (info != nullptr) platform::consolePrint("Info: %s\r\n", info);
    platform::consolePrint("press any key...");
    waitForKey();
}

}  // namespace

void errorReport(const char* message, int16_t number, int32_t line, const char* info) {
    report("Error", message, number, line, info);
}

// The only report a run goes on after is a warning of the main line's
// tolerant parse, and its strict parse then ends the run with the error: no
// report's open line is ever left before this prompt.
void keyPrompt(const char* prompt) {
    platform::printStdout("%s\n", prompt);
    if (!platform::stdoutIsConsole()) platform::consolePrint("%s\r\n", prompt);
}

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
