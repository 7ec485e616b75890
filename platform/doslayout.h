// The layouts of the DOS memory structures the programs read in place: the
// memory control block, the program segment prefix and the word before the
// list of lists.  Each is named once here; code reaches a field by its place
// (MCB_FIELD, PSP_FIELD) through the platform's DOS memory access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The paragraph before every block of the memory arena.
struct __attribute__((packed)) MemoryControlBlock {
    uint8_t signature;    // 00 mcbMiddle, or mcbLast for the chain's last block
    uint16_t owner;       // 01 PSP segment of the owning program, 0 when free
    uint16_t size;        // 03 the block's paragraphs, this one not counted
    uint8_t reserved[3];  // 05
    char name[8];         // 08 owner's program name (DOS 4 and later)
};
static_assert(sizeof(MemoryControlBlock) == 16, "a memory control block is one paragraph");

constexpr uint8_t mcbMiddle = 'M';
constexpr uint8_t mcbLast = 'Z';

// The 256 bytes in front of every program.
struct __attribute__((packed)) ProgramPrefix {
    uint16_t exitCall;           // 00 INT 20h (pspExitCall)
    uint16_t memoryTop;          // 02 segment just past the program's memory
    uint8_t reserved1;           // 04
    uint8_t dispatcherCall[5];   // 05 far call into the DOS dispatcher
    uint32_t terminateVector;    // 0A int 22h on entry
    uint32_t breakVector;        // 0E int 23h on entry
    uint32_t errorVector;        // 12 int 24h on entry
    uint16_t parent;             // 16 PSP segment of the parent program
    uint8_t handles[20];         // 18 the job file table
    uint16_t environment;        // 2C environment segment
    uint32_t savedStack;         // 2E SS:SP on the last DOS call
    uint16_t handleCount;        // 32 size of the job file table
    uint32_t handleTable;        // 34 far pointer to the job file table
    uint32_t previousPrefix;     // 38 far pointer to the previous PSP
    uint8_t reserved2[20];       // 3C
    uint8_t dosCall[3];          // 50 INT 21h, RETF
    uint8_t reserved3[9];        // 53
    uint8_t firstFcb[16];        // 5C
    uint8_t secondFcb[20];       // 6C
    uint8_t tailLength;          // 80 length of the command tail
    char tail[127];              // 81 the command tail, ending in a carriage return
};
static_assert(sizeof(ProgramPrefix) == 256, "a program segment prefix is 256 bytes");

constexpr uint16_t pspExitCall = 0x20CD;  // CD 20, read as a word

// The list of lists (function 52h): the word just before the address it
// returns holds the segment of the first memory control block.
constexpr int16_t listFirstMcb = -2;

}  // namespace platform

// The place of a field in its structure, as an offset from the segment.
#define MCB_FIELD(name) uint16_t(offsetof(::platform::MemoryControlBlock, name))
#define PSP_FIELD(name) uint16_t(offsetof(::platform::ProgramPrefix, name))

static_assert(MCB_FIELD(owner) == 0x01 && MCB_FIELD(size) == 0x03, "memory control block fields");
static_assert(PSP_FIELD(parent) == 0x16 && PSP_FIELD(environment) == 0x2C && PSP_FIELD(tailLength) == 0x80,
              "program segment prefix fields");
