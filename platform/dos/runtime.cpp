// What g++ may call on its own in code for this target, where no C runtime
// and no libgcc exist: block copies and fills, 64-bit division, and the
// registration of static destructors (which never run: a DOS program ends
// through the platform's exit).  Compiled with -fno-builtin so that these
// loops are not turned back into calls of themselves.
#include <cstddef>
#include <cstdint>

extern "C" {

// The program's one segment is DS; the string instruction writes through
// ES, which is made the same for it.
void* memcpy(void* target, const void* source, size_t count) {
    uint32_t s = reinterpret_cast<uint32_t>(source), t = reinterpret_cast<uint32_t>(target), n = count;
    // Four bytes a step, then the rest.
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\tmovl %%ecx, %%edx\n\tshrl $2, %%ecx\n\t"
                 "rep movsl (%%esi), %%es:(%%edi)\n\tmovl %%edx, %%ecx\n\tandl $3, %%ecx\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+S"(s), "+D"(t), "+c"(n)
                 :
                 : "edx", "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    // A copy to a lower place reads each byte before it is overwritten,
    // four bytes a step as well.
    if (target < source) return memcpy(target, source, count);
    // A copy to a higher place runs from the end down (the direction flag
    // set, and cleared again): the bytes beyond the last whole step, then
    // four bytes a step.
    uint32_t s = reinterpret_cast<uint32_t>(source) + count - 1, t = reinterpret_cast<uint32_t>(target) + count - 1;
    uint32_t n = count;
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tstd\n\tmovl %%ecx, %%edx\n\tandl $3, %%ecx\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)\n\tsubl $3, %%esi\n\tsubl $3, %%edi\n\tmovl %%edx, %%ecx\n\t"
                 "shrl $2, %%ecx\n\trep movsl (%%esi), %%es:(%%edi)\n\tcld\n\tpopw %%es"
                 : "+S"(s), "+D"(t), "+c"(n)
                 :
                 : "edx", "memory");
    return target;
}

void* memset(void* target, int value, size_t count) {
    uint32_t t = reinterpret_cast<uint32_t>(target), n = count;
    // Four bytes a step, then the rest.
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\tmovl %%ecx, %%edx\n\tshrl $2, %%ecx\n\t"
                 "rep stosl %%eax, %%es:(%%edi)\n\tmovl %%edx, %%ecx\n\tandl $3, %%ecx\n\t"
                 "rep stosb %%al, %%es:(%%edi)\n\tpopw %%es"
                 : "+D"(t), "+c"(n)
                 : "a"(0x01010101u * static_cast<unsigned char>(value))
                 : "edx", "memory");
    return target;
}

// The string instruction compares until the first difference; the bytes
// before where it stopped decide.
int memcmp(const void* a, const void* b, size_t count) {
    if (count == 0) return 0;
    uint32_t x = reinterpret_cast<uint32_t>(a), y = reinterpret_cast<uint32_t>(b), n = count;
    bool equal;
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\trepe cmpsb %%es:(%%edi), (%%esi)\n\tpopw %%es"
                 : "+S"(x), "+D"(y), "+c"(n), "=@ccz"(equal)
                 :
                 : "memory");
    if (equal) return 0;
    uint8_t left = *reinterpret_cast<const uint8_t*>(x - 1), right = *reinterpret_cast<const uint8_t*>(y - 1);
    return left < right ? -1 : 1;
}

// Unsigned 64-bit division by shifting and subtracting.
static uint64_t divideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0, rest = 0;
    if (divisor == 0) {
        if (remainder) *remainder = 0;
        return ~uint64_t(0);
    }
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t(1) << bit;
        }
    }
    if (remainder) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return divideUnsigned(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t rest;
    divideUnsigned(a, b, &rest);
    return rest;
}

int64_t __divdi3(int64_t a, int64_t b) {
    bool negative = (a < 0) != (b < 0);
    uint64_t q = divideUnsigned(a < 0 ? 0 - uint64_t(a) : uint64_t(a), b < 0 ? 0 - uint64_t(b) : uint64_t(b),
                                nullptr);
    return negative ? int64_t(0 - q) : int64_t(q);
}

int64_t __moddi3(int64_t a, int64_t b) {
    uint64_t rest;
    divideUnsigned(a < 0 ? 0 - uint64_t(a) : uint64_t(a), b < 0 ? 0 - uint64_t(b) : uint64_t(b), &rest);
    return a < 0 ? int64_t(0 - rest) : int64_t(rest);
}

void* __dso_handle = nullptr;

int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

void __cxa_pure_virtual() {
    for (;;) {}
}

}  // extern "C"
