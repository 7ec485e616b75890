#!/usr/bin/env bash
# Builds the tools and runs every test: the ordinary build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the DOS programs
# under DOSBox and under the FreeDOS kernel in QEMU, and every fuzz target
# for a bounded time (60 s each, side by side; MORAK_FUZZ_SECONDS changes
# it).  Warnings are errors here (MORAK_WERROR), as in CI.
export MORAK_WERROR=ON
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAK_SANITIZE=ON -DMORAK_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== the DOS programs under DOSBox"
bash scripts/dos.sh

echo "== the DOS programs under the FreeDOS kernel (QEMU)"
bash scripts/freedos.sh --build build --parallel "$jobs"

echo "== the DOS programs under MS-DOS 4.00 (QEMU)"
bash scripts/msdos.sh --build build --parallel "$jobs"

echo "== every build type with g++ and clang++"
bash scripts/matrix.sh

echo "== every fuzz target"
bash scripts/fuzz.sh "${MORAK_FUZZ_SECONDS:-60}"

# Reached only when every suite above passed (set -e).
echo "suites: 6 passed, 0 failed"
