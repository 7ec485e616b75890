// Small text helpers of the runtime, shared by both programs and both targets.
#pragma once

#include <cstdint>

namespace platform {

// The length of a text, held at 65535: a longer text (only a host command
// line can hold one) counts as 65535 characters, so no count wraps round.
constexpr uint16_t longestText = 0xFFFF;
inline uint16_t textLength(const char* text) {
    uint16_t n = 0;
    while (n < longestText && text[n] != '\0') ++n;
    return n;
}

// Copies at most capacity - 1 characters and a terminator; the number copied.
inline uint16_t copyText(char* target, uint16_t capacity, const char* source) {
    uint16_t n = 0;
    if (capacity == 0) return 0;
    while (source[n] != '\0' && n + 1 < capacity) {
        target[n] = source[n];
        ++n;
    }
    target[n] = '\0';
    return n;
}

inline bool startsWith(const char* text, const char* prefix) {
    for (uint16_t i = 0; prefix[i] != '\0'; ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

inline bool equalText(const char* a, const char* b) {
    uint16_t i = 0;
    for (; a[i] != '\0'; ++i)
        if (a[i] != b[i]) return false;
    return b[i] == '\0';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
inline char toUpper(char c) { return isLowerLetter(c) ? char(c - 'a' + 'A') : c; }
inline char toLower(char c) { return isUpperLetter(c) ? char(c - 'A' + 'a') : c; }

// White space as the C library's conversions skip it: a blank, a tab, a line
// feed, a vertical tab, a form feed or a carriage return.
inline bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The worth of a hexadecimal digit written in upper case (0-9, A-F), or -1.
inline int upperHexWorth(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The worth of a hexadecimal digit in either case, or -1.
inline int hexWorth(char c) { return upperHexWorth(toUpper(c)); }

}  // namespace platform
