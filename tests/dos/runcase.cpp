// RUNCASE: runs prepared cases one after the other inside one DOS session.
//
//   RUNCASE count
//
// Case i (000, 001, ...) works in C:\Wiii (its input files) and finds its
// orders in C:\Riii\CASE, a text file of lines:
//   program PATH       the program to run
//   tailTEXT           its command tail: all that follows "tail", as it stands
//                      (a DOS tail begins with its blank)
//   keys XXXX ...      BIOS key words for the key waits, in order (hex)
//   break              the first waiting key read past the keys gets Ctrl-Break
//   memory N           leave only N paragraphs free for the program
//   attribute XX       put this attribute under the cursor before the run
//   screens N          copy the text screen at the first N key waits (at most 4)
//   fail XX YYYY       int 21h function XX fails with error code YYYY (hex)
// The program runs as the runner's child (which finds no master environment)
// with standard output redirected to
// C:\Riii\STDOUT; what reaches the console (BIOS teletype output and standard
// error, through hooks.S) goes to C:\Riii\CONSOLE; C:\Riii\RESULT gets the
// exit code and what the hooks counted; screens go to SCREEN.1 ... and, after
// the run, SCREEN.END.
#include <cstdint>

#include "../../platform/dos/dos.h"
#include "../../platform/doslayout.h"
#include "../../platform/format.h"
#include "../../platform/platform.h"
#include "../../platform/text.h"

extern "C" {
void hookInt10();
void hookInt16();
void hookInt21();
uint32_t hookOldInt10, hookOldInt16, hookOldInt21;
uint16_t hookLogSegment, hookLogLength;
uint8_t hookLogFull;
uint16_t hookKeys[128];
uint16_t hookKeyCount, hookKeyNext, hookExtraKeys, hookWaits;
uint8_t hookBreakPending;
uint8_t hookInWrite;  // a write to handle 2 is under way
uint8_t hookFailFunction;  // an int 21h function that fails (0: none)
uint16_t hookFailCode;     // with this error code
uint16_t hookChildSegment;
uint16_t hookScreenSegment, hookScreenCount, hookScreenRoom;
}

namespace {

constexpr uint16_t screenBytes = 4002;  // 80x25 cells and the cursor word
constexpr uint16_t maxScreens = 4;

struct Orders {
    char program[80];
    char tail[128];
    bool breakPending;
    uint16_t memory;  // 0: no limit
    int16_t attribute;  // -1: leave the screen as it is
    uint16_t screens;
};

uint16_t hexValue(const char*& p) {
    uint16_t value = 0;
    while (*p == ' ') ++p;
    for (;; ++p) {
        char c = platform::toUpper(*p);
        if (platform::isDigit(c)) value = uint16_t(value * 16 + (c - '0'));
        else if (c >= 'A' && c <= 'F') value = uint16_t(value * 16 + (c - 'A' + 10));
        else break;
    }
    return value;
}

uint16_t decimalValue(const char* p) {
    uint16_t value = 0;
    while (*p == ' ') ++p;
    for (; platform::isDigit(*p); ++p) value = uint16_t(value * 10 + (*p - '0'));
    return value;
}

void chop(char* line) {
    uint16_t n = platform::textLength(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

bool readOrders(const char* path, Orders& orders) {
    orders = Orders{};
    orders.attribute = -1;
    hookKeyCount = 0;
    hookFailFunction = 0;
    platform::FileHandle file = platform::openRead(path);
    if (file == platform::noFile) return false;
    char line[200];
    while (platform::readLine(file, line, sizeof line) > 0) {
        chop(line);
        if (platform::startsWith(line, "program ")) {
            platform::copyText(orders.program, sizeof orders.program, line + 8);
        } else if (platform::startsWith(line, "tail")) {
            platform::copyText(orders.tail, sizeof orders.tail, line + 4);
        } else if (platform::startsWith(line, "keys")) {
            const char* p = line + 4;
            for (;;) {
                while (*p == ' ') ++p;
                if (*p == '\0' || hookKeyCount == sizeof hookKeys / sizeof hookKeys[0]) break;
                hookKeys[hookKeyCount++] = hexValue(p);
            }
        } else if (platform::equalText(line, "break")) {
            orders.breakPending = true;
        } else if (platform::startsWith(line, "memory ")) {
            orders.memory = decimalValue(line + 7);
        } else if (platform::startsWith(line, "attribute ")) {
            const char* p = line + 10;
            orders.attribute = int16_t(hexValue(p));
        } else if (platform::startsWith(line, "fail ")) {
            const char* p = line + 5;
            hookFailFunction = uint8_t(hexValue(p));
            hookFailCode = hexValue(p);
        } else if (platform::startsWith(line, "screens ")) {
            orders.screens = decimalValue(line + 8);
            if (orders.screens > maxScreens) orders.screens = maxScreens;
        }
    }
    platform::closeFile(file);
    return orders.program[0] != '\0';
}

// ---- raw files (no text mode, no temporary name) -------------------------------

int16_t createRaw(const char* path) {
    dos::Result r = dos::dosCall(0x3C, 0, 0, 0, dos::near(path));
    return r.ok ? int16_t(r.ax) : int16_t(-1);
}

void writeRaw(int16_t handle, uint16_t segment, uint16_t offset, uint16_t length) {
    if (handle < 0 || length == 0) return;
    dos::Registers r{};
    r.eax = 0x4000;
    r.ebx = uint16_t(handle);
    r.ecx = length;
    r.edx = offset;
    r.ds = segment;
    r.es = dos::programSegment();
    dos::interruptCall(0x21, &r);
}

void closeRaw(int16_t handle) {
    if (handle >= 0) dos::dosCall(0x3E, 0, uint16_t(handle));
}

void writeFileFrom(const char* path, uint16_t segment, uint16_t offset, uint16_t length) {
    int16_t handle = createRaw(path);
    writeRaw(handle, segment, offset, length);
    closeRaw(handle);
}

int32_t rawLength(const char* path) {
    dos::Result r = dos::dosCall(0x3D, 0, 0, 0, dos::near(path));
    if (!r.ok) return -1;
    uint16_t handle = r.ax;
    dos::Result end = dos::dosCall(0x42, 0x02, handle, 0, 0);
    dos::dosCall(0x3E, 0, handle);
    return end.ok ? int32_t(uint32_t(end.dx) << 16 | end.ax) : -1;
}

// ---- vectors, screen, keyboard, memory ---------------------------------------------

uint32_t getVector(uint8_t number) {
    dos::Result r = dos::dosCall(0x35, number);
    return uint32_t(r.es) << 16 | r.bx;
}

void setVector(uint8_t number, uint16_t segment, uint16_t offset) {
    dos::Registers r{};
    r.eax = 0x2500u | number;
    r.edx = offset;
    r.ds = segment;
    r.es = dos::programSegment();
    dos::interruptCall(0x21, &r);
}

void setVector(uint8_t number, uint32_t vector) { setVector(number, uint16_t(vector >> 16), uint16_t(vector)); }

void setHook(uint8_t number, void (*entry)(), uint32_t& old) {
    old = getVector(number);
    setVector(number, dos::programSegment(), dos::near(reinterpret_cast<const void*>(entry)));
}

void clearScreen() {
    dos::video(0x0600, 0x0700, 0, 0x184F);
    dos::video(0x0200, 0, 0, 0);
}

// Empties the BIOS keyboard buffer, then puts as many of the case's keys as
// it holds (15) into it; the int 16h hook hands out the rest.
void fillKeyboardBuffer() {
    uint16_t start = dos::peekWord(dos::biosData, dos::keyStart);
    uint16_t end = dos::peekWord(dos::biosData, dos::keyEnd);
    uint16_t at = start;
    hookKeyNext = 0;
    while (hookKeyNext < hookKeyCount) {
        uint16_t next = uint16_t(at + 2) >= end ? start : uint16_t(at + 2);
        if (next == start) break;  // full: one slot always stays free
        dos::pokeWord(dos::biosData, at, hookKeys[hookKeyNext++]);
        at = next;
    }
    dos::pokeWord(dos::biosData, dos::keyHead, start);
    dos::pokeWord(dos::biosData, dos::keyTail, at);
}

uint16_t allocate(uint16_t paragraphs) {
    dos::Result r = dos::dosCall(0x48, 0, paragraphs);
    return r.ok ? r.ax : 0;
}

void release(uint16_t segment) {
    if (segment == 0) return;
    dos::Registers r{};
    r.eax = 0x4900;
    r.es = segment;
    r.ds = dos::programSegment();
    dos::interruptCall(0x21, &r);
}

// Takes memory away until the largest free block holds `paragraphs`.
uint16_t limitMemory(uint16_t paragraphs) {
    dos::Result probe = dos::dosCall(0x48, 0, 0xFFFF);
    uint16_t largest = probe.bx;
    if (largest <= paragraphs + 1u) return 0;
    return allocate(uint16_t(largest - paragraphs - 1));
}

// The lowest byte of the child's stack that was written: above its image
// lie the bss, then the painted stack room, then the used stack.  The stack
// starts at the top of the child's block (its memory control block still
// tells its size: the child cut its block to what it needs), at most at
// FFFCh.
int32_t stackDepth(uint16_t segment, uint16_t imageEnd) {
    if (segment == 0) return -1;
    uint32_t blockEnd = uint32_t(dos::peekWord(uint16_t(segment - 1), 3)) * 16u;
    uint16_t top = uint16_t(blockEnd < 0x10000u ? blockEnd - 4 : 0xFFFCu);
    uint16_t at = imageEnd;
    uint16_t run = 0;
    for (; at < top && run < 16; ++at) run = dos::peek(segment, at) == dos::stackPaint ? uint16_t(run + 1) : 0;
    if (run < 16) return -1;
    while (at < top && dos::peek(segment, at) == dos::stackPaint) ++at;
    return int32_t(top - at);
}

// ---- one case --------------------------------------------------------------------------

char commandTail[130];
dos::ExecBlock execBlock;

void runCase(int index) {
    char work[16], results[16], path[40];
    platform::formatText(work, sizeof work, "C:\\W%03d", index);
    platform::formatText(results, sizeof results, "C:\\R%03d", index);
    platform::formatText(path, sizeof path, "%s\\CASE", results);
    Orders orders;
    if (!readOrders(path, orders)) {
        platform::printStdout("RUNCASE: no orders in %s\n", path);
        return;
    }
    hookBreakPending = orders.breakPending ? 1 : 0;
    hookInWrite = 0;  // a break may have ended the last run inside a write
    hookLogLength = 0;
    hookLogFull = 0;
    hookExtraKeys = 0;
    hookWaits = 0;
    hookChildSegment = 0;
    hookScreenCount = 0;
    hookScreenRoom = orders.screens;

    uint16_t tailLength = platform::textLength(orders.tail);
    commandTail[0] = char(tailLength);
    for (uint16_t i = 0; i < tailLength; ++i) commandTail[1 + i] = orders.tail[i];
    commandTail[1 + tailLength] = '\r';
    uint16_t self = dos::programSegment();
    uint16_t environment = dos::peekWord(self, PSP_FIELD(environment));
    execBlock = dos::ExecBlock{environment, dos::near(commandTail), self, 0x5C, self, 0x6C, self};

    int32_t imageLength = rawLength(orders.program);

    clearScreen();
    if (orders.attribute >= 0) dos::video(0x0920, uint16_t(orders.attribute), 1);

    dos::dosCall(0x3B, 0, 0, 0, dos::near(work));
    platform::formatText(path, sizeof path, "%s\\STDOUT", results);
    int16_t output = createRaw(path);
    dos::Result saved = dos::dosCall(0x45, 0, 1);
    if (output >= 0) {
        dos::dosCall(0x46, 0, uint16_t(output), 1);
        closeRaw(output);
    }
    uint16_t blocker = orders.memory ? limitMemory(orders.memory) : 0;

    // The runner is the first program of the memory chain: while the child
    // runs, it has no environment of its own and names no parent, so that no
    // method finds a master environment (neither here nor in the command
    // interpreter that started the runner), as on a host without DOS memory.
    // The child gets its copy from the EXEC block.
    uint16_t parent = dos::peekWord(self, PSP_FIELD(parent));
    dos::pokeWord(self, PSP_FIELD(environment), 0);
    dos::pokeWord(self, PSP_FIELD(parent), 0);
    fillKeyboardBuffer();
    setHook(0x10, hookInt10, hookOldInt10);
    setHook(0x16, hookInt16, hookOldInt16);
    setHook(0x21, hookInt21, hookOldInt21);
    dos::Result exec = dos::dosCall(0x4B, 0x00, dos::near(&execBlock), 0, dos::near(orders.program));
    setVector(0x21, hookOldInt21);
    setVector(0x16, hookOldInt16);
    setVector(0x10, hookOldInt10);
    dos::pokeWord(self, PSP_FIELD(environment), environment);
    dos::pokeWord(self, PSP_FIELD(parent), parent);

    release(blocker);
    if (saved.ok) {
        dos::dosCall(0x46, 0, saved.ax, 1);
        closeRaw(int16_t(saved.ax));
    }
    dos::dosCall(0x3B, 0, 0, 0, dos::near("C:\\"));
    dos::Result ended = dos::dosCall(0x4D);

    platform::formatText(path, sizeof path, "%s\\CONSOLE", results);
    writeFileFrom(path, hookLogSegment, 0, hookLogLength);
    for (uint16_t i = 0; i < hookScreenCount; ++i) {
        platform::formatText(path, sizeof path, "%s\\SCREEN.%u", results, unsigned(i + 1));
        writeFileFrom(path, hookScreenSegment, uint16_t(i * 4096u), screenBytes);
    }
    if (orders.screens) {
        platform::formatText(path, sizeof path, "%s\\SCREEN.END", results);
        int16_t handle = createRaw(path);
        writeRaw(handle, 0xB800, 0, 4000);
        writeRaw(handle, dos::biosData, 0x50, 2);
        closeRaw(handle);
    }

    char text[200];
    int16_t n = platform::formatText(
        text, sizeof text, "exec %d\r\nexit %u\r\ntype %u\r\nwaits %u\r\nextra %u\r\nstack %ld\r\nlogfull %u\r\n",
        exec.ok ? 0 : int(exec.ax), unsigned(ended.ax & 0xFF), unsigned(ended.ax >> 8), unsigned(hookWaits),
        unsigned(hookExtraKeys),
        long(imageLength < 0 ? -1 : stackDepth(hookChildSegment, uint16_t(0x100 + imageLength))),
        unsigned(hookLogFull));
    platform::formatText(path, sizeof path, "%s\\RESULT", results);
    writeFileFrom(path, dos::programSegment(), dos::near(text), uint16_t(n));
}

}  // namespace

int programMain(int argc, char** argv) {
    if (argc != 2) {
        platform::printStdout("usage: RUNCASE count\n");
        return 2;
    }
    hookLogSegment = allocate(0x1000);
    hookScreenSegment = allocate(0x1000);
    if (hookLogSegment == 0 || hookScreenSegment == 0) {
        platform::printStdout("RUNCASE: not enough memory\n");
        return 2;
    }
    uint16_t count = decimalValue(argv[1]);
    for (uint16_t i = 0; i < count; ++i) runCase(i);
    return 0;
}
