#!/usr/bin/env python3
"""Runs the end-to-end case tables against the DOS programs inside DOSBox.

    runcases_dos.py --build build/dos MORAKCVT=tests/cases/morakcvt MORAKINF=tests/cases/morakinf ...

Each PROGRAM=FOLDER names the .COM program (in --build) and a folder of case
folders, read and judged by tests/e2e/runcases.py exactly as on the host: the
same files, the same expectations.  Only the start differs: instead of a
host process, every case runs as the child of RUNCASE.COM in a DOSBox session
(many cases a session, many sessions side by side).  What the DOS run gives
back is brought into the host's form first:

  standard output   DOS text mode writes CR LF for every line feed: each
                    CR LF is turned back into LF;
  console           what reached the screen through the BIOS and through
                    standard error, in the order it came, each CR LF turned
                    back into LF (the host ends its console lines with LF);
                    behind error #1000 the DOS reason line ("Info: PATH:
                    file not found.", DOS's name of its error code) stands
                    for the host's ("Info: PATH: No such file or
                    directory.", the host system's own text) when it names
                    the same file and a reason DOS gives for the host's;
  usage             MORAKCVT's usage line names the program as DOS users
                    type it ("Usage: MORAKCVT"), the host's as its users do
                    ("Usage: morakcvt"): the DOS name is read as the host's;
  key waits         the BIOS keyboard buffer is filled with the case's keys
                    before the run (the rest follow as it empties); a wait
                    past them gets Enter, as a host wait at the end of its
                    input returns at once;
  break             Ctrl-Break (key 0000h) reaches the first key wait, where
                    the host case sends SIGINT: every break case sends it at
                    a wait, after the text it names has appeared.

Cases that cannot mean the same on DOS are skipped with their reason.
"""
import argparse
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into tests/e2e
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)

import runcases  # noqa: E402  (the host runner: case reading and judging)
import dosbox  # noqa: E402

LONGEST_TAIL = 126
SECONDS_PER_CASE = 4
SESSION_SECONDS = 15

# The session function's module: run_session(folder, commands, timeout) with
# `folder` as C:, raising SessionTimeout.  tests/freedos/ puts its QEMU one here.
session = dosbox


def default_parallel():
    """Sessions side by side: MORAK_JOBS, else the number of cores."""
    return int(os.environ.get("MORAK_JOBS") or os.cpu_count() or 2)


# ---- what cannot mean the same on DOS ----------------------------------------------


def is_short_name(name):
    """A name DOS can hold as it stands: 8.3 and no blank (DOSBox finds a host
    file whatever the case of its letters)."""
    base, _, extension = name.partition(".")
    return 0 < len(base) <= 8 and len(extension) <= 3 and "." not in extension and " " not in name


def case_arguments(case):
    text = runcases.read(os.path.join(case, "args"), b"").decode("latin-1").split("\n")
    if text and text[-1] == "":
        text.pop()
    return text


def command_tail(arguments):
    """The DOS command tail for the arguments; a word with a blank (or an
    empty one) goes in double quotes, which the DOS start takes away."""
    words = [f'"{a}"' if a == "" or " " in a or "\t" in a else a for a in arguments]
    return "".join(" " + w for w in words)


def skip_reason(case):
    for line in runcases.read(os.path.join(case, "env"), b"").decode("latin-1").splitlines():
        if line.startswith("MORAKINF_MEMORY="):
            return ("works on the host's simulated DOS memory (MORAKINF_MEMORY); the DOS program "
                    "works on real DOS memory, tested by test_master.py")
        if line.strip():
            return f"sets a host environment variable ({line.split('=')[0]})"
    arguments = case_arguments(case)
    if any('"' in a for a in arguments):
        return "an argument holds a double quote, which a DOS command line cannot pass"
    if len(command_tail(arguments)) > LONGEST_TAIL:
        return f"its command line is longer than the {LONGEST_TAIL} characters DOS passes"
    if any(a.startswith(("/d/", "-d/")) and a[2:].startswith(("/proc", "/dev", "/sys")) for a in arguments):
        return "reads a host device file"
    input_dir = os.path.join(case, "input")
    for root, folders, names in os.walk(input_dir):
        for name in folders + names:
            if not is_short_name(name) and any(name.upper() in a.upper() for a in arguments):
                return f"its arguments name {name!r}, which is not a DOS 8.3 name"
    return None


# ---- one case's orders and results ---------------------------------------------------


def key_word(byte):
    """The BIOS keyboard buffer word for a byte of the keys file."""
    scan = {0x0D: 0x1C, 0x0A: 0x1C, 0x1B: 0x01, 0x08: 0x0E, 0x09: 0x0F, 0x20: 0x39}.get(byte, 0x39)
    return scan << 8 | byte


def program_paragraphs(build, program):
    """What the program's block must hold, as its link gives it (NAME.map in
    the build folder)."""
    with open(os.path.join(build, program.replace(".COM", ".map"))) as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[1] == "__program_paragraphs":
                return int(words[0], 16)
    raise AssertionError(f"no __program_paragraphs in the map of {program}")


def need_memory(build, program):
    """The start's refusal on the console when the program's block is too small."""
    kilobytes = (program_paragraphs(build, program) + 63) // 64
    return b"Not enough memory to run this program (%d KB needed).\n" % kilobytes


def orders_text(program, arguments, keys, break_text, extra=()):
    lines = [f"program C:\\{program}", "tail" + command_tail(arguments)]
    if keys:
        lines.append("keys " + " ".join(f"{key_word(b):04X}" for b in keys))
    if break_text is not None:
        lines.append("break")
    lines.extend(extra)
    return "\r\n".join(lines) + "\r\n"


def from_dos_text(data):
    return data.replace(b"\r\n", b"\n")


def console_text(log):
    """The console log (channel, character pairs) in the host's form."""
    return from_dos_text(bytes(log[1::2]))


OPEN_FAILED = b"Error #1000: couldn't open local CONFIG.\n"

# The host's reasons for a failed open and the names DOS gives its error
# codes for the same file: a missing file, a folder (DOS opens none).
DOS_REASONS = {
    b"No such file or directory": (b"file not found", b"path not found"),
    b"a folder": (b"access denied", b"file not found", b"path not found"),
}


def reason_line(text, at):
    """The "Info: PATH: REASON." line that starts at `at`, as (path, reason,
    the whole line), or None."""
    if not text.startswith(b"Info: ", at) or b"\n" not in text[at:]:
        return None
    line = text[at:text.index(b"\n", at) + 1]
    path, _, reason = line[len(b"Info: "):-len(b".\n")].rpartition(b": ")
    return path, reason, line


def with_host_reason(console, case):
    """The DOS console with its reason line behind error #1000 replaced by
    the host's, as the case expects it, when both name the same file and
    DOS's reason is one that DOS gives for the host's."""
    wanted = runcases.read(os.path.join(case, "expected", "console"), b"")
    want_at, got_at = wanted.find(OPEN_FAILED), console.find(OPEN_FAILED)
    if want_at < 0 or got_at < 0:
        return console
    host = reason_line(wanted, want_at + len(OPEN_FAILED))
    dos = reason_line(console, got_at + len(OPEN_FAILED))
    if host is None or dos is None or host[0] != dos[0] or dos[1] not in DOS_REASONS.get(host[1], ()):
        return console
    return console.replace(dos[2], host[2], 1)


DOS_USAGE, HOST_USAGE = b"\nUsage: MORAKCVT [", b"\nUsage: morakcvt ["


def read_result(folder):
    text = runcases.read(os.path.join(folder, "RESULT"))
    if text is None:
        return None
    result = {}
    for line in text.decode("latin-1").splitlines():
        key, _, value = line.partition(" ")
        result[key] = int(value)
    return result


def copy_folder(source, target):
    """Makes `target` hold exactly what `source` holds."""
    for name in os.listdir(target):
        path = os.path.join(target, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    shutil.copytree(source, target, dirs_exist_ok=True)


class Run:
    """One case run: what goes in, what comes out."""

    def __init__(self, program, workdir, orders):
        self.program = program
        self.workdir = workdir
        self.orders = orders
        self.result = None  # (exit code, stdout, console) or None after a timeout
        self.facts = {}
        self.files = {}  # result files by name
        self.done = threading.Event()


def run_batch(build, runs):
    """Runs the cases in one session; returns the runs left without a
    result when the session had to be stopped (the first of them hung)."""
    with tempfile.TemporaryDirectory(prefix="dos-cases-") as folder:
        for program in {r.program for r in runs} | {"RUNCASE.COM"}:
            shutil.copy(os.path.join(build, program), os.path.join(folder, program))
        for i, run in enumerate(runs):
            work, results = os.path.join(folder, f"W{i:03d}"), os.path.join(folder, f"R{i:03d}")
            shutil.copytree(run.workdir, work)
            os.mkdir(results)
            with open(os.path.join(results, "CASE"), "w", newline="") as f:
                f.write(run.orders)
        timeout = SESSION_SECONDS + SECONDS_PER_CASE * len(runs)
        try:
            session.run_session(folder, [f"RUNCASE.COM {len(runs)}"], timeout)
        except session.SessionTimeout:
            pass
        for i, run in enumerate(runs):
            results = os.path.join(folder, f"R{i:03d}")
            facts = read_result(results)
            if facts is None:
                return runs[i:]
            run.facts = facts
            run.files = {name: runcases.read(os.path.join(results, name)) for name in os.listdir(results)}
            copy_folder(os.path.join(folder, f"W{i:03d}"), run.workdir)
            run.result = (facts["exit"], from_dos_text(run.files.get("STDOUT", b"")),
                          console_text(run.files.get("CONSOLE", b"")))
            run.done.set()
    return []


def run_all(build, runs, parallel):
    """Runs every case, many a session and sessions side by side.  A case
    that hangs its session is given up (no result); the cases behind it go
    on in a session of their own."""
    if not runs:
        return
    per_session = max(1, min(24, math.ceil(len(runs) / parallel)))
    batches = [runs[i:i + per_session] for i in range(0, len(runs), per_session)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool:
        pending = [pool.submit(run_batch, build, b) for b in batches]
        while pending:
            finished, still = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            pending = list(still)
            for future in finished:
                left = future.result()
                if left:
                    left[0].done.set()  # hung: no result
                    if left[1:]:
                        pending.append(pool.submit(run_batch, build, left[1:]))


# ---- the bridge to runcases.check_case -----------------------------------------------


class Collector:
    """Stands in for runcases.run_program: each case's thread hands its run
    over and waits; once every case has handed in, they all run."""

    def __init__(self, build, expected, parallel):
        self.build = build
        self.expected = expected
        self.parallel = parallel
        self.runs = []
        self.lock = threading.Lock()
        self.all_in = threading.Event()

    def handed_in(self):
        with self.lock:
            if len(self.runs) == self.expected:
                self.all_in.set()

    def run_program(self, command, workdir, args, keys, break_text, environment):
        program = command[0]
        run = Run(program, workdir, orders_text(program, args, keys, break_text))
        threading.current_thread().dos_run = run
        with self.lock:
            self.runs.append(run)
        self.handed_in()
        run.done.wait()
        if run.result is None:
            raise subprocess.TimeoutExpired(program, 0)
        code, stdout, console = run.result
        stdout = stdout.replace(DOS_USAGE, HOST_USAGE) if program == "MORAKCVT.COM" else stdout
        return code, stdout, with_host_reason(console, threading.current_thread().case)

    def one_less(self):
        """A case that ended without running (it raised before)."""
        with self.lock:
            self.expected -= 1
        self.handed_in()


def check_cases(build, tables, parallel):
    """Judges every case of the tables; returns (passed, failed, skipped, runs)."""
    cases = []
    skipped = []
    for program, folder in tables:
        for case in runcases.cases_under(folder):
            reason = skip_reason(case)
            if reason:
                skipped.append((case, reason))
            else:
                cases.append((program, case))
    collector = Collector(build, len(cases), parallel)
    runcases.run_program = collector.run_program
    outcomes = {}
    runs = {}

    def judge(program, case):
        threading.current_thread().case = case
        try:
            outcomes[case] = runcases.check_case([program], case)
            runs[case] = getattr(threading.current_thread(), "dos_run", None)
        except Exception as error:  # a broken case folder must not stall the others
            outcomes[case] = [f"runner error: {error!r}"]
            if getattr(threading.current_thread(), "dos_run", None) is None:
                collector.one_less()

    threads = [threading.Thread(target=judge, args=c, daemon=True) for c in cases]
    for t in threads:
        t.start()
    if cases:
        collector.all_in.wait()
        run_all(build, collector.runs, parallel)
    for t in threads:
        t.join()
    passed = failed = 0
    for program, case in cases:
        problems = outcomes.get(case, ["no outcome"])
        if problems:
            failed += 1
            print(f"FAIL {case}")
            for problem in problems:
                print(f"     {problem}")
        else:
            passed += 1
    for case, reason in skipped:
        print(f"SKIP {case}: {reason}")
    return passed, failed, len(skipped), runs


def report_stack(runs):
    deepest = {}
    for case, run in runs.items():
        if run is None or run.facts.get("stack", -1) < 0:
            continue
        program = run.program
        if run.facts["stack"] > deepest.get(program, (0, ""))[0]:
            deepest[program] = (run.facts["stack"], case)
    for program, (depth, case) in sorted(deepest.items()):
        print(f"deepest stack of {program}: {depth} bytes ({os.path.relpath(case)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the folder holding the .COM programs and RUNCASE.COM")
    parser.add_argument("--parallel", type=int, default=default_parallel(), help="DOSBox sessions side by side")
    parser.add_argument("tables", nargs="+", metavar="PROGRAM=FOLDER")
    options = parser.parse_args()
    tables = []
    for table in options.tables:
        program, _, folder = table.partition("=")
        tables.append((program, folder))
    passed, failed, skipped, runs = check_cases(options.build, tables, options.parallel)
    report_stack(runs)
    print(f"dos-cases: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
