// Real-mode DOS as the DOS platform reaches it (dos.h): DOS calls with the
// program's segment, and the stack's paint and its guard.
#include "dos.h"

extern "C" char __bss_end[];

namespace dos {

uint16_t programSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

namespace {

// An interrupt with the general registers given and DS = ES = the program's
// segment; the registers it returns.
Registers interruptWith(uint8_t number, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t di) {
    Registers r{};
    r.eax = ax;
    r.ebx = bx;
    r.ecx = cx;
    r.edx = dx;
    r.edi = di;
    r.ds = r.es = programSegment();
    interruptCall(number, &r);
    return r;
}

}  // namespace

int32_t blockCall(uint8_t function, uint16_t handle, uint16_t count, uint16_t block, uint16_t offset) {
    Registers r{};
    r.eax = uint32_t(function) << 8;
    r.ebx = handle;
    r.ecx = count;
    r.edx = offset;
    r.ds = block;
    r.es = programSegment();
    interruptCall(0x21, &r);
    return (r.flags & carryFlag) == 0 ? int32_t(uint16_t(r.eax)) : -1;
}

void video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) { interruptWith(0x10, ax, bx, cx, dx, 0); }

Result dosCall(uint8_t function, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t di) {
    Registers r = interruptWith(0x21, uint16_t(function << 8 | al), bx, cx, dx, di);
    return Result{(r.flags & carryFlag) == 0, uint16_t(r.eax), uint16_t(r.ebx), uint16_t(r.ecx),
                  uint16_t(r.edx), r.es};
}

// The room is painted by the string store, four bytes a step, up to the
// last whole step below the end (the bss ends on a 4-byte boundary).
void paintStack(const void* bottom) {
    uint32_t top;
    asm volatile("movl %%esp, %0" : "=r"(top));
    uint32_t at = reinterpret_cast<uint32_t>(bottom), end = top - 64;
    if (at >= end) return;
    uint32_t words = (end - at) / 4;
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\trep stosl %%eax, %%es:(%%edi)\n\tpopw %%es"
                 : "+D"(at), "+c"(words)
                 : "a"(0x01010101u * stackPaint)
                 : "memory");
}

// The stack grows down towards the bss; the start paints the room between
// them.  When the paint just above the bss is gone, the stack has run into
// the program's data: the run cannot be trusted any more and ends at once.
void checkStack() {
    // The guard's words compared with the paint by the string compare: it
    // stops at the first word that differs.
    uint32_t at = reinterpret_cast<uint32_t>(__bss_end), words = 16;
    bool intact;
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\trepe scasl %%es:(%%edi), %%eax\n\tpopw %%es"
                 : "+D"(at), "+c"(words), "=@ccz"(intact)
                 : "a"(0x01010101u * stackPaint)
                 : "memory");
    if (intact) return;
    static const char message[] = "Fatal: stack overflow; the run is stopped.\r\n$";
    dosCall(0x09, 0, 0, 0, near(message));
    dosCall(0x4C, 1);
    for (;;) {}
}

}  // namespace dos
