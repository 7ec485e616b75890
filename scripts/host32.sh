#!/usr/bin/env bash
# The converter's hand-written i386 loops (converter/loops/i386/ and
# converter/write/loops/i386/), which the DOS programs run, compiled for the
# host and run under the plain build's own oracles: a 32-bit host build
# (-m32) into build-m32/ (MORAK_HOST32_DIR moves it), whose unit tests (the
# preparation's lines at every place around the buffer's end among them, the
# byte kit's i386 word tests too) and case tables then run against those
# loops.  Ends with "host32: passed" or "host32: FAILED: ...".  About 15 s
# on a 15-core machine from an empty folder.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

dir=${MORAK_HOST32_DIR:-build-m32}
# GoogleTest is built from the sources libgtest-dev installs, for 32 bits.
[ -d /usr/src/googletest ] || install_packages libgtest-dev googletest || exit 1
echo '#include <cstdint>' | g++ -m32 -x c++ -fsyntax-only - 2>/dev/null || install_packages g++-multilib || exit 1

failed() {
  echo "host32: FAILED: $1"
  exit 1
}
mkdir -p "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-m32 -DMORAK_WERROR=ON \
  >"$dir/host32.log" 2>&1 || failed "configure (see $dir/host32.log)"
loops=$(sed -n 's/^MORAK_HOST_LOOPS:[A-Z]*=//p' "$dir/CMakeCache.txt")
[ "$loops" = i386 ] || failed "the build took the $loops loops, not the i386 ones"
cmake --build "$dir" -j"$jobs" --target unit_tests morakcvt >>"$dir/host32.log" 2>&1 ||
  failed "build: $(grep -m1 -E 'error' "$dir/host32.log")"
(cd "$dir/tests" && ../unit_tests --gtest_brief=1) || failed "unit tests"
python3 tests/e2e/runcases.py --program "$dir/morakcvt" tests/cases/morakcvt tests/cases/examples \
  tests/cases/extended || failed "case tables"
echo "host32: passed"
