// A simulated DOS conventional memory for tests, built byte by byte in
// process: the interrupt vector table, the list of lists, a chain of memory
// control blocks, program segment prefixes and environment blocks.  Hand it
// to the host platform with install(); uninstall() before it goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/doslayout.h"
#include "platform/host/hosttest.h"

namespace dosmemory {

// One environment block's contents: NAME=value texts, the closing NUL, the
// count of the texts behind it and the program path.
inline std::string environmentContents(const std::vector<std::string>& variables,
                                       const std::string& path = "C:\\COMMAND.COM", uint16_t count = 1) {
    std::string contents;
    for (const std::string& variable : variables) contents += variable + '\0';
    contents += '\0';
    contents += char(count & 0xFF);
    contents += char(count >> 8);
    contents += path + '\0';
    return contents;
}

class Memory {
public:
    static constexpr uint32_t defaultSize = 256 * 1024;

    explicit Memory(uint32_t size = defaultSize) : bytes_(size, 0) {}

    void install() { platform::host::setDosMemory(bytes_.data(), uint32_t(bytes_.size())); }
    static void uninstall() { platform::host::setDosMemory(nullptr, 0); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

    static uint32_t linear(uint16_t segment, uint16_t offset = 0) { return uint32_t(segment) * 16u + offset; }

    uint8_t byte(uint16_t segment, uint16_t offset) const { return bytes_.at(linear(segment, offset)); }
    void setByte(uint16_t segment, uint16_t offset, uint8_t value) { bytes_.at(linear(segment, offset)) = value; }
    uint16_t word(uint16_t segment, uint16_t offset) const {
        return uint16_t(byte(segment, offset) | byte(segment, uint16_t(offset + 1)) << 8);
    }
    void setWord(uint16_t segment, uint16_t offset, uint16_t value) {
        setByte(segment, offset, uint8_t(value));
        setByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
    }

    // Bytes from a linear address on (embedded NULs included).
    void put(uint32_t address, const std::string& data) {
        for (size_t i = 0; i < data.size(); ++i) bytes_.at(address + i) = uint8_t(data[i]);
    }
    std::string read(uint32_t address, uint32_t count) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + address, count);
    }
    void fill(uint32_t address, uint32_t count, uint8_t value) {
        for (uint32_t i = 0; i < count; ++i) bytes_.at(address + i) = value;
    }

    // Function 52h's far pointer at linear 04F0h (offset word, then segment
    // word); the word just before the address it names holds the first MCB.
    void setListOfLists(uint16_t segment, uint16_t offset, uint16_t firstMcb) {
        setWord(0, 0x4F0, offset);
        setWord(0, 0x4F2, segment);
        setWord(segment, uint16_t(offset - 2), firstMcb);
    }

    // Interrupt vector 2Eh at linear 00B8h: offset word, then segment word.
    void setCommandVector(uint16_t segment, uint16_t offset = 0x0150) {
        setWord(0, 0xB8, offset);
        setWord(0, 0xBA, segment);
    }

    // A memory control block: signature at 0, owner at 1, size at 3.
    void setMcb(uint16_t mcb, char signature, uint16_t owner, uint16_t paragraphs) {
        setByte(mcb, 0, uint8_t(signature));
        setWord(mcb, 1, owner);
        setWord(mcb, 3, paragraphs);
    }

    // A program segment prefix: INT 20h at 0, parent at 16h, environment at 2Ch.
    void setPsp(uint16_t psp, uint16_t parent, uint16_t environment) {
        setWord(psp, PSP_FIELD(exitCall), platform::pspExitCall);
        setWord(psp, PSP_FIELD(parent), parent);
        setWord(psp, PSP_FIELD(environment), environment);
    }

    // An environment block at its segment, with its MCB ("M", the owner, the
    // size in paragraphs) in the paragraph before.  The rest of the block
    // after the contents is filled with a marker byte.
    void setEnvironment(uint16_t environment, uint16_t owner, uint16_t paragraphs,
                        const std::vector<std::string>& variables,
                        const std::string& path = "C:\\COMMAND.COM", uint16_t count = 1) {
        setMcb(uint16_t(environment - 1), 'M', owner, paragraphs);
        setEnvironmentBytes(environment, paragraphs, environmentContents(variables, path, count));
    }

    // The same with the block's bytes given as they are (for damaged blocks).
    void setEnvironmentBytes(uint16_t environment, uint16_t paragraphs, const std::string& contents) {
        fill(linear(environment), uint32_t(paragraphs) * 16u, 0xEE);
        put(linear(environment), contents);
    }

private:
    std::vector<uint8_t> bytes_;
};

// Lays out a chain of memory control blocks one after another from the
// first MCB on, and the list of lists that names it.
class Chain {
public:
    static constexpr uint16_t itself = 0xFFFF;  // a program that is its own parent

    Chain(Memory& memory, uint16_t firstMcb, uint16_t listSegment = 0x0080, uint16_t listOffset = 0x0026)
        : memory_(memory), next_(firstMcb) {
        memory_.setListOfLists(listSegment, listOffset, firstMcb);
    }

    // The segment the next block will get (its MCB is the paragraph before).
    uint16_t nextSegment() const { return uint16_t(next_ + 1); }

    // A program's own block (owner = its PSP, the block's own segment) with
    // the PSP at its start; the PSP segment.
    uint16_t program(uint16_t environment, uint16_t parent, uint16_t paragraphs = 0x20) {
        uint16_t psp = block(nextSegment(), paragraphs);
        memory_.setPsp(psp, parent == itself ? psp : parent, environment);
        return psp;
    }

    // A block some other program or DOS owns; its segment.
    uint16_t foreign(uint16_t owner, uint16_t paragraphs = 0x10) { return block(owner, paragraphs); }

    // An environment block owned by a program; its segment.
    uint16_t environment(uint16_t owner, const std::vector<std::string>& variables, uint16_t paragraphs = 0x10,
                         const std::string& path = "C:\\COMMAND.COM") {
        uint16_t segment = block(owner, paragraphs);
        memory_.setEnvironmentBytes(segment, paragraphs, environmentContents(variables, path));
        return segment;
    }

    // Makes the last block laid out the chain's last ("Z").
    void close() { memory_.setByte(last_, 0, 'Z'); }

private:
    uint16_t block(uint16_t owner, uint16_t paragraphs) {
        uint16_t mcb = next_;
        memory_.setMcb(mcb, 'M', owner, paragraphs);
        last_ = mcb;
        next_ = uint16_t(mcb + paragraphs + 1);
        return uint16_t(mcb + 1);
    }

    Memory& memory_;
    uint16_t next_;
    uint16_t last_ = 0;
};

}  // namespace dosmemory
