# The .COM program's first instructions, at offset 100h.  They run on any
# processor until the check for a 386 has passed, so they use 8086
# instructions only up to there.  Then: the program's block must hold the
# whole 64 KB segment (code, data, bss and stack), the stack pointer is set
# as a whole (gcc addresses the stack through ESP), the bss is cleared (DOS
# does not), and the C++ start takes over.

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
        cmpw    $0x1000, %ax
        jb      .Lshort

        movl    $0xFFFC, %esp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dosStart                # never returns

.Lold:
        movw    $.Lneed386, %dx
        jmp     .Lrefuse
.Lshort:
        movw    $.LneedMemory, %dx
.Lrefuse:
        # On the console, where the user sees it even when standard output
        # is redirected: the BIOS teletype, up to the "$".
        movb    $0x0F, %ah              # BH: the active page
        int     $0x10
        movw    %dx, %si
        cld
1:      lodsb
        cmpb    $'$', %al
        je      2f
        movb    $0x0E, %ah
        movb    $0x07, %bl
        int     $0x10
        jmp     1b
2:      movw    $0x4C01, %ax
        int     $0x21

.Lneed386:
        .ascii  "This program needs an 80386 processor or later.\r\n$"
.LneedMemory:
        .ascii  "Not enough memory to run this program (64 KB needed).\r\n$"

        .section .note.GNU-stack,"",@progbits
