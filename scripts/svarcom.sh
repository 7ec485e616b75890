#!/usr/bin/env bash
# Runs the SvarCOM suite: MORAKINF under the FreeDOS kernel with SvarCOM as
# the primary shell in QEMU (tests/svarcom/run_svarcom.py), its boots side
# by side.
#
#   bash scripts/svarcom.sh [--build DIR] [--parallel N]
#
# Without --build it builds into build/ first (scripts/prepare.sh) and tests
# build/dos; with --build DIR it tests DIR/dos as it stands (DIR the host
# build).  Installs QEMU and mtools when missing.  Ends with one line,
# "svarcom: N passed, M failed", or "svarcom: skipped: why" without
# SVARCOM.COM or the FreeDOS floppy.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec bash scripts/qemu-suite.sh tests/svarcom/run_svarcom.py "$@"
