#!/usr/bin/env bash
# Benchmark of MORAKCVT beside floor programs, on the host (callgrind) and as
# MORAKCVT.COM under DOSBox at about a 386SX's speed; not part of the tests:
#
#   bash bench/run.sh [--runs N] [--keep FOLDER] [--no-dos]
#
# Builds the programs (scripts/prepare.sh, into build/; with MORAK_BUILD=DIR
# into DIR instead), installs valgrind, GNU time and DOSBox when they are
# missing, and prints one table per section (bench/bench.py tells how each
# figure is measured).  Under a minute once built (27 s measured); the
# DOSBox session takes about 7 s of it.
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
install_packages ${missing[@]+"${missing[@]}"}

python3 bench/bench.py --build "$build" "$@"
