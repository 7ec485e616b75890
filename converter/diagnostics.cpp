#include "diagnostics.h"

#include "../platform/platform.h"

namespace converter {

namespace {

void report(const char* kind, const char* message, int16_t number, int32_t line) {
    platform::consolePrint("%s #%d: %s\r\n", kind, int(number), message);
    if (line != 0) platform::consolePrint("in line %ld of CONFIG.\r\n", long(line));
    platform::consolePrint("press any key...");
    waitForKey();
}

}  // namespace

void errorReport(const char* message, int16_t number, int32_t line) {
    report("Error", message, number, line);
}

void warningReport(const char* message, int16_t number, int32_t line) {
    report("Warning", message, number, line);
}

void waitForKey() { platform::waitKey(); }

void fatalExit() { platform::exitProcess(1); }

void fail(const char* message, int16_t number, int32_t line) {
    errorReport(message, number, line);
    fatalExit();
}

}  // namespace converter
