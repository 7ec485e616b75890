#!/usr/bin/env bash
# Runs the FreeDOS suite: the DOS programs under the FreeDOS kernel in QEMU
# (tests/freedos/run_freedos.py: a sample of MORAKCVT's cases, then every
# tests/freedos/test_*.py), several machines side by side.
#
#   bash scripts/freedos.sh [--build DIR] [--parallel N] [run_freedos.py options...]
#
# Without --build it builds into build/ first (scripts/prepare.sh) and tests
# build/dos; with --build DIR it tests DIR/dos as it stands (DIR the host
# build).  Installs QEMU and mtools when missing.  Ends with one line,
# "freedos: N passed, M failed".
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec bash scripts/qemu-suite.sh tests/freedos/run_freedos.py "$@"
