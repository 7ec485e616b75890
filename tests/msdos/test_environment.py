#!/usr/bin/env python3
"""MORAKINF stores wherever COMMAND.COM's own SET would: MS-DOS 4.00 with no
SHELL= line (the 160-byte default, which the shell's SET enlarges into the
free memory behind it).

    test_environment.py --build build/dos --host build [--parallel N]

- The fill matrix (tests/freedos/fills.py): AUTOEXEC.BAT sets PROMPT, PATH,
  TEMP and a 100-character variable, then at each of 34 fills README.TXT's
  sample `MORAKINF /s` stores MORAK=2 (the test device's stream), the batch
  branches on it, the shell's SET X=1 and a second MORAKINF still work and
  the other variables stay.  When it runs, DOS has put MORAKINF's own
  environment copy right behind the shell's block: where the block's slack
  is too small, MORAKINF gives that copy back and grows the block by the
  fewest paragraphs, the chain whole behind it.  A second boot runs the
  same batch with the shell's `SET MORAK=2` in MORAKINF's place: the same
  slack at every fill, and the same result, the block grown to the same
  size.  (A pad variable before each fill keeps every fill's block as a
  fresh boot's: fills.py.)
- A full block that another block follows, which no SET enlarges: the
  primary's with a resident program loaded after the shell, and a
  secondary COMMAND /C's: the shell's SET refuses, MORAKINF ends with 246,
  and the block, its MCB and the MCB behind it are left byte for byte.
- Names: a lower-case /v stores the name upper-cased, so that %LOW% and
  %low% find it and SET LOW= removes it; it replaces an upper-case
  definition of the same letters; the value keeps its case.
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "freedos"))

import fills  # noqa: E402
import qemu  # noqa: E402
import suite  # noqa: E402

BUILD = HOST = None
PARALLEL = 2

SYSTEM = qemu.MSDOS  # no SHELL= line: COMMAND.COM /P with 160 bytes
# More than the second MORAKINF and SET X=1 can grow a fill's block by.
PAD = 48
MORAK = "MORAK=2"
STORED = [MORAK, "X=1", "NEXT=2"]
FILLERS = [f"SET G{k}=G" for k in range(40)]  # 5 or 6 bytes each: the block full to a few bytes


def boot(lines):
    return fills.boot(SYSTEM, BUILD, lines, {"DUMP.COM": fills.DUMP})


def full_block_lines(folder, method=""):
    """The lines that fill the block of the shell that runs them with SET
    lines, then try the shell's SET MORAK=2 and MORAKINF; in `folder`:
    D.BIN, B.TXT (before), S.TXT (after the shell's SET), E.BIN, O.TXT
    and X.TXT (MORAKINF's standard output and exit code), A.BIN and A.TXT
    (after it)."""
    at = f"{folder}\\"
    return [*FILLERS, f"DUMP {at}D.BIN", f"SET > {at}B.TXT", "SET MORAK=2", f"SET > {at}S.TXT", f"DUMP {at}E.BIN",
            f"MORAKINF {method} > {at}O.TXT".replace("  ", " "), f"CALL CODE.BAT {at}X.TXT", f"DUMP {at}A.BIN",
            f"SET > {at}A.TXT"]


# folder, what follows the full block
FULL_BLOCKS = [
    ("C", "a secondary COMMAND /C's block: another block of that shell's"),
    ("T", "the primary's block: STAY.COM's environment copy, then its PSP"),
]


def others_boot():
    """Names in the primary; a secondary shell's block filled (another
    block of that shell's follows it; /e4 finds it); then STAY.COM,
    resident behind the primary's block, which SET lines then fill."""
    batch = "".join(line + "\r\n" for line in ["@ECHO OFF"] + full_block_lines("C", "/e4")).encode()
    lines = fills.name_lines() + ["MD C", "A:\\COMMAND.COM /C FULL.BAT", "MD T", "STAY", *full_block_lines("T")]
    return fills.boot(SYSTEM, BUILD, lines, {"DUMP.COM": fills.DUMP, "STAY.COM": fills.STAY, "FULL.BAT": batch})


BOOTS = suite.Boots({
    "morakinf": lambda: boot(fills.matrix_lines(fills.MORAKINF, PAD)),
    "set": lambda: boot(fills.matrix_lines(fills.SHELL_SET, PAD)),
    "others": others_boot,
})


def booted(name):
    """The C: files of the boot `name`; the first call runs them all, side by side."""
    return BOOTS.get(name, PARALLEL)


def paragraphs(size):
    return -(-size // 16) * 16


class FillMatrix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.morakinf = [fills.Fill(booted("morakinf"), n) for n in fills.FILLS]
        cls.shell = [fills.Fill(booted("set"), n) for n in fills.FILLS]

    def test_every_fill_stores_the_variable_where_the_batch_sees_it(self):
        for n, fill in enumerate(self.morakinf):
            with self.subTest(fill=n, slack=fill.slack()):
                self.assertEqual(fill.code, 0)
                self.assertTrue(fill.seen, 'IF "%MORAK%"=="2"')
                # The shell's SET and a second MORAKINF behind it; the rest intact.
                self.assertEqual((fill.next_code, fill.next_seen), (0, True))
                self.assertEqual(fill.after, fill.before + STORED)
                self.assertEqual(fill.end, fill.before)

    def test_the_block_grows_by_the_fewest_paragraphs_the_chain_whole(self):
        grown = 0
        for n, fill in enumerate(self.morakinf):
            before, after = fill.dump_before, fill.dump_after
            with self.subTest(fill=n, slack=fill.slack()):
                need = before.used + len(MORAK) + 1
                self.assertEqual(after.segment, before.segment)
                self.assertEqual(after.size, before.size if need <= before.size else paragraphs(need))
                self.assertEqual(after.used, need)
                self.assertEqual(after.data[:before.used - 1], before.data[:before.used - 1])
                self.assertEqual(after.mcb(0)[:3], before.mcb(0)[:3], "its signature and owner")
                self.assertTrue(after.chain_ends(), after.chain)
                grown += after.size > before.size
        self.assertGreater(grown, 0, "some fill needed more room than the block had")

    def test_the_shells_set_at_the_same_fill_does_the_same(self):
        slacks = []
        for n, (fill, shell) in enumerate(zip(self.morakinf, self.shell)):
            with self.subTest(fill=n, slack=fill.slack()):
                self.assertEqual(shell.slack(), fill.slack(), "the same fill in both boots")
                self.assertEqual(shell.before, fill.before)
                self.assertTrue(shell.seen, "the shell's SET MORAK=2")
                self.assertEqual(fill.seen, shell.seen)
                self.assertEqual(fill.dump_after.size, shell.dump_after.size, "grown as the shell's SET grows it")
                self.assertEqual((shell.next_code, shell.next_seen), (0, True))
                self.assertEqual(shell.end, shell.before)
            slacks.append(fill.slack())
        # The block's last paragraph's slack runs through every value twice.
        self.assertTrue(all(slacks.count(s) >= 2 for s in range(16)), slacks)


class FullBlocks(unittest.TestCase):
    """A full block that another block follows, which no SET enlarges."""

    @classmethod
    def setUpClass(cls):
        cls.files = booted("others")

    def test_a_full_block_is_refused_and_left_byte_for_byte(self):
        for folder, behind in FULL_BLOCKS:
            with self.subTest(behind=behind):
                before, at_run, after = (fills.Dump(self.files[f"{folder}/{name}.BIN"]) for name in "DEA")
                self.assertNotEqual(before.chain[1][2], 0, "a block in use behind it")
                listing = fills.variables(self.files[f"{folder}/B.TXT"])
                self.assertIn("G0=G", listing)
                self.assertNotIn(MORAK, fills.variables(self.files[f"{folder}/S.TXT"]), "the shell's SET refuses too")
                self.assertEqual(fills.code(self.files.get(f"{folder}/X.TXT")), 246)
                # Its MCB, the block and the MCB behind it, as they were.
                span = 16 + at_run.size + 16
                self.assertEqual(after.memory[:span], at_run.memory[:span])
                self.assertEqual(fills.variables(self.files[f"{folder}/A.TXT"]), listing)
                out = self.files[f"{folder}/O.TXT"]
                self.assertNotIn(b"enlarged", out)
                self.assertNotIn(b"Master environment modified", out)

    def test_stay_lies_right_behind_the_primarys_block(self):
        chain = fills.Dump(self.files["T/D.BIN"]).chain
        _, program, program_owner, _ = chain[2]
        self.assertEqual((chain[1][2], program_owner), (program + 1, program + 1), chain)


class Names(fills.NameCases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = booted("others")


if __name__ == "__main__":
    sys.exit(suite.main("msdos-environment", sys.modules[__name__], needs=fills.PROGRAMS,
                        system=qemu.MSDOS))
