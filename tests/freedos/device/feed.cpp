// FEED: sets the stream of the test device (MORAKDEV.SYS) and reads its
// request log.
//
//   FEED DEVICE FILE      writes FILE's bytes to DEVICE: the device's stream
//                         becomes exactly FILE (see morakdev.S)
//   FEED /R DEVICE FILE   reads DEVICE in raw mode, 4096 bytes a read, until
//                         a read returns nothing or 40000 bytes have come, and
//                         writes the bytes to FILE unchanged
//   FEED /L DEVICE FILE   writes DEVICE's request log to FILE as text and
//                         clears the log
//
// The device is opened and put in raw mode (IOCTL 4400h/4401h, bit 5), so
// that DOS hands every byte between the program and the driver as it is:
// Ctrl-Z, CR and LF included, with no console processing and whole requests
// instead of the kernel's byte-by-byte cooked reads.  (Under FreeDOS a cooked
// read counts an INPUT that returns nothing as a byte read, so it never sees
// the end of a /E:0 stream: TYPE never ends there, FEED /R does.)  The log's text: a first line
// "log COUNTED STORED", then one line an entry, "COMMAND ASKED DONE STATUS"
// (status in hexadecimal), COMMAND one of open, close, input, ndinput,
// instatus, inflush, output, outverify, outstatus, outflush or "cmdN".
//
// Exit codes: 0 done; 1 usage; 2 FILE cannot be opened or read; 3 DEVICE
// cannot be opened or is no character device; 4 the raw mode cannot be set;
// 5 the device took fewer bytes than written, or reported an error; 6 the
// device's close failed; 7 the log cannot be read, or FILE not written.
#include <cstdint>

#include "../../../platform/dos/dos.h"
#include "../../../platform/format.h"
#include "../../../platform/platform.h"
#include "../../../platform/text.h"

namespace {

constexpr uint16_t deviceBit = 0x0080, rawBit = 0x0020;

char chunk[4096];

int fail(int code, const char* what, const char* name) {
    platform::printStderr("FEED: %s %s\n", what, name);
    return code;
}

// Opens the character device `name` in raw mode with access mode `access`.
// The handle, or -code on failure.
int openDevice(const char* name, uint8_t access) {
    dos::Result opened = dos::dosCall(0x3D, access, 0, 0, dos::near(name));
    if (!opened.ok) return -fail(3, "cannot open the device", name);
    uint16_t handle = opened.ax;
    dos::Result info = dos::dosCall(0x44, 0x00, handle);
    if (!info.ok || (info.dx & deviceBit) == 0) {
        dos::dosCall(0x3E, 0, handle);
        return -fail(3, "not a character device:", name);
    }
    dos::Result raw = dos::dosCall(0x44, 0x01, handle, 0, uint16_t((info.dx & 0x00FF) | rawBit));
    dos::Result check = dos::dosCall(0x44, 0x00, handle);
    if (!raw.ok || !check.ok || (check.dx & rawBit) == 0) {
        dos::dosCall(0x3E, 0, handle);
        return -fail(4, "cannot set raw mode on", name);
    }
    return handle;
}

int feed(const char* device, const char* path) {
    dos::Result file = dos::dosCall(0x3D, 0x00, 0, 0, dos::near(path));
    if (!file.ok) return fail(2, "cannot open", path);
    int handle = openDevice(device, 0x01);
    if (handle < 0) {
        dos::dosCall(0x3E, 0, file.ax);
        return -handle;
    }
    int code = 0;
    for (;;) {
        dos::Result got = dos::dosCall(0x3F, 0, file.ax, sizeof chunk, dos::near(chunk));
        if (!got.ok) {
            code = fail(2, "cannot read", path);
            break;
        }
        if (got.ax == 0) break;
        dos::Result put = dos::dosCall(0x40, 0, uint16_t(handle), got.ax, dos::near(chunk));
        if (!put.ok || put.ax != got.ax) {
            code = fail(5, "the device did not take all bytes:", device);
            break;
        }
    }
    dos::dosCall(0x3E, 0, file.ax);
    if (!dos::dosCall(0x3E, 0, uint16_t(handle)).ok && code == 0) code = fail(6, "cannot close", device);
    return code;
}

int readBack(const char* device, const char* path) {
    int handle = openDevice(device, 0x00);
    if (handle < 0) return -handle;
    dos::Result out = dos::dosCall(0x3C, 0, 0, 0, dos::near(path));
    if (!out.ok) {
        dos::dosCall(0x3E, 0, uint16_t(handle));
        return fail(7, "cannot create", path);
    }
    int code = 0;
    for (uint16_t total = 0; total < 40000;) {
        dos::Result got = dos::dosCall(0x3F, 0, uint16_t(handle), sizeof chunk, dos::near(chunk));
        if (!got.ok) {
            code = fail(5, "cannot read", device);
            break;
        }
        if (got.ax == 0) break;
        dos::Result put = dos::dosCall(0x40, 0, out.ax, got.ax, dos::near(chunk));
        if (!put.ok || put.ax != got.ax) {
            code = fail(7, "cannot write", path);
            break;
        }
        total = uint16_t(total + got.ax);
    }
    dos::dosCall(0x3E, 0, uint16_t(handle));
    if (!dos::dosCall(0x3E, 0, out.ax).ok && code == 0) code = fail(7, "cannot write", path);
    return code;
}

const char* commandName(uint8_t command) {
    static const char* const names[] = {"init",      "cmd1",      "cmd2",     "ioctlin", "input",
                                        "ndinput",   "instatus",  "inflush",  "output",  "outverify",
                                        "outstatus", "outflush",  "ioctlout", "open",    "close"};
    return command < sizeof names / sizeof names[0] ? names[command] : nullptr;
}

uint16_t wordAt(uint16_t at) { return uint16_t(uint8_t(chunk[at]) | uint8_t(chunk[at + 1]) << 8); }

int dumpLog(const char* device, const char* path) {
    int handle = openDevice(device, 0x00);
    if (handle < 0) return -handle;
    dos::Result got = dos::dosCall(0x44, 0x02, uint16_t(handle), sizeof chunk, dos::near(chunk));
    dos::dosCall(0x3E, 0, uint16_t(handle));
    if (!got.ok || got.ax < 4) return fail(7, "cannot read the log of", device);
    platform::FileHandle out = platform::createWrite(path);
    if (out == platform::noFile) return fail(7, "cannot create", path);
    char line[80];
    int16_t n = platform::formatText(line, sizeof line, "log %u %u\n", wordAt(0), wordAt(2));
    bool ok = platform::writeFile(out, line, uint16_t(n));
    for (uint16_t at = 4; at + 8 <= got.ax; at = uint16_t(at + 8)) {
        uint8_t command = uint8_t(chunk[at]);
        const char* name = commandName(command);
        char unknownName[8];
        if (name == nullptr) {
            platform::formatText(unknownName, sizeof unknownName, "cmd%u", command);
            name = unknownName;
        }
        n = platform::formatText(line, sizeof line, "%s %u %u %04X\n", name, wordAt(uint16_t(at + 4)),
                                 wordAt(uint16_t(at + 6)), wordAt(uint16_t(at + 2)));
        ok = platform::writeFile(out, line, uint16_t(n)) && ok;
    }
    ok = platform::closeFile(out) && ok;
    return ok ? 0 : fail(7, "cannot write", path);
}

}  // namespace

int programMain(int argc, char** argv) {
    if (argc == 4 && argv[1][0] == '/' && argv[1][1] != '\0' && argv[1][2] == '\0') {
        char mode = platform::toUpper(argv[1][1]);
        if (mode == 'L') return dumpLog(argv[2], argv[3]);
        if (mode == 'R') return readBack(argv[2], argv[3]);
    }
    if (argc == 3 && argv[1][0] != '/') return feed(argv[1], argv[2]);
    platform::printStderr("usage: FEED DEVICE FILE | FEED /R DEVICE FILE | FEED /L DEVICE FILE\n");
    return 1;
}
