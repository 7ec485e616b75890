#!/usr/bin/env python3
"""The FreeDOS suite: the DOS programs under a real DOS kernel (QEMU).

    run_freedos.py [--build build/dos] [--host build] [--parallel N] [--all] [--cases-only]

First the end-to-end cases: a sample of MORAKCVT's case tables (SAMPLE below;
--all takes every case of every MORAKCVT table) runs as MORAKCVT.COM under
RUNCASE.COM in FreeDOS sessions, read and judged by tests/e2e/runcases.py
through tests/dos/runcases_dos.py exactly as in DOSBox: the host's
expectations, byte for byte.  Its line: "freedos-cases: N passed, M failed,
K skipped".

Then every tests/freedos/test_*.py, each as its own process with
    --build DIR --host DIR --parallel N
(the DOS programs' folder, the host build, QEMU sessions side by side).  Such a
file runs its sessions through qemu.py, prints one closing line
"NAME: N passed, M failed[, K skipped]" and ends with status 0 when nothing
failed; when qemu.unavailable() gives a reason it prints one line and ends
with 0 (run_freedos.py does not start it then anyway).

The last line adds everything up: "freedos: N passed, M failed".  Without the
FreeDOS image, QEMU or mtools the suite prints one line saying so and ends
with status 0.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(REPO, "tests", "cases")
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tests", "dos"))
sys.path.insert(0, HERE)

import qemu  # noqa: E402

# MORAKCVT's cases under the real kernel, folders below tests/cases: one or
# more of every kind of run.
SAMPLE = [
    # conversions, plain and extended
    "examples/simple",
    "examples/extended",
    "morakcvt/writer/worked-example",
    "extended/trees/twenty-six-members",
    "extended/limits/nodes-145",
    # the file as the reader takes it
    "morakcvt/image/cr-lf",
    "morakcvt/image/ctrl-z",
    "morakcvt/image/nul-bytes",
    "morakcvt/image/bytes-above-127",
    "morakcvt/image/size-65535-read",
    "morakcvt/image/many-lines",
    # numbered errors and warnings (each waits for its key)
    "morakcvt/options/colon-missing-42",
    "morakcvt/simple/caption-not-closed-93",
    "morakcvt/simple/ten-entries-95",
    "extended/block-errors/tenth-entry",
    "extended/sequence-errors/twenty-seventh-member",
    "extended/limits/text-box-2048",
    # command lines
    "morakcvt/commandline/start-line-slash-l12",
    "morakcvt/commandline/two-paths",
    "morakcvt/commandline/three-arguments",
    "morakcvt/commandline/unknown-option-slash-q",
    "morakcvt/commandline/lone-dash",
    # files that cannot be read or written
    "morakcvt/image/no-file",
    "morakcvt/image/missing-named-file",
    "morakcvt/image/path-is-a-folder",
    "morakcvt/image/size-65536-refused",
    "morakcvt/writer/config-cvt-is-a-folder",
    # an earlier CONFIG.CVT: replaced, or kept after a failure
    "morakcvt/writer/earlier-replaced",
    "morakcvt/writer/earlier-kept-on-scan-error",
    "morakcvt/writer/unknown-statement-keeps-earlier",
    # key waits answered by the case's keys
    "morakcvt/keys/conversion",
    "morakcvt/keys/warning-then-error",
    # Ctrl-Break at a key wait
    "morakcvt/break/at-continue-key",
    "morakcvt/break/at-warning",
    "morakcvt/break/at-image-error",
]


def morakcvt_tables():
    """Every MORAKCVT table, as scripts/dos.sh finds them."""
    return [os.path.join(CASES, name) for name in sorted(os.listdir(CASES))
            if os.path.isdir(os.path.join(CASES, name)) and not name.startswith("morakinf")]


def run_cases(build, parallel, every, system=None, label="freedos-cases", sample=SAMPLE):
    """Part one; returns (passed, failed, skipped).  `system` is the
    qemu.System to boot (FreeDOS unless given), `label` names the closing
    line, `sample` the cases run without `every`."""
    import runcases_dos  # noqa: E402  (after the path is set)
    runcases_dos.session = system or qemu
    missing = []
    if every:
        folders = morakcvt_tables()
    else:
        folders = [os.path.join(CASES, case) for case in sample]
        missing = [f for f in folders if not os.path.isdir(os.path.join(f, "expected"))]
        folders = [f for f in folders if f not in missing]
    for folder in missing:
        print(f"FAIL {os.path.relpath(folder)}: in the sample, but no such case")
    start = time.monotonic()
    passed, failed, skipped, runs = runcases_dos.check_cases(build, [("MORAKCVT.COM", f) for f in folders], parallel)
    runcases_dos.report_stack(runs)
    failed += len(missing)
    print(f"{label}: {passed} passed, {failed} failed, {skipped} skipped ({time.monotonic() - start:.1f} s)")
    return passed, failed, skipped


SUMMARY = re.compile(r"^[\w.-]+: (\d+) passed, (\d+) failed")


def run_test_files(build, host, parallel, folder=HERE):
    """Part two and on: every test_*.py of `folder`; returns (passed, failed)."""
    passed = failed = 0
    for path in sorted(glob.glob(os.path.join(folder, "test_*.py"))):
        done = subprocess.run([sys.executable, path, "--build", build, "--host", host, "--parallel", str(parallel)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        text = done.stdout.decode("utf-8", "replace")
        sys.stdout.write(text)
        counts = [SUMMARY.match(line) for line in text.splitlines()]
        counts = [m for m in counts if m]
        if counts:
            passed += int(counts[-1].group(1))
            failed += int(counts[-1].group(2))
        if done.returncode != 0 and (not counts or int(counts[-1].group(2)) == 0):
            print(f"FAIL {os.path.basename(path)}: ended with status {done.returncode}")
            failed += 1
    return passed, failed


def main(name="freedos", system=None, sample=SAMPLE, folder=HERE, description=__doc__):
    """The suite's command line and its run: the cases, then every test_*.py
    of `folder`, under `system` (FreeDOS unless given); `name` begins the
    closing lines."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "dos"),
                        help="the folder holding the .COM programs and RUNCASE.COM (default build/dos)")
    parser.add_argument("--host", default=os.path.join(REPO, "build"), help="the host build (default build)")
    parser.add_argument("--parallel", type=int, default=min(int(os.environ.get("MORAK_JOBS") or os.cpu_count() or 2), 4),
                        help="QEMU sessions side by side (default MORAK_JOBS or the cores, at most 4)")
    parser.add_argument("--all", action="store_true", help="every MORAKCVT case, not the sample")
    parser.add_argument("--cases-only", action="store_true", help="only the end-to-end cases, no test_*.py")
    options = parser.parse_args()
    reason = (system or qemu.FREEDOS).unavailable()
    if reason:
        print(f"{name}: skipped: {reason}")
        return 0
    build, host = os.path.abspath(options.build), os.path.abspath(options.host)
    for program in ("MORAKCVT.COM", "RUNCASE.COM"):
        if not os.path.isfile(os.path.join(build, program)):
            print(f"{name}: {program} is not in {build}: build the DOS programs first")
            return 1
    parallel = max(1, options.parallel)
    passed, failed, _ = run_cases(build, parallel, options.all, system=system, label=f"{name}-cases", sample=sample)
    if not options.cases_only:
        more_passed, more_failed = run_test_files(build, host, parallel, folder=folder)
        passed, failed = passed + more_passed, failed + more_failed
    print(f"{name}: {passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
