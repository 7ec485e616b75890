// Standard output and standard error on DOS: handles 1 and 2 in text mode.
//
// Standard output that is not the console (a file, NUL, a pipe) is gathered
// and written in blocks; what the user sees and when stays as if it went out
// at once, since the gathered text goes out before anything else that shows:
// console text, a clear of the console, standard error, a key wait and the
// end of the run (console.cpp, process.cpp).  It is gathered only once the
// program's Ctrl-Break handler is in place (process.cpp): from then on a
// Ctrl-Break ends the run through the platform's end, which writes it out,
// while DOS's own handler would end the run with the text unwritten.
// Standard output to the console, and standard error, go out as they come.
#include "../bytes.h"
#include "../platform.h"
#include "dos.h"


namespace platform {

namespace {

// Where standard output goes: found when gathering is asked for.
enum class Stdout : uint8_t {
    direct,    // written as it comes: the console, or no handler in place yet
    gathered,  // a file, NUL or a pipe, with the Ctrl-Break handler in place
};

Stdout stdoutMode = Stdout::direct;
constexpr uint16_t gatherRoom = 1536;
char gathered[gatherRoom];  // as written: each line feed already CR LF
uint16_t gatheredLength = 0;

// A full room moves on into a far block of 16 KB when DOS has one, so that
// a long output goes out in few DOS calls (some 2 K instructions each,
// whatever they move); the block is written out before the room (flushStdout).
constexpr uint16_t farParagraphs = 1024;
uint16_t farBlock = 0;      // 0: none
uint16_t farLength = 0;     // the bytes in it
bool farRefused = false;    // DOS had none to give

// Writes count bytes from offset on in the segment through a DOS handle as
// DOS takes them: a write that takes fewer goes on with the rest (as the
// host's does); one that fails or takes nothing drops the rest.  Standard
// output and standard error have nowhere to report to, and the run's end
// does not hang on them.
void writeOut(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    while (count > 0) {
        int32_t taken = dos::blockCall(0x40, handle, count, segment, offset);
        if (taken <= 0) return;
        offset = uint16_t(offset + taken);
        count = uint16_t(count - taken);
    }
}

void writeNear(uint16_t handle, const char* text, uint16_t count) {
    writeOut(handle, dos::programSegment(), dos::near(text), count);
}

// Writes through a DOS handle in text mode: every line feed as CR LF.
void writeHandle(uint16_t handle, const char* text, uint16_t length) {
    char chunk[130];
    uint16_t fill = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (text[i] == '\n') chunk[fill++] = '\r';
        chunk[fill++] = text[i];
        if (fill >= sizeof chunk - 1 || i + 1 == length) {
            writeNear(handle, chunk, fill);
            fill = 0;
        }
    }
}

// True when the handle is the console's output: a character device with
// the "console output" bit (IOCTL 4400h).  A handle DOS cannot tell about
// counts as the console, so that it is written as it comes.
bool isConsoleOutput(uint16_t handle) {
    constexpr uint16_t isDevice = 0x0080, consoleOutput = 0x0002;
    dos::Result info = dos::dosCall(0x44, 0x00, handle);
    return !info.ok || ((info.dx & isDevice) != 0 && (info.dx & consoleOutput) != 0);
}

// The full room into the far block, or out.
void spill() {
    if (farBlock == 0 && !farRefused) {
        farBlock = allocateParagraphs(farParagraphs);
        farRefused = farBlock == 0;
    }
    if (farBlock == 0) return dos::flushStdout();
    if (farLength + gatheredLength > farParagraphs * 16u) dos::writeStdoutBlock();
    farWrite(farBlock, farLength, gathered, gatheredLength);
    farLength = uint16_t(farLength + gatheredLength);
    gatheredLength = 0;
}

}  // namespace

void writeStdout(const char* text, uint16_t length) {
    dos::checkStack();
    if (stdoutMode == Stdout::direct) {
        writeHandle(1, text, length);
        return;
    }
    // Each run up to a line feed found by the string scan and copied by the
    // string move, the line feed put as CR LF; the block goes out when fewer
    // than 2 bytes of it are left.
    while (length > 0) {
        if (gatheredLength + 2 > gatherRoom) spill();
        uint16_t room = uint16_t(gatherRoom - 1 - gatheredLength);
        uint16_t take = length < room ? length : room;
        uint16_t run = findByte(text, take, '\n');
        copyBytes(gathered + gatheredLength, text, run);
        gatheredLength = uint16_t(gatheredLength + run);
        text += run;
        length = uint16_t(length - run);
        if (run < take) {
            gathered[gatheredLength++] = '\r';
            gathered[gatheredLength++] = '\n';
            ++text;
            --length;
        }
    }
}

void writeStdoutLine(const char* text, uint16_t length) {
    if (stdoutMode == Stdout::gathered && gatheredLength + length + 2u <= gatherRoom) {
        dos::checkStack();
        char* to = gathered + gatheredLength;
        copyBytes(to, text, length);
        to[length] = '\r';
        to[length + 1] = '\n';
        gatheredLength = uint16_t(gatheredLength + length + 2);
        return;
    }
    writeStdout(text, uint16_t(length + 1));
}

bool stdoutIsConsole() { return isConsoleOutput(1); }

void writeStderr(const char* text, uint16_t length) {
    dos::checkStack();
    dos::flushStdout();
    writeHandle(2, text, length);
}

}  // namespace platform

namespace dos {

void gatherStdout() {
    if (platform::stdoutMode == platform::Stdout::gathered || platform::isConsoleOutput(1)) return;
    platform::stdoutMode = platform::Stdout::gathered;
}

// Each length is taken back only once its write is done: a Ctrl-Break that
// DOS takes at the write's start ends the run through the platform's end,
// whose own flush then writes the block.
void writeStdoutBlock() {
    if (platform::farLength == 0) return;
    platform::writeOut(1, platform::farBlock, 0, platform::farLength);
    platform::farLength = 0;
}

void dropStdoutBlock() {
    if (platform::farBlock == 0) return;
    writeStdoutBlock();
    platform::releaseParagraphs(platform::farBlock);
    platform::farBlock = 0;
}

void flushStdout() {
    writeStdoutBlock();
    if (platform::gatheredLength == 0) return;
    platform::writeNear(1, platform::gathered, platform::gatheredLength);
    platform::gatheredLength = 0;
}

}  // namespace dos
