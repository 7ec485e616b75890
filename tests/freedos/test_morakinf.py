#!/usr/bin/env python3
"""MORAKINF under the FreeDOS kernel, against a real character device and
with FreeCOM as the primary command interpreter.

    test_morakinf.py --build build/dos --host build [--parallel N]

The test device MORAKDEV.SYS (tests/freedos/device/) is loaded four times:
MORAK$$$ ends its stream with reads of 0 bytes, MORAKZ$ with Ctrl-Z bytes
without end, MORAKB$ with one Ctrl-Z and then 0 bytes, and MORAKE$ is never
fed, so its stream stays empty.  FEED.COM sets a device's stream before a
run.  MORAKINF runs from AUTOEXEC.BAT as a user's batch runs it: standard
output redirected to a file, the exit code from %ERRORLEVEL%, the master
environment from SET.

- Streams: every case runs the host program on the same stream (a file of
  that name) as its oracle.  Under FreeDOS standard output is the host's, byte
  for byte, and the exit code too; where the host ends with 247 (it has no
  DOS memory), FreeDOS finds FreeCOM through MORAKINF's parent, as int 2Eh
  points into the kernel: the line saying so, the definition and "modified"
  follow, exit code 0, and SET shows the value.
- The master environment: /e0 to /e4 and the default each set their
  variable in FreeCOM's block; a variable replaced and removed; a full block
  refused with 246 and left as it was; a batch that branches on %MORAK%.
- Secondary shells: from a batch run by FreeCOM's `COMMAND /C` and
  `COMMAND /E:512 /C`, every method sets its variable where that batch sees
  it; /e2 (the first program of the memory chain) finds the primary, which
  gets it too; the others find the secondary, MORAKINF's parent.
- Left-overs: the shell's SET of a long variable, then its removal, leaves
  its bytes behind the list; a 9-byte variable is stored there wherever the
  shell's own SET stores it, and refused (246, the block unchanged) where
  it cannot.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

import qemu  # noqa: E402
import suite  # noqa: E402

BUILD = HOST = None
PARALLEL = 2

DEVICES = [("MORAK$$$", "0"), ("MORAKZ$", "Z"), ("MORAKB$", "B"), ("MORAKE$", "0")]
CONFIG = [f"DEVICE=C:\\MORAKDEV.SYS {name} /E:{end}" for name, end in DEVICES]

PARENT_TAKEN = b"Info: No command interpreter at int 2Eh; using the parent program's environment.\n"
MODIFIED = b"Info: Master environment modified.\n"


def from_dos(data):
    return data.replace(b"\r\n", b"\n")


def variables(set_output):
    """SET's listing as a list of NAME=value texts."""
    return [line for line in from_dos(set_output).decode("latin-1").split("\n") if line]


def filled(head, total, line=b"OTHER=x/rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\n"):
    """head, then filler lines up to exactly `total` characters."""
    data = head
    while len(data) + len(line) <= total:
        data += line
    return data + b"X" * (total - len(data) - 1) + b"\n"


# name, device, stream, options, the value stored (None: the run ends before)
STREAM_CASES = [
    ("method c", "MORAK$$$", b"OTHER=x/R\r\nMAIN=x/crRc\r\n", "/mc", "crRc"),
    ("method n", "MORAK$$$", b"OTHER=x/R\r\nMAIN=x/crRc\r\n", "/mn", "0010"),
    ("method r", "MORAK$$$", b"OTHER=x/R\r\nMAIN=x/crRc\r\n", "/mr", "2"),
    ("method R", "MORAK$$$", b"OTHER=x/R\r\nMAIN=x/crRc\r\n", "/mR", "3"),
    ("the default method on LF line ends", "MORAK$$$", b"MAIN=x/rRr\nSUB=y/cC\n", "", "2"),
    ("another menu by /n", "MORAK$$$", b"MAIN=x/rRr\r\nSUB=y/cC\r\n", "/nsub /mn", "01"),
    ("the end by Ctrl-Z bytes", "MORAKZ$", b"MAIN=x/rrR\r\n", "", "3"),
    ("the end by one Ctrl-Z, then 0 bytes", "MORAKB$", b"MAIN=x/rrR\r\n", "", "3"),
    ("a Ctrl-Z inside the stream ends the data", "MORAK$$$", b"MAIN=x/Rrr\r\n\x1aSUB=y/R\r\n", "/nSUB", None),
    ("a Ctrl-Z inside the record (no line end)", "MORAK$$$", b"MAIN=x/rR\x1arr\r\n", "", None),
    ("a stream of 8190 characters", "MORAK$$$", filled(b"MAIN=x/rrrR\n", 8190), "", "4"),
    ("a stream of 8191 characters", "MORAK$$$", filled(b"MAIN=x/rrrR\n", 8191), "", None),
    ("8190 characters and the carriage returns", "MORAK$$$",
     filled(b"MAIN=x/rrrR\n", 8190).replace(b"\n", b"\r\n"), "", "4"),
    ("an empty stream", "MORAKE$", b"", "", None),
    ("no record for the menu", "MORAK$$$", b"MAIN=x/rR\r\n", "/nNONE", None),
    ("no device of that name", "NODEV$", b"", "", None),
]


def host_run(device, stream, options):
    """The host program on the stream as a file: (exit code, standard output)."""
    with tempfile.TemporaryDirectory(prefix="host-inf-") as folder:
        if device != "NODEV$":
            with open(os.path.join(folder, device), "wb") as f:
                f.write(stream)
        environment = dict(os.environ)
        environment.pop("MORAKINF_MEMORY", None)
        done = subprocess.run([os.path.join(HOST, "morakinf"), f"/d{device}"] + options.split(), cwd=folder,
                              capture_output=True, timeout=30, env=environment, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout


def dos_files():
    names = ["MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM"]
    return {name: open(os.path.join(BUILD, name), "rb").read() for name in names}


def boot(files, lines, timeout=60):
    everything = dos_files()
    everything.update(files)
    return qemu.run_boot(everything, lines, config_lines=CONFIG, timeout=timeout).files


def stream_lines(i, device, options):
    # An empty stream file leaves a stream as it was: MORAKE$ is never fed.
    feed = [] if device in ("MORAKE$", "NODEV$") else [f"FEED {device} S{i}.TXT"]
    return feed + [
        f"FEED /L MORAK$$$ NUL",  # clears MORAK$$$'s request log
        f"MORAKINF /d{device} {options} > O{i}.TXT".replace("  ", " "),
        f"ECHO %ERRORLEVEL% > X{i}.TXT",
        f"SET > V{i}.TXT",
        f"FEED /L MORAK$$$ L{i}.TXT",
    ]


class Streams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        halves = [STREAM_CASES[:len(STREAM_CASES) // 2], STREAM_CASES[len(STREAM_CASES) // 2:]]

        def run(half, first):
            files, lines = {}, []
            for i, (_, device, stream, options, _) in enumerate(half, first):
                files[f"S{i}.TXT"] = stream
                lines += stream_lines(i, device, options)
            return boot(files, lines)

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(2, PARALLEL))) as pool:
            futures = [pool.submit(run, halves[0], 0), pool.submit(run, halves[1], len(halves[0]))]
            cls.files = {}
            for future in futures:
                cls.files.update(future.result())

    def test_standard_output_and_exit_code_as_on_the_host(self):
        for i, (name, device, stream, options, value) in enumerate(STREAM_CASES):
            with self.subTest(case=name):
                code, stdout = host_run(device, stream, options)
                if code == 247:
                    self.assertIsNotNone(value, "the host run got as far as the master environment")
                    stdout += PARENT_TAKEN + b"Info: env='MORAK=" + value.encode() + b"'\n" + MODIFIED
                    code = 0
                else:
                    self.assertIsNone(value, f"the host run ended with {code}")
                self.assertEqual(from_dos(self.files[f"O{i}.TXT"]), stdout)
                self.assertEqual(int(self.files[f"X{i}.TXT"].strip()), code)
                if value is not None:
                    self.assertEqual([v for v in variables(self.files[f"V{i}.TXT"]) if v.startswith("MORAK=")],
                                     ["MORAK=" + value])

    def test_the_device_is_read_in_whole_requests(self):
        # In raw mode a read of the device is one INPUT request of the whole
        # buffer, the last one returning 0 bytes.
        i = next(i for i, case in enumerate(STREAM_CASES) if case[0] == "the default method on LF line ends")
        log = from_dos(self.files[f"L{i}.TXT"]).decode("latin-1").split("\n")
        inputs = [line.split() for line in log if line.startswith("input ")]
        self.assertGreaterEqual(len(inputs), 2, log)
        self.assertLessEqual(len(inputs), 3, log)
        self.assertEqual(inputs[-1][2], "0", log)
        self.assertEqual(sum(int(words[2]) for words in inputs), len(STREAM_CASES[i][2]))


BRANCH = """\
@ECHO OFF
MORAKINF /s > NUL
IF ERRORLEVEL 1 GOTO NOINFO
IF "%MORAK%"=="1" GOTO NETWORK
IF "%MORAK%"=="2" GOTO GAMES
ECHO other > %1
GOTO END
:NETWORK
ECHO network > %1
GOTO END
:GAMES
ECHO games > %1
GOTO END
:NOINFO
ECHO noinfo > %1
:END
"""

# name, the stream of MORAK$$$ (None: /dNODEV$ through the batch's own device name), the branch
BRANCH_CASES = [
    ("first entry", b"MAIN=x/Rrr\r\n", "network"),
    ("second entry", b"OTHER=x/R\r\nMAIN=x/rRr\r\n", "games"),
    ("third entry", b"MAIN=x/rrR\r\n", "other"),
]

FILL = "F" * 118


class MasterEnvironment(unittest.TestCase):
    """FreeCOM, the primary shell (SHELL=A:\\COMMAND.COM /E:512 /P)."""

    @classmethod
    def setUpClass(cls):
        files = {
            "R2.TXT": b"MAIN=x/rRr\r\n",
            "R3.TXT": b"MAIN=x/rrR\r\n",
            "EMPTY.TXT": b"MAIN=x/\r\n",
            "LONG.TXT": b"MAIN=x/" + b"c" * 118 + b"\r\n",
            "BRANCH.BAT": BRANCH.replace("\n", "\r\n").encode(),
        }
        lines = ["FEED MORAK$$$ R2.TXT", "SET > START.TXT"]
        for m in range(5):
            lines += [f"MORAKINF /e{m} /vE{m} /s > NUL", f"ECHO %ERRORLEVEL% > E{m}.TXT"]
        lines += ["MORAKINF > DEFAULT.TXT", "ECHO %ERRORLEVEL% > DEFAULTX.TXT", "SET > METHODS.TXT"]
        lines += ["FEED MORAK$$$ R3.TXT", "MORAKINF /s > NUL", "SET > REPLACED.TXT"]
        lines += ["FEED MORAK$$$ EMPTY.TXT", "MORAKINF /mc /s > NUL", "ECHO %ERRORLEVEL% > REMOVEDX.TXT",
                  "SET > REMOVED.TXT"]
        for i, (_, stream, _) in enumerate(BRANCH_CASES):
            files[f"B{i}.TXT"] = stream
            lines += [f"FEED MORAK$$$ B{i}.TXT", f"CALL BRANCH.BAT C{i}.TXT"]
        # The block filled but for less than MORAK= and 118 characters need.
        lines += [f"SET E{m}=" for m in range(5)] + ["SET MORAK="]
        lines += [f"SET F{n}={FILL}" for n in range(3)]
        lines += ["SET > FULLB.TXT", "FEED MORAK$$$ LONG.TXT", "MORAKINF /mc > FULL.TXT",
                  "ECHO %ERRORLEVEL% > FULLX.TXT", "SET > FULLA.TXT"]
        cls.files = boot(files, lines)

    def code(self, name):
        return int(self.files[name].strip())

    def test_every_method_and_the_default_set_the_variable_in_freecom(self):
        start = variables(self.files["START.TXT"])
        after = variables(self.files["METHODS.TXT"])
        for m in range(5):
            with self.subTest(method=m):
                self.assertEqual(self.code(f"E{m}.TXT"), 0)
                self.assertIn(f"E{m}=2", after)
        self.assertEqual(self.code("DEFAULTX.TXT"), 0)
        self.assertIn(PARENT_TAKEN + b"Info: env='MORAK=2'\n" + MODIFIED, from_dos(self.files["DEFAULT.TXT"]))
        self.assertEqual(after, start + [f"E{m}=2" for m in range(5)] + ["MORAK=2"])

    def test_a_variable_replaced_and_removed(self):
        replaced = variables(self.files["REPLACED.TXT"])
        self.assertEqual([v for v in replaced if v.startswith("MORAK")], ["MORAK=3"])
        self.assertEqual(replaced[-1], "MORAK=3")
        self.assertEqual(self.code("REMOVEDX.TXT"), 0)
        removed = variables(self.files["REMOVED.TXT"])
        self.assertEqual(removed, [v for v in replaced if not v.startswith("MORAK=")])

    def test_a_batch_branches_on_the_variable(self):
        for i, (name, _, branch) in enumerate(BRANCH_CASES):
            with self.subTest(case=name):
                self.assertEqual(self.files[f"C{i}.TXT"].strip().decode(), branch)

    def test_a_full_block_is_refused_and_left_as_it_was(self):
        before = variables(self.files["FULLB.TXT"])
        self.assertEqual([v for v in before if v.startswith("F")], [f"F{n}={FILL}" for n in range(3)],
                         "FreeCOM took the three fillers")
        self.assertEqual(self.code("FULLX.TXT"), 246)
        self.assertEqual(variables(self.files["FULLA.TXT"]), before)
        self.assertIn(b"Info: env='MORAK=" + b"c" * 118 + b"'\n", from_dos(self.files["FULL.TXT"]))
        self.assertNotIn(MODIFIED, from_dos(self.files["FULL.TXT"]))



def batch(lines):
    return "".join(line + "\r\n" for line in ["@ECHO OFF"] + lines).encode()


ALSO_SET = b"Info: Variable also set in the calling command interpreter's environment.\n"
METHODS = [("default", ""), ("/e0", "/e0"), ("/e1", "/e1"), ("/e2", "/e2"), ("/e3", "/e3"), ("/e4", "/e4")]
# int 2Eh points into the kernel, so the default, /e0 and /e1 take the
# parent (the secondary); /e3 and /e4 find the secondary too.
FIND_PRIMARY = {"/e2"}
SECONDARIES = [("C", "A:\\COMMAND.COM /C"), ("L", "A:\\COMMAND.COM /E:512 /C")]


class SecondaryShells(unittest.TestCase):
    """Batches run by a secondary FreeCOM under the primary one."""

    @classmethod
    def setUpClass(cls):
        def run(secondary):
            prefix, shell = secondary
            files = {"R2.TXT": b"MAIN=x/rRr\r\n"}
            lines = ["FEED MORAK$$$ R2.TXT"]
            for m, (_, option) in enumerate(METHODS):
                name = f"{prefix}{m}"
                files[f"{name}.BAT"] = batch([f"MORAKINF {option} /v{name} > {name}.OUT".replace("  ", " "),
                                              f"ECHO %ERRORLEVEL% > {name}.X", f"SET > {name}.SET",
                                              f'IF "%{name}%"=="2" ECHO seen > {name}.SEE'])
                lines += [f"{shell} {name}.BAT", f"SET > {name}.PRI"]
            return boot(files, lines)

        cls.files = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=PARALLEL) as pool:
            for files in pool.map(run, SECONDARIES):
                cls.files.update(files)

    def test_the_batch_sees_the_variable(self):
        for prefix, shell in SECONDARIES:
            for m, (method, _) in enumerate(METHODS):
                with self.subTest(shell=shell, method=method):
                    name = f"{prefix}{m}"
                    self.assertEqual(int(self.files[f"{name}.X"].strip()), 0)
                    self.assertIn(f"{name}=2", variables(self.files[f"{name}.SET"]))
                    self.assertEqual(self.files.get(f"{name}.SEE", b"").strip(), b"seen")
                    out = from_dos(self.files[f"{name}.OUT"])
                    self.assertIn(f"Info: env='{name}=2'\n".encode() + MODIFIED, out)
                    self.assertEqual(PARENT_TAKEN in out, method in ("default", "/e0", "/e1"))
                    primary = variables(self.files[f"{name}.PRI"])
                    if method in FIND_PRIMARY:
                        self.assertIn(f"{name}=2", primary)
                        self.assertTrue(out.endswith(MODIFIED + ALSO_SET), out)
                    else:
                        self.assertNotIn(f"{name}=2", primary)
                        self.assertNotIn(ALSO_SET, out)


BLOCK = 512  # FreeCOM's, SHELL=... /E:512
START = ["PATH=.", "COMSPEC=A:\\COMMAND.COM"]
NINE = "NINE=rRc"  # 9 bytes with its NUL
LEFT = "LEFT=" + "L" * 112  # 118 bytes with its NUL
# FreeCOM keeps a 16-bit count of 0 behind its list: its SET stores a
# variable only when 2 bytes stay free behind it.
SPARE = 2
# Bytes left free before the 9-byte variable; the last: LEFT's room, its
# bytes all behind the list.
FREE = [8, 9, 10, 11, len(LEFT) + 1 + SPARE]


def fill_lines(start, free, prefix):
    """SET lines of fillers that leave exactly `free` bytes of the block
    holding the variables `start`."""
    room = BLOCK - (sum(len(v) + 1 for v in start) + 1) - free
    count = -(-room // 100)
    return [f"SET {prefix}{n}=" + prefix * (room // count + (1 if n < room % count else 0) - 4) for n in range(count)]


def left_over_lines(free):
    """SET lines that fill the block, its last 118 bytes by LEFT, then remove
    LEFT (its bytes stay behind the list, its NUL among them) and fill again
    to leave `free` bytes; and the variables then."""
    first = fill_lines(START, len(LEFT) + 1 + SPARE, "F")
    held = START + [line[4:] for line in first]
    again = fill_lines(held, free, "G")
    return first + ["SET " + LEFT, "SET LEFT="] + again, held + [line[4:] for line in again]


class LeftOvers(unittest.TestCase):
    """FreeCOM's block (at the top of memory, so its SET cannot enlarge it)
    with the bytes its SET left behind the list, a boot for each fill, so
    that each fill is measured on its own."""

    @classmethod
    def setUpClass(cls):
        def run(free):
            fill, _ = left_over_lines(free)
            lines = ["FEED MORAK$$$ NINE.TXT"] + fill
            lines += [f"SET {NINE}", f"SET > S{free}.TXT", "SET NINE="]
            lines += [f"SET > M{free}B.TXT", f"MORAKINF /mc /vNINE > M{free}.OUT", f"ECHO %ERRORLEVEL% > M{free}.X",
                      f"SET > M{free}A.TXT"]
            return boot({"NINE.TXT": b"MAIN=x/rRc\r\n"}, lines)

        cls.files = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=PARALLEL) as pool:
            for files in pool.map(run, FREE):
                cls.files.update(files)

    def test_a_9_byte_variable_is_stored_wherever_the_shells_set_stores_it(self):
        # FreeCOM's SET stores the variable from 11 free bytes on: it keeps
        # its count word (SPARE) behind the list, and so does MORAKINF.
        by_shell = []
        for free in FREE:
            with self.subTest(free=free):
                _, held = left_over_lines(free)
                by_shell.append(NINE in variables(self.files[f"S{free}.TXT"]))
                before = variables(self.files[f"M{free}B.TXT"])
                self.assertEqual(before, held, "the fill")
                fits = free >= len(NINE) + 1 + SPARE
                self.assertEqual(int(self.files[f"M{free}.X"].strip()), 0 if fits else 246)
                self.assertEqual(variables(self.files[f"M{free}A.TXT"]), before + [NINE] if fits else before)
                self.assertEqual(by_shell[-1], fits, "stored by the shell's SET")
        self.assertTrue(any(by_shell), "the shell's SET stored it at some fill")


if __name__ == "__main__":
    sys.exit(suite.main("freedos-morakinf", sys.modules[__name__], needs=("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM"),
                          host_needs=("morakinf",)))
