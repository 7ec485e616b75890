// An entry's statement lines, as the machine's own loop: i386 instructions.
// The build takes this file in place of write/loops/generic/statementlines.h for
// an i386 target: DOS, and the 32-bit host build, whose tests run it
// against the writer's own.
//
// putCommonLines puts the image's lines from pos on (before end) as
// writeEntryStatements's loop puts them (the form, the line's bytes behind
// its code, CR LF in place of its line feed; code is the line's code and
// becomes the next one's), for as long as each has a form, its line feed
// and room among lines; the compiled loop goes on with the line it stops
// at.  Before the first line the writer asks for commonLinesFirstRoom, so
// that the first line is taken here too.
//
// The line feed is looked for with ES on the image, which lies in FS for
// the copy; ES is the program's own again for everything else.  (On DOS the
// image's segment and its offsets; on the 32-bit host the program's own
// data segment and the block's addresses: platform::farWindow.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../../../platform/platform.h"
#include "../../../image.h"
#include "../../linebuffer.h"
#include "../../outforms.h"

namespace converter {

constexpr uint16_t commonLinesFirstRoom = 16;  // the longest form and its line's CR LF

static_assert(sizeof(OutputForm) == 8 && offsetof(OutputForm, form) == 4, "a form's text at 4 bytes into its row of 8");

inline void putCommonLines(Statements& lines, uint16_t& pos, uint16_t end, char& code) {
    // The image's places as the segment register reaches them.
    const platform::FarWindow image = platform::farWindow(configImage.segment);
    uint32_t at = image.base + pos, into = uint32_t(lines.at), left = lines.left;
    uint8_t next = uint8_t(code);
    uint16_t segment = image.selector;
    uint32_t last = image.base + configImage.length - 1;  // the closing NUL: no line feed is looked for there
    uint32_t stop = image.base + end;
    asm volatile(
        "movw %[segment], %%fs\n\t"
        ".Lline%=:\n\t"
        "cmpl %[stop], %%esi\n\t"
        "jae .Lout%=\n\t"
        // The code's form.
        "movzbl %[next], %%eax\n\t"
        "subl %[firstCode], %%eax\n\t"
        "cmpl %[span], %%eax\n\t"
        "ja .Lout%=\n\t"
        "movzbl %c[first](%%eax), %%ebx\n\t"
        "cmpb %[none], %%bl\n\t"
        "je .Lout%=\n\t"
        // The line feed, among the bytes before the closing NUL.
        "movl %[last], %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "jbe .Lout%=\n\t"
        "movl %%esi, %%edi\n\t"
        "movb $10, %%al\n\t"
        "movw %[segment], %%es\n\t"
        "repne scasb %%es:(%%edi), %%al\n\t"
        "movw %%ds, %%dx\n\t"
        "movw %%dx, %%es\n\t"
        "jne .Lout%=\n\t"
        // edi is behind the line feed: count = the line's bytes from its
        // code to its line feed; the form and count must fit the room.
        "movl %%edi, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movzbl %c[length](%%ebx), %%edx\n\t"
        "leal (%%ecx,%%edx), %%eax\n\t"
        "cmpl %[left], %%eax\n\t"
        "ja .Lout%=\n\t"
        "subl %%eax, %[left]\n\t"
        "movl %%edi, %%eax\n\t"  // behind the line feed: the next line
        "movl %[into], %%edi\n\t"
        "pushl %%esi\n\t"
        "movl %c[forms]+4(,%%ebx,8), %%esi\n\t"
        "xchgl %%ecx, %%edx\n\t"
        // Four bytes a step, then the rest.
        "movl %%ecx, %%ebx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl (%%esi), %%es:(%%edi)\n\t"
        "movl %%ebx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "rep movsb (%%esi), %%es:(%%edi)\n\t"
        "popl %%esi\n\t"
        "incl %%esi\n\t"
        "movl %%edx, %%ecx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "rep movsb %%fs:(%%esi), %%es:(%%edi)\n\t"
        // The line feed and the next code read with it make CR LF.
        "movb -1(%%edi), %%dl\n\t"
        "movb %%dl, %[next]\n\t"
        "movw $0x0A0D, -2(%%edi)\n\t"
        "movl %%edi, %[into]\n\t"
        "movl %%eax, %%esi\n\t"
        "jmp .Lline%=\n\t"
        ".Lout%=:"
        : "+S"(at), [into] "+m"(into), [left] "+m"(left), [next] "+m"(next)
        : [segment] "m"(segment), [last] "m"(last), [stop] "m"(stop), [firstCode] "i"(formFirstCode), [span] "i"(formLastCode - formFirstCode),
          [none] "i"(formCount), [first] "i"(formLookup.rows.firstRow), [length] "i"(formLookup.length),
          [forms] "i"(outputFormTable)
        : "eax", "ebx", "ecx", "edx", "edi", "cc", "memory");
    pos = uint16_t(at - image.base);
    lines.at = reinterpret_cast<char*>(into);
    lines.left = uint16_t(left);
    code = char(next);
}

}  // namespace converter
