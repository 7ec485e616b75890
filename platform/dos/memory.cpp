// Memory on DOS: far blocks from DOS's memory arena (functions 48h and 49h),
// and the machine's own memory structures, read and changed in place.
#include "../platform.h"
#include "dos.h"

namespace platform {

namespace {

// Function 49h or 4Ah on a block named by its segment (ES).
bool blockCall(uint8_t function, uint16_t segment, uint16_t paragraphs) {
    dos::Registers r{};
    r.eax = uint32_t(function) << 8;
    r.ebx = paragraphs;
    r.ds = dos::programSegment();
    r.es = segment;
    dos::interruptCall(0x21, &r);
    return (r.flags & dos::carryFlag) == 0;
}

}  // namespace

// ---- far blocks ------------------------------------------------------------------

uint16_t allocateParagraphs(uint16_t paragraphs) {
    if (paragraphs == 0) return 0;
    dos::dropStdoutBlock();
    dos::Result r = dos::dosCall(0x48, 0, paragraphs);
    return r.ok ? r.ax : 0;
}

void releaseParagraphs(uint16_t segment) { blockCall(0x49, segment, 0); }

uint8_t farByte(uint16_t segment, uint16_t offset) { return dos::peek(segment, offset); }
void setFarByte(uint16_t segment, uint16_t offset, uint8_t value) { dos::poke(segment, offset, value); }
uint16_t farWord(uint16_t segment, uint16_t offset) { return dos::peekWord(segment, offset); }
void setFarWord(uint16_t segment, uint16_t offset, uint16_t value) { dos::pokeWord(segment, offset, value); }

uint32_t farDword(uint16_t segment, uint16_t offset) {
    uint16_t high = offset > 0xFFFD ? uint16_t(segment + 0x1000) : segment;
    return dos::peekWord(segment, offset) | uint32_t(dos::peekWord(high, uint16_t(offset + 2))) << 16;
}

void setFarDword(uint16_t segment, uint16_t offset, uint32_t value) {
    uint16_t high = offset > 0xFFFD ? uint16_t(segment + 0x1000) : segment;
    dos::pokeWord(segment, offset, uint16_t(value));
    dos::pokeWord(high, uint16_t(offset + 2), uint16_t(value >> 16));
}

// The string instructions run with 32-bit registers (the code is 16-bit code
// with 32-bit operands and addresses): the offsets go in zero-extended.  The
// program's own memory is ES (= DS); FS or ES is set to the block.  A fill
// stays inside its block like a span.
void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    uint32_t target = offset, n = count;
    // Four bytes a step, then the rest.
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tmovl %%ecx, %%edx\n\tshrl $2, %%ecx\n\trep stosl %%eax, %%es:(%%edi)\n\t"
                 "movl %%edx, %%ecx\n\tandl $3, %%ecx\n\trep stosb %%al, %%es:(%%edi)\n\tpopw %%es"
                 : "+D"(target), "+c"(n)
                 : "a"(0x01010101u * value), "r"(segment)
                 : "edx", "memory");
}

void farRead(uint16_t segment, uint16_t offset, char* into, uint16_t count) {
    uint32_t source = offset, target = dos::near(into), n = count;
    // Four bytes a step, then the rest.
    asm volatile("movw %w3, %%fs\n\tmovl %%ecx, %%edx\n\tshrl $2, %%ecx\n\trep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
                 "movl %%edx, %%ecx\n\tandl $3, %%ecx\n\trep movsb %%fs:(%%esi), %%es:(%%edi)"
                 : "+S"(source), "+D"(target), "+c"(n)
                 : "r"(segment)
                 : "edx", "memory");
}

void farWrite(uint16_t segment, uint16_t offset, const char* from, uint16_t count) {
    uint32_t source = dos::near(from), target = offset, n = count;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tmovl %%ecx, %%edx\n\tshrl $2, %%ecx\n\trep movsl (%%esi), %%es:(%%edi)\n\t"
                 "movl %%edx, %%ecx\n\tandl $3, %%ecx\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+S"(source), "+D"(target), "+c"(n)
                 : "r"(segment)
                 : "edx", "memory");
}

uint16_t farFind(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value) {
    if (count == 0) return 0;
    uint32_t at = offset, n = count;
    bool found;
    asm volatile("pushw %%es\n\tmovw %w4, %%es\n\trepne scasb %%es:(%%edi), %%al\n\tpopw %%es"
                 : "+D"(at), "+c"(n), "=@ccz"(found)
                 : "a"(value), "r"(segment)
                 : "memory");
    return found ? uint16_t(count - n - 1) : count;
}

uint16_t findByte(const char* text, uint16_t count, uint8_t value) {
    return farFind(dos::programSegment(), dos::near(text), count, value);
}

// The loop runs in the string instructions' registers; ES is the block's
// until the end, then the program's again (= DS), with no push: the
// operands gcc places on the stack stay where it put them.
uint16_t farPassLines(uint16_t segment, uint16_t& offset, uint16_t count, uint16_t room, uint32_t stop) {
    uint32_t at = offset, left = count, limit = room, lines = 0, start, length;
    // The search counts the bytes left down by the line and its feed; a
    // line longer than the room is not passed.
    asm volatile("movw %[segment], %%es\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jz 4f\n"
                 "1:\n\t"
                 "cmpl %[stop], %%es:(%%edi)\n\t"
                 "je 4f\n\t"
                 "movl %%edi, %%ebx\n\t"
                 "repne scasb %%es:(%%edi), %%al\n\t"
                 "jne 5f\n\t"
                 "movl %%edi, %%edx\n\t"
                 "subl %%ebx, %%edx\n\t"
                 "cmpl %[limit], %%edx\n\t"
                 "ja 5f\n\t"
                 "incl %[lines]\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jnz 1b\n\t"
                 "jmp 4f\n"
                 "5:\n\t"
                 "movl %%ebx, %%edi\n"  // no feed, or too long: back to the line's start
                 "4:\n\t"
                 "movw %%ds, %%bx\n\t"
                 "movw %%bx, %%es"
                 : "+D"(at), "+c"(left), [lines] "+rm"(lines), "=&b"(start), "=&d"(length)
                 : "a"(uint32_t('\n')), [stop] "S"(stop), [limit] "rm"(limit), [segment] "rm"(segment)
                 : "cc", "memory");
    offset = uint16_t(at);
    return uint16_t(lines);
}

uint32_t farDwordInside(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%k2), %0" : "=r"(value) : "r"(segment), "r"(uint32_t(offset)));
    return value;
}

void setFarDwordInside(uint16_t segment, uint16_t offset, uint32_t value) {
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%k1)" : : "r"(segment), "r"(uint32_t(offset)), "r"(value)
                 : "memory");
}

// The search in the block (ES), the copy out of it (FS), then the search for
// a NUL in the copy (ES the program's again), in one piece of string
// instructions.
uint16_t farReadUntil(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value, char* into,
                      uint16_t* nul) {
    if (count == 0) {
        if (nul != nullptr) *nul = 0;
        return 0;
    }
    uint32_t at = offset, source = offset, left = count, n, target = dos::near(into);
    uint32_t look = nul != nullptr ? ~0u : 0u;  // no NUL looked for among none
    asm volatile("movw %w[segment], %%es\n\t"
                 "repne scasb %%es:(%%edi), %%al\n\t"
                 "jne 1f\n\t"
                 "decl %%edi\n"  // the byte equal to value is not copied
                 "1:\n\t"
                 "movw %%ds, %%cx\n\t"
                 "movw %%cx, %%es\n\t"
                 "movw %w[segment], %%fs\n\t"
                 "movl %%edi, %%ecx\n\t"
                 "subl %%esi, %%ecx\n\t"
                 "movl %%ecx, %%edx\n\t"
                 "movl %[target], %%edi\n\t"
                 "shrl $2, %%ecx\n\t"
                 "rep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
                 "movl %%edx, %%ecx\n\t"
                 "andl $3, %%ecx\n\t"
                 "rep movsb %%fs:(%%esi), %%es:(%%edi)\n\t"
                 "movl %[target], %%edi\n\t"
                 "movl %%edx, %%ecx\n\t"
                 "andl %[look], %%ecx\n\t"
                 "xorb %%al, %%al\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jz 2f\n\t"
                 "repne scasb %%es:(%%edi), %%al\n\t"
                 "jne 2f\n\t"
                 "decl %%edi\n"
                 "2:"
                 : "+D"(at), "+S"(source), "+c"(left), "+a"(value), "=&d"(n)
                 : [segment] "r"(segment), [target] "rm"(target), [look] "rm"(look)
                 : "cc", "memory");
    if (nul != nullptr) *nul = uint16_t(at - target);
    return uint16_t(n);
}

// ---- DOS memory -------------------------------------------------------------------

uint32_t dosListOfLists() {
    dos::Result r = dos::dosCall(0x52);
    return farReference(r.es, r.bx);
}

uint32_t dosInterruptVector(uint8_t number) {
    dos::Result r = dos::dosCall(0x35, number);
    return farReference(r.es, r.bx);
}

// A .COM program's segment is its PSP.
uint16_t dosProgramPrefix() { return dos::programSegment(); }

uint8_t dosByte(uint16_t segment, uint16_t offset) { return dos::peek(segment, offset); }
void setDosByte(uint16_t segment, uint16_t offset, uint8_t value) { dos::poke(segment, offset, value); }
uint16_t dosWord(uint16_t segment, uint16_t offset) { return dos::peekWord(segment, offset); }
void setDosWord(uint16_t segment, uint16_t offset, uint16_t value) { dos::pokeWord(segment, offset, value); }
bool flushDosMemory() { return true; }

bool dosReleaseBlock(uint16_t segment) { return blockCall(0x49, segment, 0); }
bool dosResizeBlock(uint16_t segment, uint16_t paragraphs) { return blockCall(0x4A, segment, paragraphs); }

// A DOS without upper memory (or before version 5) refuses subfunction 02h.
int16_t dosUpperMemoryLinked() {
    dos::Result r = dos::dosCall(0x58, 0x02);
    return r.ok ? int16_t(r.ax & 0xFF) : -1;
}

bool linkUpperMemory(bool linked) { return dos::dosCall(0x58, 0x03, linked ? 1 : 0).ok; }

}  // namespace platform
