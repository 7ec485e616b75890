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
source scripts/common.sh

build=""
parallel=$(( jobs < 4 ? jobs : 4 ))
rest=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --build=*) build=${1#--build=}; shift ;;
    --parallel) parallel=$2; shift 2 ;;
    --parallel=*) parallel=${1#--parallel=}; shift ;;
    *) rest+=("$1"); shift ;;
  esac
done

missing=()
command -v qemu-system-i386 >/dev/null || missing+=(qemu-system-x86)
command -v mcopy >/dev/null && command -v mformat >/dev/null || missing+=(mtools)
# Without them the suite says what it misses and is skipped.
install_packages ${missing[@]+"${missing[@]}"} || true

if [ -z "$build" ]; then
  source scripts/prepare.sh
  build=build
fi

exec python3 tests/msdos/run_msdos.py --build "$build/dos" --host "$build" --parallel "$parallel" ${rest[@]+"${rest[@]}"}
