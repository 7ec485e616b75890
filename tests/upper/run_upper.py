#!/usr/bin/env python3
"""The upper memory suite: MORAKINF under the FreeDOS kernel with upper memory blocks (QEMU).

    run_upper.py --build build/dos --host build [--parallel N]

The memory manager JEMMEX.EXE gives upper memory under QEMU: with its EMS
page frame 38 KB of it, without (NOEMS) 103 KB; DOS=HIGH,UMB lets DOS use
it.  FreeCOM is the primary shell, loaded low (SHELL=) or high (SHELLHIGH=:
without the page frame its PSP and environment lie in upper memory, with it
only the environment), a boot for each of the four set-ups, side by side.
DOS does not link upper memory to the chain of memory control blocks until
asked (function 58h), and FreeCOM's LH leaves it linked for the rest of the
boot.

In every boot the default and /e0 to /e4 run plain and by LH (which loads
MORAKINF into upper memory where it fits), from AUTOEXEC.BAT and from a
batch of a secondary `COMMAND /C`.  For every run: its exit code (a plain
run's %ERRORLEVEL%; LH never sets it, so an LH run's standard output says
"modified" and the screen shows no error line), what the batch sees (SET,
and `IF "%NAME%"=="2"`), the variable added to the batch's block and nothing
else, the primary's block changed only by the variables of its secondary,
the whole memory chain walked afterwards (CHAIN.COM) with the link state it
had before the run.  Every method of every run stores the variable where its
batch sees it.  At the end of each boot the shell's own SET, a later
secondary shell and the chain still work.

The floppy is FreeDOS's (MORAK_FREEDOS_IMAGE, else ../shared/freedos/),
JEMMEX.EXE is MORAK_JEMMEX, else ../shared/jemm/JEMMEX.EXE (found as the
floppies are).  Without either, QEMU or mtools the suite prints one line,
"upper: skipped: why"; otherwise its last line is "upper: N passed, M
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
sys.path.insert(0, os.path.join(TESTS, "dos"))

import chain  # noqa: E402
import qemu  # noqa: E402
import runcases_dos  # noqa: E402
import suite  # noqa: E402

BUILD = HOST = None
PARALLEL = 2

FRAME, NO_FRAME = "DEVICE=A:\\JEMMEX.EXE", "DEVICE=A:\\JEMMEX.EXE NOEMS"
LOW, HIGH = "SHELL=A:\\COMMAND.COM /E:512 /P", "SHELLHIGH=A:\\COMMAND.COM /E:512 /P"
UPPER = 0xA000  # segments from here on are upper memory
# name, the memory manager's line, the shell's line, the shell's PSP in upper memory
SETUPS = [
    ("page frame, shell low", FRAME, LOW, False),
    ("page frame, shell high", FRAME, HIGH, False),
    ("no page frame, shell low", NO_FRAME, LOW, False),
    ("no page frame, shell high", NO_FRAME, HIGH, True),
]
METHODS = [("default", ""), ("/e0", "/e0"), ("/e1", "/e1"), ("/e2", "/e2"), ("/e3", "/e3"), ("/e4", "/e4")]
# prefix of the runs' names, by LH, in a secondary's batch
PARTS = [("P", False, False), ("S", False, True), ("H", True, False), ("T", True, True)]
SECONDARY = "A:\\COMMAND.COM /C"
MODIFIED = b"Info: Master environment modified.\n"
ERRORS = ("error", "not enough memory")


def batch(lines):
    return "".join(line + "\r\n" for line in ["@ECHO OFF"] + lines).encode()


def variables(set_output):
    """SET's listing as a list of NAME=value texts."""
    return [line for line in set_output.replace(b"\r\n", b"\n").decode("latin-1").split("\n") if line]


def run_lines(name, option, by_lh):
    """One run of MORAKINF storing NAME=2 and what its batch then sees."""
    run = f"{'LH ' if by_lh else ''}MORAKINF {option} /v{name} > {name}.OUT".replace("  ", " ")
    code = [] if by_lh else [f"ECHO %ERRORLEVEL% > {name}.X"]
    return [f"SET > {name}.BEF", run, *code, f'IF "%{name}%"=="2" ECHO seen > {name}.SEE', f"SET > {name}.SET",
            f"CHAIN {name}.CH"]


def part_lines(prefix, by_lh, in_secondary, files):
    runs = [line for m, (_, option) in enumerate(METHODS) for line in run_lines(f"{prefix}{m}", option, by_lh)]
    if not in_secondary:
        return runs
    files[f"{prefix}.BAT"] = batch(runs)
    return [f"SET > {prefix}.PRB", f"{SECONDARY} {prefix}.BAT", f"SET > {prefix}.PRA"]


# What the later shells and SET do at the end of every boot.
LATER = ["SET LATER=1", "SET > LATER.SET", f"{SECONDARY} LATER.BAT", "CHAIN LATER.CH"]
LATER_BAT = batch(["SET > LATERS.SET", 'IF "%LATER%"=="1" ECHO seen > LATERS.SEE'])


def boot(setup):
    _, manager, shell, _ = setup
    files = {name: open(os.path.join(BUILD, name), "rb").read()
             for name in ("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM", "CHAIN.COM")}
    files.update({"LATER.BAT": LATER_BAT, "R2.TXT": b"MAIN=x/rRr\r\n"})
    # The plain runs first, while upper memory is not yet linked.
    lines = ["@ECHO OFF", "C:", "FEED MORAK$$$ R2.TXT", "CLS", "CHAIN START.CH"]
    for prefix, by_lh, in_secondary in PARTS:
        lines += part_lines(prefix, by_lh, in_secondary, files)
    system = qemu.JEMMEX.with_config([manager, "DOS=HIGH,UMB"]).with_shell(shell)
    return system.run_boot(files, [], config_lines=["DEVICE=C:\\MORAKDEV.SYS"], autoexec_lines=lines + LATER,
                           timeout=90)


class WithUpperMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program_paragraphs = runcases_dos.program_paragraphs(BUILD, "MORAKINF.COM")
        cls.boots = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(PARALLEL, len(SETUPS))) as pool:
            futures = {setup[0]: pool.submit(boot, setup) for setup in SETUPS}
            for name, future in futures.items():
                try:
                    cls.boots[name] = future.result()
                except qemu.SessionTimeout as stopped:
                    cls.boots[name] = stopped

    def booted(self, setup):
        done = self.boots[setup]
        if isinstance(done, Exception):
            self.fail(f"the boot: {done}")
        return done

    def walk(self, files, name):
        walk = chain.read(files.get(name))
        self.assertTrue(walk.whole, f"{name}: the memory chain\n{walk.text}")
        return walk

    def test_the_set_up_is_the_one_named(self):
        for setup, _, _, shell_high in SETUPS:
            with self.subTest(setup=setup):
                start = self.walk(self.booted(setup).files, "START.CH")
                self.assertEqual(start.link, 0, "upper memory there, not linked")
                shells = [b for b in start.programs() if b.parent == b.owner and b.name == "COMMAND"]
                self.assertEqual(len(shells), 1, start.text)
                self.assertEqual(shells[0].owner >= UPPER, shell_high, start.text)
                self.assertGreaterEqual(shells[0].env, UPPER, "FreeCOM's environment in upper memory")
                if "page frame" in setup and not setup.startswith("no"):
                    # The largest free upper block is too small for a 64 KB
                    # program but holds MORAKINF's block and its environment's
                    # copy: so LH runs MORAKINF there (before it ran in the
                    # memory it needs, it refused that block).
                    largest = max(b.size for b in start.blocks if b.segment >= UPPER and b.owner == 0)
                    self.assertLess(largest, 0x1000, start.text)
                    self.assertGreaterEqual(largest, self.program_paragraphs + 32, start.text)

    def test_every_run_stores_the_variable_where_its_batch_sees_it(self):
        for setup, _, _, _ in SETUPS:
            for prefix, by_lh, in_secondary in PARTS:
                for m, (method, _) in enumerate(METHODS):
                    name = f"{prefix}{m}"
                    with self.subTest(setup=setup, run=f"{'LH ' if by_lh else ''}{method}"
                                      + (" in a secondary" if in_secondary else "")):
                        files = self.booted(setup).files
                        walk = self.walk(files, f"{name}.CH")
                        layout = f"the chain after the run:\n{walk.text}"
                        if not by_lh:
                            self.assertEqual(int(files[f"{name}.X"].strip()), 0, layout)
                        self.assertIn(MODIFIED, files[f"{name}.OUT"].replace(b"\r\n", b"\n"), layout)
                        self.assertEqual(files.get(f"{name}.SEE", b"").strip(), b"seen")
                        self.assertEqual(sorted(variables(files[f"{name}.SET"])),
                                         sorted(variables(files[f"{name}.BEF"]) + [f"{name}=2"]))
                        # LH links upper memory and leaves it so; MORAKINF puts back what it found.
                        self.assertEqual(walk.link, 1 if by_lh else 0, "the link state after the run")

    def test_a_secondarys_runs_change_the_primary_only_by_their_variables(self):
        for setup, _, _, _ in SETUPS:
            for prefix, _, in_secondary in PARTS:
                if not in_secondary:
                    continue
                with self.subTest(setup=setup, part=prefix):
                    files = self.booted(setup).files
                    before, after = variables(files[f"{prefix}.PRB"]), variables(files[f"{prefix}.PRA"])
                    ours = {f"{prefix}{m}=2" for m in range(len(METHODS))}
                    self.assertEqual([v for v in after if v not in ours], before)

    def test_no_run_ended_with_an_error(self):
        for setup, _, _, _ in SETUPS:
            with self.subTest(setup=setup):
                screen = self.booted(setup).screen or []
                self.assertEqual([line for line in screen if any(e in line.lower() for e in ERRORS)], [],
                                 "\n".join(screen))

    def test_set_a_later_shell_and_the_chain_still_work(self):
        for setup, _, _, _ in SETUPS:
            with self.subTest(setup=setup):
                files = self.booted(setup).files
                later = variables(files["LATER.SET"])
                # What the primary's batch saw stored stays to the end.
                stored = [f"{prefix}{m}=2" for prefix, _, in_secondary in PARTS if not in_secondary
                          for m in range(len(METHODS)) if f"{prefix}{m}.SEE" in files]
                self.assertEqual([v for v in later if v in stored], stored)
                self.assertIn("LATER=1", later)
                self.assertEqual(variables(files["LATERS.SET"]), later, "a later secondary shell")
                self.assertEqual(files.get("LATERS.SEE", b"").strip(), b"seen")
                self.walk(files, "LATER.CH")


if __name__ == "__main__":
    sys.exit(suite.main("upper", sys.modules[__name__], needs=("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM", "CHAIN.COM"),
                        system=qemu.JEMMEX))
