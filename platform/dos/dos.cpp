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

void video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) { interruptWith(0x10, ax, bx, cx, dx, 0); }

Result dosCall(uint8_t function, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t di) {
    Registers r = interruptWith(0x21, uint16_t(function << 8 | al), bx, cx, dx, di);
    return Result{(r.flags & carryFlag) == 0, uint16_t(r.eax), uint16_t(r.ebx), uint16_t(r.ecx),
                  uint16_t(r.edx), r.es};
}

void paintStack(const void* bottom) {
    uint32_t top;
    asm volatile("movl %%esp, %0" : "=r"(top));
    uint8_t* p = const_cast<uint8_t*>(static_cast<const uint8_t*>(bottom));
    uint8_t* end = reinterpret_cast<uint8_t*>(top - 64);
    while (p < end) *p++ = stackPaint;
}

// The stack grows down towards the bss; the start paints the room between
// them.  When the paint just above the bss is gone, the stack has run into
// the program's data: the run cannot be trusted any more and ends at once.
void checkStack() {
    const uint32_t* guard = reinterpret_cast<const uint32_t*>(__bss_end);
    constexpr uint32_t paint = 0x01010101u * stackPaint;
    constexpr int guardWords = 16;
    int intact = 0;
    while (intact < guardWords && guard[intact] == paint) ++intact;
    if (intact == guardWords) return;
    static const char message[] = "Fatal: stack overflow; the run is stopped.\r\n$";
    dosCall(0x09, 0, 0, 0, near(message));
    dosCall(0x4C, 1);
    for (;;) {}
}

}  // namespace dos
