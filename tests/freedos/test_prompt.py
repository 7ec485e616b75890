#!/usr/bin/env python3
"""What a user sees when MORAKCVT's log goes to a file, under the FreeDOS kernel.

    test_prompt.py --build build/dos --host build [--parallel N]

The user's own command line, `MORAKCVT CONFIG.MOR > CVT.LOG`, run by FreeCOM
(COMMAND.COM /C) as the child of RUNCASE.COM, which answers the key waits
from the keyboard buffer and copies the text screen at the first one
(SCREEN.1): while the program waits, the screen shows its prompt; after
the key, CVT.LOG holds exactly the standard output the case table expects
(the lines a run to the console gives, the prompt among them) and
CONFIG.CVT is written.  The same to the screen (> CON): the prompt shows
once, not twice.
"""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tests", "dos"))
sys.path.insert(0, HERE)

import qemu  # noqa: E402
import runcases_dos  # noqa: E402
import suite  # noqa: E402

BUILD = None
PARALLEL = 2
CASE = os.path.join(REPO, "tests", "cases", "examples", "simple")
PROMPT = "press any key to continue..."


def read(path):
    with open(path, "rb") as f:
        return f.read()


def screen_text(screen):
    """The 25 rows of a screen copy (80 columns of character and attribute)."""
    return [screen[row * 160:(row + 1) * 160:2].decode("cp437").rstrip() for row in range(25)]


def orders(tail):
    # FreeCOM from the boot floppy runs the user's command line; Enter for
    # the key wait; the screen copied when the program asks for the key.
    return f"program A:\\COMMAND.COM\r\ntail /C {tail}\r\nkeys 1C0D\r\nscreens 1\r\n"


RUNS = [
    ("redirected", "C:\\MORAKCVT.COM CONFIG.MOR > CVT.LOG"),
    # RUNCASE gives its child a file as standard output: CON is the screen
    ("to the screen", "C:\\MORAKCVT.COM CONFIG.MOR > CON"),
]


class PromptOnTheScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        runcases_dos.session = qemu
        cls.runs = {}
        for name, tail in RUNS:
            work = tempfile.mkdtemp(prefix="freedos-prompt-")
            shutil.copy(os.path.join(CASE, "input", "CONFIG.MOR"), work)
            cls.runs[name] = runcases_dos.Run("MORAKCVT.COM", work, orders(tail))
        runcases_dos.run_all(BUILD, list(cls.runs.values()), PARALLEL)

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs.values():
            shutil.rmtree(run.workdir, ignore_errors=True)

    def screen_at_the_wait(self, name):
        run = self.runs[name]
        self.assertIsNotNone(run.result, "the run did not end")
        self.assertEqual(run.facts["waits"], 1, run.facts)
        self.assertIn("SCREEN.1", run.files, "no key wait reached")
        return screen_text(run.files["SCREEN.1"])

    def test_a_redirected_run_shows_its_prompt_and_keeps_its_log(self):
        rows = self.screen_at_the_wait("redirected")
        self.assertEqual(rows.count(PROMPT), 1, rows)
        self.assertFalse(any(row.startswith("Image successfully") for row in rows), "the log reached the screen")
        work = self.runs["redirected"].workdir
        self.assertEqual(read(os.path.join(work, "CVT.LOG")),
                         read(os.path.join(CASE, "expected", "stdout")).replace(b"\n", b"\r\n"))
        self.assertEqual(read(os.path.join(work, "CONFIG.CVT")), read(os.path.join(CASE, "expected", "CONFIG.CVT")))

    def test_a_run_to_the_screen_shows_its_prompt_once(self):
        rows = self.screen_at_the_wait("to the screen")
        self.assertEqual(rows.count(PROMPT), 1, rows)
        self.assertIn("Image successfully scanned.", rows)


if __name__ == "__main__":
    sys.exit(suite.main("freedos-prompt", sys.modules[__name__], needs=("MORAKCVT.COM", "RUNCASE.COM")))
