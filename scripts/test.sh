#!/usr/bin/env bash
# Builds the tools and runs every test suite, in this order: the ordinary
# build's tests (unit tests, case tables, freestanding checks, the fault
# matrix, the installed tree), the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the DOS programs under DOSBox (with the
# release zip), the DOS programs under the FreeDOS kernel and under MS-DOS
# 4.00 in QEMU, MORAKINF under SvarCOM and with upper memory (JEMMEX) in
# QEMU, every build type with g++ and clang++, and the fuzz targets one after
# another for 60 seconds in all (MORAK_FUZZ_SECONDS changes it).
# Warnings are errors here (MORAK_WERROR), as in CI.
#
# Every suite runs, whatever the one before it gave; the last line counts
# them: "suites: N passed, M failed, K skipped".  A suite is skipped when its
# last line says so ("freedos: skipped: no FreeDOS boot image ..."); the exit
# status is 0 only when none failed.
export MORAK_WERROR=ON
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"

passed=0 failed=0 skipped=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# suite TITLE COMMAND...: runs one suite, its output shown as it comes.
suite() {
  local title=$1 log="$logs/$((passed + failed + skipped))"
  shift
  echo "== $title"
  if "$@" 2>&1 | tee "$log"; then
    if grep -v '^[[:space:]]*$' "$log" | tail -n 1 | grep -Eq '^[[:alnum:]_.-]+: skipped'; then
      skipped=$((skipped + 1))
    else
      passed=$((passed + 1))
    fi
  else
    failed=$((failed + 1))
    echo "== failed: $title"
  fi
}

suite "the tests of the build" ctest --test-dir build --output-on-failure -j"$jobs"

sanitizer_tests() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAK_SANITIZE=ON -DMORAK_WERROR=ON >/dev/null &&
    cmake --build build-sanitize -j"$jobs" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
}
suite "the same tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitizer_tests

suite "the DOS programs under DOSBox" bash scripts/dos.sh

suite "the DOS programs under the FreeDOS kernel (QEMU)" bash scripts/freedos.sh --build build --parallel "$jobs"

suite "the DOS programs under MS-DOS 4.00 (QEMU)" bash scripts/msdos.sh --build build --parallel "$jobs"

suite "MORAKINF under SvarCOM (QEMU)" bash scripts/svarcom.sh --build build --parallel "$jobs"

suite "MORAKINF with upper memory (QEMU)" bash scripts/upper.sh --build build --parallel "$jobs"

suite "every build type with g++ and clang++" bash scripts/matrix.sh

suite "every fuzz target" bash scripts/fuzz.sh "${MORAK_FUZZ_SECONDS:-60}"

echo "suites: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
