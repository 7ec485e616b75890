#include "diagnostics.h"

#include "../platform/platform.h"

namespace converter {

namespace {

// A report's prompt has no line end: the console's line stays open behind
// it (a warning's run goes on).
bool consoleLineOpen = false;

void report(const char* kind, const char* message, int16_t number, int32_t line, const char* info) {
    platform::consolePrint("%s #%d: %s\r\n", kind, int(number), message);
    if (line != 0) platform::consolePrint("in line %ld of CONFIG.\r\n", long(line));
    if (info != nullptr) platform::consolePrint("Info: %s\r\n", info);
    platform::consolePrint("press any key...");
    consoleLineOpen = true;
    waitForKey();
}

}  // namespace

void errorReport(const char* message, int16_t number, int32_t line, const char* info) {
    report("Error", message, number, line, info);
}

void keyPrompt(const char* prompt) {
    platform::printStdout("%s\n", prompt);
    if (platform::stdoutIsConsole()) return;
    platform::consolePrint(consoleLineOpen ? "\r\n%s\r\n" : "%s\r\n", prompt);
    consoleLineOpen = false;
}

void warningReport(const char* message, int16_t number, int32_t line) {
    report("Warning", message, number, line, nullptr);
}

void waitForKey() { platform::waitKey(); }

}  // namespace converter
