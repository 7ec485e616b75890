# Software interrupts with a full register set, and the Ctrl-Break entry.
# The C++ code is 32-bit code run in real mode (g++ -m16): it calls with
# 32-bit return addresses and arguments in 32-bit stack slots, and keeps
# DS = ES = SS = the program's segment.

        .code16
        .text

# void interruptCall(uint8_t number, Registers* registers)
# The vector is called as the processor would: flags, then a far call, so
# the handler's IRET comes back here.  Registers layout (dos.h):
#   0 eax  4 ebx  8 ecx  12 edx  16 esi  20 edi  24 ds  26 es  28 flags
        .globl  interruptCall
        .type   interruptCall, @function
interruptCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    28(%esp), %ebp          # registers (2+2+16 saved, 4 return, 4 number)
        pushl   %ebp                    # kept for the way back
        movzbl  28(%esp), %eax          # number
        xorw    %bx, %bx
        movw    %bx, %fs
        pushl   %fs:(,%eax,4)           # the vector, a far pointer
        movl    0(%ebp), %eax
        movl    4(%ebp), %ebx
        movl    8(%ebp), %ecx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        movl    20(%ebp), %edi
        movw    26(%ebp), %es
        movw    24(%ebp), %ds           # the last access through DS' old value
        pushfw
        lcallw  *%ss:2(%esp)
        movzwl  %sp, %esp               # DOS hands back SP, not ESP (EXEC)
        pushfw                          # the flags the handler returned
        pushw   %ds
        movl    8(%esp), %ebp           # registers (ebp is SS-relative)
        movl    %eax, 0(%ebp)
        movl    %ebx, 4(%ebp)
        movl    %ecx, 8(%ebp)
        movl    %edx, 12(%ebp)
        movl    %esi, 16(%ebp)
        movl    %edi, 20(%ebp)
        movw    %es, 26(%ebp)
        popw    %ax
        movw    %ax, 24(%ebp)
        popw    %ax
        movw    %ax, 28(%ebp)
        addl    $8, %esp                # the vector and the registers pointer
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        cld
        retl
        .size   interruptCall, .-interruptCall

# The Ctrl-Break vector (int 23h).  DOS issues it on the program's own stack
# with the registers of the interrupted call; the keyboard wait issues it
# itself.  breakDispatch returns only when the run goes on.
        .globl  breakEntry
        .type   breakEntry, @function
breakEntry:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   breakDispatch
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        iret
        .size   breakEntry, .-breakEntry

        .section .note.GNU-stack,"",@progbits
