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

// The place of the first byte from at on (before end) below limit (at most
// 80h), or end.  A machine word (4 or 8 bytes) is tested at a time: in
// x - limit in every byte, the lowest byte below limit is the lowest whose
// top bit turns on (no borrow reaches it from below).  The last word may
// overlap bytes already passed, which are not below limit.
inline const char* findByteBelow(const char* at, const char* end, uint8_t limit) {
    using Word = unsigned long;
    constexpr Word ones = ~Word(0) / 0xFF;  // 01h in every byte
    if (end - at < long(sizeof(Word))) {
        while (at < end && uint8_t(*at) >= limit) ++at;
        return at;
    }
    const char* lastWord = end - sizeof(Word);
    Word x, below;
    for (; at < lastWord; at += sizeof(Word)) {
        __builtin_memcpy(&x, at, sizeof x);
        below = (x - ones * limit) & ~x & ones * 0x80;
        if (below != 0) return at + __builtin_ctzl(below) / 8;
    }
    __builtin_memcpy(&x, lastWord, sizeof x);
    below = (x - ones * limit) & ~x & ones * 0x80;
    return below != 0 ? lastWord + __builtin_ctzl(below) / 8 : end;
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

}  // namespace platform
