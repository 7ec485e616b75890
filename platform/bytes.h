// The byte kit: copies and compares of near bytes, and the scans that test a
// machine word at a time, shared by both programs and both targets.
//
// A machine word is an unsigned long: 4 bytes on DOS (long stays 32 bits in
// 16-bit code), 8 on the host.  Both targets are little-endian, so in a
// word read from a text the byte at the lowest address is the lowest byte:
// the lowest byte a word test marks is the first one in the text.  A word
// is read and written through copyBytes, so a text needs no alignment.  The
// word scans take the word as a template parameter so that a test can run
// both sizes on one machine; the programs use the default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text.h"

namespace platform {

using Word = unsigned long;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scans take the lowest byte as the first");

// The unit of the two scans below a limit (findByteBelow and
// upperCaseCopyToByteBelow) by default.  On a host with SSE2 they take
// sixteen bytes a step: a block is a vector of signed bytes, whose compares
// give each byte all ones or zero.  Elsewhere, and on DOS, the word.
#if defined(__SSE2__)
using Block = signed char __attribute__((vector_size(16)));
using ScanUnit = Block;
#else
using ScanUnit = Word;
#endif

// Copies count bytes (the ranges apart).  A constant count becomes moves.
[[gnu::always_inline]] inline void copyBytes(void* to, const void* from, size_t count) {
    __builtin_memcpy(to, from, count);
}

#if !__STDC_HOSTED__ && defined(__i386__)
// The string compare of count bytes (DS is ES on DOS): it stops at the
// first difference, and reads no byte behind it.
[[gnu::always_inline]] inline bool sameByStringCompare(const void* a, const void* b, size_t count) {
    uint32_t x = uint32_t(a), y = uint32_t(b), n = count;
    bool equal;  // a count of 0 leaves the test's zero flag: equal
    asm volatile("testl %%ecx, %%ecx\n\tpushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\t"
                 "repe cmpsb %%es:(%%edi), (%%esi)\n\tpopw %%es"
                 : "+S"(x), "+D"(y), "+c"(n), "=@ccz"(equal)
                 :
                 : "memory");
    return equal;
}
#endif

// Whether the first count bytes of a and b are the same.  On DOS a count
// known only at run time is compared by the string instruction in place:
// the call to memcmp costs more instructions than most compares (a keyword,
// a statement's prefix).
[[gnu::always_inline]] inline bool sameBytes(const void* a, const void* b, size_t count) {
#if !__STDC_HOSTED__ && defined(__i386__)
    if (!__builtin_constant_p(count)) return sameByStringCompare(a, b, count);
#endif
    return __builtin_memcmp(a, b, count) == 0;
}

// Whether text begins with the count bytes of prefix, which hold no NUL:
// the bytes are read no further than the first difference, so a shorter
// text differs at its NUL and nothing behind it is read.  On DOS by the
// string compare, elsewhere a byte at a time.
[[gnu::always_inline]] inline bool beginsWithBytes(const char* text, const char* prefix, size_t count) {
#if !__STDC_HOSTED__ && defined(__i386__)
    return sameByStringCompare(text, prefix, count);
#else
    for (size_t i = 0; i < count; ++i)
        if (text[i] != prefix[i]) return false;
    return true;
#endif
}

// 01h in every byte of a word.
template <typename W>
constexpr W onesIn = ~W(0) / 0xFF;

// The place of the lowest byte of a word whose top bit is set (marks != 0).
template <typename W>
inline unsigned lowestMarked(W marks) {
    if constexpr (sizeof(W) > sizeof(unsigned long)) return unsigned(__builtin_ctzll(marks)) / 8;
    else return unsigned(__builtin_ctzl(marks)) / 8;
}

// The place of the first byte from at on (before end) below limit (at most
// 80h), or end.  A word is tested at a time: in x - limit in every byte,
// the lowest byte below limit is the lowest whose top bit turns on (no
// borrow reaches it from below).  The last word may overlap bytes already
// passed, which are not below limit.
template <typename W = ScanUnit>
inline const char* findByteBelow(const char* at, const char* end, uint8_t limit) {
    constexpr W ones = onesIn<W>;
    if (end - at < long(sizeof(W))) {
        while (at < end && uint8_t(*at) >= limit) ++at;
        return at;
    }
    const char* lastWord = end - sizeof(W);
    W x, below;
    for (; at < lastWord; at += sizeof(W)) {
        copyBytes(&x, at, sizeof x);
        below = (x - ones * limit) & ~x & ones * 0x80;
        if (below != 0) return at + lowestMarked(below);
    }
    copyBytes(&x, lastWord, sizeof x);
    below = (x - ones * limit) & ~x & ones * 0x80;
    return below != 0 ? lastWord + lowestMarked(below) : end;
}

// findByteBelow that copies what it passes to `to`, upper-cased as
// upperCase does, and tests only whole words: the place of the first byte
// below limit (at most 80h) in a word that lies whole before end, or end
// when there is none (the bytes behind the last whole word are not tested).
// Each word tested goes to `to` whole, the one holding the byte found too,
// so `to` takes up to a word more than the bytes before that byte.  A
// letter is never below limit, so the place found is findByteBelow's.
template <typename W = ScanUnit>
inline const char* upperCaseCopyToByteBelow(const char* at, const char* end, char* to, uint8_t limit) {
    constexpr W ones = onesIn<W>;
    if (end - at < long(sizeof(W))) return end;
    for (const char* lastWord = end - sizeof(W); at <= lastWord; at += sizeof(W), to += sizeof(W)) {
        W x;
        copyBytes(&x, at, sizeof x);
        W clear = ~x & ones * 0x80;  // the bytes below 80h
        W below = (x - ones * limit) & clear;
        W low = x & ones * 0x7F;
        x ^= (((low + ones * 0x1F) ^ (low + ones * 0x05)) & clear) >> 2;
        copyBytes(to, &x, sizeof x);
        if (below != 0) return at + lowestMarked(below);
    }
    return end;
}

#if defined(__SSE2__)
inline Block blockOf(int value) {
    Block block;
    for (int i = 0; i < 16; ++i) block[i] = static_cast<signed char>(value);
    return block;
}

inline unsigned maskOf(Block marks) {
    using Bytes = char __attribute__((vector_size(16)));  // the type the mask instruction takes
    return unsigned(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(marks)));
}

// The bytes of a block below limit (at most 80h): as signed bytes, from 0 to
// limit - 1; bit i of the result for byte i.
inline unsigned blockBelow(Block x, uint8_t limit) {
    return maskOf((x >= blockOf(0)) & (x <= blockOf(limit - 1)));
}

// The place of the first byte of value among count bytes from text on, or
// count; sixteen bytes a step, the last block overlapping bytes passed
// (none of them the value).  A line's end lies in the first block or two,
// where the C library's search costs more in setting up.
inline size_t findByteInBlocks(const char* text, size_t count, uint8_t value) {
    const Block wanted = blockOf(static_cast<signed char>(value));
    Block x;
    size_t at = 0;
    for (; at + sizeof(Block) <= count; at += sizeof(Block)) {
        copyBytes(&x, text + at, sizeof x);
        if (unsigned marks = maskOf(x == wanted)) return at + unsigned(__builtin_ctz(marks));
    }
    if (at == count) return count;
    if (count < sizeof(Block)) {
        // Fewer than sixteen: two words that may overlap, then bytes.
        constexpr uint64_t ones = onesIn<uint64_t>;
        for (; at + 8 <= count; at = count - 8 > at + 8 ? at + 8 : count - 8) {
            uint64_t word;
            copyBytes(&word, text + at, sizeof word);
            word ^= ones * value;  // the value's bytes become zero
            if (uint64_t zero = (word - ones) & ~word & ones * 0x80) return at + lowestMarked(zero);
            if (at + 8 == count) return count;
        }
        while (at < count && uint8_t(text[at]) != value) ++at;
        return at;
    }
    size_t last = count - sizeof(Block);
    copyBytes(&x, text + last, sizeof x);
    unsigned marks = maskOf(x == wanted);
    return marks != 0 ? last + unsigned(__builtin_ctz(marks)) : count;
}

template <>
inline const char* findByteBelow<Block>(const char* at, const char* end, uint8_t limit) {
    if (end - at < long(sizeof(Block))) return findByteBelow<Word>(at, end, limit);
    const char* lastBlock = end - sizeof(Block);
    Block x;
    for (; at < lastBlock; at += sizeof(Block)) {
        copyBytes(&x, at, sizeof x);
        if (unsigned marks = blockBelow(x, limit)) return at + __builtin_ctz(marks);
    }
    copyBytes(&x, lastBlock, sizeof x);  // may overlap bytes passed, none of them below limit
    unsigned marks = blockBelow(x, limit);
    return marks != 0 ? lastBlock + __builtin_ctz(marks) : end;
}

template <>
inline const char* upperCaseCopyToByteBelow<Block>(const char* at, const char* end, char* to, uint8_t limit) {
    if (end - at < long(sizeof(Block))) return end;
    for (const char* lastBlock = end - sizeof(Block); at <= lastBlock; at += sizeof(Block), to += sizeof(Block)) {
        Block x;
        copyBytes(&x, at, sizeof x);
        Block letter = (x >= blockOf('a')) & (x <= blockOf('z'));
        Block upper = x ^ (letter & blockOf(0x20));
        copyBytes(to, &upper, sizeof upper);
        if (unsigned marks = blockBelow(x, limit)) return at + __builtin_ctz(marks);
    }
    return end;
}
#endif

// Upper-cases a word of text in place: a byte 'a' to 'z' loses bit 5,
// every other byte stays.
template <typename W = Word>
inline void upperCaseWord(char* at) {
    constexpr W ones = onesIn<W>;
    W x;
    copyBytes(&x, at, sizeof x);
    W low = x & ones * 0x7F;
    W fromA = low + ones * 0x1F;    // bit 7 set from 'a' on
    W beyondZ = low + ones * 0x05;  // bit 7 set behind 'z'
    x ^= ((fromA ^ beyondZ) & ~x & ones * 0x80) >> 2;  // behind 'z' is from 'a' on too
    copyBytes(at, &x, sizeof x);
}

// Upper-cases the first length characters of text a byte at a time: the
// texts shorter than a word, of every word size.
//
// One function for all word sizes, not a loop inside each upperCase<W>:
// g++ 12.2.0 at -O3 (and -O2 -fpeel-loops) splits such a loop off into a
// part of its own per word size, finds the parts' bodies equal and folds
// them into one (identical code folding), which keeps the 4-byte part's
// knowledge that length is below 4; the peeled loop then upper-cased only
// 3 bytes of a 5-byte text in upperCase<uint64_t>.  (-fno-ipa-icf and
// -fno-partial-inlining each avoid it; clang++ never met it.)  A single
// function has no twin to be folded with.
[[gnu::noinline]] inline void upperCaseBytes(char* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) text[i] = toUpper(text[i]);
}

// Upper-cases the first length characters of text a word at a time; the
// last word may overlap the one before it (a byte upper-cased twice stays
// upper-case).  A text shorter than a word goes a byte at a time.  (Not
// marked inline: the compiler weighs it as an ordinary function.)
template <typename W = Word>
void upperCase(char* text, uint16_t length) {
    constexpr uint16_t word = sizeof(W);
    if (length < word) return upperCaseBytes(text, length);
    char* last = text + (length - word);
    for (char* at = text; at < last; at += word) upperCaseWord<W>(at);
    upperCaseWord<W>(last);
}

// The word tests as i386 instructions, for the hand-written loops of an
// i386 target (DOS, and the 32-bit host build that runs them under the
// tests): text pieces of an asm statement, on the word in eax.
//
// BYTES_I386_GOES_AS_IT_STANDS: the zero flag set when every byte lies from
// 1Bh to 60h, so that a copy that upper-cases and stops below Ctrl-Z + 1
// may store the word as it stands (no lower-case letter, no line end,
// nothing above 7Fh).  Less 1Bh such a byte is at most 45h, and with 3Ah
// more still below 80h, where every other byte has its top bit set in one
// of the two (a byte that borrows from or carries into the next is itself
// seen).  ebx and ecx used.
#define BYTES_I386_GOES_AS_IT_STANDS       \
    "leal -0x1B1B1B1B(%%eax), %%ebx\n\t"   \
    "leal 0x3A3A3A3A(%%ebx), %%ecx\n\t"    \
    "orl %%ebx, %%ecx\n\t"                 \
    "testl $0x80808080, %%ecx\n\t"
// BYTES_I386_UPPER_CASE_WORD: upperCaseWord's word in edx (its steps one
// by one), the bytes below 80h marked in ecx (their top bits); eax stays,
// ebx used.
#define BYTES_I386_UPPER_CASE_WORD         \
    "movl %%eax, %%ecx\n\t"                \
    "notl %%ecx\n\t"                       \
    "andl $0x80808080, %%ecx\n\t"          \
    "movl %%eax, %%ebx\n\t"                \
    "andl $0x7F7F7F7F, %%ebx\n\t"          \
    "leal 0x1F1F1F1F(%%ebx), %%edx\n\t"    \
    "addl $0x05050505, %%ebx\n\t"          \
    "xorl %%ebx, %%edx\n\t"                \
    "andl %%ecx, %%edx\n\t"                \
    "shrl $2, %%edx\n\t"                   \
    "xorl %%eax, %%edx\n\t"
// BYTES_I386_BELOW_CTRL_Z_MARKED: behind BYTES_I386_UPPER_CASE_WORD, the
// bytes below 1Bh (findByteBelow's test for Ctrl-Z + 1) marked in eax, the
// zero flag set for none.
#define BYTES_I386_BELOW_CTRL_Z_MARKED     \
    "subl $0x1B1B1B1B, %%eax\n\t"          \
    "andl %%ecx, %%eax\n\t"
// BYTES_I386_BELOW_CTRL_Z: the same on its own (findByteBelow's word
// test), edx used.
#define BYTES_I386_BELOW_CTRL_Z            \
    "leal -0x1B1B1B1B(%%eax), %%edx\n\t"   \
    "notl %%eax\n\t"                       \
    "andl %%edx, %%eax\n\t"                \
    "andl $0x80808080, %%eax\n\t"

}  // namespace platform
