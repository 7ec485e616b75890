// The one small formatter of both programs: %d %i %u %x %X %c %s %%, with the
// l length prefix, a field width, zero padding and left adjustment.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace platform {

// Receives the formatted text piece by piece.
struct FormatSink {
    void (*put)(FormatSink* self, const char* text, uint16_t length);
};

void formatTo(FormatSink& sink, const char* format, va_list arguments);

// Formats into a buffer of the given size (terminator included).  The length
// of the text, or -1 when it did not fit (the buffer then holds as much as
// fits, terminated).
int16_t formatTextV(char* buffer, uint16_t size, const char* format, va_list arguments);
int16_t formatText(char* buffer, uint16_t size, const char* format, ...);

}  // namespace platform
