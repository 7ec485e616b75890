// The commonest plain lines, as the machine's own loop: i386 instructions,
// the state in registers where the compiler's loop keeps much of it on the
// stack.  The build takes this file in place of loops/generic/commonlines.h
// for an i386 target: DOS, and the 32-bit host build, whose tests run it
// against the plain loop's own oracles.
//
// storeCommonLines takes, from at on (before end, where the file buffer's
// data ends), the lines that begin with a statement's keyword (no blank
// before it) and are stored whole, and the REM lines as their code alone,
// as storePlainLines would take them one by one, each stored upper-cased at
// to with its line feed and counted in taken; it stops at the first line it
// would not take that way, and before a stored line that may be the end
// statement while endOpen (none was met yet).  at and to are left at the
// line it stopped at.
#pragma once

#include <cstdint>

#include "../../../platform/bytes.h"
#include "../../image.h"
#include "../../keywords.h"
#include "../../plainlines.h"

namespace converter {

// The end statement's first eight bytes as two little-endian words.
inline constexpr uint32_t endWords[2] = {
    uint32_t(uint8_t(endStatementText[0])) | uint32_t(uint8_t(endStatementText[1])) << 8 |
        uint32_t(uint8_t(endStatementText[2])) << 16 | uint32_t(uint8_t(endStatementText[3])) << 24,
    uint32_t(uint8_t(endStatementText[4])) | uint32_t(uint8_t(endStatementText[5])) << 8 |
        uint32_t(uint8_t(endStatementText[6])) << 16 | uint32_t(uint8_t(endStatementText[7])) << 24,
};
static_assert(endStatementLength == 8, "the end statement is the two words");
static_assert(sizeof keywordIndex.words[0] == 12 && sizeof keywordIndex.masks[0] == 12,
              "three words and masks a row, 12 bytes");

// The byte below Ctrl-Z + 1 found at esi: a carriage return, a line feed
// or a Ctrl-Z goes on to its end of the line (or the other way); another
// byte (a tab, a NUL) falls through, in al.
#define LINE_END_TEST             \
    "movb (%%esi), %%al\n\t"      \
    "cmpb $13, %%al\n\t"          \
    "je .Lreturn%=\n\t"           \
    "cmpb $10, %%al\n\t"          \
    "je .Lfeed%=\n\t"             \
    "cmpb $0x1A, %%al\n\t"        \
    "je .Lback%=\n\t"
[[gnu::always_inline]] inline void storeCommonLines(const char*& at, char*& to, const char* end, uint16_t& taken,
                                                    bool endOpen) {
    const char* lastWord = end - 4;
    const char* lastPair = end - 8;
    const char* lastKey = end - keywordWindow;
    const char* lineAt;  // the line's start, and its stored text's
    char* lineTo;
    uint32_t s = uint32_t(at), d = uint32_t(to);
    asm volatile(
        "jmp .Lline%=\n\t"
        // A line taken: its line feed stored, and on to the next line.
        ".Lclosed%=:\n\t"
        "movb $10, (%%edi)\n\t"
        "incl %%edi\n\t"
        "incl %%esi\n\t"
        "incw %[taken]\n\t"
        ".Lline%=:\n\t"
        // Twelve bytes for the keyword, and the rows of its first letter,
        // found by the low five bits of the first byte (another byte that
        // has a letter's finds rows whose compare fails).
        "cmpl %[lastKey], %%esi\n\t"
        "ja .Lout%=\n\t"
        "movzbl (%%esi), %%eax\n\t"
        "andl $0x1F, %%eax\n\t"
        "movzbl %c[commonFirst](%%eax), %%ebx\n\t"
        "cmpb %[none], %%bl\n\t"
        "je .Lout%=\n\t"
        "movl (%%esi), %%ecx\n\t"
        "orl %[caseBits], %%ecx\n\t"
        // Each row's three words and masks, 12 bytes a row.
        ".Lrow%=:\n\t"
        "leal (%%ebx,%%ebx,2), %%edx\n\t"
        "movl %%ecx, %%eax\n\t"
        "xorl %c[words](,%%edx,4), %%eax\n\t"
        "andl %c[masks](,%%edx,4), %%eax\n\t"
        "jnz .Lnext%=\n\t"
        "movl 4(%%esi), %%eax\n\t"
        "orl %[caseBits], %%eax\n\t"
        "xorl %c[words]+4(,%%edx,4), %%eax\n\t"
        "andl %c[masks]+4(,%%edx,4), %%eax\n\t"
        "jnz .Lnext%=\n\t"
        "movl 8(%%esi), %%eax\n\t"
        "orl %[caseBits], %%eax\n\t"
        "xorl %c[words]+8(,%%edx,4), %%eax\n\t"
        "andl %c[masks]+8(,%%edx,4), %%eax\n\t"
        "jz .Lfound%=\n\t"
        ".Lnext%=:\n\t"
        "movzbl %c[commonNext](%%ebx), %%ebx\n\t"
        "cmpb %[none], %%bl\n\t"
        "jne .Lrow%=\n\t"
        "jmp .Lout%=\n\t"
        // The code in the stored line's first place; the copy starts behind
        // the '=' right behind the keyword (without it, the next row), the
        // pass behind a REM line's keyword.
        ".Lfound%=:\n\t"
        "movzbl %c[length](%%ebx), %%edx\n\t"
        "movb %c[code](%%ebx), %%al\n\t"
        "cmpb %[rem], %%al\n\t"
        "je .Lremline%=\n\t"
        "cmpb %[equals], (%%esi,%%edx)\n\t"
        "jne .Lnext%=\n\t"
        "movl %%esi, %[lineAt]\n\t"
        "movl %%edi, %[lineTo]\n\t"
        "movb %%al, (%%edi)\n\t"
        "leal 1(%%esi,%%edx), %%esi\n\t"
        "incl %%edi\n\t"
        // Four bytes a step, upper-cased, up to the first below Ctrl-Z + 1:
        // eight while they lie before the buffer's end.
        ".Lcopy%=:\n\t"
        "cmpl %[lastPair], %%esi\n\t"
        "ja .Ltail%=\n\t"
        ".Lword%=:\n\t"
        "movl (%%esi), %%eax\n\t"
        BYTES_I386_GOES_AS_IT_STANDS
        "jnz .Lcase%=\n\t"
        "movl %%eax, (%%edi)\n\t"
        "movl 4(%%esi), %%eax\n\t"
        BYTES_I386_GOES_AS_IT_STANDS
        "jnz .Lsecond%=\n\t"
        "movl %%eax, 4(%%edi)\n\t"
        "addl $8, %%esi\n\t"
        "addl $8, %%edi\n\t"
        "cmpl %[lastPair], %%esi\n\t"
        "jbe .Lword%=\n\t"
        // The last four before the buffer's end.
        ".Ltail%=:\n\t"
        "cmpl %[lastWord], %%esi\n\t"
        "ja .Lback%=\n\t"
        "movl (%%esi), %%eax\n\t"
        BYTES_I386_GOES_AS_IT_STANDS
        "jnz .Lcase%=\n\t"
        "movl %%eax, (%%edi)\n\t"
        "addl $4, %%esi\n\t"
        "addl $4, %%edi\n\t"
        "jmp .Ltail%=\n\t"
        ".Lsecond%=:\n\t"
        "addl $4, %%esi\n\t"
        "addl $4, %%edi\n\t"
        // The others upper-cased, and the first below Ctrl-Z + 1 looked for.
        ".Lcase%=:\n\t"
        BYTES_I386_UPPER_CASE_WORD
        "movl %%edx, (%%edi)\n\t"
        BYTES_I386_BELOW_CTRL_Z_MARKED
        "jnz .Lmark%=\n\t"
        "addl $4, %%esi\n\t"
        "addl $4, %%edi\n\t"
        "jmp .Lcopy%=\n\t"
        ".Lremline%=:\n\t"
        "movl %%esi, %[lineAt]\n\t"
        "movl %%edi, %[lineTo]\n\t"
        "movb %%al, (%%edi)\n\t"
        "addl %%edx, %%esi\n\t"
        "incl %%edi\n\t"
        // A REM line's text is only passed: four bytes a step, up to the
        // first below Ctrl-Z + 1; its stored line stays its code.
        ".Lpass%=:\n\t"
        "cmpl %[lastWord], %%esi\n\t"
        "ja .Lback%=\n\t"
        "movl (%%esi), %%eax\n\t"
        BYTES_I386_BELOW_CTRL_Z
        "jnz .Lremmark%=\n\t"
        "addl $4, %%esi\n\t"
        "jmp .Lpass%=\n\t"
        ".Lremmark%=:\n\t"
        "bsfl %%eax, %%eax\n\t"
        "shrl $3, %%eax\n\t"
        "addl %%eax, %%esi\n\t"
        LINE_END_TEST
        "incl %%esi\n\t"
        "jmp .Lpass%=\n\t"
        // The byte found; the copy place follows it.
        ".Lmark%=:\n\t"
        "bsfl %%eax, %%eax\n\t"
        "shrl $3, %%eax\n\t"
        "addl %%eax, %%esi\n\t"
        "addl %%eax, %%edi\n\t"
        LINE_END_TEST
        // Another character below Ctrl-Z (a tab) is an ordinary one; a
        // NUL is noted.
        "testb %%al, %%al\n\t"
        "jnz .Lordinary%=\n\t"
        "movb $1, %[holdsNul]\n\t"
        ".Lordinary%=:\n\t"
        "incl %%esi\n\t"
        "incl %%edi\n\t"
        "jmp .Lcopy%=\n\t"
        // At most 1023 characters before the line's end; the line's last
        // byte, its line feed, is then at esi.
        ".Lfeed%=:\n\t"
        "movl %%esi, %%eax\n\t"
        "subl %[lineAt], %%eax\n\t"
        "cmpl %[longest], %%eax\n\t"
        "ja .Lback%=\n\t"
        "jmp .Lended%=\n\t"
        ".Lreturn%=:\n\t"
        "leal 1(%%esi), %%eax\n\t"
        "cmpl %[end], %%eax\n\t"
        "jae .Lback%=\n\t"
        "cmpb $10, (%%eax)\n\t"
        "jne .Lback%=\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %[lineAt], %%edx\n\t"
        "cmpl %[longest], %%edx\n\t"
        "ja .Lback%=\n\t"
        "movl %%eax, %%esi\n\t"
        // A stored line of eight bytes or more that begins as the end
        // statement goes the other way, while none was met.
        ".Lended%=:\n\t"
        "cmpb $0, %[endOpen]\n\t"
        "je .Lclosed%=\n\t"
        "movl %[lineTo], %%eax\n\t"
        "cmpl %[endHead], (%%eax)\n\t"
        "jne .Lclosed%=\n\t"
        "movl %%edi, %%edx\n\t"
        "subl %%eax, %%edx\n\t"
        "cmpl %[endShort], %%edx\n\t"
        "jb .Lclosed%=\n\t"
        "cmpl %[endTail], 4(%%eax)\n\t"
        "je .Lback%=\n\t"
        "jmp .Lclosed%=\n\t"
        ".Lback%=:\n\t"
        "movl %[lineAt], %%esi\n\t"
        "movl %[lineTo], %%edi\n\t"
        ".Lout%=:"
        : "+S"(s), "+D"(d), [taken] "+m"(taken), [lineAt] "=m"(lineAt), [lineTo] "=m"(lineTo),
          [holdsNul] "+m"(configImage.holdsNul)
        : [end] "m"(end), [lastWord] "m"(lastWord), [lastPair] "m"(lastPair), [lastKey] "m"(lastKey), [endOpen] "m"(endOpen), [none] "i"(closingRow),
          [rem] "i"(remCode), [equals] "i"('='), [longest] "i"(longestFileLine), [caseBits] "i"(keywordCaseBits),
          [endHead] "i"(endWords[0]), [endTail] "i"(endWords[1]), [endShort] "i"(endStatementLength - 1),
          [commonFirst] "i"(keywordIndex.commonRows.firstRow), [commonNext] "i"(keywordIndex.commonRows.nextRow),
          [words] "i"(keywordIndex.words), [masks] "i"(keywordIndex.masks), [code] "i"(keywordIndex.code),
          [length] "i"(keywordIndex.length)
        : "eax", "ebx", "ecx", "edx", "cc", "memory");
    at = reinterpret_cast<const char*>(s);
    to = reinterpret_cast<char*>(d);
}
#undef LINE_END_TEST

}  // namespace converter
