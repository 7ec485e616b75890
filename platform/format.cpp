/*
 * Expands a printf-style format and hands the text to a sink in pieces, so the whole result is
 * never held here. formatTo passes plain runs straight on and turns each conversion into a sign
 * and a body, which putField pads to the width. The buffer functions at the end run the same
 * formatter with a sink that stores what fits and remembers whether anything was left out.
 */
#include "format.h"

#include "text.h"

namespace platform {

namespace {

// Writes the digits of value in the given base, most significant first.
uint16_t spellNumber(char* digits, unsigned long value, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The digits come out lowest first and are turned round below; a 64-bit value needs at most 20
    // of them in base 10.
    char reversed[24];
    uint16_t n = 0;
    // The test comes last so that zero still gives one digit.
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    for (uint16_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

// A count of zero or less puts nothing, so a body wider than its field is written whole. A count
// of 35 goes out as 16, 16 and 3.
void putPadding(FormatSink& sink, char fill, int count) {
    char run[16];
    for (int i = 0; i < 16; ++i) run[i] = fill;
    while (count > 0) {
        int piece = count > 16 ? 16 : count;
        sink.put(&sink, run, uint16_t(piece));
        count -= piece;
    }
}

// Puts a field: an optional sign, then the body, padded to the width.
void putField(FormatSink& sink, const char* sign, const char* body, uint16_t length,
              int width, bool zeroPad, bool leftAdjust) {
    uint16_t signLength = sign ? textLength(sign) : 0;
    int padding = width - int(length) - int(signLength);
    // Blanks go before the sign but zeros after it: -42 in a width of 6 has a padding of 3 and
    // gives "   -42" or "-00042".
    if (!leftAdjust && !zeroPad) putPadding(sink, ' ', padding);
    if (signLength) sink.put(&sink, sign, signLength);
    if (!leftAdjust && zeroPad) putPadding(sink, '0', padding);
    if (length) sink.put(&sink, body, length);
    if (leftAdjust) putPadding(sink, ' ', padding);
}

}  // namespace

void formatTo(FormatSink& sink, const char* format, va_list arguments) {
    const char* p = format;
    while (*p != '\0') {
        const char* run = p;
        while (*p != '\0' && *p != '%') ++p;
        if (p != run) sink.put(&sink, run, uint16_t(p - run));
        if (*p == '\0') break;
        ++p;  // the '%'
        bool leftAdjust = false, zeroPad = false, isLong = false;
        // Flags may come in either order and repeat; with both, putField lets left adjustment win.
        for (;; ++p) {
            if (*p == '-') leftAdjust = true;
            else if (*p == '0') zeroPad = true;
            else break;
        }
        int width = 0;
        while (isDigit(*p)) width = width * 10 + (*p++ - '0');
        if (*p == 'l') {
            isLong = true;
            ++p;
        }
        char digits[24];
        switch (*p) {
        case 'd':
        case 'i': {
            long value = isLong ? va_arg(arguments, long) : long(va_arg(arguments, int));
            // Negated as unsigned, because the lowest long has no positive counterpart.
            unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
            uint16_t n = spellNumber(digits, magnitude, 10, false);
            putField(sink, value < 0 ? "-" : nullptr, digits, n, width, zeroPad, leftAdjust);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long value = isLong ? va_arg(arguments, unsigned long)
                                         : (unsigned long)va_arg(arguments, unsigned int);
            uint16_t n = spellNumber(digits, value, *p == 'u' ? 10 : 16, *p == 'X');
            putField(sink, nullptr, digits, n, width, zeroPad, leftAdjust);
            break;
        }
        case 'c': {
            digits[0] = char(va_arg(arguments, int));
            putField(sink, nullptr, digits, 1, width, false, leftAdjust);
            break;
        }
        case 's': {
            const char* text = va_arg(arguments, const char*);
            if (text == nullptr) text = "(null)";
            putField(sink, nullptr, text, textLength(text), width, false, leftAdjust);
            break;
        }
        case '%':
            sink.put(&sink, "%", 1);
            break;
        // The format ended inside a conversion: leave before the step below moves past the
        // terminator.
        case '\0':
            return;
        default:  // an unknown conversion is written as it stands
            sink.put(&sink, p - 1, 2);
            break;
        }
        ++p;
    }
}

namespace {

// The sink must stay the first member, since putIntoBuffer casts its address back to the whole
// structure.
struct BufferSink {
    FormatSink sink;
    char* buffer;
    uint16_t size;
    uint16_t used;
    bool overflow;
};

void putIntoBuffer(FormatSink* self, const char* text, uint16_t length) {
    BufferSink* b = reinterpret_cast<BufferSink*>(self);
    for (uint16_t i = 0; i < length; ++i) {
        // One byte is kept for the terminator: with size 4, "abcd" stores "abc" and sets overflow.
        if (b->used + 1 < b->size) b->buffer[b->used++] = text[i];
        else b->overflow = true;
    }
}

}  // namespace

int16_t formatTextV(char* buffer, uint16_t size, const char* format, va_list arguments) {
    BufferSink b{{putIntoBuffer}, buffer, size, 0, false};
    // Without room even for the terminator, the buffer is not touched.
    if (size == 0) return -1;
    formatTo(b.sink, format, arguments);
    buffer[b.used] = '\0';
    return b.overflow ? int16_t(-1) : int16_t(b.used);
}

int16_t formatText(char* buffer, uint16_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int16_t n = formatTextV(buffer, size, format, arguments);
    va_end(arguments);
    return n;
}

}  // namespace platform
