#!/usr/bin/env python3
"""What a user sees of MORAKCVT's failing runs under MS-DOS 4.00 and its COMMAND.COM.

    test_prompt.py --build build/dos --host build [--parallel N]

The failing runs of tests/freedos/test_prompt.py (FailureOnTheScreen), each
from AUTOEXEC.BAT on COMMAND.COM as the primary shell, Enter typed ahead,
followed by the next program's line: the screen at the switch-off still
says why the run failed, with its log on the screen and in a file, error
#1000 names the file and DOS's reason, and the next program's text starts
on a line of its own.  (The prompt at the wait is read by RUNCASE.COM,
which never comes back from a COMMAND.COM child here: FreeDOS's suite
alone reads it.)
"""
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FREEDOS = os.path.join(os.path.dirname(HERE), "freedos")
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dos"))
sys.path.insert(0, FREEDOS)

import qemu  # noqa: E402
import suite  # noqa: E402

# FreeDOS's module under a name of its own (this file has its name).
_spec = importlib.util.spec_from_file_location("freedos_prompt", os.path.join(FREEDOS, "test_prompt.py"))
freedos_prompt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(freedos_prompt)

BUILD = HOST = None
PARALLEL = 2


class FailureOnTheScreen(freedos_prompt.FailureOnTheScreen):
    @classmethod
    def setUpClass(cls):
        freedos_prompt.BUILD, freedos_prompt.PARALLEL = BUILD, PARALLEL
        freedos_prompt.SYSTEM = qemu.MSDOS
        super().setUpClass()


if __name__ == "__main__":
    sys.exit(suite.main("msdos-prompt", sys.modules[__name__], needs=("MORAKCVT.COM",), system=qemu.MSDOS))
