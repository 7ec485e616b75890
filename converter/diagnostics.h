// Numbered reports on the console, each held until a key is pressed.
#pragma once

#include <cstdint>

namespace converter {

// "Error #n: message", the line when it is not 0, the key prompt and a key
// wait.  The caller ends the process afterwards.
void errorReport(const char* message, int16_t number, int32_t line);

// The same with "Warning #n"; the caller goes on after the key.
void warningReport(const char* message, int16_t number, int32_t line);

void waitForKey();

}  // namespace converter
