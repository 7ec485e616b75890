#!/usr/bin/env python3
"""Measures the memory the DOS programs need, under DOSBox.

    measure.py --build build/dos

For each program, the smallest free block (in paragraphs of 16 bytes) in
which a run still succeeds, found by bisection: the block holds the copy of
the environment EXEC makes, the program's block (MORAKCVT's 64 KB segment,
MORAKINF's smaller block) and its far blocks, each with its memory control
block.
  MORAKCVT  converting the shipped simple example;
  MORAKINF  storing a variable in an 8-paragraph master environment
            (MASTER.COM as the command interpreter).
Not a test: the figures go into the README.
"""
import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dosbox  # noqa: E402
import runcases_dos  # noqa: E402

SIMPLE = os.path.join(HERE, "..", "cases", "examples", "simple", "input", "CONFIG.MOR")


def converter_converts(build, paragraphs):
    work = tempfile.mkdtemp(prefix="dos-measure-")
    try:
        shutil.copy(SIMPLE, work)
        run = runcases_dos.Run("MORAKCVT.COM", work, runcases_dos.orders_text(
            "MORAKCVT.COM", [], b"", None, [f"memory {paragraphs}"]))
        runcases_dos.run_all(build, [run], 1)
        return run.result is not None and run.result[0] == 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def tool_stores(build, paragraphs):
    folder = tempfile.mkdtemp(prefix="dos-measure-")
    try:
        for program in ("MASTER.COM", "MORAKINF.COM"):
            shutil.copy(os.path.join(build, program), folder)
        with open(os.path.join(folder, "DEV"), "wb") as f:
            f.write(b"MAIN=x/rRr\n")
        with open(os.path.join(folder, "M.IN"), "w", newline="") as f:
            f.write(f"size 8\r\nset PATH=Z:\\\r\nmemory {paragraphs}\r\nrun /dDEV /e1 /s\r\n")
        dosbox.run_session(folder, ["MASTER M.IN M.OUT"], 30)
        with open(os.path.join(folder, "M.OUT"), "rb") as f:
            return f.read().strip() == b"exit 0"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def smallest(works, low, high):
    """The smallest value in (low, high] for which works() holds; works(high)
    must hold and works(low) must not."""
    while high - low > 1:
        middle = (low + high) // 2
        if works(middle):
            high = middle
        else:
            low = middle
    return high


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    build = os.path.abspath(parser.parse_args().build)
    for program, works in (("MORAKCVT", converter_converts), ("MORAKINF", tool_stores)):
        need = smallest(lambda n: works(build, n), 0x0100, 0x4000)
        size = os.path.getsize(os.path.join(build, f"{program}.COM"))
        print(f"{program}.COM: {size} bytes; needs a free block of {need} paragraphs "
              f"({need * 16} bytes, {need * 16 / 1024:.1f} KB)")


if __name__ == "__main__":
    main()
