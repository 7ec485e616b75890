// The DOS floor of the benchmark (build/dos/FLOOR.COM): the least a converter
// of the file must do, built like MORAKCVT.COM (same flags, same start).
//
//   FLOOR FROM TO
//
// Reads FROM through DOS in 16 KB blocks, upper-cases each block and writes
// it to TO.  Without both arguments it ends at once: the benchmark's empty
// run (loading, the start, the end).
#include <cstdint>

#include "../../platform/dos/dos.h"
#include "../../platform/platform.h"

namespace {

uint8_t block[16384];

}  // namespace

int programMain(int argc, char** argv) {
    if (argc < 3) return 0;
    dos::Result in = dos::dosCall(0x3D, 0x00, 0, 0, dos::near(argv[1]));
    if (!in.ok) return 1;
    dos::Result out = dos::dosCall(0x3C, 0, 0, 0, dos::near(argv[2]));
    if (!out.ok) return 1;
    for (;;) {
        dos::Result got = dos::dosCall(0x3F, 0, in.ax, sizeof block, dos::near(block));
        if (!got.ok) return 1;
        if (got.ax == 0) break;
        for (uint16_t i = 0; i < got.ax; ++i)
            if (uint8_t(block[i] - 'a') < 26) block[i] = uint8_t(block[i] - 32);
        dos::Result put = dos::dosCall(0x40, 0, out.ax, got.ax, dos::near(block));
        if (!put.ok || put.ax != got.ax) return 1;
    }
    dos::dosCall(0x3E, 0, in.ax);
    return dos::dosCall(0x3E, 0, out.ax).ok ? 0 : 1;
}
