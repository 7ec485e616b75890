#!/usr/bin/env bash
# Benchmark of MORAKCVT beside floor programs, on the host (callgrind), as
# MORAKCVT.COM under DOSBox at about a 386SX's speed and under the FreeDOS
# kernel in QEMU counting instructions; not part of the tests:
#
#   bash bench/run.sh [--runs N] [--keep FOLDER] [--no-dos] [--no-freedos]
#
# Builds the programs (scripts/prepare.sh, into build/; with MORAK_BUILD=DIR
# into DIR instead), installs valgrind, GNU time, DOSBox, QEMU and mtools
# when they are missing, prints one table per section (bench/bench.py tells
# how each figure is measured) and one line per target, met or not.  About a
# minute; the DOSBox session takes about ten seconds, the FreeDOS boot about
# twenty.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ -n "${MORAK_BUILD:-}" ]; then
  source scripts/common.sh
  cmake -S . -B "$MORAK_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$MORAK_BUILD" -j"$jobs" >/dev/null
  build=$MORAK_BUILD
else
  source scripts/prepare.sh
  build=build
fi

missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
command -v dosbox >/dev/null || missing+=(dosbox)
command -v qemu-system-i386 >/dev/null || missing+=(qemu-system-x86)
command -v mcopy >/dev/null || missing+=(mtools)
install_packages ${missing[@]+"${missing[@]}"}

python3 bench/bench.py --build "$build" "$@"
