// Real-mode DOS as the DOS platform and its test tools reach it: software
// interrupts with a full register set, memory through FS, and the few DOS
// structures the start needs.  Nothing outside platform/dos and the DOS test
// tools includes this.
#pragma once

#include <cstdint>

namespace dos {

// The registers handed to an interrupt and read back after it.
struct Registers {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t ds, es;
    uint16_t flags;  // after the call; bit 0 is the carry
};
static_assert(__builtin_offsetof(Registers, ds) == 24 && __builtin_offsetof(Registers, flags) == 28,
              "interrupt.S knows this layout");

constexpr uint16_t carryFlag = 0x0001;

// Issues software interrupt `number` through its vector with the registers
// (DS and ES included) and stores the registers and flags it returns.
extern "C" void interruptCall(uint8_t number, Registers* registers);

// The segment of the program (CS = DS = ES = SS = the PSP of a .COM).
uint16_t programSegment();

// DOS function `function` (AH) with AL, BX, CX, DX, and DS = ES = the
// program's segment; false when DOS reports an error (the code in AX).
struct Result {
    bool ok;
    uint16_t ax, bx, cx, dx, es;
};
Result dosCall(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
               uint16_t di = 0);
// A read or write (function 3Fh or 40h) of count bytes at an offset (0
// unless given) of a far block (DS = the block): the bytes moved, or -1.
int32_t blockCall(uint8_t function, uint16_t handle, uint16_t count, uint16_t block, uint16_t offset = 0);

// Standard output that is not the console is gathered once the program's
// Ctrl-Break handler is in place (output.cpp); flushStdout writes out what
// was gathered, before anything else the user sees and at the end.
void gatherStdout();
void flushStdout();
// The far part of what was gathered written out (the first part: flushStdout
// writes the rest after it); dropStdoutBlock also gives its block back to
// DOS, before the program asks DOS for memory, so that the block never
// stands in the way.
void writeStdoutBlock();
void dropStdoutBlock();

// The parameter block of EXEC (function 4Bh, AL=0): the environment to give
// the child, and far pointers to its command tail and its two FCBs.
struct ExecBlock {
    uint16_t environment;
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));
static_assert(sizeof(ExecBlock) == 14, "DOS's EXEC parameter block");

// The BIOS's video service (int 10h) with AX, BX, CX and DX.
void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// Near pointers are offsets in the program's segment.
inline uint16_t near(const void* p) { return uint16_t(reinterpret_cast<uintptr_t>(p)); }

// Memory anywhere, through FS (gcc keeps DS, ES and SS equal to the program's
// segment and never touches FS).  The offset stays 16-bit.
inline uint8_t peek(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(value) : "r"(segment), "r"(uint32_t(offset)));
    return value;
}

inline void poke(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%k1)" : : "r"(segment), "r"(uint32_t(offset)), "q"(value)
                 : "memory");
}

// A word never crosses the segment's end: at offset FFFFh its high byte is
// the next byte of memory, as the address says.
inline uint16_t peekWord(uint16_t segment, uint16_t offset) {
    if (offset == 0xFFFF) return uint16_t(peek(segment, offset) | peek(uint16_t(segment + 0x1000), 0) << 8);
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0" : "=r"(value) : "r"(segment), "r"(uint32_t(offset)));
    return value;
}

inline void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    if (offset == 0xFFFF) {
        poke(segment, offset, uint8_t(value));
        poke(uint16_t(segment + 0x1000), 0, uint8_t(value >> 8));
        return;
    }
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%k1)" : : "r"(segment), "r"(uint32_t(offset)), "r"(value)
                 : "memory");
}

// The BIOS data area.
constexpr uint16_t biosData = 0x0040;
constexpr uint16_t biosColumns = 0x4A, biosRows = 0x84;  // columns; rows - 1 (EGA and later)
constexpr uint16_t keyHead = 0x1A, keyTail = 0x1C, keyStart = 0x80, keyEnd = 0x82;

// Ends the run at once (exit code 1, with a message) when the stack has run
// into the bss (its paint there is gone); the platform checks on the ways
// the programs' deepest calls go: output, the key wait and the end.
void checkStack();

// Start-up steps of the platform, run by the start before the program.
// Fills the unused stack from `bottom` up to near the stack pointer with
// stackPaint, so that the depth a run reached can be read afterwards.
constexpr uint8_t stackPaint = 0xA5;
void paintStack(const void* bottom);
// Takes the console's attribute from the cell under the cursor.
void startConsole();

}  // namespace dos
