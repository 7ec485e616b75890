#!/usr/bin/env python3
"""The MS-DOS suite: the DOS programs under MS-DOS 4.00 and its COMMAND.COM (QEMU).

    run_msdos.py [--build build/dos] [--host build] [--parallel N] [--all] [--cases-only]

Built as the FreeDOS suite is (tests/freedos/run_freedos.py, whose parts it
runs with the MS-DOS floppy): first a sample of MORAKCVT's case tables (the
FreeDOS sample and the case with a blank inside an argument; --all takes
every MORAKCVT case) as MORAKCVT.COM under RUNCASE.COM, judged by the host's
expectations byte for byte; its line: "msdos-cases: N passed, M failed, K
skipped".  Then every tests/msdos/test_*.py, each as its own process with
    --build DIR --host DIR --parallel N
printing its closing line "NAME: N passed, M failed".

The floppy is MORAK_MSDOS_IMAGE when set, else
../shared/msdos/msdos400-boot-1440k.img beside the repository (or beside the
folder a clone came from).  The C: disk is the FreeDOS suite's, its boot
sector's OEM name set to MSDOS4.0.  The last line adds everything up:
"msdos: N passed, M failed".  Without the floppy, QEMU or mtools the suite
prints one line saying so and ends with status 0.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tests", "freedos"))

import qemu  # noqa: E402
import run_freedos  # noqa: E402

# The FreeDOS sample and the case whose argument holds a blank ("-L 3"):
# RUNCASE.COM passes the command tail itself, so no shell splits it.
SAMPLE = run_freedos.SAMPLE + ["morakcvt/commandline/start-line-blank-before-number"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "dos"),
                        help="the folder holding the .COM programs and RUNCASE.COM (default build/dos)")
    parser.add_argument("--host", default=os.path.join(REPO, "build"), help="the host build (default build)")
    parser.add_argument("--parallel", type=int, default=min(int(os.environ.get("MORAK_JOBS") or os.cpu_count() or 2), 4),
                        help="QEMU sessions side by side (default MORAK_JOBS or the cores, at most 4)")
    parser.add_argument("--all", action="store_true", help="every MORAKCVT case, not the sample")
    parser.add_argument("--cases-only", action="store_true", help="only the end-to-end cases, no test_*.py")
    options = parser.parse_args()
    reason = qemu.MSDOS.unavailable()
    if reason:
        print(f"msdos: skipped: {reason}")
        return 0
    build, host = os.path.abspath(options.build), os.path.abspath(options.host)
    for program in ("MORAKCVT.COM", "RUNCASE.COM"):
        if not os.path.isfile(os.path.join(build, program)):
            print(f"msdos: {program} is not in {build}: build the DOS programs first")
            return 1
    parallel = max(1, options.parallel)
    passed, failed, _ = run_freedos.run_cases(build, parallel, options.all, system=qemu.MSDOS, label="msdos-cases",
                                              sample=SAMPLE)
    if not options.cases_only:
        more_passed, more_failed = run_freedos.run_test_files(build, host, parallel, folder=HERE)
        passed, failed = passed + more_passed, failed + more_failed
    print(f"msdos: {passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
