#!/usr/bin/env bash
# Builds the DOS programs (build/dos/MORAKCVT.COM, build/dos/MORAKINF.COM) and
# runs the DOS suite under DOSBox: every end-to-end case table against the DOS
# programs, then the DOS-only tests.  Installs what it needs when missing:
# DOSBox and the 32-bit multilib headers that g++ -m16 compiles with.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

missing=()
command -v dosbox >/dev/null || missing+=(dosbox)
command -v g++ >/dev/null || missing+=(g++)
if ! echo '#include <cstdint>' | g++ -m16 -ffreestanding -x c++ -fsyntax-only - 2>/dev/null; then
  missing+=(g++-multilib)
fi
install_packages ${missing[@]+"${missing[@]}"}

# The host build as well: the DOS-only tests compare with the host program.
source scripts/prepare.sh
if [ -f build/dos/not-built.txt ]; then
  cat build/dos/not-built.txt >&2   # names the compiler and the flag or header that failed
  exit 1
fi
if [ ! -f build/dos/MORAKCVT.COM ] || [ ! -f build/dos/RUNCASE.COM ]; then
  echo "the DOS programs were not built: is cmake/dos.cmake included from CMakeLists.txt?" >&2
  exit 1
fi

# Every table under tests/cases/ is MORAKCVT's but those of MORAKINF.
tables=()
for folder in tests/cases/*/; do
  folder=${folder%/}
  case $(basename "$folder") in
    morakinf*) tables+=("MORAKINF.COM=$folder") ;;
    *) tables+=("MORAKCVT.COM=$folder") ;;
  esac
done

status=0
python3 tests/dos/runcases_dos.py --build build/dos --parallel "$jobs" "${tables[@]}" | tee build/dos/cases.log || status=1
python3 tests/dos/test_dos.py --build build/dos --host build 2>&1 | tee build/dos/dos-only.log || status=1
python3 tests/release/check_zip.py --build build 2>&1 | tee build/dos/release.log || status=1

# One closing line for all three parts.
read -r cases_passed cases_failed < <(sed -n 's/^dos-cases: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' build/dos/cases.log) || true
read -r only_passed only_failed < <(sed -n 's/^dos-only: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' build/dos/dos-only.log) || true
read -r rel_passed rel_failed < <(sed -n 's/^release: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' build/dos/release.log) || true
echo "dos: $((${cases_passed:-0} + ${only_passed:-0} + ${rel_passed:-0})) passed, $((${cases_failed:-0} + ${only_failed:-0} + ${rel_failed:-0})) failed"
exit $status
