// CHAIN: walks the whole chain of memory control blocks, upper memory
// included, and writes it to a file; the real-DOS suites run it after
// MORAKINF to prove the chain whole, and keep its lines as the layout seen.
//
//   CHAIN FILE
//
// Upper memory is linked for the walk (function 58h, subfunction 03h) when
// DOS has it, and the link state found is put back before the end.  FILE
// gets a first line "link N" (the state found: 1 linked, 0 not, "-" when DOS
// has no upper memory), then one line a block,
//   "mcb SEGMENT SIGNATURE owner OWNER size PARAGRAPHS name NAME"
// (NAME the owner's 8 characters, dots for what is not a letter or digit),
// a program's own block followed by "  psp parent SEGMENT env SEGMENT" (all
// hexadecimal), and a last line "end BLOCKS" when the walk reached the block
// signed 'Z' at the end of memory, or "broken at SEGMENT" when a block's
// signature was neither.
//
// Exit codes: 0 the chain is whole; 1 usage or FILE not written; 2 broken;
// 3 the link state could not be put back.
#include <cstdint>

#include "../../platform/dos/dos.h"
#include "../../platform/doslayout.h"
#include "../../platform/format.h"
#include "../../platform/platform.h"

namespace {

platform::FileHandle out = platform::noFile;
bool written = true;

void put(const char* format, ...) {
    char line[120];
    va_list arguments;
    va_start(arguments, format);
    int16_t n = platform::formatTextV(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n > 0) written = platform::writeFile(out, line, uint16_t(n)) && written;
}

// The owner's name from the block's last 8 bytes, printable.
void ownerName(uint16_t mcb, char* name) {
    for (uint16_t i = 0; i < 8; ++i) {
        char c = char(dos::peek(mcb, uint16_t(MCB_FIELD(name) + i)));
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name[i] = c == '\0' ? '\0' : plain ? c : '.';
        if (c == '\0') break;
    }
    name[8] = '\0';
}

// Walks from the first block; true when it ended at a 'Z'.
bool walk() {
    dos::Result lists = dos::dosCall(0x52);
    uint16_t mcb = dos::peekWord(lists.es, uint16_t(lists.bx + platform::listFirstMcb));
    for (uint16_t blocks = 1; blocks < 1000; ++blocks) {
        uint8_t signature = dos::peek(mcb, MCB_FIELD(signature));
        if (signature != platform::mcbMiddle && signature != platform::mcbLast) {
            put("broken at %04X\n", mcb);
            return false;
        }
        uint16_t owner = dos::peekWord(mcb, MCB_FIELD(owner)), size = dos::peekWord(mcb, MCB_FIELD(size));
        char name[9];
        ownerName(mcb, name);
        put("mcb %04X %c owner %04X size %04X name %s\n", mcb, signature, owner, size, name);
        if (owner == mcb + 1)
            put("  psp parent %04X env %04X\n", dos::peekWord(owner, PSP_FIELD(parent)),
                dos::peekWord(owner, PSP_FIELD(environment)));
        if (signature == platform::mcbLast) {
            put("end %u\n", blocks);
            return true;
        }
        uint32_t next = uint32_t(mcb) + size + 1;
        if (next > 0xFFFF) {
            put("broken at %04X\n", mcb);
            return false;
        }
        mcb = uint16_t(next);
    }
    put("broken at %04X\n", mcb);
    return false;
}

}  // namespace

int programMain(int argc, char** argv) {
    if (argc != 2) {
        platform::printStderr("usage: CHAIN FILE\n");
        return 1;
    }
    out = platform::createWrite(argv[1]);
    if (out == platform::noFile) return 1;
    dos::Result link = dos::dosCall(0x58, 0x02);
    bool upper = link.ok && dos::dosCall(0x58, 0x03, 1).ok;
    if (upper)
        put("link %u\n", link.ax & 0xFF);
    else
        put("link -\n");
    bool whole = walk();
    bool restored = !upper || dos::dosCall(0x58, 0x03, uint16_t(link.ax & 0xFF)).ok;
    if (!restored) put("link not restored\n");
    if (!platform::closeFile(out) || !written) return 1;
    return !whole ? 2 : !restored ? 3 : 0;
}
