#!/usr/bin/env bash
# Benchmark of MORAKCVT and MORAKINF on the largest inputs they accept, beside
# `cat` of the same files (not part of the tests):
#
#   bash bench/run.sh [--runs N] [--keep FOLDER]
#
# Builds the programs (scripts/prepare.sh), installs valgrind and GNU time
# when they are missing, and prints a table: whole-process time (median),
# instructions per input byte (callgrind) and peak resident memory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/prepare.sh"

missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq && apt-get install -y -qq "${missing[@]}"
fi

python3 bench/bench.py build/morakcvt build/morakinf "$@"
