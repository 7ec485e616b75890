# RAMDISK.SYS: a RAM disk for the benchmark under the FreeDOS kernel.  The
# disk emulator's own disks spoil instruction counts (the BIOS polls the
# drive, and how long it polls varies from run to run); a disk in memory
# costs the same instructions every time.
#
# Loading (CONFIG.SYS):
#   DEVICE=path\RAMDISK.SYS
# A block device of one unit, the next free drive letter: a 4 MB FAT12 disk
# (512-byte sectors, 2 KB clusters, 128 root entries) in extended memory from
# 2 MB on, formatted empty at every load.  Every sector moves between the
# disk and DOS's buffer through the BIOS's block move (int 15h function 87h),
# at most 64 sectors a call.  When loaded it prints "RAMDISK: drive D:,
# 4096 KB of extended memory from 2048 KB"; with less than 6 MB of memory
# (int 15h function 88h) "RAMDISK: not enough extended memory, not loaded".
#
# Requests: INIT, MEDIA CHECK (never changed), BUILD BPB (the one BPB),
# INPUT, OUTPUT and OUTPUT WITH VERIFY (a transfer outside the disk is
# "sector not found", one the BIOS refuses "general failure", with the
# sectors moved before it as the count); every other command is "unknown
# command".  The routines run on the kernel's stack: they save every
# register they use, set DS = CS, and use the 386's registers (the benchmark
# needs a 386 anyway).  The init code lies behind the break address, so DOS
# takes its memory back.

        .code16
        .set    BASE, 0x200000          # the disk's first byte, linear
        .set    SECTORS, 8192           # 4 MB
        .set    RESERVED, 1
        .set    FAT_SECTORS, 6
        .set    ROOT_SECTORS, 8         # 128 entries of 32 bytes
        .set    CHUNK, 64               # sectors a block move
        .set    NEEDED_KB, (BASE + SECTORS * 512) / 1024 - 1024

        # The request header.
        .set    RQ_COMMAND, 2
        .set    RQ_STATUS, 3
        .set    RQ_UNITS, 13            # INIT: the units
        .set    RQ_TRANSFER, 14         # far pointer; INIT: the break address
        .set    RQ_COUNT, 18            # sectors; INIT and BUILD BPB: far pointer to the BPBs
        .set    RQ_START, 20            # the first sector
        .set    RQ_DRIVE, 22            # INIT: the unit's drive (0 = A:)
        .set    RQ_START32, 26          # the first sector when RQ_START is FFFFh
        # Status words, before the done bit is added.
        .set    ST_NOT_FOUND, 0x8008
        .set    ST_FAILURE, 0x800C
        .set    ST_UNKNOWN, 0x8103
        .set    ST_DONE, 0x0100

        .section .text.header,"ax",@progbits
        .globl  deviceHeader
deviceHeader:
        .word   0xFFFF, 0xFFFF          # the next driver: filled by DOS
        .word   0x0000                  # a block device, nothing optional
        .word   strategy
        .word   interrupt
        .byte   1                       # units
        .ascii  "RAMDISK"

        .text
request:        .word 0, 0              # offset, segment
bpb:    .word   512                     # bytes a sector
        .byte   4                       # sectors a cluster
        .word   RESERVED
        .byte   2                       # FATs
        .word   ROOT_SECTORS * 16       # root entries
        .word   SECTORS
        .byte   0xF8                    # media: a fixed disk
        .word   FAT_SECTORS
        .word   32                      # sectors a track
        .word   2                       # heads
        .long   0                       # hidden sectors
        .long   0                       # sectors, 32-bit
bpbEnd:
bpbArray:       .word bpb
# The block move's descriptor table: the source and target segments.
gdt:    .fill   16, 1, 0
        .word   0xFFFF
sourceLow:      .word 0
sourceHigh:     .byte 0
        .byte   0x93
        .word   0
        .word   0xFFFF
targetLow:      .word 0
targetHigh:     .byte 0
        .byte   0x93
        .word   0
        .fill   16, 1, 0
memory:         .long 0                 # the transfer's next linear address in DOS's memory
disk:           .long 0                 # and on the disk
left:           .word 0                 # sectors still to move
moved:          .word 0                 # sectors moved
writing:        .byte 0

strategy:
        movw    %bx, %cs:request
        movw    %es, %cs:request+2
        lret

interrupt:
        pushf
        pushal
        pushw   %ds
        pushw   %es
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        lesw    request, %bx
        movb    %es:RQ_COMMAND(%bx), %al
        movw    $ST_UNKNOWN, %dx
        cmpb    $0, %al
        je      .Linit
        cmpb    $1, %al
        je      .Lmedia
        cmpb    $2, %al
        je      .Lbpb
        movb    $0, writing
        cmpb    $4, %al
        je      .Ltransfer
        movb    $1, writing
        cmpb    $8, %al
        je      .Ltransfer
        cmpb    $9, %al
        je      .Ltransfer
        jmp     .Lanswer
.Linit:
        call    init
        jmp     .Lanswer
.Lmedia:
        movb    $1, %es:RQ_TRANSFER(%bx)        # not changed
        xorw    %dx, %dx
        jmp     .Lanswer
.Lbpb:
        movw    $bpb, %es:RQ_COUNT(%bx)
        movw    %cs, %es:RQ_COUNT+2(%bx)
        xorw    %dx, %dx
        jmp     .Lanswer
.Ltransfer:
        call    transfer
.Lanswer:
        orw     $ST_DONE, %dx
        lesw    request, %bx
        movw    %dx, %es:RQ_STATUS(%bx)
        popw    %es
        popw    %ds
        popal
        popf
        lret

# INPUT and OUTPUT: ES:BX = the request; the status in DX.
transfer:
        movzwl  %es:RQ_START(%bx), %eax
        cmpw    $0xFFFF, %ax
        jne     1f
        movl    %es:RQ_START32(%bx), %eax
1:      movzwl  %es:RQ_COUNT(%bx), %ecx
        movw    %cx, left
        movw    $0, moved
        movl    %eax, %edx
        addl    %ecx, %edx
        cmpl    $SECTORS, %edx
        ja      .Lnot_found
        shll    $9, %eax
        addl    $BASE, %eax
        movl    %eax, disk
        movzwl  %es:RQ_TRANSFER+2(%bx), %eax
        shll    $4, %eax
        movzwl  %es:RQ_TRANSFER(%bx), %edx
        addl    %edx, %eax
        movl    %eax, memory
.Lchunk:
        movw    left, %cx
        jcxz    .Ltransfer_done
        cmpw    $CHUNK, %cx
        jbe     2f
        movw    $CHUNK, %cx
2:      pushw   %cx
        movl    memory, %eax
        movl    disk, %edx
        cmpb    $0, writing
        je      3f
        xchgl   %eax, %edx              # DOS's memory to the disk
3:      xchgl   %eax, %edx              # EAX = the source, EDX = the target
        shlw    $8, %cx                 # words
        call    blockMove
        popw    %cx
        jc      .Lfailure
        subw    %cx, left
        addw    %cx, moved
        movzwl  %cx, %eax
        shll    $9, %eax
        addl    %eax, memory
        addl    %eax, disk
        jmp     .Lchunk
.Ltransfer_done:
        xorw    %dx, %dx
        jmp     .Lcount
.Lnot_found:
        movw    $ST_NOT_FOUND, %dx
        jmp     .Lcount
.Lfailure:
        movw    $ST_FAILURE, %dx
.Lcount:
        lesw    request, %bx
        movw    moved, %ax
        movw    %ax, %es:RQ_COUNT(%bx)
        ret

# Moves CX words from linear EAX to linear EDX through the BIOS; carry set
# when it fails.  Keeps DS; changes the general registers.
blockMove:
        movw    %ax, sourceLow
        shrl    $16, %eax
        movb    %al, sourceHigh
        movw    %dx, targetLow
        shrl    $16, %edx
        movb    %dl, targetHigh
        pushw   %es
        pushw   %ds
        popw    %es
        movw    $gdt, %si
        movb    $0x87, %ah
        int     $0x15
        popw    %es
        ret

        .section .note.GNU-stack,"",@progbits

# ---- INIT: runs once; its memory goes back to DOS ---------------------------
        .section .text.init,"ax",@progbits
        .globl  initStart
initStart:

# ES:BX = the request; the status in DX.
init:
        movw    $0, %es:RQ_TRANSFER(%bx)        # nothing stays, unless loaded
        movw    %cs, %es:RQ_TRANSFER+2(%bx)
        movb    $0, %es:RQ_UNITS(%bx)
        movb    $0x88, %ah
        clc
        int     $0x15
        jc      .Linit_short
        cmpw    $NEEDED_KB, %ax
        jb      .Linit_short
        # Formatting: the reserved sector, both FATs and the root folder
        # cleared, each FAT begun with the media byte and the end mark, the
        # boot sector with the BPB written last.
        movw    $RESERVED, %di
1:      call    writeSector
        jc      .Linit_failed
        incw    %di
        cmpw    $RESERVED + 2 * FAT_SECTORS + ROOT_SECTORS, %di
        jb      1b
        movl    $0x00FFFFF8, sector
        movw    $RESERVED, %di
        call    writeSector
        jc      .Linit_failed
        movw    $RESERVED + FAT_SECTORS, %di
        call    writeSector
        jc      .Linit_failed
        pushw   %es
        pushw   %ds
        popw    %es
        movw    $bootStart, %si
        movw    $sector, %di
        movw    $bootStartEnd-bootStart, %cx
        rep movsb
        movw    $bpb, %si
        movw    $bpbEnd-bpb, %cx
        rep movsb
        popw    %es
        movw    $0xAA55, sector+510
        xorw    %di, %di
        call    writeSector
        jc      .Linit_failed

        lesw    request, %bx
        movb    $1, %es:RQ_UNITS(%bx)
        movw    $initStart, %es:RQ_TRANSFER(%bx)
        movw    $bpbArray, %es:RQ_COUNT(%bx)
        movw    %cs, %es:RQ_COUNT+2(%bx)
        movb    %es:RQ_DRIVE(%bx), %al
        addb    $'A', %al
        movb    %al, driveLetter
        movw    $loadedText, %si
        call    print
        xorw    %dx, %dx
        ret
.Linit_short:
        movw    $shortText, %si
        jmp     1f
.Linit_failed:
        movw    $failedText, %si
1:      call    print
        movw    $ST_FAILURE, %dx
        ret

# Writes the sector buffer to sector DI of the disk; carry set when the BIOS
# refuses.  Keeps DI.
writeSector:
        pushw   %di
        movw    %cs, %ax
        movzwl  %ax, %eax
        shll    $4, %eax
        addl    $sector, %eax
        movzwl  %di, %edx
        shll    $9, %edx
        addl    $BASE, %edx
        movw    $256, %cx
        call    blockMove
        popw    %di
        ret

# Prints the NUL-terminated text at DS:SI (DOS function 02h).
print:
        lodsb
        testb   %al, %al
        jz      1f
        movb    %al, %dl
        movb    $0x02, %ah
        int     $0x21
        jmp     print
1:      ret

bootStart:      .byte   0xEB, 0x3C, 0x90        # a short jump and a NOP, the maker's name
                .ascii  "MORAKRAM"
bootStartEnd:
loadedText:     .ascii  "RAMDISK: drive "
driveLetter:    .asciz  "D:, 4096 KB of extended memory from 2048 KB\r\n"
shortText:      .asciz  "RAMDISK: not enough extended memory, not loaded\r\n"
failedText:     .asciz  "RAMDISK: the BIOS refused the block move, not loaded\r\n"
        .balign 4
sector: .fill   512, 1, 0
