// The master environment update on arbitrary blocks and definitions.
//
// Input layout:
//   byte 0      flags: bit 0 the block's segment comes from bytes 3-4 (else
//               0101h); bit 1 the block's unused rest is filled with NULs
//               (else with CCh); bits 2 and 3 how much of bytes 1-2 is the
//               size (so that most blocks stay small and runs fast): none,
//               byte 1 only; bit 2, 12 bits (up to 64 KB); both, all 16
//   bytes 1-2   the block's size in paragraphs (low byte first)
//   bytes 3-4   the block's segment (low byte first; 0 counts as 1)
//   then        the definition NAME=value, up to the first NUL
//   then        the block's contents from its offset 0
//
// DOS memory is a byte array from linear 0 that holds the memory control
// block and the environment block (at most 1 MiB, so a block may run past
// its end), with 64 guard bytes behind the block, which begin with the memory
// control block of a block DOS owns, so that the block never grows (the
// growth has its own case tables).  After the call the
// update is checked against a model of the rules:
//   - all or nothing: a refusal (variableNotSet, noCopyBuffer) or a
//     definition without "=" (noEqualsSign) leaves every byte as it was;
//   - no byte outside the block is ever written;
//   - on success the block begins with the other variables in their order,
//     the variable (its name upper-cased) once and last (absent after an
//     empty value), the list's
//     closing NUL and, when the block has one (a count of 0; or a count
//     of 1, then a path whose NUL lies inside the block), the count and the
//     path as they were; the length reported is the length up to the last NUL written;
//   - a block that runs past the top of the 1 MiB address space is refused;
//   - an update that fits by the rules is not refused (noCopyBuffer
//     excepted).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devinfo/environment.h"
#include "fuzzsupport.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t largestMemory = 1024u * 1024u;
constexpr uint32_t guardBytes = 64;

struct Model {
    bool fits = false;
    std::string contents;  // the block's expected beginning after an update
};

// The rules applied to a copy of the block.  Not a guide for the fuzzer: its
// comparisons are not traced.
__attribute__((no_sanitize("coverage")))
Model expectedUpdate(const std::vector<uint8_t>& memory, uint32_t base, uint32_t size,
                     const std::string& name, const std::string& value) {
    Model model;
    if (name.size() > 255 || value.size() > 4095) return model;
    if (base + size > largestMemory) return model;  // a damaged block: its end would wrap round
    const uint8_t* block = memory.data() + base;  // all of it inside the memory now
    // a text inside the block: its characters, or false
    auto textAt = [&](uint32_t place, std::string& text) {
        if (place >= size) return false;
        const void* nul = memchr(block + place, 0, size - place);
        if (nul == nullptr) return false;
        text.assign(reinterpret_cast<const char*>(block) + place, static_cast<const char*>(nul));
        return true;
    };
    std::string kept, text;
    uint32_t place = 0;
    for (;;) {
        if (!textAt(place, text)) return model;
        if (text.empty()) break;
        if (text.compare(0, name.size() + 1, name + "=") != 0) kept += text + '\0';
        place += uint32_t(text.size()) + 1;
    }
    std::string tail(1, '\0');  // the list's closing NUL
    if (place + 3 <= size && block[place + 1] == 0 && block[place + 2] == 0)
        tail += std::string(2, '\0');
    else if (place + 3 <= size && block[place + 1] == 1 && block[place + 2] == 0 && textAt(place + 3, text))
        tail += std::string("\x01", 1) + '\0' + text + '\0';
    uint32_t needed = value.empty() ? 0 : uint32_t(name.size() + value.size() + 2);
    if (kept.size() + tail.size() + needed > size) return model;
    model.fits = true;
    model.contents = kept + (value.empty() ? "" : name + "=" + value + '\0') + tail;
    return model;
}

// How many definitions of the name the variable list at the block's start holds,
// and whether the last variable is one.
__attribute__((no_sanitize("coverage")))
void countDefinitions(const uint8_t* block, size_t length, const std::string& name, int& count, bool& last) {
    count = 0;
    last = false;
    size_t place = 0;
    while (place < length && block[place] != 0) {
        std::string text(reinterpret_cast<const char*>(block + place));
        bool defines = text.compare(0, name.size() + 1, name + "=") == 0;
        count += defines;
        last = defines;
        place += text.size() + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 5) return 0;
    uint8_t flags = input[0];
    uint32_t paragraphs = uint32_t(input[1] | input[2] << 8);
    if ((flags & 4) == 0) paragraphs &= 0xFF;
    else if ((flags & 8) == 0) paragraphs &= 0xFFF;
    uint32_t segment = (flags & 1) ? uint32_t(input[3] | input[4] << 8) : 0x0101;
    if (segment == 0) segment = 1;
    const uint8_t* rest = input + 5;
    size_t restSize = size - 5;
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(rest, 0, restSize));
    size_t definitionLength = nul ? size_t(nul - rest) : restSize;
    std::string definition(reinterpret_cast<const char*>(rest), definitionLength);
    const uint8_t* contents = nul ? nul + 1 : rest + restSize;
    size_t contentsSize = size_t(rest + restSize - contents);

    uint32_t base = segment * 16u, blockSize = paragraphs * 16u;
    uint32_t memorySize = base + blockSize + guardBytes;
    if (memorySize > largestMemory) memorySize = largestMemory;
    // kept between runs, so that their pages stay mapped
    static std::vector<uint8_t> memory, before;
    memory.assign(memorySize, 0x5A);
    // the memory control block in the paragraph before the block
    uint32_t mcb = base - 16;
    memory[mcb] = 'M';
    memory[mcb + 1] = 0x01;
    memory[mcb + 2] = 0x01;
    memory[mcb + 3] = uint8_t(paragraphs);
    memory[mcb + 4] = uint8_t(paragraphs >> 8);
    uint8_t fill = (flags & 2) ? 0x00 : 0xCC;
    uint32_t blockInMemory = std::min(blockSize, memorySize - base);
    uint32_t given = uint32_t(std::min<size_t>(contentsSize, blockInMemory));
    memcpy(memory.data() + base, contents, given);
    memset(memory.data() + base + given, fill, blockInMemory - given);
    if (base + blockSize + 5 <= memorySize) {
        memory[base + blockSize] = 'M';
        memory[base + blockSize + 1] = 0x08;
        memory[base + blockSize + 2] = 0x00;
    }
    before = memory;

    platform::host::setDosMemory(memory.data(), memorySize);
    devinfo::masterEnvironment = uint16_t(segment);
    fuzz::require(devinfo::environmentSize(devinfo::masterEnvironment) == blockSize, "block size misread");
    devinfo::MasterUpdate update = devinfo::setMasterVariable(definition.c_str());
    if (fuzz::showing())
        fprintf(stderr, "[setMasterVariable: outcome %d, length %u]\n", int(update.outcome), unsigned(update.length));
    platform::host::setDosMemory(nullptr, 0);
    fuzz::require(platform::host::allocatedBlocks() == 0, "copy buffer not released");

    size_t equals = definition.find('=');
    if (equals == std::string::npos) {
        fuzz::require(update.outcome == devinfo::noEqualsSign, "a definition without = not answered with noEqualsSign");
        fuzz::require(memory == before, "a definition without = changed the memory");
        return 0;
    }
    std::string name = definition.substr(0, equals), value = definition.substr(equals + 1);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');  // as the shells' SET stores names
    Model model = expectedUpdate(before, base, blockSize, name, value);

    if (update.outcome == devinfo::variableNotSet || update.outcome == devinfo::noCopyBuffer) {
        fuzz::require(memory == before, "a refused update changed the memory");
        fuzz::require(update.outcome == devinfo::noCopyBuffer || !model.fits, "an update that fits was refused");
        return 0;
    }
    fuzz::require(update.outcome == devinfo::blockRewritten, "a definition with = answered with noEqualsSign");
    fuzz::require(model.fits, "an update that does not fit was made");

    uint32_t blockEnd = base + blockSize < memorySize ? base + blockSize : memorySize;
    fuzz::require(std::equal(memory.begin(), memory.begin() + base, before.begin()) &&
                      std::equal(memory.begin() + blockEnd, memory.end(), before.begin() + blockEnd),
                  "a byte outside the block was written");

    const uint8_t* block = memory.data() + base;
    size_t inMemory = blockEnd - base;
    fuzz::require(model.contents.size() <= inMemory &&
                      memcmp(block, model.contents.data(), model.contents.size()) == 0,
                  "the rewritten block differs from the rules");
    fuzz::require(update.length == model.contents.size() - 1, "the length is not the length up to the last NUL");
    int count;
    bool last;
    countDefinitions(block, inMemory, name, count, last);
    if (value.empty()) fuzz::require(count == 0, "an empty value left a definition");
    else fuzz::require(count == 1 && last, "the variable is not defined once and last");
    return 0;
}
