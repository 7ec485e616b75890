#!/usr/bin/env python3
"""Where MORAKCVT.COM's instructions go under the FreeDOS kernel: one
conversion of a configuration, counted per function.  Not part of the tests
or of bench/run.sh; a tool for finding what to make faster.

    python3 bench/profile_dos.py --build build/dos CONFIG.MOR [--top 30] [--annotate NAME]

The conversion runs as in the benchmark (bench/realdos.py: the FreeDOS
floppy in QEMU, the files on RAMDISK.SYS, TIMEIT.COM around it), with QEMU
executing one instruction per translation block and logging each block it
runs (-singlestep -d exec,nochain), so that every instruction executed,
every iteration of a string instruction among them, is one log line.  The
log goes through a FIFO and only its addresses in conventional memory are
counted.  The program's load segment is the one at which the most executed
addresses fall on instruction starts of obj/MORAKCVT.elf (objdump); each
count is then given to the function (nm) that holds it.  The counts of the
kernel, the BIOS and the command interpreter are left out.  A run takes
about a minute.
"""
import argparse
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import realdos  # noqa: E402

TRACE = re.compile(rb"Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


def count_addresses(fifo, counts):
    with open(fifo, "rb") as log:
        for line in log:
            m = TRACE.match(line)
            if m:
                counts[int(m.group(1), 16)] += 1


def run_traced(dos_build, config):
    """{linear address: executions} of one conversion of config under FreeDOS."""
    ram = realdos.RAM
    c_files = {name: open(os.path.join(dos_build, name), "rb").read()
               for name in ("MORAKCVT.COM", "TIMEIT.COM", realdos.DRIVER)}
    c_files["X/CONFIG.MOR"] = config
    autoexec = ["@ECHO OFF", "C:", f"COPY C:\\MORAKCVT.COM {ram}\\ > NUL", f"COPY C:\\TIMEIT.COM {ram}\\ > NUL",
                f"MD {ram}\\X", f"COPY C:\\X\\CONFIG.MOR {ram}\\X > NUL", ram, "CD \\X",
                f"{ram}\\TIMEIT.COM {ram}\\T.TXT {ram}\\MORAKCVT.COM > NUL", "C:"]
    counts = collections.Counter()
    with tempfile.TemporaryDirectory(prefix="dos-profile-") as home:
        fifo = os.path.join(home, "trace")
        os.mkfifo(fifo)
        reader = threading.Thread(target=count_addresses, args=(fifo, counts))
        reader.start()
        try:
            realdos.boot(c_files, autoexec, [f"DEVICE=C:\\{realdos.DRIVER}"], 900,
                         ["-singlestep", "-d", "exec,nochain", "-D", fifo, "-dfilter", "0x10000..0x9ffff"])
        finally:
            if reader.is_alive():
                open(fifo, "wb").close()  # a boot that never opened the log: end the reader
            reader.join()
    return counts


def functions(elf):
    rows = []
    listing = subprocess.run(["nm", "-C", "-S", "--defined-only", elf], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "tTwW":
            rows.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    return sorted(rows)


def instruction_starts(elf):
    listing = subprocess.run(["objdump", "-d", "-m", "i8086", elf], capture_output=True, text=True, check=True)
    return {int(m.group(1), 16) for m in re.finditer(r"^ +([0-9a-f]+):", listing.stdout, re.M)}


def load_base(counts, starts):
    """The linear address of the program's offset 0 (its PSP)."""
    addresses = list(counts)
    return max(range(0x10000, 0xA0000, 16),
               key=lambda base: sum(1 for a in addresses if base + 0x100 <= a < base + 0x10000 and a - base in starts))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the DOS build folder (MORAKCVT.COM, obj/MORAKCVT.elf, ...)")
    parser.add_argument("config", help="the CONFIG.MOR to convert")
    parser.add_argument("--top", type=int, default=30, help="functions shown")
    parser.add_argument("--annotate", action="append", default=[], metavar="TEXT",
                        help="also list, instruction by instruction with its count, each function whose name holds TEXT")
    a = parser.parse_args()
    reason = realdos.unavailable(a.build)
    if reason:
        sys.exit(f"profile: {reason}")
    elf = os.path.join(a.build, "obj", "MORAKCVT.elf")
    counts = run_traced(a.build, open(a.config, "rb").read())
    base = load_base(counts, instruction_starts(elf))
    rows = functions(elf)
    starts = [r[0] for r in rows]
    per = collections.Counter()
    for address, n in counts.items():
        offset = address - base
        i = bisect.bisect_right(starts, offset) - 1
        if 0 <= offset < 0x10000 and i >= 0 and offset < rows[i][0] + rows[i][1]:
            per[rows[i][2]] += n
    total = sum(per.values())
    print(f"MORAKCVT.COM loaded at {base // 16:04X}:0000; {total:,} instructions in its own functions")
    for name, n in per.most_common(a.top):
        print(f"{n:10,} {100 * n / total:5.1f} %  {name}")
    for start, size, name in rows:
        if any(text in name for text in a.annotate):
            annotate(elf, start, size, name, {address - base: n for address, n in counts.items()})


def annotate(elf, start, size, name, counts):
    listing = subprocess.run(["objdump", "-d", "-M", "i8086", "--no-show-raw-insn", f"--start-address={start}",
                              f"--stop-address={start + size}", elf], capture_output=True, text=True, check=True)
    print(f"\n{name}")
    for line in listing.stdout.splitlines():
        m = re.match(r"^ +([0-9a-f]+):\s*(.*)$", line)
        if m:
            print(f"{counts.get(int(m.group(1), 16), 0):10,}  {m.group(1)}: {m.group(2)}")


if __name__ == "__main__":
    main()
