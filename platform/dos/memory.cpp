// Memory on DOS: far blocks from DOS's memory arena (functions 48h and 49h),
// and the machine's own memory structures, read and changed in place.
#include "../platform.h"
#include "dos.h"

namespace platform {

// ---- far blocks ------------------------------------------------------------------

uint16_t allocateParagraphs(uint16_t paragraphs) {
    if (paragraphs == 0) return 0;
    dos::Result r = dos::dosCall(0x48, 0, paragraphs);
    return r.ok ? r.ax : 0;
}

void releaseParagraphs(uint16_t segment) {
    dos::Registers r{};
    r.eax = 0x4900;
    r.ds = dos::programSegment();
    r.es = segment;
    dos::interruptCall(0x21, &r);
}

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

void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) dos::poke(segment, uint16_t(offset + i), value);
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

}  // namespace platform
