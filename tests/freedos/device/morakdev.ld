/* MORAKDEV.SYS: a DOS device driver image, its header at offset 0.  The
   resident part (header, routines, state, log) comes first, the init code
   last; the stream's buffer begins where the init code does and reaches
   CAPACITY bytes beyond, all inside one segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.text.header))
        *(.text .data .bss)
    }
    .init : { KEEP(*(.text.init)) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) }
}

ASSERT(deviceHeader == 0, "the device header must lie at offset 0")
ASSERT(SIZEOF(.init) <= 32768, "the init code must fit in the stream's buffer")
ASSERT(stream + 32768 <= 0xFFF0, "the driver must fit in one segment")
