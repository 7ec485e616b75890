#!/usr/bin/env python3
"""Both programs short of memory under the FreeDOS kernel.

    test_memory.py --build build/dos --host build [--parallel N]

Each run is a child of RUNCASE.COM, which leaves only so many paragraphs
free ("memory N"): below what they need (MORAKCVT its 64 KB segment,
MORAKINF the smaller block its link gives) both programs refuse on the
console (so the refusal shows when standard output is redirected) with exit
code 1, naming what they need; MORAKCVT with its segment but not its two
buffers ends with its own messages and exit code 1; with room for everything
it converts, and MORAKINF shows its help screen.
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
SIMPLE = os.path.join(REPO, "tests", "cases", "examples", "simple", "input", "CONFIG.MOR")
NEED_MEMORY = b"Not enough memory to run this program (64 KB needed).\n"

# program, paragraphs left free, (exit code, standard output holds, console is)
CASES = [
    ("MORAKCVT.COM", 0x0F00, 1, b"", NEED_MEMORY),
    ("MORAKCVT.COM", 0x1000 + 4080 - 40, 1, b"allocating cfg memory...", None),
    ("MORAKCVT.COM", 0x1000 + 4081 + 4098 - 40, 1, b"couldn't allocate structure buffer\n", None),
    ("MORAKCVT.COM", 0x1000 + 4081 + 4099 + 40, 0, b"Image successfully scanned.\n", None),
]


class ShortOfMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        runcases_dos.session = qemu
        cls.runs = []
        # MORAKINF: its block alone, then with room for its environment's copy.
        needs = runcases_dos.program_paragraphs(BUILD, "MORAKINF.COM")
        cls.cases = CASES + [("MORAKINF.COM", needs, 1, b"", runcases_dos.need_memory(BUILD, "MORAKINF.COM")),
                             ("MORAKINF.COM", needs + 64, 254, b"MORAKINF Version", None)]
        with open(SIMPLE, "rb") as f:
            config = f.read()
        for program, paragraphs, _, _, _ in cls.cases:
            work = tempfile.mkdtemp(prefix="freedos-memory-")
            with open(os.path.join(work, "CONFIG.MOR"), "wb") as f:
                f.write(config)
            orders = runcases_dos.orders_text(program, ["/?"] if program == "MORAKINF.COM" else [], b"", None,
                                              [f"memory {paragraphs}"])
            cls.runs.append(runcases_dos.Run(program, work, orders))
        runcases_dos.run_all(BUILD, cls.runs, PARALLEL)

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs:
            shutil.rmtree(run.workdir, ignore_errors=True)

    def test_each_run_ends_as_its_memory_allows(self):
        for run, (program, paragraphs, code, stdout, console) in zip(self.runs, self.cases):
            with self.subTest(program=program, paragraphs=paragraphs):
                self.assertIsNotNone(run.result, "the run did not end")
                code_seen, stdout_seen, console_seen = run.result
                self.assertEqual(code_seen, code)
                if stdout:
                    self.assertIn(stdout, stdout_seen)
                else:
                    self.assertEqual(stdout_seen, b"")
                if console is not None:
                    self.assertEqual(console_seen, console)
                wanted = ["CONFIG.CVT", "CONFIG.MOR"] if code == 0 else ["CONFIG.MOR"]
                self.assertEqual(sorted(os.listdir(run.workdir)), wanted)


if __name__ == "__main__":
    sys.exit(suite.main("freedos-memory", sys.modules[__name__], needs=("MORAKCVT.COM", "MORAKINF.COM", "RUNCASE.COM")))
