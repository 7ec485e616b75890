// The benchmark's DOS timer (build/dos/TIMEIT.COM): times one program run
// inside a DOS session, so that the emulator's own start never counts.
//
//   TIMEIT LOG PROGRAM [ARGUMENT...]
//
// Puts four Enter keys into the BIOS keyboard buffer (for the program's key
// waits), runs PROGRAM (its full name, e.g. C:\MORAKCVT.COM) as a child with
// the arguments as its command tail, empties the keyboard buffer and appends
// a line to LOG:
//   UNITS EXIT PROGRAM ARGUMENTS
// UNITS is the time from just before the EXEC to just after it in timer
// units (1,193,182 a second): the BIOS tick count at 0040:006Ch times 65536
// plus the elapsed count of timer 0, which runs as a rate generator (mode 2,
// the BIOS's rate) while TIMEIT runs, so that its count falls by one a unit.
// EXIT is the child's exit code, or E and the EXEC error.
#include <cstdint>

#include "../../platform/dos/dos.h"
#include "../../platform/platform.h"

namespace {

inline void out(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

inline uint8_t in(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void timerMode(uint8_t mode) {
    asm volatile("cli");
    out(0x43, uint8_t(0x30 | mode << 1));  // timer 0, low then high byte
    out(0x40, 0);                          // divisor 0: 65536, the BIOS's 18.2 Hz
    out(0x40, 0);
    asm volatile("sti");
}

// The time in timer units, modulo 2^32 (an hour).  With interrupts off: the
// count latched, the tick count read, and the timer's request at the
// interrupt controller (its request register) asked for: when the count has
// just wrapped and the tick is still pending, the tick count is one short.
uint32_t now() {
    asm volatile("cli");
    out(0x43, 0x00);  // latch timer 0
    uint8_t low = in(0x40);
    uint8_t high = in(0x40);
    uint32_t ticks = uint32_t(dos::peekWord(dos::biosData, 0x6C)) | uint32_t(dos::peekWord(dos::biosData, 0x6E)) << 16;
    out(0x20, 0x0A);  // the next read gives the request register
    uint8_t requests = in(0x20);
    asm volatile("sti");
    uint16_t elapsed = uint16_t(0x10000 - (low | high << 8));
    if ((requests & 1) && elapsed < 0x8000) ++ticks;
    return ticks << 16 | elapsed;
}

void putKeys(uint16_t key, int count) {
    uint16_t start = dos::peekWord(dos::biosData, dos::keyStart);
    uint16_t end = dos::peekWord(dos::biosData, dos::keyEnd);
    uint16_t at = start;
    for (int i = 0; i < count; ++i) {
        dos::pokeWord(dos::biosData, at, key);
        at = uint16_t(at + 2) >= end ? start : uint16_t(at + 2);
    }
    dos::pokeWord(dos::biosData, dos::keyHead, start);
    dos::pokeWord(dos::biosData, dos::keyTail, at);
}

void emptyKeys() {
    dos::pokeWord(dos::biosData, dos::keyHead, dos::peekWord(dos::biosData, dos::keyTail));
}

char commandTail[130];
dos::ExecBlock execBlock;
char line[200];
uint16_t lineLength;

void add(const char* text) {
    while (*text != '\0' && lineLength + 3u < sizeof line) line[lineLength++] = *text++;
}

void addNumber(uint32_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && lineLength + 3u < sizeof line) line[lineLength++] = digits[--n];
}

void append(const char* path) {
    dos::Result file = dos::dosCall(0x3D, 0x01, 0, 0, dos::near(path));
    if (!file.ok) file = dos::dosCall(0x3C, 0, 0, 0, dos::near(path));
    if (!file.ok) return;
    dos::dosCall(0x42, 0x02, file.ax, 0, 0);
    dos::dosCall(0x40, 0, file.ax, lineLength, dos::near(line));
    dos::dosCall(0x3E, 0, file.ax);
}

}  // namespace

int programMain(int argc, char** argv) {
    if (argc < 3) return 2;
    uint16_t length = 0;
    for (int i = 3; i < argc; ++i) {
        if (length < 125) commandTail[1 + length++] = ' ';
        for (const char* p = argv[i]; *p != '\0' && length < 125; ++p) commandTail[1 + length++] = *p;
    }
    commandTail[0] = char(length);
    commandTail[1 + length] = '\r';
    uint16_t self = dos::programSegment();
    execBlock = dos::ExecBlock{0, dos::near(commandTail), self, 0x5C, self, 0x6C, self};

    timerMode(2);
    putKeys(0x1C0D, 4);
    uint32_t before = now();
    dos::Result exec = dos::dosCall(0x4B, 0x00, dos::near(&execBlock), 0, dos::near(argv[2]));
    uint32_t after = now();
    emptyKeys();
    timerMode(3);

    addNumber(after - before);
    add(" ");
    if (exec.ok) {
        addNumber(dos::dosCall(0x4D).ax & 0xFF);
    } else {
        add("E");
        addNumber(exec.ax);
    }
    add(" ");
    add(argv[2]);
    commandTail[1 + length] = '\0';
    add(commandTail + 1);
    line[lineLength++] = '\r';
    line[lineLength++] = '\n';
    append(argv[1]);
    return exec.ok ? 0 : 1;
}
