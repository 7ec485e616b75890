// The line read of text files, the same on every target: it rests on each
// target's readChar.
#include "platform.h"

namespace platform {

int16_t readLine(FileHandle handle, char* buffer, uint16_t size) {
    if (size == 0) return 0;
    uint16_t n = 0;
    while (n + 1 < size) {
        int16_t c = readChar(handle);
        if (c == -2) {
            buffer[n] = '\0';
            return -1;
        }
        if (c < 0) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return int16_t(n);
}

}  // namespace platform
