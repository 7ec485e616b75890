// What the fuzz targets share: a scratch folder made once per process, a
// sink for the programs' output, and the abort that reports a broken
// invariant.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/hosttest.h"

namespace fuzz {

// A fresh folder, made on the first call and removed when the process ends
// normally: under MORAK_FUZZ_SCRATCH when it is set (scripts/fuzz.sh sets it
// and removes it afterwards, crashed processes' folders included), else
// under /dev/shm, else TMPDIR or /tmp.
inline const std::string& scratchFolder() {
    static std::string folder = [] {
        const char* base = getenv("MORAK_FUZZ_SCRATCH");
        if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
        if (base == nullptr) base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
        std::string pattern = std::string(base) + "/morak-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        atexit([] {
            if (DIR* d = opendir(removeAtExit.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') unlink((removeAtExit + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(removeAtExit.c_str());
        });
        return pattern;
    }();
    return folder;
}

// Writes the bytes as the whole content of the file.
inline void putFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path.c_str());
        abort();
    }
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) {
            perror(path.c_str());
            abort();
        }
        data += n;
        size -= size_t(n);
    }
    close(fd);
}

inline void discardOutput(platform::host::Stream, const char*, uint16_t) {}

inline void showOutput(platform::host::Stream, const char* text, uint16_t length) {
    fwrite(text, 1, length, stderr);
}

// With MORAK_FUZZ_SHOW set (for looking at one input), the run's output and
// its exit code go to standard error.
inline bool showing() {
    static bool show = getenv("MORAK_FUZZ_SHOW") != nullptr;
    return show;
}

inline void showExit(int code) {
    if (showing()) fprintf(stderr, "[exit code %d]\n", code);
}

// Output discarded, key waits answered at once.
inline void quietPlatform() {
    platform::host::setOutputHook(showing() ? showOutput : discardOutput);
    platform::host::setKeySource("");
}

[[noreturn]] inline void breach(const char* what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) breach(what);
}

}  // namespace fuzz
