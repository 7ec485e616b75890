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


if __name__ == "__main__":
    sys.exit(run_freedos.main("msdos", qemu.MSDOS, SAMPLE, HERE, __doc__))
