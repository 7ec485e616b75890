# The case runner's interrupt hooks, installed while the program under test
# runs as the runner's child.  They record, answer and chain on:
#   int 10h  every teletype character (AH=0Eh) goes into the console log;
#   int 21h  every write to handle 2 (AH=40h, BX=2) goes into the console
#            log; a DOS whose CON driver writes through int 10h (a real
#            kernel does, DOSBox does not) would log it twice, so the
#            int 10h hook keeps quiet while the write runs; at the
#            program's end (AH=4Ch) its segment is noted;
#            the case's faults (hookFault...): a call that a fault
#            names fails at once with its error code in AX and the carry
#            set (a refused memory request with no paragraph free in BX),
#            or a read or write is cut to the fault's count and goes on;
#   int 16h  a key read that finds the BIOS keyboard buffer empty gets the
#            case's next key put into it first; past the case's keys a
#            waiting read (AH=00h/10h) gets the pending Ctrl-Break (0000h)
#            once, then Enter; every waiting read is counted and, for the
#            first ones, the text screen is copied.
# The console log holds two bytes a character: the channel ('B' for the
# BIOS, 'E' for standard error), then the character.
# Everything they use lives in the runner's segment and is reached via CS.

        .code16
        .text

        .globl  hookInt10, hookInt16, hookInt21

# Appends AL on channel AH to the console log; keeps every register.
logPair:
        pushw   %es
        pushw   %di
        cmpw    $0xFFFE, %cs:hookLogLength
        jae     1f
        movw    %cs:hookLogSegment, %es
        movw    %cs:hookLogLength, %di
        xchgb   %ah, %al
        movw    %ax, %es:(%di)
        xchgb   %ah, %al
        addw    $2, %di
        movw    %di, %cs:hookLogLength
        jmp     2f
1:      movb    $1, %cs:hookLogFull
2:      popw    %di
        popw    %es
        retw

hookInt10:
        cmpb    $0x0E, %ah
        jne     1f
        cmpb    $0, %cs:hookInWrite
        jne     1f
        pushw   %ax
        movb    $'B', %ah
        callw   logPair
        popw    %ax
1:      ljmpw   *%cs:hookOldInt10

# The faults, a word each in five lists by the fault's place (SI: twice
# its index); the kinds are runcase.cpp's FaultKind: 1 the N-th call fails,
# 2 every call fails, 3 the N-th call is cut, 4 memory refused from the N-th
# request on, 5 every call cut.  hookFaultLeft counts a fault's calls down
# to its own.
hookInt21:
        pushw   %si
        xorw    %si, %si
1:      cmpw    $0, %cs:hookFaultKind(%si)
        je      8f                      # the list's end
        cmpb    %cs:hookFaultFunction(%si), %ah
        jne     7f
        cmpw    $0xFFFF, %cs:hookFaultHandle(%si)
        je      2f
        cmpw    %cs:hookFaultHandle(%si), %bx
        jne     7f                      # another handle's call
2:      cmpw    $2, %cs:hookFaultKind(%si)
        je      5f
        cmpw    $4, %cs:hookFaultKind(%si)
        je      4f
        cmpw    $5, %cs:hookFaultKind(%si)
        je      3f
        decw    %cs:hookFaultLeft(%si)
        jnz     7f                      # not its call
        cmpw    $1, %cs:hookFaultKind(%si)
        je      5f
3:      cmpw    %cs:hookFaultValue(%si), %cx
        jbe     7f                      # no more than the count asked
        movw    %cs:hookFaultValue(%si), %cx
        incw    %cs:hookFaultHits(%si)
        jmp     7f
4:      decw    %cs:hookFaultLeft(%si)
        jg      7f                      # before the first refused request
        movw    $0, %cs:hookFaultLeft(%si)
        incw    %cs:hookFaultHits(%si)
        popw    %si
        movw    $8, %ax                 # not enough memory, none free
        xorw    %bx, %bx
        jmp     6f
5:      movw    %cs:hookFaultValue(%si), %ax
        incw    %cs:hookFaultHits(%si)
        popw    %si
6:      pushw   %bp                     # the function fails as DOS fails it
        movw    %sp, %bp
        orw     $1, 6(%bp)              # the carry in the flags iret takes back
        popw    %bp
        iretw
7:      addw    $2, %si
        cmpw    $8, %si
        jb      1b
8:      popw    %si
        cmpb    $0x40, %ah
        jne     3f
        cmpw    $2, %bx
        jne     9f
        jcxz    9f
        pushw   %ax
        pushw   %cx
        pushw   %si
        movw    %dx, %si
1:      movb    (%si), %al              # DS is the caller's
        movb    $'E', %ah
        callw   logPair
        incw    %si
        loop    1b
        popw    %si
        popw    %cx
        popw    %ax
        incb    %cs:hookInWrite
        pushw   %bp                     # DOS gets the caller's flags, as from its int
        movw    %sp, %bp
        pushw   6(%bp)
        popf
        popw    %bp
        pushf
        lcallw  *%cs:hookOldInt21
        pushf
        decb    %cs:hookInWrite
        popf
        lretw   $2                      # DOS's flags (the carry) go back
3:      cmpb    $0x4C, %ah
        jne     9f
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        movw    4(%bp), %ax             # the caller's CS, from the interrupt frame
        movw    %ax, %cs:hookChildSegment
        popw    %ax
        popw    %bp
9:      ljmpw   *%cs:hookOldInt21

hookInt16:
        cmpb    $0x00, %ah
        je      1f
        cmpb    $0x10, %ah
        je      1f
        cmpb    $0x01, %ah
        je      2f
        cmpb    $0x11, %ah
        je      2f
        jmp     9f
1:      incw    %cs:hookWaits
        callw   snapshot
        pushw   %bx
        movb    $1, %bl
        callw   refill
        popw    %bx
        jmp     9f
2:      pushw   %bx
        movb    $0, %bl
        callw   refill
        popw    %bx
9:      ljmpw   *%cs:hookOldInt16

# Puts the next key into the empty BIOS buffer; BL=1 for a waiting read,
# which also gets the pending break or, past every key, Enter.
refill:
        pushw   %ax
        pushw   %di
        pushw   %es
        movw    $0x0040, %ax
        movw    %ax, %es
        movw    %es:0x1A, %ax
        cmpw    %es:0x1C, %ax
        jne     8f                      # keys are waiting already
        movw    %cs:hookKeyNext, %di
        cmpw    %cs:hookKeyCount, %di
        jae     2f
        shlw    $1, %di
        movw    %cs:hookKeys(%di), %ax
        incw    %cs:hookKeyNext
        jmp     5f
2:      testb   %bl, %bl
        jz      8f
        cmpb    $0, %cs:hookBreakPending
        je      3f
        movb    $0, %cs:hookBreakPending
        xorw    %ax, %ax                # what the BIOS leaves for Ctrl-Break
        jmp     5f
3:      incw    %cs:hookExtraKeys
        movw    $0x1C0D, %ax            # Enter
5:      movw    %es:0x1C, %di
        movw    %ax, %es:(%di)
        addw    $2, %di
        cmpw    %es:0x82, %di
        jb      6f
        movw    %es:0x80, %di
6:      movw    %di, %es:0x1C
8:      popw    %es
        popw    %di
        popw    %ax
        retw

# Copies the text screen (80x25, B800h) and the cursor of page 0 into the
# next free snapshot, for the first hookScreenRoom waits.
snapshot:
        pushw   %ax
        movw    %cs:hookScreenCount, %ax
        cmpw    %cs:hookScreenRoom, %ax
        jae     9f
        pushf
        pushw   %cx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        incw    %cs:hookScreenCount
        movw    %ax, %di
        shlw    $12, %di                # 4096 bytes a snapshot
        movw    %cs:hookScreenSegment, %es
        movw    $0xB800, %ax
        movw    %ax, %ds
        xorw    %si, %si
        movw    $2000, %cx
        cld
        rep movsw
        movw    $0x0040, %ax
        movw    %ax, %ds
        movw    0x50, %ax               # cursor of page 0: column, row
        movw    %ax, %es:(%di)
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %cx
        popf
9:      popw    %ax
        retw

        .section .note.GNU-stack,"",@progbits
