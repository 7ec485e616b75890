#!/usr/bin/env python3
"""The SvarCOM suite: MORAKINF under the FreeDOS kernel with SvarCOM as the primary shell (QEMU).

    run_svarcom.py --build build/dos --host build [--parallel N]

SvarCOM keeps its blocks otherwise than FreeCOM and COMMAND.COM: its
resident part (a PSP that is its own parent, owning the master environment,
which lies below it) is the LAST block of the memory chain, int 2Eh points
into it, and every program it starts has that PSP as parent.  A nested
`SVARCOM /C X.BAT` is an ordinary block below, its own parent too, with an
environment of its own.  SvarCOM has no %ERRORLEVEL% (CODE.BAT reads the
exit code through IF ERRORLEVEL lines) and applies no redirection to a
command behind IF (SEEN.BAT writes what a batch saw).

The default and /e0 to /e4 run from AUTOEXEC.BAT, from a CALLed batch and
from a batch of a nested `SVARCOM /C`, a boot each, side by side.  For every
run: the exit code; what the batch sees (SET, and `IF "%NAME%"=="2"`); the
variable in the batch's block exactly when the run ends 0, and the blocks
unchanged when it does not (in a nested shell's case the primary's too,
which gets the variable only where a method found it); the whole memory
chain walked afterwards (CHAIN.COM).  The default, /e0, /e1, /e2 and /e4
find the shell whose batch runs and end 0; /e3 (an environment above its
program, which SvarCOM's is not) ends 0 or 247, never writing elsewhere.
A lower-case /v name is seen by %NAME% and removed by the shell's SET.  At
the end of each boot the shell's own SET, a later nested shell and the chain
still work.

The floppy is FreeDOS's (MORAK_FREEDOS_IMAGE, else ../shared/freedos/),
SVARCOM.COM is MORAK_SVARCOM, else ../shared/svarcom/SVARCOM.COM (found as
the floppies are).  Without either, QEMU or mtools the suite prints one line,
"svarcom: skipped: why"; otherwise its last line is "svarcom: N passed, M
failed".
"""
import concurrent.futures
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TESTS, "freedos"))
sys.path.insert(0, os.path.join(TESTS, "chain"))

import chain  # noqa: E402
import qemu  # noqa: E402
import suite  # noqa: E402

BUILD = HOST = None
PARALLEL = 2

SYSTEM = qemu.SVARCOM
NESTED = "A:\\SVARCOM.COM /C"
CONFIG = ["DEVICE=C:\\MORAKDEV.SYS"]
METHODS = [("default", ""), ("/e0", "/e0"), ("/e1", "/e1"), ("/e2", "/e2"), ("/e3", "/e3"), ("/e4", "/e4")]
# Methods that may find no block (SvarCOM's environment lies below its PSP).
MAY_FIND_NONE = {"/e3"}
NOT_FOUND = 247

CODES = [255, 254, 253, 252, 251, 250, 249, 248, 247, 246, 1]


def batch(lines):
    return "".join(line + "\r\n" for line in ["@ECHO OFF"] + lines).encode()


CODE_BAT = batch([f"IF ERRORLEVEL {c} GOTO C{c}" for c in CODES] + ["ECHO 0 > %1", "GOTO END"]
                 + [line for c in CODES for line in (f":C{c}", f"ECHO {c} > %1", "GOTO END")] + [":END"])
SEEN_BAT = batch(["ECHO seen > %1"])


def variables(set_output):
    """SET's listing as a list of NAME=value texts."""
    return [line for line in set_output.replace(b"\r\n", b"\n").decode("latin-1").split("\n") if line]


def run_lines(name, option):
    """One run of MORAKINF storing NAME=2 and what its batch then sees."""
    return [f"SET > {name}.BEF", f"MORAKINF {option} /v{name} > {name}.OUT".replace("  ", " "),
            f"CALL CODE.BAT {name}.X", f'IF "%{name}%"=="2" CALL SEEN.BAT {name}.SEE', f"SET > {name}.SET",
            f"CHAIN {name}.CH"]


# A name given in lower case: SvarCOM upper-cases every %name% it looks up
# and the name its SET is given, so the stored name must be upper case.
LOWER = ["MORAKINF /s /vlow > NUL", 'IF "%LOW%"=="2" CALL SEEN.BAT LOW.SEE', "SET > LOW.SET", "SET LOW=",
         "SET > LOWGONE.SET"]

# What the later shells and SET do at the end of every boot.
LATER = ["SET LATER=1", "SET > LATER.SET", f"{NESTED} LATER.BAT", "CHAIN LATER.CH"]
LATER_BAT = batch(["SET > LATERN.SET", 'IF "%LATER%"=="1" CALL SEEN.BAT LATERN.SEE'])


def run_name(place, m):
    return f"{place[0].upper()}{m}"


def place_lines(place, files):
    """The AUTOEXEC.BAT lines of one place's runs; its batches go into `files`."""
    lines = []
    for m, (_, option) in enumerate(METHODS):
        name = run_name(place, m)
        if place == "autoexec":
            lines += run_lines(name, option)
        elif place == "call":
            files[f"{name}.BAT"] = batch(run_lines(name, option))
            lines += [f"CALL {name}.BAT"]
        else:
            files[f"{name}.BAT"] = batch(run_lines(name, option))
            lines += [f"SET > {name}.PRB", f"{NESTED} {name}.BAT", f"SET > {name}.PRA"]
    return lines + (LOWER if place == "autoexec" else [])


def boot(place):
    files = {name: open(os.path.join(BUILD, name), "rb").read()
             for name in ("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM", "CHAIN.COM")}
    files.update({"CODE.BAT": CODE_BAT, "SEEN.BAT": SEEN_BAT, "LATER.BAT": LATER_BAT, "R2.TXT": b"MAIN=x/rRr\r\n"})
    lines = ["@ECHO OFF", "C:", "FEED MORAK$$$ R2.TXT", "CHAIN START.CH"] + place_lines(place, files) + LATER
    return SYSTEM.run_boot(files, [], config_lines=CONFIG, autoexec_lines=lines, timeout=90).files


PLACES = ["autoexec", "call", "nested"]


class UnderSvarCom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.boots = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(PARALLEL, len(PLACES))) as pool:
            futures = {place: pool.submit(boot, place) for place in PLACES}
            for place, future in futures.items():
                try:
                    cls.boots[place] = future.result()
                except qemu.SessionTimeout as stopped:
                    cls.boots[place] = stopped

    def files(self, place):
        files = self.boots[place]
        if isinstance(files, Exception):
            self.fail(f"the {place} boot: {files}")
        return files

    def assertWhole(self, data, what):
        walk = chain.read(data)
        self.assertTrue(walk.whole, f"{what}: the memory chain\n{walk.text}")
        return walk

    def test_every_method_finds_the_shell_whose_batch_runs(self):
        for place in PLACES:
            for m, (method, _) in enumerate(METHODS):
                with self.subTest(place=place, method=method):
                    files = self.files(place)
                    name = run_name(place, m)
                    code = int(files[f"{name}.X"].strip())
                    before, after = variables(files[f"{name}.BEF"]), variables(files[f"{name}.SET"])
                    out = files[f"{name}.OUT"].replace(b"\r\n", b"\n")
                    self.assertIn(code, (0, NOT_FOUND) if method in MAY_FIND_NONE else (0,),
                                  f"the exit code; the chain after the run:\n{chain.read(files[f'{name}.CH']).text}")
                    stored = code == 0
                    self.assertEqual(files.get(f"{name}.SEE", b"").strip(), b"seen" if stored else b"")
                    self.assertEqual(sorted(after), sorted(before + [f"{name}=2"] if stored else before))
                    self.assertEqual(b"Info: Master environment modified.\n" in out, stored)
                    if place == "nested":
                        primary_before = variables(files[f"{name}.PRB"])
                        primary_after = variables(files[f"{name}.PRA"])
                        self.assertIn(sorted(primary_after),
                                      [sorted(primary_before), sorted(primary_before + [f"{name}=2"])] if stored
                                      else [sorted(primary_before)])
                    self.assertWhole(files[f"{name}.CH"], name)

    def test_a_lower_case_name_is_stored_as_the_shell_reads_it(self):
        files = self.files("autoexec")
        self.assertEqual(files.get("LOW.SEE", b"").strip(), b"seen")
        self.assertIn("LOW=2", variables(files["LOW.SET"]))
        self.assertEqual([v for v in variables(files["LOWGONE.SET"]) if v.upper().startswith("LOW=")], [],
                         "removed by the shell's SET")

    def test_set_a_later_shell_and_the_chain_still_work(self):
        for place in PLACES:
            with self.subTest(place=place):
                files = self.files(place)
                later = variables(files["LATER.SET"])
                self.assertIn("LATER=1", later)
                names = [run_name(place, m) for m in range(len(METHODS))]
                stored = [f"{name}=2" for name in names if int(files[f"{name}.X"].strip()) == 0]
                if place != "nested":
                    self.assertEqual(sorted(v for v in later if v.split("=")[0] in names), sorted(stored),
                                     "the runs' variables kept in the primary")
                self.assertEqual(sorted(variables(files["LATERN.SET"])), sorted(later), "a later nested shell")
                self.assertEqual(files.get("LATERN.SEE", b"").strip(), b"seen")
                self.assertWhole(files["START.CH"], "at the start")
                self.assertWhole(files["LATER.CH"], "at the end")


if __name__ == "__main__":
    sys.exit(suite.main("svarcom", sys.modules[__name__], needs=("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM", "CHAIN.COM"),
                        system=SYSTEM))
