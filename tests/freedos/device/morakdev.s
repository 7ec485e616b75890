# MORAKDEV.SYS: a test character device for the FreeDOS suite.  It stands in
# for the boot manager's device: it serves a byte stream that a test chooses,
# and nothing else (it knows no menus and no records).
#
# Loading (CONFIG.SYS):
#   DEVICE=path\MORAKDEV.SYS [NAME] [/E:0|/E:Z|/E:B]
#   NAME   the device's name, default MORAK$$$; at most 8 characters, upper-
#          cased and padded with blanks.  Ends at a blank, a tab or a '/'.
#   /E:0   (default) reads past the end of the stream return 0 bytes.
#   /E:Z   past the end every byte read is Ctrl-Z (1Ah), without end: a
#          device that only ends by its Ctrl-Z.
#   /E:B   past the end one Ctrl-Z (1Ah), then reads return 0 bytes.
#   Letters may be of either case.  Anything else on the line (an unknown
#   option, a second name, a name longer than 8) leaves the driver unloaded
#   with the message "MORAKDEV: bad DEVICE= line, not loaded".  When loaded it
#   prints "MORAKDEV: NAME /E:x, 32768 bytes".
#
# The stream (at most 32768 bytes, empty after loading):
#   - every DEVICE OPEN puts the read position at the start of the stream and
#     arms the replacement: the first OUTPUT after an OPEN replaces the stream,
#     further OUTPUTs append to it.  So one open for writing (FEED.COM) sets
#     the stream, and every open for reading serves it from the start.
#   - INPUT hands out the stream's next bytes, then what the end option says.
#     A read of N bytes returns min(N, what is left) bytes; under /E:B the
#     Ctrl-Z comes in the same read as the last bytes of the stream when the
#     read has room for it; under /E:Z every read past the end is full.
#   - OUTPUT beyond the room stores what fits and answers done with the count
#     it took (no error status, which would make DOS ask the user through
#     its critical-error handler); the writer sees the short count.
#   - NON-DESTRUCTIVE INPUT returns the byte the next INPUT would give first,
#     or "busy" when that INPUT would return nothing.  INPUT STATUS always
#     answers done, never busy: no INPUT has to wait, not even one that returns
#     nothing (the kernel would wait for ever on a busy answer).  INPUT FLUSH,
#     OUTPUT STATUS, OUTPUT FLUSH and DEVICE CLOSE only answer done (CLOSE
#     changes nothing: a stream stays until the next open for writing).
#     OUTPUT WITH VERIFY is OUTPUT.  Other commands get "unknown command"
#     (8103h).
#
# The request log: every request but INIT and the IOCTL ones is logged (up to
# 400 entries; later ones are only counted).  IOCTL INPUT (int 21h AX=4402h)
# returns the log and clears it: a word, the requests counted; a word, the
# entries stored; then 8 bytes an entry: the command, 0, the status word,
# the count asked (INPUT, OUTPUT) and the count done (INPUT, OUTPUT) or the
# byte returned (NON-DESTRUCTIVE INPUT).  IOCTL OUTPUT (4403h) clears the log.
# "FEED /L DEVICE FILE" writes the log as text.
#
# Under FreeDOS (kernel 2040) a cooked read of a character device of N bytes
# is N times INPUT STATUS and a 1-byte INPUT (no stop at a line end); the
# kernel waits while INPUT STATUS says busy, counts every INPUT as one byte
# even when it returns nothing (the caller's byte stays as it was), and only
# a Ctrl-Z ends the read early.  So a cooked read never sees the end of a
# /E:0 stream: TYPE never ends, a reader gets its buffer filled.  Read such a
# device in raw mode (FEED /R, COPY /B, or IOCTL 4401h on the handle), where
# the kernel hands the whole request to one INPUT and a short count ends
# the data.  The kernel sends DEVICE OPEN and DEVICE CLOSE for every handle
# (this driver sets attribute bit 11).
#
# Setting a stream from a test: FEED.COM DEVICE FILE opens the device for
# writing, puts the handle in raw mode (so DOS passes every byte, Ctrl-Z
# included) and writes the file's bytes: the stream is then exactly the file.
# An empty FILE leaves the stream as it was (no OUTPUT comes).  "FEED /R
# DEVICE FILE" reads the device back in raw mode.
#
# The routines run on the kernel's stack with the kernel's DS: they save
# every register they use, set DS = CS, and use 8086 instructions plus the
# 186's shifts.  The init code and its texts lie where the stream's buffer
# begins; the break address puts the end of the resident part behind the
# buffer, so they are overwritten by the first stream.

        .code16
        .set    CAPACITY, 32768
        .set    LOG_ENTRIES, 400

        # The request header.
        .set    RQ_COMMAND, 2
        .set    RQ_STATUS, 3
        .set    RQ_BYTE, 13             # NON-DESTRUCTIVE INPUT's byte
        .set    RQ_TRANSFER, 14         # far pointer; INIT: the break address
        .set    RQ_COUNT, 18            # INIT: far pointer to the DEVICE= line
        # Status words, before the done bit is added.
        .set    ST_BUSY, 0x0200
        .set    ST_UNKNOWN, 0x8103
        .set    ST_DONE, 0x0100

        .section .text.header,"ax",@progbits
        .globl  deviceHeader
deviceHeader:
        .word   0xFFFF, 0xFFFF          # the next driver: filled by DOS
        .word   0xC800                  # character device, IOCTL, OPEN/CLOSE
        .word   strategy
        .word   interrupt
deviceName:
        .ascii  "MORAK$$$"

        .text
request:        .word 0, 0              # offset, segment
streamLength:   .word 0
readPosition:   .word 0
replaceNext:    .byte 1
endMode:        .byte '0'               # '0', 'Z' or 'B'
ctrlZSent:      .byte 0
                .byte 0
logEntry:       .word 0                 # this request's entry, 0 for none
logAsked:       .word 0
logDone:        .word 0
logTotal:       .word 0                 # the log as IOCTL INPUT hands it out
logStored:      .word 0
logEntries:     .fill LOG_ENTRIES * 8, 1, 0
logEnd:

strategy:
        movw    %bx, %cs:request
        movw    %es, %cs:request+2
        lret

interrupt:
        pushf
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        lesw    request, %bx
        xorw    %ax, %ax
        movw    %ax, logAsked
        movw    %ax, logDone
        movw    %ax, logEntry
        movb    %es:RQ_COMMAND(%bx), %al
        call    startLog
        cmpb    $14, %al
        ja      .Lunknown
        movw    %ax, %si
        shlw    $1, %si
        call    *commands(%si)
        jmp     .Lanswer
.Lunknown:
        movw    $ST_UNKNOWN, %ax
.Lanswer:
        orw     $ST_DONE, %ax
        lesw    request, %bx
        movw    %ax, %es:RQ_STATUS(%bx)
        movw    logEntry, %di
        testw   %di, %di
        jz      .Lleave
        movw    %ax, 2(%di)
        movw    logAsked, %ax
        movw    %ax, 4(%di)
        movw    logDone, %ax
        movw    %ax, 6(%di)
.Lleave:
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        popf
        lret

commands:
        .word   init, unknown, unknown, ioctlInput, input, peekInput, answerDone
        .word   answerDone, output, output, answerDone, answerDone, ioctlOutput
        .word   open, answerDone

# AL = the command (AH = 0).  Starts the request's log entry.
startLog:
        cmpb    $0, %al
        je      1f
        cmpb    $3, %al
        je      1f
        cmpb    $12, %al
        je      1f
        incw    logTotal
        movw    logStored, %di
        cmpw    $LOG_ENTRIES, %di
        jae     1f
        incw    logStored
        shlw    $3, %di
        addw    $logEntries, %di
        movw    %di, logEntry
        movw    %ax, (%di)
1:      ret

# The handlers: ES:BX = the request, DS = CS; the status in AX on return
# (without the done bit).

unknown:
        movw    $ST_UNKNOWN, %ax
        ret

answerDone:
        xorw    %ax, %ax
        ret

open:
        xorw    %ax, %ax
        movw    %ax, readPosition
        movb    %al, ctrlZSent
        movb    $1, replaceNext
        ret

# The byte the next INPUT gives first in AL, carry clear; carry set when the
# next INPUT returns nothing.
nextByte:
        movw    readPosition, %si
        cmpw    streamLength, %si
        jae     1f
        movb    stream(%si), %al
        clc
        ret
1:      cmpb    $'Z', endMode
        je      2f
        cmpb    $'B', endMode
        jne     3f
        cmpb    $0, ctrlZSent
        jne     3f
2:      movb    $0x1A, %al
        clc
        ret
3:      stc
        ret

peekInput:
        call    nextByte
        jc      1f
        movb    %al, %es:RQ_BYTE(%bx)
        xorb    %ah, %ah
        movw    %ax, logDone
        xorw    %ax, %ax
        ret
1:      movw    $ST_BUSY, %ax
        ret


input:
        movw    %es:RQ_COUNT(%bx), %cx
        movw    %cx, logAsked
        lesw    %es:RQ_TRANSFER(%bx), %di
        movw    streamLength, %ax
        subw    readPosition, %ax
        cmpw    %cx, %ax
        jbe     1f
        movw    %cx, %ax
1:      movw    readPosition, %si
        addw    $stream, %si
        addw    %ax, readPosition
        movw    %ax, %dx                # the count done
        xchgw   %ax, %cx                # CX = the bytes of the stream
        rep movsb
        subw    %dx, %ax                # AX = what is still asked for
        jz      .Linput_done
        cmpb    $'Z', endMode
        je      .Linput_fill
        cmpb    $'B', endMode
        jne     .Linput_done
        cmpb    $0, ctrlZSent
        jne     .Linput_done
        movb    $1, ctrlZSent
        movw    $1, %ax
.Linput_fill:
        movw    %ax, %cx
        addw    %ax, %dx
        movb    $0x1A, %al
        rep stosb
.Linput_done:
        lesw    request, %bx
        movw    %dx, %es:RQ_COUNT(%bx)
        movw    %dx, logDone
        xorw    %ax, %ax
        ret

output:
        cmpb    $0, replaceNext
        je      1f
        xorw    %ax, %ax
        movb    %al, replaceNext
        movb    %al, ctrlZSent
        movw    %ax, streamLength
        movw    %ax, readPosition
1:      movw    %es:RQ_COUNT(%bx), %cx
        movw    %cx, logAsked
        movw    $CAPACITY, %ax
        subw    streamLength, %ax       # the room left
        cmpw    %ax, %cx
        jbe     2f
        movw    %ax, %cx
2:      movw    streamLength, %di
        addw    $stream, %di
        addw    %cx, streamLength
        movw    %cx, logDone
        movw    %cx, %ax
        pushw   %cs
        popw    %es
        ldsw    request, %bx
        ldsw    RQ_TRANSFER(%bx), %si
        rep movsb
        pushw   %cs
        popw    %ds
        lesw    request, %bx
        movw    %ax, %es:RQ_COUNT(%bx)
        xorw    %ax, %ax
        ret

ioctlInput:
        movw    %es:RQ_COUNT(%bx), %cx
        movw    logStored, %ax
        shlw    $3, %ax
        addw    $4, %ax                 # the log's length
        cmpw    %ax, %cx
        jbe     1f
        movw    %ax, %cx
1:      pushw   %cx
        lesw    %es:RQ_TRANSFER(%bx), %di
        movw    $logTotal, %si
        rep movsb
        lesw    request, %bx
        popw    %es:RQ_COUNT(%bx)
ioctlOutput:
        xorw    %ax, %ax
        movw    %ax, logTotal
        movw    %ax, logStored
        ret

        .section .note.GNU-stack,"",@progbits

# ---- INIT: runs once, from the memory that becomes the stream's buffer ----
        .section .text.init,"ax",@progbits
        .globl  stream
stream:

init:
        pushw   %es
        pushw   %bx
        lesw    %es:RQ_COUNT(%bx), %si  # ES:SI = the DEVICE= line
        call    skipBlanks
        call    skipWord                # the driver's own path
        xorb    %dl, %dl                # a name seen
.Linit_next:
        call    skipBlanks
        movb    %es:(%si), %al
        call    isEnd
        je      .Linit_good
        cmpb    $'/', %al
        je      .Linit_option
        testb   %dl, %dl
        jnz     .Linit_bad
        incb    %dl
        movw    $deviceName, %di
        movw    $8, %cx
1:      movb    %es:(%si), %al
        call    isEnd
        je      2f
        call    isBlank
        je      2f
        cmpb    $'/', %al
        je      2f
        jcxz    .Linit_bad
        call    upper
        movb    %al, (%di)
        incw    %di
        incw    %si
        decw    %cx
        jmp     1b
2:      cmpw    $8, %cx
        je      .Linit_bad
3:      jcxz    .Linit_next
        movb    $' ', (%di)
        incw    %di
        decw    %cx
        jmp     3b
.Linit_option:
        movb    %es:1(%si), %al
        call    upper
        cmpb    $'E', %al
        jne     .Linit_bad
        cmpb    $':', %es:2(%si)
        jne     .Linit_bad
        movb    %es:3(%si), %al
        call    upper
        cmpb    $'0', %al
        je      4f
        cmpb    $'Z', %al
        je      4f
        cmpb    $'B', %al
        jne     .Linit_bad
4:      movb    %al, endMode
        addw    $4, %si
        movb    %es:(%si), %al
        call    isEnd
        je      .Linit_good
        call    isBlank
        je      .Linit_next
        cmpb    $'/', %al
        je      .Linit_next
.Linit_bad:
        movw    $badText, %si
        call    print
        popw    %bx
        popw    %es
        movw    $0, %es:RQ_TRANSFER(%bx)
        movw    %cs, %es:RQ_TRANSFER+2(%bx)
        movw    $0x800C, %ax            # general failure
        ret
.Linit_good:
        movw    $loadedText, %si
        call    print
        movw    $deviceName, %si
        movw    $8, %cx
5:      lodsb
        cmpb    $' ', %al
        je      6f
        call    putChar
        loop    5b
6:      movw    $endText, %si
        call    print
        movb    endMode, %al
        call    putChar
        movw    $roomText, %si
        call    print
        popw    %bx
        popw    %es
        movw    $stream + CAPACITY, %es:RQ_TRANSFER(%bx)
        movw    %cs, %es:RQ_TRANSFER+2(%bx)
        xorw    %ax, %ax
        ret

# Is AL the end of the line (NUL, CR, LF)?  ZF set when it is.
isEnd:
        cmpb    $0, %al
        je      1f
        cmpb    $13, %al
        je      1f
        cmpb    $10, %al
1:      ret

# Is AL a blank or a tab?  ZF set when it is.
isBlank:
        cmpb    $' ', %al
        je      1f
        cmpb    $9, %al
1:      ret

skipBlanks:
        movb    %es:(%si), %al
        call    isBlank
        jne     1f
        incw    %si
        jmp     skipBlanks
1:      ret

skipWord:
        movb    %es:(%si), %al
        call    isEnd
        je      1f
        call    isBlank
        je      1f
        incw    %si
        jmp     skipWord
1:      ret

upper:
        cmpb    $'a', %al
        jb      1f
        cmpb    $'z', %al
        ja      1f
        subb    $0x20, %al
1:      ret

# Prints the NUL-terminated text at DS:SI (DOS function 02h: the device's
# name may hold '$', which function 09h would take for the end).
print:
        lodsb
        testb   %al, %al
        jz      1f
        call    putChar
        jmp     print
1:      ret

putChar:
        pushw   %ax
        pushw   %dx
        movb    %al, %dl
        movb    $0x02, %ah
        int     $0x21
        popw    %dx
        popw    %ax
        ret

badText:        .asciz  "MORAKDEV: bad DEVICE= line, not loaded\r\n"
loadedText:     .asciz  "MORAKDEV: "
endText:        .asciz  " /E:"
roomText:       .asciz  ", 32768 bytes\r\n"
