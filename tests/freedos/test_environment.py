#!/usr/bin/env python3
"""MORAKINF stores wherever FreeCOM's own SET would: FreeCOM as the primary
shell with its default environment (no /E: a block of 272 bytes, the last
of the memory chain, which its SET never enlarges).

    test_environment.py --build build/dos --host build [--parallel N]

- The fill matrix of the MS-DOS suite (fills.py): AUTOEXEC.BAT sets PROMPT,
  PATH, TEMP and a 100-character variable, then at each of 34 fills
  `MORAKINF /s` stores MORAK=2, the batch branches on it, the shell's SET
  X=1 and a second MORAKINF follow, and all three are removed; a second
  boot runs the same batch with FreeCOM's `SET MORAK=2` in MORAKINF's
  place.  Once as it is (the block never full) and once with one more
  variable, so that the fills pass the point where the block is full.  At
  every fill where FreeCOM's SET stores the variable, MORAKINF stores it
  too and the batch sees it; where it refuses (246), the block keeps what
  it held.
- Names: a lower-case /v stores the name upper-cased, seen by %LOW% and
  %low%, removed by SET LOW=; it replaces an upper-case definition of the
  same letters; the value keeps its case.
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

import fills  # noqa: E402
import qemu  # noqa: E402
import suite  # noqa: E402

BUILD = HOST = None
PARALLEL = 2

SYSTEM = qemu.FREEDOS.with_shell("SHELL=A:\\COMMAND.COM /P")  # FreeCOM's default environment
# One more variable: the block full from about the middle of the fills on.
NEAR_FULL = fills.SETUP + ["SET FULL=" + "U" * 55]
STORED = ["MORAK=2", "X=1", "NEXT=2"]


def matrix(setup, store):
    # FreeCOM's block is the chain's last: no dumps, no pads (nothing grows it).
    return lambda: fills.boot(SYSTEM, BUILD, fills.matrix_lines(store, dumps=False, setup=setup,
                                                                 exit_code=fills.BY_ERRORLEVEL))


BOOTS = suite.Boots({  # the short boot first, so that its place is soon free for a matrix
    "names": lambda: fills.boot(SYSTEM, BUILD, fills.name_lines(exit_code=fills.BY_ERRORLEVEL)),
    **{(name, store): matrix(setup, store) for name, setup in (("as set up", fills.SETUP), ("near full", NEAR_FULL))
       for store in (fills.MORAKINF, fills.SHELL_SET)},
})


def booted(name):
    """The C: files of the boot `name`; the first call runs them all, side by side."""
    return BOOTS.get(name, PARALLEL)


class FillMatrix(unittest.TestCase):
    def fills(self, setup):
        return [(fills.Fill(booted((setup, fills.MORAKINF)), n), fills.Fill(booted((setup, fills.SHELL_SET)), n))
                for n in fills.FILLS]

    def no_worse_than_the_shells_set(self, setup):
        """The checks of one matrix; which fills the shell's SET stored."""
        by_shell = []
        for n, (fill, shell) in enumerate(self.fills(setup)):
            with self.subTest(setup=setup, fill=n):
                self.assertEqual(shell.before, fill.before, "the same fill in both boots")
                by_shell.append(shell.seen)
                if shell.seen:
                    self.assertEqual((fill.code, fill.seen), (0, True))
                else:
                    self.assertIn(fill.code, (0, 246))
                    self.assertEqual(fill.seen, fill.code == 0)
                self.assertEqual(fill.next_seen, fill.next_code == 0 and "X=1" in fill.after)
                self.assertEqual([v for v in fill.after if v not in STORED], fill.before, "the rest intact")
                self.assertEqual(fill.end, fill.before)
        return by_shell

    def test_as_set_up_every_fill_stores_the_variable(self):
        self.assertEqual(self.no_worse_than_the_shells_set("as set up"), [True] * len(fills.FILLS))

    def test_near_full_wherever_the_shells_set_stores_it(self):
        by_shell = self.no_worse_than_the_shells_set("near full")
        self.assertIn(True, by_shell)
        self.assertIn(False, by_shell, "the block full at some fill")


class Names(fills.NameCases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = booted("names")


if __name__ == "__main__":
    sys.exit(suite.main("freedos-environment", sys.modules[__name__], needs=fills.PROGRAMS))
