// The host floor of the benchmark: the least a converter of the file must do.
//
//   floor [FROM [TO]]      (default CONFIG.MOR and FLOOR.OUT)
//
// Reads FROM with stdio in 16 KB blocks, upper-cases each block and writes it
// to TO.  Built by bench/bench.py with the compiler and optimization of the
// host build.
#include <cstddef>
#include <cstdio>

int main(int argc, char** argv) {
    const char* from = argc > 1 ? argv[1] : "CONFIG.MOR";
    const char* to = argc > 2 ? argv[2] : "FLOOR.OUT";
    std::FILE* in = std::fopen(from, "rb");
    if (in == nullptr) return 1;
    std::FILE* out = std::fopen(to, "wb");
    if (out == nullptr) return 1;
    static unsigned char block[16384];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
        for (std::size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(block[i] - 'a') < 26) block[i] = static_cast<unsigned char>(block[i] - 32);
        if (std::fwrite(block, 1, n, out) != n) return 1;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
