#!/usr/bin/env python3
"""Runs end-to-end case folders against a program and compares what it leaves.

A case is a folder holding:
  input/            files copied into an empty working folder before the run
  args              optional: the arguments, one a line
  keys              optional: the bytes standard input delivers (key presses);
                    without it standard input is empty
  break             optional: standard input stays open without data, and once
                    the text in this file has appeared on standard output or
                    the console, the program gets SIGINT (Ctrl-Break)
  env               optional: NAME=VALUE lines added to the environment;
                    "{work}" in a value stands for the working folder
  about             optional: what the case shows
  expected/exit     the exit code
  expected/stdout   standard output, byte for byte
  expected/console  the console (standard error on the host), byte for byte
  expected/CONFIG.CVT
                    optional: the file the run must leave; without it the run
                    must leave no CONFIG.CVT, or the input's one unchanged
  expected/after/   optional: input files as they must be after the run
                    (files the program changes)

After the run the working folder must hold the input files unchanged (or as
expected/after/ gives them) and, at most, the expected CONFIG.CVT: nothing
else (no temporary file).

How the program is started is the launcher's business: --program gives the
command (words), run in the working folder with the case's arguments appended.
"""
import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


def files_of(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            found[os.path.relpath(full, folder)] = read(full)
    return found


def first_difference(expected, actual):
    e_lines = expected.split(b"\n")
    a_lines = actual.split(b"\n")
    for i in range(max(len(e_lines), len(a_lines))):
        e = e_lines[i] if i < len(e_lines) else None
        a = a_lines[i] if i < len(a_lines) else None
        if e != a:
            return f"line {i + 1}: expected {e!r}, got {a!r}"
    return "(no difference found)"


def run_program(command, workdir, args, keys, break_text, environment):
    if break_text is None:
        done = subprocess.run(command + args, cwd=workdir, input=keys or b"",
                              capture_output=True, timeout=TIMEOUT, env=environment)
        return done.returncode, done.stdout, done.stderr
    out_path = os.path.join(workdir, "..", "stdout.capture")
    err_path = os.path.join(workdir, "..", "stderr.capture")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen(command + args, cwd=workdir, stdin=subprocess.PIPE,
                                   stdout=out, stderr=err, env=environment)
        deadline = time.time() + TIMEOUT
        while time.time() < deadline and process.poll() is None:
            if break_text in read(out_path, b"") or break_text in read(err_path, b""):
                time.sleep(0.05)
                process.send_signal(signal.SIGINT)
                break
            time.sleep(0.01)
        try:
            process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdin.close()
    return process.returncode, read(out_path, b""), read(err_path, b"")


def check_case(command, case):
    problems = []
    expected_dir = os.path.join(case, "expected")
    args = [line for line in (read(os.path.join(case, "args"), b"").decode("latin-1").split("\n"))]
    if args and args[-1] == "":
        args.pop()
    keys = read(os.path.join(case, "keys"))
    break_text = read(os.path.join(case, "break"))
    if break_text is not None:
        break_text = break_text.rstrip(b"\n")
    with tempfile.TemporaryDirectory() as scratch:
        workdir = os.path.join(scratch, "work")
        input_dir = os.path.join(case, "input")
        if os.path.isdir(input_dir):
            shutil.copytree(input_dir, workdir)
        else:
            os.mkdir(workdir)
        before = files_of(workdir)
        environment = dict(os.environ)
        for line in read(os.path.join(case, "env"), b"").decode("latin-1").splitlines():
            if "=" in line:
                name, value = line.split("=", 1)
                environment[name] = value.replace("{work}", workdir)
        try:
            code, stdout, console = run_program(command, workdir, args, keys, break_text, environment)
        except subprocess.TimeoutExpired:
            return ["timed out"]
        want_code = int(read(os.path.join(expected_dir, "exit"), b"0").strip())
        if code != want_code:
            problems.append(f"exit code {code}, expected {want_code}")
        for name, actual in (("stdout", stdout), ("console", console)):
            wanted = read(os.path.join(expected_dir, name))
            if wanted is None:
                problems.append(f"expected/{name} is missing")
            elif wanted != actual:
                problems.append(f"{name} differs: {first_difference(wanted, actual)}")
        after = files_of(workdir)
        wanted_cvt = read(os.path.join(expected_dir, "CONFIG.CVT"))
        expected_files = dict(before)
        after_dir = os.path.join(expected_dir, "after")
        if os.path.isdir(after_dir):
            expected_files.update(files_of(after_dir))
        if wanted_cvt is not None:
            expected_files["CONFIG.CVT"] = wanted_cvt
        for name in sorted(set(expected_files) | set(after)):
            if name not in after:
                problems.append(f"{name} is missing after the run")
            elif name not in expected_files:
                problems.append(f"{name} is left behind")
            elif after[name] != expected_files[name]:
                what = "differs" if name == "CONFIG.CVT" and wanted_cvt is not None else "was changed"
                problems.append(f"{name} {what}: {first_difference(expected_files[name], after[name])}")
    return problems


def cases_under(folder):
    if os.path.isdir(os.path.join(folder, "expected")):
        return [folder]
    found = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            found.extend(cases_under(path))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True,
                        help="the command that starts the program (words split as a shell would)")
    parser.add_argument("folders", nargs="+", help="case folders, or folders of case folders")
    options = parser.parse_args()
    words = shlex.split(options.program)
    command = [os.path.abspath(words[0]) if os.path.exists(words[0]) else words[0]] + words[1:]
    passed = failed = 0
    for folder in options.folders:
        for case in cases_under(folder):
            problems = check_case(command, case)
            if problems:
                failed += 1
                print(f"FAIL {case}")
                for problem in problems:
                    print(f"     {problem}")
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
