#!/usr/bin/env python3
"""MORAKINF under MS-DOS 4.00 and its COMMAND.COM, against the test device.

    test_morakinf.py --build build/dos --host build [--parallel N]

MORAKDEV.SYS is loaded as MORAK$$$ (its stream ends with reads of 0 bytes)
and as MORAKZ$ (Ctrl-Z bytes without end); FEED.COM sets a stream before a
run.  This COMMAND.COM has no %ERRORLEVEL%: CODE.BAT writes the exit code
to a file through a chain of IF ERRORLEVEL lines, highest first.  What a
batch sees is what SET lists in it and what %NAME% gives there.

- The methods: the default and /e0 to /e4, with COMMAND.COM as the primary
  shell with no SHELL= line (its 160-byte block, what most users have) and
  with `SHELL=A:\\COMMAND.COM A:\\ /E:512 /P`; the same from a batch run by
  a secondary `COMMAND /C` and `COMMAND /E:512 /C`: every run sets its
  variable where that batch sees it, and the primary gets it too from the
  methods that find the primary (int 2Eh, which a /P shell points into its
  own PSP, and the first program of the memory chain); /e3 and /e4 find the
  secondary itself.  A secondary too full for the variable: 246, the
  primary's update stays.
- The 160-byte block as the shell leaves it: left-over bytes behind its
  list (a long variable set, then removed, by the shell's own SET); a
  9-byte variable stored there wherever that SET stores it whole, compared
  in a secondary's block (the shell's SET enlarges the primary's block into
  the free memory behind it, but not a secondary's, whose own blocks follow
  it), and in the primary's block stored from 9 free bytes on and refused
  below (246, the block unchanged, the batch going on).
- In the primary: a variable replaced and removed; a batch that branches
  on the variable as AUTOEXEC.BAT does; streams that end with 0-byte reads
  and with Ctrl-Z bytes.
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

PLAIN = qemu.MSDOS  # no SHELL= line: COMMAND.COM /P with 160 bytes
LARGE = qemu.MSDOS.with_shell("SHELL=A:\\COMMAND.COM A:\\ /E:512 /P")
CONFIG = ["DEVICE=C:\\MORAKDEV.SYS", "DEVICE=C:\\MORAKDEV.SYS MORAKZ$ /E:Z"]
# What the shell's block holds at the start, and its size without SHELL=.
START = ["PATH=", "COMSPEC=A:\\COMMAND.COM"]
PLAIN_SIZE = 160

MODIFIED = b"Info: Master environment modified.\n"
ALSO_SET = b"Info: Variable also set in the calling command interpreter's environment.\n"

CODE_BAT = fills.CODE_BAT  # the exit code into a file


def from_dos(data):
    return data.replace(b"\r\n", b"\n")


def variables(set_output):
    """SET's listing as a list of NAME=value texts."""
    return [line for line in from_dos(set_output).decode("latin-1").split("\n") if line]


def dos_files():
    names = ["MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM"]
    files = {name: open(os.path.join(BUILD, name), "rb").read() for name in names}
    files["CODE.BAT"] = CODE_BAT
    return files


def boot(system, files, lines):
    everything = dos_files()
    everything.update(files)
    return system.run_boot(everything, lines, config_lines=CONFIG, timeout=90).files


def booted(name):
    """The C: files of the boot `name` (a key of BOOTS); the first call runs
    every boot, side by side."""
    return BOOTS.get(name, PARALLEL)


def batch(lines):
    return "".join(line + "\r\n" for line in ["@ECHO OFF"] + lines).encode()


def fill_lines(start, size, free):
    """SET lines of fillers F0, F1 ... that leave exactly `free` bytes of a
    block of `size` bytes holding the variables `start`."""
    room = size - (sum(len(v) + 1 for v in start) + 1) - free
    count = -(-room // 100)
    lines = []
    for n in range(count):
        share = room // count + (1 if n < room % count else 0)
        lines.append(f"SET F{n}=" + "F" * (share - 4))  # Fn= and the NUL take 4
    return lines


# ---- the methods in the primary and in secondary shells ------------------------------

METHODS = [("default", ""), ("/e0", "/e0"), ("/e1", "/e1"), ("/e2", "/e2"), ("/e3", "/e3"), ("/e4", "/e4")]
# Which methods find the primary from a secondary shell's batch: int 2Eh (a
# /P shell's) and the first program of the memory chain.  /e3 (the last
# program whose block lies above it) and /e4 (the last that is its own
# parent) find the secondary, MORAKINF's parent.
FIND_PRIMARY = {"default", "/e0", "/e1", "/e2"}
# prefix of the variable names, the command that runs the batch (None: the primary itself)
SHELLS = [("P", None), ("C", "A:\\COMMAND.COM /C"), ("L", "A:\\COMMAND.COM /E:512 /C")]
LONG_VALUE = "c" * 118


def method_boot(system, secondary_full):
    """Every method in the primary, then in each kind of secondary shell;
    with `secondary_full`, a secondary whose block cannot take the variable."""
    files = {"R2.TXT": b"MAIN=x/rRr\r\n", "LONG.TXT": b"MAIN=x/" + LONG_VALUE.encode() + b"\r\n"}
    lines = ["FEED MORAK$$$ R2.TXT", "SET > START.TXT"]
    for prefix, shell in SHELLS:
        for m, (_, option) in enumerate(METHODS):
            name = f"{prefix}{m}"
            run = [f"MORAKINF {option} /v{name} > {name}.OUT".replace("  ", " "), f"CALL CODE.BAT {name}.X",
                   f"SET > {name}.SET", f'IF "%{name}%"=="2" ECHO seen > {name}.SEE']
            if shell is None:
                lines += run
            else:
                files[f"{name}.BAT"] = batch(run)
                lines += [f"{shell} {name}.BAT", f"SET > {name}.PRI"]
    if secondary_full:
        # The secondary's 160 bytes filled; the primary has room.
        files["FULL.BAT"] = batch(["SET FULL=" + "F" * 40, "FEED MORAK$$$ LONG.TXT", "MORAKINF /mc /vW > W.OUT",
                                   "CALL CODE.BAT W.X", "SET > W.SET"])
        lines += ["A:\\COMMAND.COM /C FULL.BAT", "SET > W.PRI"]
    return boot(system, files, lines)


class Methods:
    """The table of the methods for one primary shell (a mix-in)."""
    boot = None

    @classmethod
    def setUpClass(cls):
        cls.files = booted(cls.boot)

    def code(self, name):
        return int(self.files[name].strip())

    def seen_by_its_batch(self, name):
        """Checks that the run storing NAME=2 exited 0 and that its batch saw
        the variable; its standard output."""
        self.assertEqual(self.code(f"{name}.X"), 0)
        self.assertIn(f"{name}=2", variables(self.files[f"{name}.SET"]))
        self.assertEqual(self.files.get(f"{name}.SEE", b"").strip(), b"seen")
        out = from_dos(self.files[f"{name}.OUT"])
        self.assertIn(f"Info: env='{name}=2'\n".encode() + MODIFIED, out)
        return out

    def test_the_start(self):
        self.assertEqual(variables(self.files["START.TXT"]), START)

    def test_every_method_sets_the_variable_in_the_primary(self):
        for m, (method, _) in enumerate(METHODS):
            with self.subTest(method=method):
                out = self.seen_by_its_batch(f"P{m}")
                self.assertNotIn(ALSO_SET, out)

    def test_a_secondary_shells_batch_sees_the_variable(self):
        for prefix, shell in SHELLS[1:]:
            for m, (method, _) in enumerate(METHODS):
                with self.subTest(shell=shell, method=method):
                    name = f"{prefix}{m}"
                    out = self.seen_by_its_batch(name)
                    primary = variables(self.files[f"{name}.PRI"])
                    if method in FIND_PRIMARY:
                        self.assertIn(f"{name}=2", primary)
                        self.assertTrue(out.endswith(MODIFIED + ALSO_SET), out)
                    else:
                        self.assertNotIn(f"{name}=2", primary)
                        self.assertNotIn(ALSO_SET, out)


class PrimaryWithoutShellLine(Methods, unittest.TestCase):
    """COMMAND.COM started by the kernel itself: 160 bytes."""
    boot = "plain"


class PrimaryWithLargeBlock(Methods, unittest.TestCase):
    """SHELL=A:\\COMMAND.COM A:\\ /E:512 /P."""
    boot = "large"

    def test_a_full_secondary_refuses_but_the_primary_keeps_its_update(self):
        self.assertEqual(self.code("W.X"), 246)
        self.assertIn("W=" + LONG_VALUE, variables(self.files["W.PRI"]))
        secondary = variables(self.files["W.SET"])
        self.assertIn("FULL=" + "F" * 40, secondary, "the batch went on")
        self.assertFalse([v for v in secondary if v.startswith("W=")])
        out = from_dos(self.files["W.OUT"])
        self.assertTrue(out.endswith(MODIFIED), out)


# ---- the primary's block as the shell leaves it --------------------------------------

NINE = "NINE=rRc"  # 9 bytes with its NUL
LEFT = "LEFT=" + "L" * 112  # 118 bytes with its NUL
# Bytes left free before the 9-byte variable; the last: LEFT's room, its
# bytes all behind the list.
FREE = [8, 9, 10, len(LEFT) + 1]


def left_over_lines(free):
    """SET lines that fill a 160-byte block holding START, the last 118 bytes
    by LEFT, then remove LEFT (its bytes stay behind the list, its NUL among
    them) and fill again to leave `free` bytes; and the variables then."""
    first = fill_lines(START, PLAIN_SIZE, len(LEFT) + 1)
    held = START + [line[4:] for line in first]
    again = [line.replace("SET F", "SET G") for line in fill_lines(held, PLAIN_SIZE, free)]
    return first + ["SET " + LEFT, "SET LEFT="] + again, held + [line[4:] for line in again]


BRANCH = [
    "MORAKINF /nMAIN /mr /vBOOT /s",
    "IF ERRORLEVEL 1 GOTO NOINFO{n}",
    'IF "%BOOT%"=="1" GOTO NETWORK{n}',
    'IF "%BOOT%"=="2" GOTO GAMES{n}',
    "ECHO other > B{n}.TXT",
    "GOTO END{n}",
    ":NETWORK{n}",
    "ECHO network > B{n}.TXT",
    "GOTO END{n}",
    ":GAMES{n}",
    "ECHO games > B{n}.TXT",
    "GOTO END{n}",
    ":NOINFO{n}",
    "ECHO noinfo > B{n}.TXT",
    ":END{n}",
]
# name, the stream, the branch taken
BRANCH_CASES = [
    ("first entry", b"MAIN=x/Rrr\r\n", "network"),
    ("second entry", b"OTHER=x/R\r\nMAIN=x/rRr\r\n", "games"),
    ("third entry", b"MAIN=x/rrR\r\n", "other"),
    ("no record for the menu", b"OTHER=x/Rr\r\n", "noinfo"),
]


def block_boot():
    """COMMAND.COM with no SHELL= line: its block as its SET leaves it."""
    files = {"NINE.TXT": b"MAIN=x/rRc\r\n", "R2.TXT": b"MAIN=x/rRr\r\n", "R3.TXT": b"MAIN=x/rrR\r\n",
             "EMPTY.TXT": b"MAIN=x/\r\n", "Z.TXT": b"MAIN=x/rrRr\r\n"}
    lines = ["SET > START.TXT", "FEED MORAK$$$ NINE.TXT"]
    for free in FREE:
        fill, _ = left_over_lines(free)
        # A secondary shell's block (which its SET never enlarges: the
        # shell's own blocks follow it): the shell's SET in one, MORAKINF
        # (/e4: that block alone) in another.
        files[f"SH{free}.BAT"] = batch(fill + [f"SET {NINE}", f"SET > SH{free}.TXT"])
        files[f"IN{free}.BAT"] = batch(fill + [f"SET > IN{free}B.TXT", f"MORAKINF /e4 /mc /vNINE > IN{free}.OUT",
                                               f"CALL CODE.BAT IN{free}.X", f"SET > IN{free}A.TXT"])
        lines += [f"A:\\COMMAND.COM /C SH{free}.BAT", f"A:\\COMMAND.COM /C IN{free}.BAT"]
    for free in FREE:
        # The primary's block, MORAKINF alone: the shell's SET would enlarge
        # the block into the free memory behind it.
        fill, _ = left_over_lines(free)
        lines += fill + [f"SET > P{free}B.TXT", f"MORAKINF /mc /vNINE > P{free}.OUT", f"CALL CODE.BAT P{free}.X",
                         f"SET > P{free}A.TXT", f"ECHO went on > P{free}.ON", "SET NINE="]
        lines += [line.split("=")[0] + "=" for line in fill if line != "SET LEFT="]
    # Replaced, then removed (an empty value).
    lines += ["FEED MORAK$$$ R2.TXT", "MORAKINF /s > NUL", "SET > SET2.TXT",
              "FEED MORAK$$$ R3.TXT", "MORAKINF /s > NUL", "CALL CODE.BAT R.X", "SET > REPLACED.TXT",
              "FEED MORAK$$$ EMPTY.TXT", "MORAKINF /mc /s > NUL", "CALL CODE.BAT E.X", "SET > REMOVED.TXT"]
    # The two ends of a stream: 0-byte reads and Ctrl-Z bytes.
    lines += ["FEED MORAK$$$ Z.TXT", "FEED MORAKZ$ Z.TXT", "MORAKINF /vZ0 /s > NUL", "CALL CODE.BAT Z0.X",
              "MORAKINF /dMORAKZ$ /vZZ /s > NUL", "CALL CODE.BAT ZZ.X", "SET > ENDS.TXT",
              "SET Z0=", "SET ZZ="]
    for n, (_, stream, _) in enumerate(BRANCH_CASES):
        files[f"B{n}.STR"] = stream
        lines += [f"FEED MORAK$$$ B{n}.STR"] + [line.format(n=n) for line in BRANCH]
    return boot(PLAIN, files, lines)


class PrimaryBlock(unittest.TestCase):
    """COMMAND.COM with no SHELL= line: its block as its SET leaves it."""

    @classmethod
    def setUpClass(cls):
        cls.files = booted("block")

    def code(self, name):
        return int(self.files[name].strip())

    def test_the_start(self):
        self.assertEqual(variables(self.files["START.TXT"]), START)

    def test_left_overs_behind_the_list_are_free_room(self):
        for free in FREE:
            with self.subTest(free=free):
                _, held = left_over_lines(free)
                before = variables(self.files[f"P{free}B.TXT"])
                self.assertEqual(before, held, "the fill")
                after = variables(self.files[f"P{free}A.TXT"])
                self.assertEqual(self.files.get(f"P{free}.ON", b"").strip(), b"went on")
                # Where the left-overs leave too little room, the block grows
                # into the memory behind it, as the shell's SET grows it.
                self.assertEqual(self.code(f"P{free}.X"), 0)
                self.assertEqual(after, before + [NINE])
                grew = b"Info: Master environment enlarged to " in from_dos(self.files[f"P{free}.OUT"])
                self.assertEqual(grew, free < len(NINE) + 1)

    def test_a_9_byte_variable_is_stored_wherever_the_shells_set_stores_it(self):
        # Where the block is 1 byte short, this SET stores "NINE=rR".
        for free in FREE:
            with self.subTest(free=free):
                _, held = left_over_lines(free)
                self.assertEqual(variables(self.files[f"IN{free}B.TXT"]), held, "the fill")
                shell = NINE in variables(self.files[f"SH{free}.TXT"])
                self.assertEqual(shell, free >= len(NINE) + 1)
                after = variables(self.files[f"IN{free}A.TXT"])
                self.assertEqual(self.code(f"IN{free}.X"), 0 if shell else 246)
                self.assertEqual(after, held + [NINE] if shell else held)

    def test_a_variable_replaced_and_removed(self):
        self.assertIn("MORAK=2", variables(self.files["SET2.TXT"]))
        self.assertEqual(self.code("R.X"), 0)
        replaced = variables(self.files["REPLACED.TXT"])
        self.assertEqual([v for v in replaced if v.startswith("MORAK")], ["MORAK=3"])
        self.assertEqual(replaced[-1], "MORAK=3")
        self.assertEqual(self.code("E.X"), 0)
        self.assertEqual(variables(self.files["REMOVED.TXT"]), [v for v in replaced if not v.startswith("MORAK=")])

    def test_streams_ending_with_0_byte_reads_and_with_ctrl_z(self):
        self.assertEqual(self.code("Z0.X"), 0)
        self.assertEqual(self.code("ZZ.X"), 0)
        ends = variables(self.files["ENDS.TXT"])
        self.assertIn("Z0=3", ends)
        self.assertIn("ZZ=3", ends)

    def test_a_batch_branches_on_the_variable_as_autoexec_does(self):
        for n, (name, _, branch) in enumerate(BRANCH_CASES):
            with self.subTest(case=name):
                self.assertEqual(self.files[f"B{n}.TXT"].strip().decode(), branch)


BOOTS = suite.Boots({"plain": lambda: method_boot(PLAIN, False), "large": lambda: method_boot(LARGE, True),
                     "block": block_boot})


if __name__ == "__main__":
    sys.exit(suite.main("msdos-morakinf", sys.modules[__name__], needs=("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM"),
                        system=qemu.MSDOS))
