// The console and the keyboard on the host.  The console is standard error,
// in terminal colours only when it is a terminal, each line ended by a line
// feed; key waits read standard input, a terminal's without line editing or
// echo.
#include <cerrno>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

#include "../platform.h"
#include "internal.h"

namespace platform {

namespace {

// ---- console -----------------------------------------------------------------

uint8_t attribute = 0x07;

bool consoleIsTerminal() {
    static int known = -1;
    if (known < 0) known = ::isatty(2) ? 1 : 0;
    return !host::outputCaptured() && known == 1;
}

// Terminal colours in the order of the PC's colour numbers.
const int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's grey on black is the terminal's own default colours, whatever
// the user chose for them.
constexpr uint8_t defaultAttribute = 0x07;

// What the terminal shows: its own colours until the run sets others.
uint8_t shownAttribute = defaultAttribute;

void applyAttribute() {
    if (!consoleIsTerminal()) return;
    shownAttribute = attribute;
    if (attribute == defaultAttribute) return host::writeAll(2, "\x1b[0m", 4);
    int foreground = ansiColour[attribute & 7] + ((attribute & 8) ? 90 : 30);
    int background = ansiColour[(attribute >> 4) & 7] + 40;
    char escape[24];
    int n = std::snprintf(escape, sizeof escape, "\x1b[0;%d;%dm", foreground, background);
    host::writeAll(2, escape, size_t(n));
}

// ---- keyboard ----------------------------------------------------------------

const char* keySource = nullptr;
bool terminalRaw = false;
struct termios savedTerminal;

}  // namespace

// The programs end their console lines with CR LF, as the PC's screen
// wants; on the host a line ends with its line feed alone.
void consoleWrite(const char* text, uint16_t length) {
    char chunk[256];
    uint16_t fill = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        chunk[fill++] = text[i];
        if (fill == sizeof chunk) {
            host::emit(host::Stream::console, 2, chunk, fill);
            fill = 0;
        }
    }
    if (fill > 0) host::emit(host::Stream::console, 2, chunk, fill);
}

uint8_t consoleAttribute() { return attribute; }

// A colour the terminal already shows is not sent again.
void setConsoleAttribute(uint8_t value) {
    attribute = value;
    if (value != shownAttribute) applyAttribute();
}

// A terminal keeps what it shows (the run's log, which the user may still
// want to read): only the colours are put back, once, whatever it shows.
void clearConsole(uint8_t value) {
    attribute = value;
    applyAttribute();
}

void waitKey() {
    if (keySource) {
        if (*keySource) ++keySource;
        return;
    }
    char key;
    if (::isatty(0)) {
        if (::tcgetattr(0, &savedTerminal) == 0) {
            struct termios raw = savedTerminal;
            raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            terminalRaw = ::tcsetattr(0, TCSANOW, &raw) == 0;
        }
        while (::read(0, &key, 1) < 0 && errno == EINTR) {}
        host::restoreTerminal();
        return;
    }
    // Not a terminal: one byte of standard input; at its end (or when it is
    // closed) the wait returns at once.
    while (::read(0, &key, 1) < 0 && errno == EINTR) {}
}

namespace host {

void restoreTerminal() {
    if (terminalRaw) {
        ::tcsetattr(0, TCSANOW, &savedTerminal);
        terminalRaw = false;
    }
}

void setKeySource(const char* keys) { keySource = keys; }

}  // namespace host

}  // namespace platform
