// Standard output and standard error on DOS: handles 1 and 2 in text mode.
#include "../platform.h"
#include "dos.h"

namespace platform {

namespace {

// Writes through a DOS handle in text mode: every line feed as CR LF.
void writeHandle(uint16_t handle, const char* text, uint16_t length) {
    dos::checkStack();
    char chunk[130];
    uint16_t fill = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (text[i] == '\n') chunk[fill++] = '\r';
        chunk[fill++] = text[i];
        if (fill >= sizeof chunk - 1 || i + 1 == length) {
            dos::dosCall(0x40, 0, handle, fill, dos::near(chunk));
            fill = 0;
        }
    }
}

}  // namespace

void writeStdout(const char* text, uint16_t length) { writeHandle(1, text, length); }
void writeStderr(const char* text, uint16_t length) { writeHandle(2, text, length); }

}  // namespace platform
