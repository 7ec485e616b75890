#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/: clang++, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/, seeds their corpora from the
# case tables and examples, replays the saved reproducers of
# fuzz/regressions/, and runs every target, one after another, sharing the
# given time:
#
#   bash scripts/fuzz.sh [seconds]      (default 60, for all targets together)
#
# Each target runs in libFuzzer's fork mode with MORAK_JOBS workers (default
# the number of cores), so that one crash does not end its run; every crash
# input lands in build-fuzz/findings/<target>/.  Prints per target its executions and
# findings; exits non-zero when a target found a crash or a saved
# reproducer still fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac
targets=(converter morakinf environment locate)
each=$(( seconds / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1

# ---- the tools ---------------------------------------------------------------
fuzzer_runtime_works() {
  command -v clang++ >/dev/null || return 1
  local probe
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/p.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  local ok=$?
  rm -rf "$probe"
  return $ok
}
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v python3 >/dev/null || missing+=(python3)
fuzzer_runtime_works || missing+=(clang libclang-rt-14-dev)
install_packages ${missing[@]+"${missing[@]}"}

# ---- build and seed ------------------------------------------------------------------
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null
python3 fuzz/seeds.py . build-fuzz/corpus

# The largest input each target takes: a CONFIG.MOR of 64 KB and its start
# line; arguments and a full device stream; a definition with a value of
# 4095 characters and a block; the low 8 KB of DOS memory.
declare -A max_len=([converter]=65540 [morakinf]=9000 [environment]=8192 [locate]=8200)
workers=$jobs

# The targets' scratch folders (CONFIG.MOR, the device file) live here, in
# memory when /dev/shm can be written; removed at the end, also those of
# processes that crashed.
scratch_parent=/dev/shm
[ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
MORAK_FUZZ_SCRATCH=$(mktemp -d "$scratch_parent/morak-fuzz-run-XXXXXX")
export MORAK_FUZZ_SCRATCH
trap 'rm -rf "$MORAK_FUZZ_SCRATCH"' EXIT

# ---- the saved reproducers --------------------------------------------------------------
# Runs one input; its output in build-fuzz/replay.log.
replay() {
  ASAN_OPTIONS=detect_leaks=0 build-fuzz/"$1"_fuzzer "$2" >build-fuzz/replay.log 2>&1
}
# The first line of a log that tells why the run failed.
cause_of() {
  local line
  line=$(grep -m1 -E 'invariant broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|^platform:' "$1" || true)
  echo "${line:-no cause printed}" | sed -E 's/^==[0-9]+== ?//; s/^invariant broken: //; s/ on (unknown )?address.*//; s/ at pc .*//'
}
still_failing=0
for t in "${targets[@]}"; do
  for input in fuzz/regressions/"$t"/*; do
    [ -f "$input" ] || continue
    if replay "$t" "$input"; then
      echo "reproducer fixed:    $input"
    else
      echo "reproducer fails:    $input ($(cause_of build-fuzz/replay.log))"
      still_failing=$((still_failing + 1))
    fi
  done
done

# ---- the runs ---------------------------------------------------------------------------
mkdir -p build-fuzz/logs
echo "fuzzing ${targets[*]} for ${each} s each, one after another ($workers worker(s) each)"
for t in "${targets[@]}"; do
  rm -rf build-fuzz/findings/"$t"
  mkdir -p build-fuzz/findings/"$t"
  # A finding is reported below; the run itself goes on.
  build-fuzz/"$t"_fuzzer build-fuzz/corpus/"$t" -fork="$workers" -ignore_crashes=1 \
    -max_total_time="$each" -timeout=10 -max_len="${max_len[$t]}" -dict=fuzz/morak.dict \
    -artifact_prefix=build-fuzz/findings/"$t"/ >build-fuzz/logs/"$t".log 2>&1 || true
done

# ---- the report ---------------------------------------------------------------------------
found=0
printf '\n%-12s %14s %9s   %s\n' target executions findings "distinct causes"
for t in "${targets[@]}"; do
  executions=$(grep -oE '^#[0-9]+:' build-fuzz/logs/"$t".log | tail -1 | tr -d '#:')
  inputs=(build-fuzz/findings/"$t"/*)
  [ -e "${inputs[0]}" ] || inputs=()
  causes=""
  for input in "${inputs[@]}"; do
    if replay "$t" "$input"; then cause="does not reproduce"; else cause=$(cause_of build-fuzz/replay.log); fi
    causes+="$cause"$'\n'
  done
  distinct=$(printf '%s' "$causes" | sed '/^$/d' | sort -u)
  printf '%-12s %14s %9d   %s\n' "$t" "${executions:-0}" "${#inputs[@]}" \
    "$(printf '%s' "$distinct" | paste -sd ';' -)"
  found=$((found + ${#inputs[@]}))
done
echo
echo "logs: build-fuzz/logs/, crash inputs: build-fuzz/findings/<target>/, corpora: build-fuzz/corpus/<target>/"
if [ "$found" -gt 0 ] || [ "$still_failing" -gt 0 ]; then
  echo "FAILED: $found crash input(s) found, $still_failing saved reproducer(s) still failing"
  exit 1
fi
echo "no crash found"
