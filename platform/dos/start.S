# The .COM program's first instructions, at offset 100h.  They run on any
# processor until the check for a 386 has passed, so they use 8086
# instructions only up to there.  Then: the program's block must hold what
# the program needs (code, data, bss and stack: __program_paragraphs from
# the link, the whole 64 KB segment or less), the stack pointer is set as a
# whole (gcc addresses the stack through ESP), the bss is cleared (DOS does
# not), and the C++ start takes over.

        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        # An 8086 keeps flags bits 12-15 set, a 286 in real mode keeps them
        # clear; a 386 lets them be changed.  The flags as they were come
        # back afterwards (NT and IOPL must not stay set).
        pushf
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lold
        orw     $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0xF000, %ax
        jz      .Lold
        popf

        # The segment after the program's block, from the PSP.
        movw    0x02, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $__program_paragraphs, %ax
        jb      .Lshort

        movl    $__stack_top, %esp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dosStart                # never returns

.Lold:
        movw    $.Lneed386, %si
        call    .Lprint
        jmp     .Lrefuse
.Lshort:
        # "... (N KB needed).": the program's paragraphs in whole kilobytes.
        movw    $.LneedMemory, %si
        call    .Lprint
        movw    $__program_paragraphs + 63, %ax
        movb    $6, %cl
        shrw    %cl, %ax
        call    .Ldecimal
        movw    $.LneedMemoryEnd, %si
        call    .Lprint
.Lrefuse:
        movw    $0x4C01, %ax
        int     $0x21

# On the console, where the user sees it even when standard output is
# redirected: the BIOS teletype.  .Lprint writes the text at SI up to its
# "$", .Ldecimal the number in AX, .Lteletype the character in AL.
.Lprint:
        cld
1:      lodsb
        cmpb    $'$', %al
        je      2f
        call    .Lteletype
        jmp     1b
2:      ret

.Ldecimal:
        xorw    %cx, %cx
        movw    $10, %si
1:      xorw    %dx, %dx
        divw    %si
        pushw   %dx
        incw    %cx
        testw   %ax, %ax
        jnz     1b
2:      popw    %ax
        addb    $'0', %al
        call    .Lteletype
        loop    2b
        ret

.Lteletype:
        pushw   %ax
        movb    $0x0F, %ah              # BH: the active page
        int     $0x10
        popw    %ax
        movb    $0x0E, %ah
        movb    $0x07, %bl
        int     $0x10
        ret

.Lneed386:
        .ascii  "This program needs an 80386 processor or later.\r\n$"
.LneedMemory:
        .ascii  "Not enough memory to run this program ($"
.LneedMemoryEnd:
        .ascii  " KB needed).\r\n$"

        .section .note.GNU-stack,"",@progbits
