#!/usr/bin/env bash
# What scripts/freedos.sh and scripts/msdos.sh share: a suite under a real
# DOS kernel in QEMU, run by its runner (tests/freedos/run_freedos.py or
# tests/msdos/run_msdos.py).
#
#   bash scripts/qemu-suite.sh RUNNER [--build DIR] [--parallel N] [runner options...]
#
# Without --build it builds into build/ first (scripts/prepare.sh) and tests
# build/dos; with --build DIR it tests DIR/dos as it stands (DIR the host
# build).  Installs QEMU and mtools when missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

runner=$1
shift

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

exec python3 "$runner" --build "$build/dos" --host "$build" --parallel "$parallel" ${rest[@]+"${rest[@]}"}
