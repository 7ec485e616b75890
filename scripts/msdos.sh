#!/usr/bin/env bash
# Runs the MS-DOS suite: the DOS programs under MS-DOS 4.00 and its
# COMMAND.COM in QEMU (tests/msdos/run_msdos.py: a sample of MORAKCVT's
# cases, then every tests/msdos/test_*.py), several machines side by side.
#
#   bash scripts/msdos.sh [--build DIR] [--parallel N] [run_msdos.py options...]
#
# Without --build it builds into build/ first (scripts/prepare.sh) and tests
# build/dos; with --build DIR it tests DIR/dos as it stands (DIR the host
# build).  Installs QEMU and mtools when missing.  Ends with one line,
# "msdos: N passed, M failed", or "msdos: skipped: why" without the floppy.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec bash scripts/qemu-suite.sh tests/msdos/run_msdos.py "$@"
