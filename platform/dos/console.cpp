// The console and the keyboard on DOS: the BIOS's video (int 10h) in the
// attribute the run sets, and its keyboard (int 16h), past DOS.  Standard
// output gathered so far goes out first (output.cpp), so that it comes
// before what the console shows and before a wait.
#include "../platform.h"
#include "dos.h"

namespace platform {

namespace {

uint8_t attribute = 0x07;
uint8_t page = 0;

// A character at the cursor in the current attribute, the cursor moved on;
// carriage return, line feed, backspace and bell act as on a teletype.
void putConsoleChar(char c) {
    uint8_t code = uint8_t(c);
    if (c != '\r' && c != '\n' && c != '\b' && c != '\a')
        dos::video(uint16_t(0x0900 | code), uint16_t(page << 8 | attribute), 1);
    // The teletype output moves the cursor, wraps and scrolls; over the
    // character just written it keeps that character's attribute.
    dos::video(uint16_t(0x0E00 | code), uint16_t(page << 8 | attribute));
}

}  // namespace

// ---- console -------------------------------------------------------------------

void consoleWrite(const char* text, uint16_t length) {
    dos::checkStack();
    dos::flushStdout();
    for (uint16_t i = 0; i < length; ++i) putConsoleChar(text[i]);
}

uint8_t consoleAttribute() { return attribute; }

void setConsoleAttribute(uint8_t value) { attribute = value; }

void clearConsole(uint8_t value) {
    dos::flushStdout();
    attribute = value;
    uint8_t columns = dos::peek(dos::biosData, dos::biosColumns);
    uint8_t lastRow = dos::peek(dos::biosData, dos::biosRows);
    if (columns == 0) columns = 80;
    if (lastRow == 0) lastRow = 24;
    dos::video(0x0600, uint16_t(value << 8), 0, uint16_t(lastRow << 8 | uint8_t(columns - 1)));
    dos::video(0x0200, uint16_t(page << 8), 0, 0);
}

// ---- keyboard ------------------------------------------------------------------

// The BIOS leaves Ctrl-Break as key 0000h and Ctrl-C as ASCII 03h; read here
// past DOS, they would never reach DOS's own check, so the wait raises the
// Ctrl-Break interrupt for them as DOS does.  When the handler lets the run
// go on, the wait goes on too: a break is no key.
void waitKey() {
    dos::checkStack();
    dos::flushStdout();
    for (;;) {
        dos::Registers r{};
        r.ds = r.es = dos::programSegment();
        dos::interruptCall(0x16, &r);
        uint16_t key = uint16_t(r.eax);
        if (key != 0x0000 && (key & 0xFF) != 0x03) return;
        dos::Registers b{};
        b.ds = b.es = dos::programSegment();
        dos::interruptCall(0x23, &b);
    }
}

}  // namespace platform

namespace dos {

void startConsole() {
    Registers r{};
    r.eax = 0x0F00;  // the active page
    r.ds = r.es = programSegment();
    interruptCall(0x10, &r);
    platform::page = uint8_t(r.ebx >> 8);
    r.eax = 0x0800;  // the character and attribute under the cursor
    r.ebx = uint32_t(platform::page) << 8;
    interruptCall(0x10, &r);
    platform::attribute = uint8_t(r.eax >> 8);
}

}  // namespace dos
