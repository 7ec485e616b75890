// Memory on the host: far blocks in a simulated real-mode address space, so
// that segment arithmetic works as on DOS, and the DOS memory as an image
// file that MORAKINF_MEMORY names (or bytes a test hands over).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../bytes.h"
#include "../doslayout.h"
#include "../platform.h"
#include "internal.h"

namespace platform {

namespace {

// ---- far blocks ----------------------------------------------------------------

// The simulated address space: every segment 0000h to FFFFh with an offset of
// up to FFFFh lies inside it.
constexpr uint32_t spaceSize = 0x10000u * 16u + 0x10000u;
uint8_t* space = nullptr;
constexpr uint16_t firstSegment = 0x0100;  // segment 0 is never handed out

struct Allocation {
    uint16_t segment;
    uint32_t paragraphs;
};
constexpr int maxBlocks = 32;
Allocation blocks[maxBlocks];
int blockCount = 0;

// For every paragraph a segment and offset can reach, the linear address
// behind the end of the block it lies in; 0 outside every block.  A far
// access is checked with one look-up.
constexpr uint32_t reachableParagraphs = (spaceSize + 15) / 16;
uint32_t blockEndOf[reachableParagraphs];

void markBlock(const Allocation& block, bool allocated) {
    uint32_t end = allocated ? (uint32_t(block.segment) + block.paragraphs) * 16u : 0;
    for (uint32_t p = block.segment; p < uint32_t(block.segment) + block.paragraphs; ++p) blockEndOf[p] = end;
}

[[noreturn, gnu::cold, gnu::noinline]] void outsideEveryBlock(uint16_t segment, uint16_t offset, uint16_t count) {
    std::fprintf(stderr, "platform: far access %04X:%04X (%u bytes) outside every block\n", segment,
                 offset, count);
    std::abort();
}

// The check stays small enough to be inlined into every far access.
inline uint8_t* linear(uint16_t segment, uint16_t offset, uint16_t count) {
    uint32_t start = uint32_t(segment) * 16u + offset;
    uint32_t paragraph = start >> 4;
    if (start + count <= blockEndOf[paragraph]) return space + start;
    outsideEveryBlock(segment, offset, count);
}

// ---- DOS memory ------------------------------------------------------------------

// Conventional memory from linear address 0, read from the image that
// MORAKINF_MEMORY names, or handed over by a test.  Without one, every read
// gives 0 and writes go nowhere.
constexpr uint32_t largestImage = 1024u * 1024u;
bool dosChecked = false;
uint8_t* dosMemory = nullptr;
uint32_t dosSize = 0;
bool dosOwned = false;  // read from the image file, written back when changed
bool dosChanged = false;
char dosImagePath[1024];

// A bad image is reported and then taken as no DOS memory at all: the
// lookup finds nothing (exit code 247) and nothing is written.
void badImage(const char* why) {
    std::fprintf(stderr, "Error: DOS memory image %s: %s\n", dosImagePath, why);
    std::free(dosMemory);
    dosMemory = nullptr;
    dosSize = 0;
}

struct stat dosImageStatus;  // the image as it was read: its mode and owner are kept

void loadDosMemory() {
    if (dosChecked) return;
    dosChecked = true;
    const char* path = std::getenv("MORAKINF_MEMORY");
    if (path == nullptr || *path == '\0') return;
    std::snprintf(dosImagePath, sizeof dosImagePath, "%s", path);
    int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    struct stat& status = dosImageStatus;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        return badImage("cannot be read");
    }
    if (status.st_size == 0 || status.st_size % 16 != 0 || status.st_size > off_t(largestImage)) {
        ::close(fd);
        return badImage(status.st_size == 0 ? "empty" : "its length must be a multiple of 16 and at most 1 MiB");
    }
    dosSize = uint32_t(status.st_size);
    dosMemory = static_cast<uint8_t*>(std::malloc(dosSize));
    size_t done = 0;
    while (dosMemory && done < dosSize) {
        ssize_t n = ::read(fd, dosMemory + done, dosSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (!dosMemory) return badImage("no memory to hold it");
    if (done < dosSize) return badImage("cannot be read");
    dosOwned = true;
}

// Puts a changed image back in place as a whole: a temporary file with the
// image's mode and owner, synced, renamed over the image, the folder synced.
// False (with a message) when the image could not be written back.
char dosTempPath[1040];  // the write-back's temporary file while it is written, else empty

bool writeBackDosMemory() {
    if (!dosOwned || !dosChanged) return true;
    char* temp = dosTempPath;
    std::snprintf(temp, sizeof dosTempPath, "%s-XXXXXX", dosImagePath);
    int fd = ::mkstemp(temp);
    bool ok = fd >= 0;
    if (ok) {
        ::fchmod(fd, dosImageStatus.st_mode & 07777);
        if (::fchown(fd, dosImageStatus.st_uid, dosImageStatus.st_gid) != 0) {}  // where the process may
    }
    size_t done = 0;
    while (ok && done < dosSize) {
        ssize_t n = ::write(fd, dosMemory + done, dosSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp, dosImagePath) == 0;
    if (!ok) {
        int error = errno;
        if (fd >= 0) ::unlink(temp);
        temp[0] = '\0';
        std::fprintf(stderr, "Error: DOS memory image %s could not be written back: %s\n", dosImagePath,
                     std::strerror(error));
        return false;
    }
    temp[0] = '\0';
    host::syncFolderOf(dosImagePath);
    dosChanged = false;
    return true;
}

uint32_t linearDos(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16u + offset; }

uint16_t dosWordAt(uint32_t address) {
    uint8_t low = address < dosSize ? dosMemory[address] : 0;
    uint8_t high = address + 1 < dosSize ? dosMemory[address + 1] : 0;
    return uint16_t(low | (high << 8));
}

}  // namespace

// ---- far blocks ------------------------------------------------------------------

uint16_t allocateParagraphs(uint16_t paragraphs) {
    if (paragraphs == 0 || blockCount == maxBlocks) return 0;
    if (space == nullptr) space = static_cast<uint8_t*>(std::calloc(spaceSize, 1));
    if (space == nullptr) return 0;
    // First fit between the blocks, kept in address order.
    uint32_t candidate = firstSegment;
    int at = 0;
    for (; at < blockCount; ++at) {
        if (candidate + paragraphs <= blocks[at].segment) break;
        candidate = uint32_t(blocks[at].segment) + blocks[at].paragraphs;
    }
    if (candidate + paragraphs > 0x10000u) return 0;
    for (int i = blockCount; i > at; --i) blocks[i] = blocks[i - 1];
    blocks[at] = Allocation{uint16_t(candidate), paragraphs};
    ++blockCount;
    markBlock(blocks[at], true);
    // Fresh memory holds what an earlier owner left: fill it with a pattern so
    // that nothing relies on zeroed blocks.
    std::memset(space + candidate * 16u, 0xCC, uint32_t(paragraphs) * 16u);
    return uint16_t(candidate);
}

void releaseParagraphs(uint16_t segment) {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].segment != segment) continue;
        markBlock(blocks[i], false);
        for (int j = i; j + 1 < blockCount; ++j) blocks[j] = blocks[j + 1];
        --blockCount;
        return;
    }
}

uint8_t farByte(uint16_t segment, uint16_t offset) { return *linear(segment, offset, 1); }
void setFarByte(uint16_t segment, uint16_t offset, uint8_t value) { *linear(segment, offset, 1) = value; }

uint16_t farWord(uint16_t segment, uint16_t offset) {
    const uint8_t* p = linear(segment, offset, 2);
    return uint16_t(p[0] | (p[1] << 8));
}

void setFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t* p = linear(segment, offset, 2);
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

uint32_t farDword(uint16_t segment, uint16_t offset) {
    const uint8_t* p = linear(segment, offset, 4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void setFarDword(uint16_t segment, uint16_t offset, uint32_t value) {
    uint8_t* p = linear(segment, offset, 4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    if (count) std::memset(linear(segment, offset, count), value, count);
}

void farRead(uint16_t segment, uint16_t offset, char* into, uint16_t count) {
    if (count) std::memcpy(into, linear(segment, offset, count), count);
}

void farWrite(uint16_t segment, uint16_t offset, const char* from, uint16_t count) {
    if (count) std::memcpy(linear(segment, offset, count), from, count);
}

uint16_t findByte(const char* text, uint16_t count, uint8_t value) {
#if defined(__SSE2__)
    return uint16_t(findByteInBlocks(text, count, value));
#else
    const void* found = count ? std::memchr(text, value, count) : nullptr;
    return found ? uint16_t(static_cast<const char*>(found) - text) : count;
#endif
}

uint16_t farFind(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value) {
    if (count == 0) return 0;
    return findByte(reinterpret_cast<const char*>(linear(segment, offset, count)), count, value);
}

uint16_t farPassLines(uint16_t segment, uint16_t& offset, uint16_t count, uint16_t room, uint32_t stop) {
    if (count == 0) return 0;
    const uint8_t* span = linear(segment, offset, count);
    uint16_t at = 0, lines = 0;
    while (at < count) {
        uint16_t left = uint16_t(count - at);
        // Fewer than four bytes hold the line's feed or end the pass anyway.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stop's first byte is its lowest");
        uint32_t head = 0;
        if (left >= 4) std::memcpy(&head, span + at, 4);
        if (left >= 4 && head == stop) break;
        uint16_t look = left < room ? left : room;
        uint16_t feed = findByte(reinterpret_cast<const char*>(span + at), look, '\n');
        if (feed == look) break;
        at = uint16_t(at + feed + 1);
        ++lines;
    }
    offset = uint16_t(offset + at);
    return lines;
}

uint32_t farDwordInside(uint16_t segment, uint16_t offset) { return farDword(segment, offset); }
void setFarDwordInside(uint16_t segment, uint16_t offset, uint32_t value) { setFarDword(segment, offset, value); }

uint16_t farReadUntil(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value, char* into,
                      uint16_t* nul) {
    uint16_t n = farFind(segment, offset, count, value);
    farRead(segment, offset, into, n);
    if (nul != nullptr) *nul = findByte(into, n, 0);
    return n;
}

// ---- DOS memory -------------------------------------------------------------------

uint32_t dosListOfLists() {
    loadDosMemory();
    return uint32_t(dosWordAt(0x4F2)) << 16 | dosWordAt(0x4F0);
}

uint32_t dosInterruptVector(uint8_t number) {
    loadDosMemory();
    uint32_t at = uint32_t(number) * 4u;
    return uint32_t(dosWordAt(at + 2)) << 16 | dosWordAt(at);
}

bool flushDosMemory() {
    loadDosMemory();
    return writeBackDosMemory();
}

// The image names the program's own PSP in the word behind the list of
// lists' pointer, still in the BIOS's inter-application area.
uint16_t dosProgramPrefix() {
    loadDosMemory();
    return dosWordAt(0x4F4);
}

uint8_t dosByte(uint16_t segment, uint16_t offset) {
    loadDosMemory();
    uint32_t at = linearDos(segment, offset);
    return at < dosSize ? dosMemory[at] : 0;
}

void setDosByte(uint16_t segment, uint16_t offset, uint8_t value) {
    loadDosMemory();
    uint32_t at = linearDos(segment, offset);
    if (at >= dosSize || dosMemory[at] == value) return;
    dosMemory[at] = value;
    dosChanged = true;
}

uint16_t dosWord(uint16_t segment, uint16_t offset) {
    return uint16_t(dosByte(segment, offset) | dosByte(segment, uint16_t(offset + 1)) << 8);
}

void setDosWord(uint16_t segment, uint16_t offset, uint16_t value) {
    setDosByte(segment, offset, uint8_t(value));
    setDosByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

// ---- DOS's calls on its arena, on the image ----------------------------------------

namespace {

constexpr uint16_t mcbSignature = MCB_FIELD(signature), mcbOwner = MCB_FIELD(owner), mcbSize = MCB_FIELD(size);

bool isMcb(uint16_t mcb) {
    uint8_t signature = dosByte(mcb, mcbSignature);
    return signature == mcbMiddle || signature == mcbLast;
}

void setMcb(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size) {
    setDosByte(mcb, mcbSignature, signature);
    setDosWord(mcb, mcbOwner, owner);
    setDosWord(mcb, mcbSize, size);
}

// The image names, in the word behind the program's PSP, the memory control
// block at the top of conventional memory that leads on into upper memory: 'M'
// while the upper memory is linked, 'Z' while it is not; 0 when the image has
// no upper memory.
uint16_t upperMemoryBridge() {
    loadDosMemory();
    return dosWordAt(0x4F6);
}

}  // namespace

bool dosReleaseBlock(uint16_t segment) {
    uint16_t mcb = uint16_t(segment - 1);
    if (segment == 0 || !isMcb(mcb)) return false;
    setDosWord(mcb, mcbOwner, 0);
    return true;
}

// As DOS does it: a block grows into the free block right behind it (taking
// all of it, or splitting it so that a free block of the rest stands behind),
// and a block that shrinks leaves a free block behind it.
bool dosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    uint16_t mcb = uint16_t(segment - 1);
    if (segment == 0 || !isMcb(mcb)) return false;
    uint8_t signature = dosByte(mcb, mcbSignature);
    uint16_t owner = dosWord(mcb, mcbOwner), size = dosWord(mcb, mcbSize);
    if (paragraphs == size) return true;
    if (paragraphs < size) {
        setMcb(mcb, mcbMiddle, owner, paragraphs);
        setMcb(uint16_t(segment + paragraphs), signature, 0, uint16_t(size - paragraphs - 1));
        return true;
    }
    uint32_t behind = uint32_t(segment) + size;
    if (signature != mcbMiddle || behind > 0xFFFF || !isMcb(uint16_t(behind)) || dosWord(uint16_t(behind), mcbOwner) != 0)
        return false;
    uint8_t freeSignature = dosByte(uint16_t(behind), mcbSignature);
    uint32_t room = uint32_t(dosWord(uint16_t(behind), mcbSize)) + 1;  // the free block and its MCB
    uint32_t growth = uint32_t(paragraphs) - size;
    if (growth > room) return false;
    if (growth == room) {
        setMcb(mcb, freeSignature, owner, paragraphs);
    } else {
        setMcb(mcb, mcbMiddle, owner, paragraphs);
        setMcb(uint16_t(segment + paragraphs), freeSignature, 0, uint16_t(room - growth - 1));
    }
    return true;
}

int16_t dosUpperMemoryLinked() {
    uint16_t bridge = upperMemoryBridge();
    if (bridge == 0 || !isMcb(bridge)) return -1;
    return dosByte(bridge, mcbSignature) == mcbMiddle ? 1 : 0;
}

bool linkUpperMemory(bool linked) {
    uint16_t bridge = upperMemoryBridge();
    if (bridge == 0 || !isMcb(bridge)) return false;
    setDosByte(bridge, mcbSignature, linked ? mcbMiddle : mcbLast);
    return true;
}

namespace host {

void releaseAllBlocks() {
    for (int i = 0; i < blockCount; ++i) markBlock(blocks[i], false);
    blockCount = 0;
}

void removeImageTemporary() {
    if (dosTempPath[0] != '\0') ::unlink(dosTempPath);
}

int allocatedBlocks() { return blockCount; }

void setDosMemory(uint8_t* memory, uint32_t size) {
    if (dosOwned) std::free(dosMemory);
    dosOwned = false;
    dosChanged = false;
    dosChecked = true;
    dosMemory = memory;
    dosSize = memory ? size : 0;
}

bool dosMemoryChanged() { return dosChanged; }

}  // namespace host

}  // namespace platform
