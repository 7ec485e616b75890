// The formatter of both programs' messages: %d %i %u %x %X %c %s %%, with the
// l length prefix, a field width, zero padding and left adjustment.  The
// CONFIG.CVT writer does not come here: its lines hold only %d, which its
// own composer (converter/write/linebuffer.h, Line) puts straight into its
// line buffer, with no argument list to walk.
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
