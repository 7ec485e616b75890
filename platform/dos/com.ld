/* A .COM program: one 64 KB segment, loaded at offset 100h behind the PSP.
   Code, read-only data, data, bss and the stack must all fit below 10000h;
   DOS and DOSBox would not notice an overrun, so the link refuses it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The room kept for the stack above the bss (the stack grows down from
   FFFCh): 10.75 KB.  MORAKCVT's deepest menu tree (72 levels) needs about
   8.2 KB, an error reported at that depth no more, once the scanners'
   statement sets and expected texts stay out of the recursion's frames.  A stack that still
   reaches the bss is caught by the platform's guard there. */
STACK_ROOM = 0x2B00;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.*) *(.dtors) *(.ctors)
    }
}

/* What the program's block must hold, from its PSP on.  A program linked
   with --defsym=COMPACT_STACK=n runs in only the memory it needs, so that it
   starts in a small block (an upper memory block, with LH): its stack of n
   bytes right above its bss, the block's end right above the stack.  Every
   other program takes the whole 64 KB segment, the stack at its top. */
__stack_top = DEFINED(COMPACT_STACK) ? ALIGN(__bss_end + COMPACT_STACK, 16) - 4 : 0xFFFC;
__program_paragraphs = (__stack_top + 4) / 16;

ASSERT(DEFINED(COMPACT_STACK) || __bss_end + STACK_ROOM <= 0xFFFC,
       "the program does not fit its 64 KB segment with its stack")
ASSERT(__stack_top <= 0xFFFC, "the program does not fit its 64 KB segment with its stack")
