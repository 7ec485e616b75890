/* RAMDISK.SYS: a DOS device driver image, its header at offset 0.  The
   resident part (header, routines, BPB, the block move's table) comes
   first, the init code last, behind the break address. */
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
