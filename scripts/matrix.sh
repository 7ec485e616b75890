#!/usr/bin/env bash
# Builds the current tree with every build type (Release, Debug,
# RelWithDebInfo, MinSizeRel) and both compilers (g++, clang++), warnings as
# errors, into build-matrix/<type>-<compiler>/ (MORAK_MATRIX_DIR moves it),
# one pair after another with MORAK_JOBS jobs each (default: every core).
# Each pair must give its host programs, morakcvt and morakinf, and the DOS
# programs, dos/MORAKCVT.COM and dos/MORAKINF.COM (in the clang++ pairs too:
# the 16-bit code is always g++'s), and pass its unit tests: an optimizer
# fault shows in one build type and compiler only.  Then the whole of ctest
# runs in the Debug-clang pair (--no-ctest leaves it out).  Ends with
# "matrix: N passed, M failed".
#
# Everything is built in every pair, the unit tests included: a clean run
# took about 90 s, the unit tests of every pair and ctest included, on a
# 15-core machine (MORAK_JOBS=15); a run after a small change, some 30 s.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

# clang++ comes with the fuzzing tools; the matrix may run first.
command -v clang++ >/dev/null || install_packages clang || exit 1
root=${MORAK_MATRIX_DIR:-build-matrix}
run_ctest=1
for argument in "$@"; do
  case $argument in
    --no-ctest) run_ctest=0 ;;
    *) echo "usage: scripts/matrix.sh [--no-ctest]" >&2; exit 2 ;;
  esac
done

types=(Release Debug RelWithDebInfo MinSizeRel)
declare -A compilers=([gcc]=g++ [clang]=clang++)
ctest_pair=Debug-clang

passed=0
failed=0
failures=()
start=$SECONDS

# fail PAIR WHY: counts the pair as failed, with the reason.
fail() {
  failed=$((failed + 1))
  failures+=("$1: $2")
  echo "  $1: FAILED: $2"
}

for type in "${types[@]}"; do
  for name in gcc clang; do
    pair=$type-$name
    dir=$root/$pair
    mkdir -p "$dir"
    log=$dir/matrix.log
    pair_start=$SECONDS
    if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="${compilers[$name]}" \
        -DMORAK_WERROR=ON -DMORAK_TESTS=ON >"$log" 2>&1; then
      fail "$pair" "configure failed (see $log)"
      continue
    fi
    if ! cmake --build "$dir" -j"$jobs" >>"$log" 2>&1; then
      first=$(grep -m1 -E 'error|Error' "$log")
      fail "$pair" "build failed: ${first:-see $log}"
      continue
    fi
    # (An earlier run's DOS programs do not count when this one skipped them.)
    if [ -f "$dir/dos/not-built.txt" ]; then
      fail "$pair" "$(head -n1 "$dir/dos/not-built.txt")"
      continue
    fi
    missing=()
    for program in morakcvt morakinf dos/MORAKCVT.COM dos/MORAKINF.COM; do
      [ -s "$dir/$program" ] || missing+=("$program")
    done
    if [ ${#missing[@]} -gt 0 ]; then
      fail "$pair" "missing: ${missing[*]}"
      continue
    fi
    # (Run where ctest runs them, in the tests' build folder.)
    if ! (cd "$dir/tests" && ../unit_tests) >"$dir/unit.log" 2>&1; then
      fail "$pair" "unit tests failed: $(grep -m1 -E '^\[  FAILED  \] [A-Za-z]' "$dir/unit.log") (see $dir/unit.log)"
      continue
    fi
    echo "  $pair: unit tests $(grep -m1 -E '^\[  PASSED  \]' "$dir/unit.log")"
    if [ "$run_ctest" = 1 ] && [ "$pair" = "$ctest_pair" ]; then
      if ! ctest --test-dir "$dir" --output-on-failure -j"$jobs" >"$dir/ctest.log" 2>&1; then
        fail "$pair" "ctest failed: $(grep -m1 'tests failed' "$dir/ctest.log") (see $dir/ctest.log)"
        continue
      fi
      echo "  $pair: ctest $(grep -m1 'tests passed' "$dir/ctest.log")"
    fi
    passed=$((passed + 1))
    echo "  $pair: passed ($((SECONDS - pair_start)) s)"
  done
done

echo "matrix: $((SECONDS - start)) s"
for line in "${failures[@]}"; do
  echo "  failed: $line"
done
echo "matrix: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
