// Locating the master environment on arbitrary DOS memory, then updating
// the block found.
//
// Input layout:
//   byte 0      the method (its value modulo 5)
//   then        conventional memory from linear 0 (the interrupt vectors,
//               the list-of-lists pointer at 04F0h, the program's own PSP
//               at 04F4h, memory control blocks, PSPs, blocks), the rest
//               of the 128 KB filled with NULs
//
// Checked:
//   - locating writes nothing;
//   - a block that is found is proven: the paragraph before it is a memory
//     control block "M" or "Z" with a nonzero size, its owner's PSP begins
//     with INT 20h and names the block as its environment, the owner is not
//     the running program (the PSP at 04F4h), and the list of variables ends
//     inside the block;
//   - the update of the block found writes no byte outside it, but where it
//     grew the block: then only its memory control block, the free block's
//     behind it and the running program's environment field (its own copy
//     of the environment given back) may change besides.
#include <cstring>
#include <vector>

#include "devinfo/environment.h"
#include "fuzzsupport.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t memorySize = 128u * 1024u;

__attribute__((no_sanitize("coverage")))
uint16_t wordAt(const std::vector<uint8_t>& m, uint32_t at) {
    return at + 1 < m.size() ? uint16_t(m[at] | m[at + 1] << 8) : 0;
}

// The rules a found block must pass, applied to the memory as it was.
__attribute__((no_sanitize("coverage")))
bool proven(const std::vector<uint8_t>& m, uint16_t environment) {
    uint32_t mcb = (uint32_t(environment) - 1) * 16u;
    if (environment == 0 || mcb + 5 > m.size()) return false;
    if (m[mcb] != 'M' && m[mcb] != 'Z') return false;
    uint16_t owner = wordAt(m, mcb + 1);
    uint32_t size = uint32_t(wordAt(m, mcb + 3)) * 16u;
    if (size == 0 || wordAt(m, owner * 16u) != 0x20CD || wordAt(m, owner * 16u + 0x2C) != environment) return false;
    if (owner == wordAt(m, 0x4F4)) return false;  // the program's own copy is never taken
    uint32_t base = environment * 16u;
    bool textStart = true;
    for (uint32_t at = 0; at < size; ++at) {
        uint8_t c = base + at < m.size() ? m[base + at] : 0;
        if (c == 0 && textStart) return true;
        textStart = c == 0;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    int16_t method = int16_t(input[0] % 5);
    // kept between runs, so that their pages stay mapped
    static std::vector<uint8_t> memory(memorySize), before(memorySize);
    size_t given = size - 1 < memorySize ? size - 1 : memorySize;
    memcpy(memory.data(), input + 1, given);
    memset(memory.data() + given, 0, memorySize - given);
    before = memory;

    platform::host::setDosMemory(memory.data(), memorySize);
    uint16_t environment = devinfo::locateMasterEnvironment(method);
    fuzz::require(memory == before, "locating wrote to memory");
    if (environment == 0) {
        platform::host::setDosMemory(nullptr, 0);
        return 0;
    }
    fuzz::require(proven(before, environment), "a block that is not a proven environment was found");
    devinfo::MasterUpdate update = devinfo::setMasterVariable("MORAK=2");
    platform::host::setDosMemory(nullptr, 0);
    if (fuzz::showing())
        fprintf(stderr, "[environment %04X, setMasterVariable: outcome %d, length %u]\n", environment,
                int(update.outcome), unsigned(update.length));
    fuzz::require(platform::host::allocatedBlocks() == 0, "copy buffer not released");

    uint32_t start = environment * 16u;
    uint32_t end = start + uint32_t(wordAt(before, start - 16 + 3)) * 16u;
    uint32_t own = wordAt(before, 0x4F4) * 16u + 0x2C;
    if (update.outcome == devinfo::blockRewritten && update.grownTo != 0) {
        fuzz::require(update.grownTo > end - start && update.grownTo <= 32768, "grown beyond its limit");
        start -= 16;
        end = environment * 16u + update.grownTo + 16;
    }
    for (uint32_t at = 0; at < memorySize; ++at)
        if ((at < start || at >= end) && memory[at] != before[at] && !(update.grownTo != 0 && (at == own || at == own + 1)))
            fuzz::require(false, "a byte outside the block found was written");
    return 0;
}
