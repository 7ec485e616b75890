#!/usr/bin/env bash
# Runs the upper memory suite: MORAKINF under the FreeDOS kernel with the
# memory manager JEMMEX.EXE in QEMU, plain and loaded high, the shell low
# and high (tests/upper/run_upper.py), its boots side by side.
#
#   bash scripts/upper.sh [--build DIR] [--parallel N]
#
# Without --build it builds into build/ first (scripts/prepare.sh) and tests
# build/dos; with --build DIR it tests DIR/dos as it stands (DIR the host
# build).  Installs QEMU and mtools when missing.  Ends with one line,
# "upper: N passed, M failed", or "upper: skipped: why" without JEMMEX.EXE
# or the FreeDOS floppy.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec bash scripts/qemu-suite.sh tests/upper/run_upper.py "$@"
