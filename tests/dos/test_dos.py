#!/usr/bin/env python3
"""Tests of what only the DOS programs do, inside DOSBox.

    test_dos.py --build build/dos [--host build]

- the master environment for real: MASTER.COM, a command interpreter as DOS
  sees a primary one, runs MORAKINF with each method; DOSBox's own shells;
  a batch file that branches on the variable, as AUTOEXEC.BAT would;
- memory: the start's 64 KB check and the far blocks running short;
- the far blocks' failures, one DOS call at a time (RUNCASE's faults): no
  memory for a block, a read or write that fails or moves fewer bytes, a
  seek or close that fails;
- the console through the BIOS: the attribute found under the cursor, the
  clear of the exit actions, and no clear on an immediate exit;
- the keyboard: Ctrl-C read at a key wait acts as Ctrl-Break;
- files: the temporary name never overwrites a file of the same name;
- the stack: the deepest menu tree the structure buffer holds converts as on
  the host (with --host, which names the host build).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dosbox  # noqa: E402
import runcases_dos  # noqa: E402

BUILD = None
HOST = None
CASES = os.path.join(HERE, "..", "cases")
SIMPLE = os.path.join(CASES, "examples", "simple", "input", "CONFIG.MOR")

BANNER = b"MORAKCVT - converts MORAK boot configurations to the REM MENU syntax\n"
# On the console (through the BIOS, as written), so that it shows when
# standard output is redirected.
NEED_MEMORY = b"Not enough memory to run this program (64 KB needed).\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_programs(runs):
    """Runs prepared runcases_dos.Run objects; fails the test on a hang."""
    runcases_dos.run_all(BUILD, runs, runcases_dos.default_parallel())
    for run in runs:
        if run.result is None:
            raise AssertionError(f"{run.program} did not end")


def program_run(program, files, orders=(), arguments=()):
    """A run of the program in a working folder holding `files` (name: bytes)."""
    work = tempfile.mkdtemp(prefix="dos-work-")
    for name, data in files.items():
        write(os.path.join(work, name), data)
    text = runcases_dos.orders_text(program, list(arguments), b"", None, orders)
    return runcases_dos.Run(program, work, text)


def converter_run(files, orders=()):
    return program_run("MORAKCVT.COM", files, orders)


def screen_rows(screen):
    """The 25 rows of a screen copy as (text, attributes), and the cursor."""
    rows = []
    for row in range(25):
        cells = screen[row * 160:(row + 1) * 160]
        rows.append((cells[0::2].decode("latin-1").rstrip(), cells[1::2]))
    return rows, (screen[4000], screen[4001])


# ---- the master environment ------------------------------------------------------

RADIO_SECOND = b"MAIN=x/rRr\n"  # method r: "2"
EMPTY_RECORD = b"MAIN=x/\n"  # method c: the empty value


def master_orders(size, variables, tool_arguments):
    lines = [f"size {size}"] + [f"set {v}" for v in variables] + [f"run {tool_arguments}", "dump"]
    return "\r\n".join(lines) + "\r\n"


def parse_master(text):
    exits, env = [], []
    for line in text.decode("latin-1").splitlines():
        if line.startswith("exit "):
            exits.append(int(line[5:]))
        elif line.startswith("env "):
            env.append(line[4:])
    return exits, env


# The block is 48 bytes (3 paragraphs) in the "room" cases: the variables, the
# closing NUL, the count and "C:\MASTER.COM" (14 bytes with its NUL), so 22
# characters of variables leave exactly the 8 bytes "MORAK=2" needs.
MASTER_CASES = [
    # name, size, variables before, device record, options, exit code, variables after
    ("set", 8, ["PATH=Z:\\"], RADIO_SECOND, "", 0, ["PATH=Z:\\", "MORAK=2"]),
    ("replace", 8, ["A=1", "MORAK=old", "B=2"], RADIO_SECOND, "", 0, ["A=1", "B=2", "MORAK=2"]),
    ("remove", 8, ["A=1", "MORAK=old", "B=2"], EMPTY_RECORD, "/mc", 0, ["A=1", "B=2"]),
    ("room-exact", 3, ["PATH=Z:\\ABCDEFGHIJKLMN"], RADIO_SECOND, "", 0, ["PATH=Z:\\ABCDEFGHIJKLMN", "MORAK=2"]),
    ("room-short", 3, ["PATH=Z:\\ABCDEFGHIJKLMNO"], RADIO_SECOND, "", 246, ["PATH=Z:\\ABCDEFGHIJKLMNO"]),
]


class MasterEnvironment(unittest.TestCase):
    """MASTER.COM as the command interpreter: every method finds its block,
    which MORAKINF changes in place as the cases say."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="dos-master-")
        for program in ("MASTER.COM", "MORAKINF.COM"):
            shutil.copy(os.path.join(BUILD, program), cls.folder)
        write(os.path.join(cls.folder, "DEV"), RADIO_SECOND)
        write(os.path.join(cls.folder, "DEVE"), EMPTY_RECORD)
        commands = []
        cls.index = {}
        for method in range(5):
            for name, size, before, record, options, _, _ in MASTER_CASES:
                n = len(cls.index) + 1
                cls.index[(method, name)] = n
                device = "DEVE" if record == EMPTY_RECORD else "DEV"
                arguments = f"/d{device} /e{method} {options}".rstrip()
                write(os.path.join(cls.folder, f"M{n}.IN"), master_orders(size, before, arguments))
                commands.append(f"MASTER M{n}.IN M{n}.OUT")
                commands.append(f"if exist RUN1.TXT copy RUN1.TXT T{n}.TXT > NUL")
        # Memory for MORAKINF's start (what its link says, and its
        # environment's copy: 7 paragraphs more in all under DOSBox) but not
        # for the copy buffer of the master's 8 paragraphs (16 more would do):
        # the middle of that window.
        short = runcases_dos.program_paragraphs(BUILD, "MORAKINF.COM") + 11
        write(os.path.join(cls.folder, "SHORT.IN"),
              f"size 8\r\nset A=1\r\nmemory {short}\r\nrun /dDEV /e1\r\ndump\r\n")
        commands.append("MASTER SHORT.IN SHORT.OUT")
        commands.append("copy RUN1.TXT SHORT.TXT > NUL")
        dosbox.run_session(cls.folder, commands, 60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_every_method_finds_the_interpreter_and_changes_its_block(self):
        for method in range(5):
            for name, _, _, _, _, code, after in MASTER_CASES:
                with self.subTest(method=method, case=name):
                    n = self.index[(method, name)]
                    exits, env = parse_master(read(os.path.join(self.folder, f"M{n}.OUT")))
                    self.assertEqual(exits, [code])
                    self.assertEqual(env, after)

    def test_a_full_block_is_refused_with_its_message(self):
        n = self.index[(1, "room-short")]
        text = read(os.path.join(self.folder, f"T{n}.TXT"))
        self.assertIn(b"Error: Couldn't set variable in master environment!\r\n", text)
        self.assertIn(b"Info: Try to increase environment size.\r\n", text)

    def test_no_memory_for_the_copy_buffer_leaves_the_block_alone(self):
        exits, env = parse_master(read(os.path.join(self.folder, "SHORT.OUT")))
        self.assertEqual((exits, env), ([246], ["A=1"]))
        self.assertIn(b"Error: Not enough memory to update the master environment.\r\n",
                      read(os.path.join(self.folder, "SHORT.TXT")))


# What each method finds from DOSBox's own shells.  Int 2Eh leads into the
# ROM, where no PSP is, so methods 0 and 1 take the shell that started
# MORAKINF, which passes every check.  The first shell (the one running
# AUTOEXEC) is outside the memory chain: the only program of the chain is
# MORAKINF itself, which the walk passes over (its environment is a copy that
# ends with it).  A second shell (Z:\COMMAND.COM) is a program of the chain,
# the first one, with its environment below it and the first shell as its
# parent: method 2 finds it too.
SHELL_FINDINGS = {
    "first": {0: 0, 1: 0, 2: 247, 3: 247, 4: 247},
    "second": {0: 0, 1: 0, 2: 0, 3: 247, 4: 247},
}
SHELL_SEES = {"first": {0, 1}, "second": {0, 1, 2}}

METHOD_BATCH = """\
@echo off
{lines}
set > {upper}.SET
"""
METHOD_LINES = """\
MORAKINF /dDEV /e{m} /vE{m} /s > NUL
if errorlevel 248 goto other{m}
if errorlevel 247 goto found{m}
if errorlevel 1 goto other{m}
echo {m} 0 >> {upper}.EXT
goto next{m}
:found{m}
echo {m} 247 >> {upper}.EXT
goto next{m}
:other{m}
echo {m} other >> {upper}.EXT
:next{m}"""

# A user's AUTOEXEC.BAT, with MORAKINF's default options in DOSBox's own
# shell, and with /e2 in a second shell.
AUTOEXEC = """\
@echo off
MORAKINF {options}
if errorlevel 1 goto noinfo
if "%{variable}%"=="1" goto network
if "%{variable}%"=="2" goto games
echo other > CHOICE.TXT
goto end
:network
echo network > CHOICE.TXT
goto end
:games
echo games > CHOICE.TXT
goto end
:noinfo
echo noinfo > CHOICE.TXT
:end
"""
AUTOEXEC_SHELLS = [
    # shell, MORAKINF's options, the variable
    ("first", "/s", "MORAK"),
    ("second", "/nMAIN /mr /vBOOT /e2 /s", "BOOT"),
]
AUTOEXEC_CASES = [
    # device record (None: no device), branch taken
    (b"MAIN=x/Rrr\n", "network"),
    (b"OTHER=x/R\nMAIN=x/rRr\n", "games"),
    (b"MAIN=x/rrR\n", "other"),
    (None, "noinfo"),
]


class DosBoxShells(unittest.TestCase):
    """MORAKINF run from DOSBox's shells, and a batch branching on its
    variable."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="dos-shells-")
        shutil.copy(os.path.join(BUILD, "MORAKINF.COM"), cls.folder)
        write(os.path.join(cls.folder, "DEV"), RADIO_SECOND)
        for name in SHELL_FINDINGS:
            lines = "\n".join(METHOD_LINES.format(m=m, upper=name.upper()) for m in range(5))
            write(os.path.join(cls.folder, f"{name.upper()}.BAT"), METHOD_BATCH.format(lines=lines, upper=name.upper()))
        commands = ["set PATH=Z:\\;C:\\", "call FIRST.BAT", "Z:\\COMMAND.COM /C SECOND.BAT"]
        for shell, options, variable in AUTOEXEC_SHELLS:
            for i, (record, _) in enumerate(AUTOEXEC_CASES):
                folder = os.path.join(cls.folder, f"{shell[0].upper()}{i}")
                write(os.path.join(folder, "AUTOEXEC.BAT"), AUTOEXEC.format(options=options, variable=variable))
                if record is not None:
                    write(os.path.join(folder, "MORAK$$$"), record)
                run = "call AUTOEXEC.BAT" if shell == "first" else "Z:\\COMMAND.COM /C AUTOEXEC.BAT"
                commands += [f"cd \\{shell[0].upper()}{i}", run, "cd \\"]
        dosbox.run_session(cls.folder, commands, 60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_which_methods_find_which_shell(self):
        for name, expected in SHELL_FINDINGS.items():
            with self.subTest(shell=name):
                found = {}
                for line in read(os.path.join(self.folder, f"{name.upper()}.EXT")).decode().split("\r\n"):
                    if line.strip():
                        method, code = line.split()
                        found[int(method)] = int(code) if code.isdigit() else code
                self.assertEqual(found, expected)
                variables = read(os.path.join(self.folder, f"{name.upper()}.SET")).decode("latin-1")
                seen = {m for m in range(5) if f"E{m}=" in variables}
                self.assertEqual(seen, SHELL_SEES[name])

    def test_a_batch_branches_on_the_variable(self):
        for shell, options, _ in AUTOEXEC_SHELLS:
            for i, (record, branch) in enumerate(AUTOEXEC_CASES):
                with self.subTest(shell=shell, options=options, record=record):
                    folder = os.path.join(self.folder, f"{shell[0].upper()}{i}")
                    text = read(os.path.join(folder, "CHOICE.TXT")).decode().strip()
                    self.assertEqual(text, branch)


# ---- memory, console, keyboard, files -------------------------------------------------

# The converter's needs: its 64 KB segment (1000h paragraphs), the image
# (4080) and the structure buffer (4098), each with its memory control block,
# and the copy of the environment EXEC makes (a few paragraphs).
MEMORY_CASES = [
    # paragraphs left free, where (standard output or console) what must appear, exit code
    (0x0F00, "console", NEED_MEMORY, 1),
    (0x1000 + 4080 - 40, "stdout", b"allocating cfg memory...", 1),
    (0x1000 + 4081 + 4098 - 40, "stdout", b"allocating structure buffers\ncouldn't allocate structure buffer\n", 1),
    (0x1000 + 4081 + 4099 + 40, "stdout", b"Image successfully scanned.\n", 0),
]


# How the start splits the command tail into words: at blanks and tabs, double
# quotes grouping (and dropped).  MORAKCVT shows the path it was given.
TAIL_CASES = [
    (" CONFIG.MOR", b"CONFIG.MOR"),
    ("\t\tX.MOR   ", b"X.MOR"),
    (' "A B.MOR"', b"A B.MOR"),
    (' -L2 ""', b""),
    (' A"B C"D', b"AB CD"),
]


class ProgramRuns(unittest.TestCase):
    """Runs made once for a class (cls.runs), their folders removed after it."""

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs:
            shutil.rmtree(run.workdir, ignore_errors=True)


class ProgramsOnDos(ProgramRuns):
    @classmethod
    def setUpClass(cls):
        cls.tails = [converter_run({"CONFIG.MOR": read(SIMPLE)}, ["tail" + tail]) for tail, _ in TAIL_CASES]
        cls.memory = [converter_run({"CONFIG.MOR": read(SIMPLE)}, [f"memory {n}"]) for n, _, _, _ in MEMORY_CASES]
        # MORAKINF runs in the memory it needs: one paragraph short of it is
        # refused, with the need (under the runner, its block and its
        # environment's copy with their memory control blocks take 9
        # paragraphs more than the link's figure).
        needs = runcases_dos.program_paragraphs(BUILD, "MORAKINF.COM") + 9
        cls.tool_memory = program_run("MORAKINF.COM", {}, [f"memory {needs - 1}"], ["/?"])
        cls.tool_enough = program_run("MORAKINF.COM", {}, [f"memory {needs}"], ["/?"])
        cls.cleared = converter_run({"CONFIG.MOR": read(SIMPLE)}, ["attribute 1E", "screens 1"])
        cls.refused = converter_run({"CONFIG.MOR": b"FILES 30\r\n"}, ["attribute 1E", "screens 1"])
        cls.ctrl_c = converter_run({"CONFIG.MOR": read(SIMPLE)}, ["keys 2E03"])
        cls.temporary = converter_run({"CONFIG.MOR": read(SIMPLE), "~MORAK~0.TMP": b"not ours\r\n"})
        cls.usage = program_run("MORAKCVT.COM", {}, (), ["/?"])
        # The rename into CONFIG.CVT fails (function 56h, "access denied"):
        # with and without an earlier CONFIG.CVT, deleted just before.
        cls.rename_fails = [converter_run(dict({"CONFIG.MOR": read(SIMPLE)}, **earlier), ["fail 56 5"])
                            for earlier in ({"CONFIG.CVT": b"REM earlier\r\n"}, {})]
        cls.no_master = [program_run("MORAKINF.COM", {"DEV": RADIO_SECOND}, (), ["/dDEV", f"/e{m}", "/s"])
                         for m in range(5)]
        cls.runs = cls.tails + cls.memory + cls.no_master + cls.rename_fails + [
            cls.tool_memory, cls.tool_enough, cls.cleared, cls.refused, cls.ctrl_c, cls.temporary, cls.usage]
        run_programs(cls.runs)

    def test_the_command_tail_in_words(self):
        for run, (tail, path) in zip(self.tails, TAIL_CASES):
            with self.subTest(tail=tail):
                self.assertIn(b"\nUsing CONFIG file: " + path + b"\n", run.result[1])

    def test_the_usage_names_the_program_as_dos_users_type_it(self):
        code, stdout, _ = self.usage.result
        self.assertEqual(code, 0)
        self.assertIn(b"\n\nUsage: MORAKCVT [configPath] [-Ln | /Ln]\n", stdout)

    def test_memory_running_short(self):
        for run, (paragraphs, where, text, code) in zip(self.memory, MEMORY_CASES):
            with self.subTest(paragraphs=paragraphs):
                code_seen, stdout, console = run.result
                self.assertIn(text, stdout if where == "stdout" else console)
                self.assertEqual(code_seen, code)
                self.assertEqual(sorted(os.listdir(run.workdir)),
                                 ["CONFIG.CVT", "CONFIG.MOR"] if code == 0 else ["CONFIG.MOR"])

    def test_the_case_runner_offers_no_master_environment(self):
        # As on a host without DOS memory, which the case tables expect.
        for method, run in enumerate(self.no_master):
            with self.subTest(method=method):
                code, _, console = run.result
                self.assertEqual((code, console), (247, b"Error: Couldn't find Master Environment.\n"))

    def test_the_info_tool_runs_in_the_memory_it_needs(self):
        self.assertLess(runcases_dos.program_paragraphs(BUILD, "MORAKINF.COM"), 0x1000)
        self.assertEqual(self.tool_memory.result, (1, b"", runcases_dos.need_memory(BUILD, "MORAKINF.COM")))
        self.assertEqual(self.tool_enough.result[0], 254)

    def test_the_exit_actions_clear_with_the_attribute_found_under_the_cursor(self):
        rows, cursor = screen_rows(self.cleared.files["SCREEN.END"])
        self.assertEqual(cursor, (0, 0))
        self.assertTrue(all(text == "" and attributes == b"\x1e" * 80 for text, attributes in rows))

    def test_an_immediate_exit_leaves_the_screen_as_it_is(self):
        # Error 1004 ends at once: the message stays, in the attribute found.
        wanted = ["Error #1004: = expected in CONFIG.", "in line 1 of CONFIG.", "press any key..."]
        for name in ("SCREEN.1", "SCREEN.END"):
            with self.subTest(screen=name):
                rows, _ = screen_rows(self.refused.files[name])
                self.assertEqual([text for text, _ in rows[:3]], wanted)
                self.assertEqual(rows[0][1][:len(wanted[0])], b"\x1e" * len(wanted[0]))
        self.assertEqual(self.refused.result[0], 1)

    def test_ctrl_c_at_a_key_wait_is_ctrl_break(self):
        code, stdout, console = self.ctrl_c.result
        self.assertEqual(code, 0)
        # the prompt copied to the screen (standard output is a file), then the break
        self.assertEqual(console, b"press any key to continue...\nCtrl-Break activated...\n")
        self.assertTrue(stdout.endswith(b"press any key to continue...\n"))
        self.assertNotIn("CONFIG.CVT", os.listdir(self.ctrl_c.workdir))

    def test_a_failed_rename_loses_nothing(self):
        expected = read(os.path.join(CASES, "examples", "simple", "expected", "CONFIG.CVT"))
        kept, none = self.rename_fails
        code, stdout, _ = kept.result
        self.assertEqual(code, 1)
        self.assertIn(b"Error: couldn't rename ~MORAK~0.TMP to CONFIG.CVT; the new file is kept as ~MORAK~0.TMP.\n"
                      b"Error: couldn't write file CONFIG.CVT\nConfig not converted.\n", stdout)
        self.assertEqual(sorted(os.listdir(kept.workdir)), ["CONFIG.MOR", "~MORAK~0.TMP"])
        self.assertEqual(read(os.path.join(kept.workdir, "~MORAK~0.TMP")), expected)
        # Without an earlier file nothing was lost: the temporary file goes.
        code, stdout, _ = none.result
        self.assertEqual(code, 1)
        self.assertNotIn(b"couldn't rename", stdout)
        self.assertEqual(sorted(os.listdir(none.workdir)), ["CONFIG.MOR"])

    def test_the_temporary_name_never_overwrites_a_file(self):
        self.assertEqual(self.temporary.result[0], 0)
        self.assertEqual(sorted(os.listdir(self.temporary.workdir)), ["CONFIG.CVT", "CONFIG.MOR", "~MORAK~0.TMP"])
        self.assertEqual(read(os.path.join(self.temporary.workdir, "~MORAK~0.TMP")), b"not ours\r\n")
        expected = os.path.join(CASES, "examples", "simple", "expected", "CONFIG.CVT")
        self.assertEqual(read(os.path.join(self.temporary.workdir, "CONFIG.CVT")), read(expected))


# ---- the stack -----------------------------------------------------------------------------


def nested_menus(levels):
    """Submenus `levels` deep, one entry each, statements in the innermost."""
    lines = ["DEVICE=C:\\MORAK\\MORAK.SYS X:+ S:^"]
    for i in range(levels):
        lines += ["DEVICE=MOR.A", "DEVICE=MOR.MENU X:#2 Y:#3 W:#20 H:#5", f'DEVICE=MOR.1 "^L{i + 1}"']
    lines.append("FILES=40")
    lines += ["DEVICE=MOR.MENU_END", "DEVICE=MOR.A_END", "DEVICE=MOR.SEQ_END"] * levels
    lines.append("DEVICE=MOR.END")
    return ("\r\n".join(lines) + "\r\n").encode()


def host_conversion(data):
    """The host program's run on data: (its process result, its CONFIG.CVT)."""
    host = tempfile.mkdtemp(prefix="host-work-")
    try:
        write(os.path.join(host, "CONFIG.MOR"), data)
        done = subprocess.run([os.path.join(HOST, "morakcvt")], cwd=host, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        converted = os.path.join(host, "CONFIG.CVT")
        return done, read(converted) if os.path.exists(converted) else None
    finally:
        shutil.rmtree(host, ignore_errors=True)


class Stack(unittest.TestCase):
    """The deepest tree the structure buffer holds (72 levels: 145 nodes)
    must convert on DOS as on the host, within the program's 64 KB."""

    LEVELS = 72

    def test_the_deepest_menu_tree_converts_as_on_the_host(self):
        if HOST is None:
            self.skipTest("no host build given (--host)")
        data = nested_menus(self.LEVELS)
        done, expected = host_conversion(data)
        self.assertEqual(done.returncode, 0, "the host converts it")
        run = converter_run({"CONFIG.MOR": data})
        run_programs([run])
        try:
            code, stdout, console = run.result
            self.assertEqual(code, 0, "the DOS run ended with: " + stdout[-120:].decode("latin-1"))
            self.assertEqual((stdout, console), (done.stdout, done.stderr))
            self.assertEqual(read(os.path.join(run.workdir, "CONFIG.CVT")), expected)
        finally:
            shutil.rmtree(run.workdir, ignore_errors=True)


def long_configuration(leaves):
    """A configuration longer than a file buffer (and so its CONFIG.CVT and
    standard output): a menu whose entries hold submenus of up to 26 members,
    each a menu of two entries with mixed-case statement lines; CR LF."""
    lines = ["DEVICE=C:\\MORAK\\MORAK.SYS X:+ S:^", "DEVICE=MOR.A", "DEVICE=MOR.MENU X:#5 Y:#5 W:#60 H:#10"]
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for group in range(0, leaves, 26):
        lines.append(f'DEVICE=MOR.{group // 26 + 1} "^Group {group // 26 + 1}"')
        for k in range(group, min(leaves, group + 26)):
            letter = letters[k - group]
            lines += [f"DEVICE=MOR.{letter}", "DEVICE=MOR.MENU X:#10 Y:#5 W:#60 H:#6", f'DEVICE=MOR.1 "^First {k}"',
                      f"DEVICE=C:\\DRV\\d{k:04}.sys /p:{k}", f"devicehigh=c:\\hi\\H{k:04}.SYS", f"FILES={20 + k % 40}",
                      f'DEVICE=MOR.2 "^Second {k}"', f"REM item {k}", f"INSTALL=C:\\TSR\\t{k}.exe /Q",
                      f"Buffers={k % 30 + 1},0", "DEVICE=MOR.MENU_END", f"DEVICE=MOR.{letter}_END"]
        lines.append("DEVICE=MOR.SEQ_END")
    lines += ["DEVICE=MOR.MENU_END", "DEVICE=MOR.A_END", "DEVICE=MOR.SEQ_END", "DEVICE=MOR.END"]
    return ("\r\n".join(lines) + "\r\n").encode()


EARLIER = {"CONFIG.CVT": b"REM earlier\r\n"}
WRITE_FAILED = b"Error: couldn't write file CONFIG.CVT\nConfig not converted.\nprogram shut down.\n"
READ_FAILED = b"Error #1007: couldn't read local CONFIG.\nin line 1 of CONFIG.\n"


class FarBlocks(ProgramRuns):
    """A file longer than its buffer is read ahead into a far block, a long
    CONFIG.CVT and standard output are gathered in far blocks; without the
    memory for them everything goes straight through DOS.  Either way the
    conversion is the host's, and every failure of a block's memory, read,
    write or close is found: the run ends as on any failure, an earlier
    CONFIG.CVT kept whole, or goes on to the complete one.

    The faults are RUNCASE's (runcase.cpp): each names a call by its number
    among the calls of its function (on handle 5, the file's: CONFIG.MOR,
    then the temporary CONFIG.CVT; handle 1 is standard output), and each
    run checks that every fault of its orders struck."""

    ROOM_FOR_NEEDS_ONLY = 0x1000 + 4081 + 4099 + 40  # no room for the writer's blocks
    # Room for a CONFIG.CVT block of 600 paragraphs (9,600 bytes, above the
    # two buffers it needs at least): written out mid-file.
    SMALL_BLOCK = f"memory {ROOM_FOR_NEEDS_ONLY + 600}"

    # Runs that convert as the host does.
    CONVERTED = {
        "plenty": [],
        "tight": [f"memory {ROOM_FOR_NEEDS_ONLY}"],
        # The image's request is the first, the read-ahead block's the second.
        "no memory for the read-ahead": ["fail 48 8 2"],
        "the writer's blocks refused": ["refuse 4"],
        "a read-ahead that fails, then reads that work": ["fail 3F 5 1 5"],
        "a short read-ahead": ["short 3F 1000 1 5"],
        "CONFIG.CVT's block smaller than the file": [SMALL_BLOCK],
        "standard output's writes cut short": ["short 40 100 0 1"],
    }
    # Runs whose CONFIG.CVT cannot be written: an earlier one is kept.
    WRITE_FAILS = {
        "the small block's write fails mid-file": [SMALL_BLOCK, "fail 40 5 1 5"],
        "the disk fills at that write": [SMALL_BLOCK, "short 40 100 1 5"],
        "the disk fills at the last write": ["short 40 100 1 5"],
        "the close fails": ["fail 3E 6 2 5"],
    }
    # Runs whose configuration cannot be read.
    READ_FAILS = {
        "every read fails": ["fail 3F 5"],
        # The length's two seeks, then the one back to the start.
        "the read-ahead fails and so does the seek back": ["fail 3F 5 1 5", "fail 42 6 3 5"],
    }
    # Standard output's writes (handle 1) failing one at a time: the near
    # room's writes hold at most its 1.5 KB, so a failure that loses more
    # is the far block's.
    STDOUT_WRITES = 16

    @classmethod
    def setUpClass(cls):
        cls.data = long_configuration(120)
        config = dict({"CONFIG.MOR": cls.data}, **EARLIER)
        runs = {}
        for table in (cls.CONVERTED, cls.WRITE_FAILS, cls.READ_FAILS):
            runs.update({name: converter_run(config, orders) for name, orders in table.items()})
        for n in range(1, cls.STDOUT_WRITES + 1):
            runs[f"stdout write {n} fails"] = converter_run(config, [f"fail 40 5 {n} 1"])
        runs["every write fails"] = converter_run(config, ["fail 40 5"])
        cls.named, cls.runs = runs, list(runs.values())
        run_programs(cls.runs)
        cls.host = host_conversion(cls.data) if HOST is not None else None

    def host_or_skip(self):
        if self.host is None:
            self.skipTest("no host build given (--host)")
        done, expected = self.host
        self.assertEqual(done.returncode, 0, "the host converts it")
        return done, expected

    def check_faults_struck(self, name, orders):
        run = self.named[name]
        faults = [order for order in orders if order.split()[0] in ("fail", "short", "refuse")]
        for number, order in enumerate(faults, 1):
            self.assertGreater(run.facts.get(f"fault{number}", 0), 0, f"{order} never struck")

    def kept(self, run):
        self.assertEqual(sorted(os.listdir(run.workdir)), ["CONFIG.CVT", "CONFIG.MOR"])
        return read(os.path.join(run.workdir, "CONFIG.CVT"))

    def test_the_sizes_need_the_blocks(self):
        done, expected = self.host_or_skip()
        self.assertGreater(len(self.data), 16384)
        self.assertGreater(len(done.stdout), 16384 + 1536)  # standard output's block fills once
        self.assertGreater(len(expected), 16384)  # CONFIG.CVT's small block fills

    def test_with_and_without_the_blocks_the_conversion_is_the_hosts(self):
        done, expected = self.host_or_skip()
        for name, orders in self.CONVERTED.items():
            with self.subTest(name):
                self.check_faults_struck(name, orders)
                run = self.named[name]
                self.assertEqual(run.result, (0, done.stdout, done.stderr))
                self.assertEqual(self.kept(run), expected)

    def test_a_write_that_fails_keeps_the_earlier_config_cvt(self):
        done, _ = self.host_or_skip()
        for name, orders in self.WRITE_FAILS.items():
            with self.subTest(name):
                self.check_faults_struck(name, orders)
                code, stdout, console = self.named[name].result
                # The failure's line shows on the console too: standard
                # output goes to a file.
                self.assertEqual((code, console), (1, done.stderr + WRITE_FAILED.split(b"\n")[0] + b"\n"))
                # The host's lines up to the failure, then its report.
                self.assertTrue(stdout.endswith(WRITE_FAILED), stdout[-200:])
                self.assertTrue(done.stdout.startswith(stdout[:-len(WRITE_FAILED)]))
                self.assertEqual(self.kept(self.named[name]), EARLIER["CONFIG.CVT"])

    def test_a_failing_read_is_reported_at_the_first_line(self):
        for name, orders in self.READ_FAILS.items():
            with self.subTest(name):
                self.check_faults_struck(name, orders)
                code, stdout, console = self.named[name].result
                self.assertEqual(code, 1)
                self.assertTrue(stdout.endswith(b"preparing config image..."), stdout[-100:])
                self.assertIn(READ_FAILED, console)
                self.assertEqual(self.kept(self.named[name]), EARLIER["CONFIG.CVT"])

    def test_a_failing_write_of_standard_output_loses_only_that_write(self):
        done, expected = self.host_or_skip()
        block_lost = False
        for n in range(1, self.STDOUT_WRITES + 1):
            run = self.named[f"stdout write {n} fails"]
            if run.facts.get("fault1", 0) == 0:
                break  # past the run's last write
            with self.subTest(write=n):
                code, stdout, console = run.result
                self.assertEqual((code, console), (0, done.stderr))
                self.assertEqual(self.kept(run), expected)
                # The host's text with one piece missing.
                head = 0
                while head < len(stdout) and stdout[head] == done.stdout[head]:
                    head += 1
                lost = len(done.stdout) - len(stdout)
                self.assertEqual(done.stdout[:head] + done.stdout[head + lost:], stdout)
                block_lost = block_lost or lost > 1536
        self.assertTrue(block_lost, "no write of standard output's far block failed")

    def test_every_write_failing_loses_nothing(self):
        # Standard output's writes fail too: only what is left on the disk tells.
        run = self.named["every write fails"]
        self.assertEqual(run.result[0], 1)
        self.assertEqual(self.kept(run), EARLIER["CONFIG.CVT"])


def main():
    global BUILD, HOST
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the folder holding the .COM programs")
    parser.add_argument("--host", help="the host build folder (for the comparisons with the host)")
    options, rest = parser.parse_known_args()
    BUILD, HOST = os.path.abspath(options.build), options.host and os.path.abspath(options.host)
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len({test.id() for test, _ in result.failures + result.errors})
    print(f"dos-only: {result.testsRun - failed - len(result.skipped)} passed, {failed} failed, "
          f"{len(result.skipped)} skipped")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
