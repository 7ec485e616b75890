#!/usr/bin/env bash
# Benchmark of MORAKCVT beside floor programs, on the host (callgrind), as
# MORAKCVT.COM under DOSBox at about a 386SX's speed and under the FreeDOS
# kernel in QEMU counting instructions; not part of the tests:
#
#   bash bench/run.sh [--runs N] [--keep FOLDER] [--no-dos] [--no-freedos]
#
# Builds the programs (scripts/prepare.sh, into build/; with MORAK_BUILD=DIR
# into DIR instead), saying nothing of the build unless it fails, installs
# valgrind, GNU time, DOSBox, QEMU and mtools when they are missing, prints
# one table per section (bench/bench.py tells how each figure is measured)
# and one line per target, met or not.  About 15 seconds on a tree already
# built (measured: 14.8 s), the build's time on top: the DOSBox session takes
# about 2 seconds, the FreeDOS boot about 8.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

# The build says nothing unless it fails; then its whole output is shown.
build=${MORAK_BUILD:-build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ -n "${MORAK_BUILD:-}" ]; then
  made() { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$build" -j"$jobs"; }
else
  made() { (source scripts/prepare.sh); }
fi
if ! made >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench: the build into $build/ failed" >&2
  exit 1
fi

missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
command -v dosbox >/dev/null || missing+=(dosbox)
command -v qemu-system-i386 >/dev/null || missing+=(qemu-system-x86)
command -v mcopy >/dev/null || missing+=(mtools)
install_packages ${missing[@]+"${missing[@]}"}

python3 bench/bench.py --build "$build" "$@"
