#!/usr/bin/env python3
"""What a user sees of MORAKCVT's runs, with its log on the screen and in a
file, under the FreeDOS kernel.

    test_prompt.py --build build/dos --host build [--parallel N]

The user's own command line, `MORAKCVT CONFIG.MOR > CVT.LOG`, run by FreeCOM
(COMMAND.COM /C) as the child of RUNCASE.COM, which answers the key waits
from the keyboard buffer and copies the text screen at the first one
(SCREEN.1): while the program waits, the screen shows its prompt; after
the key, CVT.LOG holds exactly the standard output the case table expects
(the lines a run to the console gives, the prompt among them) and
CONFIG.CVT is written.  The same to the screen (> CON): the prompt shows
once, not twice.

Runs that fail, each from AUTOEXEC.BAT on the DOS's own primary shell as a
user types it, Enter typed ahead for a key wait, followed by the next
program's line (ECHO): the screen when the machine is switched off still
says why the run failed, with its log on the screen and in a file (the
missing end statement, a report and the statement line behind it, error
#1000 naming the file and DOS's reason for a missing file and a missing
folder), and the next program's text starts on a line of its own.
tests/msdos/test_prompt.py runs the same failures under MS-DOS 4.00
(SYSTEM).
"""
import concurrent.futures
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
SYSTEM = qemu.FREEDOS  # the DOS the failing runs boot
CASES = os.path.join(REPO, "tests", "cases")
CASE = os.path.join(CASES, "examples", "simple")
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


# ---- runs that fail -----------------------------------------------------------------

NEXT = "NEXT PROGRAM"  # what the batch shows after MORAKCVT
NO_END = b"FILES=30\r\nBUFFERS=20\r\nDEVICE=C:\\DOS\\ANSI.SYS\r\n"  # a CONFIG.SYS as it is
NO_END_LINE = "Error: couldn't find MOR.END statement!"
# a report, then the statement line the recognizer shows behind it
REPORTED = os.path.join(CASES, "morakcvt", "simple", "menu-statement-57")


def report_rows():
    with open(os.path.join(REPORTED, "expected", "console"), "rb") as f:
        return f.read().decode("ascii").splitlines()


REPORT = "(the report's rows)"

# name, CONFIG.MOR (None: the reported case's), the command line, the rows
# the screen shows in a run of them (REPORT: the case's console rows), the
# log file and how it must end
FAILING = [
    ("no end statement", NO_END, "MORAKCVT CONFIG.MOR", [NO_END_LINE, "program shut down.", NEXT], None),
    ("no end statement, redirected", NO_END, "MORAKCVT CONFIG.MOR > CVT.LOG", [NO_END_LINE, NEXT],
     ("CVT.LOG", f"\r\n{NO_END_LINE}\r\nprogram shut down.\r\n".encode())),
    ("a report", None, "MORAKCVT CONFIG.MOR", [REPORT, "program shut down.", NEXT], None),
    ("a report, redirected", None, "MORAKCVT CONFIG.MOR > CVT.LOG", [REPORT, NEXT],
     ("CVT.LOG", b"\r\nallocating structure buffers\r\nprogram shut down.\r\n")),
    ("a missing file, redirected", NO_END, "MORAKCVT NOSUCH.MOR > E1.TXT",
     ["Error #1000: couldn't open local CONFIG.", "Info: NOSUCH.MOR: file not found.", "press any key...", NEXT],
     ("E1.TXT", b"\r\nUsing CONFIG file: NOSUCH.MOR\r\n")),
    ("a missing folder, redirected", NO_END, "MORAKCVT NODIR\\X.MOR > E2.TXT",
     ["Error #1000: couldn't open local CONFIG.", "Info: NODIR\\X.MOR: path not found.", "press any key...", NEXT],
     ("E2.TXT", b"\r\nUsing CONFIG file: NODIR\\X.MOR\r\n")),
]

# Enter in the BIOS keyboard buffer for the next key wait (int 16h function
# 05h), as a key typed ahead: mov ah,5; mov cx,1C0Dh; int 16h; mov ax,4C00h; int 21h
TYPE_AHEAD = bytes.fromhex("b405b90d1ccd16b8004ccd21")


def failing_run(name, config, command):
    with open(os.path.join(BUILD, "MORAKCVT.COM"), "rb") as f:
        files = {"MORAKCVT.COM": f.read()}
    if config is None:
        with open(os.path.join(REPORTED, "input", "CONFIG.MOR"), "rb") as f:
            config = f.read()
    files["CONFIG.MOR"] = config
    # MS-DOS 4.00 reloads COMMAND.COM after a program as large as MORAKCVT.
    lines = ["SET COMSPEC=A:\\COMMAND.COM", "A:\\ENTER.COM", command, f"ECHO {NEXT}"]
    return SYSTEM.run_boot(files, lines, floppy_files={"ENTER.COM": TYPE_AHEAD}, timeout=60)


class FailureOnTheScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor(max_workers=PARALLEL) as pool:
            futures = {name: pool.submit(failing_run, name, config, command)
                       for name, config, command, _, _ in FAILING}
        cls.boots = {name: future.result() for name, future in futures.items()}

    def test_the_reason_stays_on_the_screen_and_the_next_program_starts_a_line(self):
        for name, _, _, rows, file in FAILING:
            with self.subTest(run=name):
                if rows[0] == REPORT:
                    rows = report_rows() + rows[1:]
                screen = self.boots[name].screen
                self.assertIsNotNone(screen, "no screen at the switch-off")
                starts = [i for i in range(len(screen)) if screen[i:i + len(rows)] == rows]
                self.assertTrue(starts, f"{rows} not on the screen: {screen}")
                # each once: nothing repeated, the console's copy not beside the log's
                self.assertEqual([screen.count(row) for row in rows], [1] * len(rows), screen)
                if file is not None:
                    log = self.boots[name].files.get(file[0], b"")
                    self.assertTrue(log.endswith(file[1]), log[-200:])
                    # what went to the log is not on the screen too
                    self.assertFalse([row for row in screen if row.startswith("Using CONFIG file")], screen)


if __name__ == "__main__":
    sys.exit(suite.main("freedos-prompt", sys.modules[__name__], needs=("MORAKCVT.COM", "RUNCASE.COM")))
