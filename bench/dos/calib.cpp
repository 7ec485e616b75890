// The benchmark's calibration (build/dos/CALIB.COM): a program whose
// instruction count is known, timed like the others, shows that the time a
// run takes under the instruction-counting emulator is its instructions.
//
//   CALIB Lk     k rounds (k one digit) of a loop of 500,000 steps of two
//                instructions: 1,000,003 instructions a round
//   CALIB Rk     k rounds of 16 string stores of 32,768 bytes each
//                (rep stosb): 524,355 instructions a round, when every
//                iteration of the string instruction counts as one
//
// Everything else is the same for every k, so the run with k = 8 less the
// run with k = 0 is exactly 8 rounds.  Exit code 2 on any other argument.
#include <cstdint>

#include "../../platform/platform.h"

namespace {

uint8_t area[32768];

}  // namespace

int programMain(int argc, char** argv) {
    if (argc != 2 || (argv[1][0] != 'L' && argv[1][0] != 'R') || uint8_t(argv[1][1] - '0') > 9 ||
        argv[1][2] != '\0')
        return 2;
    uint32_t rounds = uint32_t(argv[1][1] - '0');
    if (argv[1][0] == 'L') {
        // A round: mov, then 500,000 times dec and jnz, then dec and jnz.
        asm volatile("testl %%edx, %%edx\n\tjz 2f\n"
                     "1:\tmovl $500000, %%ecx\n"
                     "3:\tdecl %%ecx\n\tjnz 3b\n\t"
                     "decl %%edx\n\tjnz 1b\n"
                     "2:"
                     : "+d"(rounds)
                     :
                     : "ecx", "cc");
    } else {
        // A round: mov, 16 times (mov, mov, 32,768 stores, dec, jnz), dec, jnz.
        asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tcld\n\txorl %%eax, %%eax\n\t"
                     "testl %%edx, %%edx\n\tjz 2f\n"
                     "1:\tmovl $16, %%ebx\n"
                     "4:\tmovl %1, %%edi\n\tmovl $32768, %%ecx\n\trep stosb %%al, %%es:(%%edi)\n\t"
                     "decl %%ebx\n\tjnz 4b\n\t"
                     "decl %%edx\n\tjnz 1b\n"
                     "2:\tpopw %%es"
                     : "+d"(rounds)
                     : "i"(area)
                     : "eax", "ebx", "ecx", "edi", "cc", "memory");
    }
    return 0;
}
