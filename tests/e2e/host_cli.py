#!/usr/bin/env python3
"""The host's own command-line conventions, which a DOS command line never
meets: -h, --help and --version, and the reason given for a path that cannot
be read as given.

Usage: host_cli.py MORAKCVT MORAKINF
"""
import os
import subprocess
import sys
import tempfile

# What -h and --help add to each usage: the host's own words.
HOST_WORDS = (b"\nOn the host also, each alone: -h or --help for this text, --version for the version\n"
              b"(exit code 0); /? works as on DOS.\n")

# program, arguments, exit code, standard output begins with, holds
CASES = [
    # -h and --help, alone: the usage and the host's words, exit code 0
    ("morakcvt", ["--help"], 0, b"Usage: morakcvt [configPath] [-Ln | /Ln]\n", b"Exit codes: 0"),
    ("morakcvt", ["-h"], 0, b"Usage: morakcvt [configPath] [-Ln | /Ln]\n", b"1 failed.\n" + HOST_WORDS),
    ("morakcvt", ["--version"], 0, b"morakcvt 1.0 (MORAK 0.85)\n", None),
    ("morakinf", ["--help"], 0, b"Usage:\n  MORAKINF [options|...]\n", b"  /s[+|-]    - silence switch\n" + HOST_WORDS),
    ("morakinf", ["-h"], 0, b"Usage:\n  MORAKINF [options|...]\n", b"  /s[+|-]    - silence switch\n" + HOST_WORDS),
    ("morakinf", ["--version"], 0, b"morakinf 0.10\n", None),
    # the DOS options keep their meaning: /? is MORAKINF's help screen (254),
    # and -h among other words is what it is on DOS
    ("morakinf", ["/?"], 254, b"MORAKINF Version 0.10", b"Usage:\n"),
    ("morakcvt", ["/?"], 0, b"MORAKCVT - ", b"\n\nUsage: morakcvt [configPath] [-Ln | /Ln]\n"),
    ("morakcvt", ["CONFIG.MOR", "-h"], 1, b"MORAKCVT - ", b"Error: unknown option given.\n"),
    ("morakcvt", ["/home/me/CONFIG.MOR"], 1, b"MORAKCVT - ",
     b"Error: unknown option given.\n"
     b"Info: an absolute path is read as an option: give the path relative to the current folder.\n"),
    ("morakcvt", ["/Q"], 1, b"MORAKCVT - ", b"Error: unknown option given.\nInfo: use /? to get the usage.\n"),
    ("morakcvt", ["~/CONFIG.MOR"], 1, b"MORAKCVT - ",
     b"\nInfo: ~ is not expanded here: the path is read as it stands, from the current folder.\n"
     b"Using CONFIG file: ~/CONFIG.MOR\n"),
]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    programs = {"morakcvt": os.path.abspath(sys.argv[1]), "morakinf": os.path.abspath(sys.argv[2])}
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for program, arguments, code, begins, holds in CASES:
            done = subprocess.run([programs[program]] + arguments, cwd=folder, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=30)
            problems = []
            if done.returncode != code:
                problems.append(f"exit code {done.returncode}, expected {code}")
            if not done.stdout.startswith(begins):
                problems.append(f"standard output begins {done.stdout[:80]!r}")
            if holds is not None and holds not in done.stdout:
                problems.append(f"no {holds!r} in standard output")
            if arguments[0] not in ("-h", "--help") and b"On the host also" in done.stdout:
                problems.append("the host's words beside a DOS word")
            if program == "morakcvt" and arguments == ["/Q"] and b"Info: an absolute" in done.stdout:
                problems.append("an option that is no path got a path hint")
            if program == "morakcvt" and arguments[0].startswith("/home") and b"/?" in done.stdout:
                problems.append("a path read as an option got the usage hint beside the path hint")
            if problems:
                failed += 1
                print(f"FAIL {program} {' '.join(arguments)}")
                for p in problems:
                    print(f"     {p}")
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
