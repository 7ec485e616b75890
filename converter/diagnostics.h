// Numbered reports on the console, each held until a key is pressed, and the
// common fatal exit.
#pragma once

#include <cstdint>

namespace converter {

// "Error #n: message", the line when it is not 0, "Info: PATH: reason."
// when the file that failed to open is given (the machine's reason, when it
// has one), the key prompt, a key wait and the prompt's line end.  The
// caller ends the process afterwards.
void errorReport(const char* message, int16_t number, int32_t line, const char* unopened = nullptr);

// The same with "Warning #n"; the caller goes on after the key.
void warningReport(const char* message, int16_t number, int32_t line);

// A key prompt of the run on standard output, and also on the console
// when standard output is not the console (redirected to a file), so that
// the user sees what the run waits for, on a line of its own.
void keyPrompt(const char* prompt);

void waitForKey();

// Ends the process with exit code 1 along the ordinary exit path.
[[noreturn]] void fatalExit();

// Reports a numbered error and ends through fatalExit.
[[noreturn]] void fail(const char* message, int16_t number, int32_t line);

}  // namespace converter
