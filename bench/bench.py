#!/usr/bin/env python3
"""Benchmark of MORAKCVT beside floor programs, on the host, under DOSBox and
under the FreeDOS kernel.

    bench.py --build DIR [--runs N] [--keep FOLDER] [--no-dos] [--no-freedos]

DIR is a build folder (DIR/morakcvt, DIR/morakinf, DIR/dos/*.COM).  Not part
of the tests: it prints figures and never fails on them.

Inputs, generated afresh: simple and extended configurations of exactly 1 KB,
4 KB, 16 KB and 64 KB (1024, 4096, 16384 and 65535 bytes; the largest file the
reader takes), of the same make at every size (the extended ones: a menu whose
entries hold submenu sequences of leaf members, each with a menu of two
entries and their statements), and the smallest configuration of each kind.

The floors do the least a converter of the file must do:
  bench/floor/floor.cpp      (host) reads the file with stdio in 16 KB blocks,
                             upper-cases it, writes it; built here with the
                             build's compiler and flags
  bench/floor/floor-dos.cpp  (build/dos/FLOOR.COM) the same through DOS, built
                             like MORAKCVT.COM

1. Host: instructions per input byte from valgrind's callgrind, the start-up
   subtracted: (instructions on the input - instructions on the smallest
   configuration of its kind) / (bytes of the input - bytes of the smallest),
   for MORAKCVT and for the floor alike (the floor on the same two files);
   the ratio MORAKCVT / floor.  Beside them the whole-process time (median of
   N runs) and the peak resident memory (/usr/bin/time -v) of MORAKCVT.
2. DOS: one DOSBox session at cycles=fixed 3000, core=normal (about a 386SX)
   runs every input and the smallest configurations through FLOOR.COM and
   MORAKCVT.COM, each under build/dos/TIMEIT.COM, which reads the BIOS tick
   count and timer 0 just before and after the EXEC inside the session (so
   DOSBox's own start never counts; emulated time, which at fixed cycles
   follows the instructions run and not the host's load) and puts Enter keys
   into the BIOS keyboard buffer for MORAKCVT's key wait.  Net time = the
   run's time - the same program's time on the smallest configuration of the
   kind (its loading, start, key wait and end), as on the host; the ratio
   MORAKCVT.COM / FLOOR.COM of the net times.  An empty run (FLOOR.COM
   without arguments) is shown three times, first, in the middle and last:
   the figures are the same to the timer unit.
3. FreeDOS: one boot of the FreeDOS floppy in QEMU with its instruction
   counter (bench/realdos.py tells how), the same inputs and runs as in
   DOSBox, the programs and files on a RAM disk, each run timed by TIMEIT.COM:
   under the counter a timer unit is 838.1 instructions.  Every run twice
   (the smaller count taken, the largest difference between the two shown);
   CALIB.COM, of known instruction count, before and after.  Net and ratio
   as in DOSBox, DOSBox's ratio beside.
4. The limits (whole figures, start-up included, as before): the extended
   configurations that fill the structure buffer and MORAKINF on the longest
   device stream, with time, instructions per byte and peak memory.
5. The targets, one line each, met or not: at 64 KB, at most 3 times the
   floor on the host (instructions per byte) and under FreeDOS
   (instructions), simple and extended; the extended configuration at most
   0.5 s at 3 M instructions a second (1.5 M instructions net) under FreeDOS.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "dos"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from dosmemory import environment_bytes, one_shell  # noqa: E402

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
NODE = 450
TEXT_TOP = 65440
SIZES = (1024, 4096, 16384, 65535)
HOST_RATIO_TARGET = 3     # at 64 KB, reported as met or not, never enforced
DOS_RATIO_TARGET = 3
SPEED = 3_000_000         # instructions a second: about a 16 MHz 386SX
TIME_TARGET = 0.5         # seconds net for the extended 64 KB configuration
DOS_CYCLES = 3000
TIMER_HZ = 1193182


# ---- inputs ---------------------------------------------------------------------------

def pad_lines(room):
    """REM lines of `room` bytes in all (CR LF included), each of 8 to 202 bytes."""
    lines = []
    while room > 0:
        length = room if room <= 202 else (194 if room - 202 < 8 else 202)
        lines.append("REM " + "x" * (length - 6))
        room -= length
    return lines


def join(lines):
    return "\r\n".join(lines) + "\r\n"


def fill(build, size, pad_at, name):
    """The largest build(n) that fits `size`, padded to it exactly with REM lines
    inserted at pad_at(lines); build(1) alone when size is None."""
    if size is None:
        return join(build(1)).encode()
    low, high = 1, 1
    while len(join(build(high))) + 8 <= size:
        low, high = high, high * 2
    while high - low > 1:  # the largest n whose text leaves room for a REM line
        middle = (low + high) // 2
        if len(join(build(middle))) + 8 <= size:
            low = middle
        else:
            high = middle
    lines = build(low)
    room = size - len(join(lines))
    if room < 8 and room != 0:
        raise SystemExit(f"{name}: {len(join(lines))} bytes before padding, {size} wanted")
    at = pad_at(lines)
    text = join(lines[:at] + pad_lines(room) + lines[at:]).encode()
    assert len(text) == size, (name, len(text), size)
    return text


def simple(size=None):
    """Nine entries with an equal number of DEVICE statements; REM lines before
    MOR.END make the size exact."""
    def build(per):
        lines = ["DEVICE=C:\\MORAK\\MORAK.SYS S:^ D:\"1\" T:#10"]
        for entry in range(1, 10 if per > 1 else 2):
            lines.append(f"DEVICE=MOR.ENTRY \"^Entry {entry}\"")
            lines += [f"DEVICE=C:\\DRIVERS\\E{entry}\\DRV{n:04d}.SYS /X" for n in range(1, per + 1)]
        return lines + ["DEVICE=MOR.END"]
    return fill(build, size, lambda lines: len(lines) - 1, "simple")


PER_LEAF = 28  # statements in a leaf member's menu, half in each of its two entries


def statement(letter, n):
    return [f"DEVICE=C:\\NET\\{letter}\\DRV{n:04d}.SYS /P:{n}",
            f"DEVICEHIGH=C:\\NET\\{letter}\\HI{n:04d}.SYS",
            f"INSTALL=C:\\NET\\{letter}\\TSR{n:04d}.EXE /Q",
            f"FILES={20 + n % 40}",
            f"BUFFERS={10 + n % 30},0",
            f"STACKS=9,{128 + n % 128}",
            f"REM driver group {letter} item {n}"][n % 7]


def extended(size=None):
    """Root, member A with a menu; its entries hold submenu sequences of up to
    26 leaf members, each with a menu of two entries and PER_LEAF statements
    (the last leaf fewer).  At 64 KB: 80 leaves, 86 nodes.  REM statements at the end of
    the last leaf make the size exact."""
    def build(total):
        lines = ["DEVICE=C:\\MORAK\\MORAK.SYS X:+ S:^", "DEVICE=MOR.A", "FILES=30",
                 "DEVICE=MOR.MENU X:#5 Y:#5 W:#60 H:#10"]
        leaves = [PER_LEAF] * (total // PER_LEAF) + ([total % PER_LEAF] if total % PER_LEAF else [])
        n = 0
        for group in range(0, len(leaves), 26):
            lines.append(f"DEVICE=MOR.{group // 26 + 1} \"^Group {group // 26 + 1}\"")
            for letter, count in zip(LETTERS, leaves[group:group + 26]):
                body = [statement(letter, n + i) for i in range(count)]
                n += count
                half = (count + 1) // 2
                lines += [f"DEVICE=MOR.{letter}", "DEVICE=MOR.MENU X:#10 Y:#5 W:#60 H:#6",
                          f"DEVICE=MOR.1 \"^First {letter}\""] + body[:half]
                lines += [f"DEVICE=MOR.2 \"^Second {letter}\""] + body[half:]
                lines += ["DEVICE=MOR.MENU_END", f"DEVICE=MOR.{letter}_END"]
            lines.append("DEVICE=MOR.SEQ_END")
        return lines + ["DEVICE=MOR.MENU_END", "DEVICE=MOR.A_END", "DEVICE=MOR.SEQ_END", "DEVICE=MOR.END"]
    return fill(build, size, lambda lines: len(lines) - 7, "extended")


def extended_145():
    """Root, member A with a menu block of six entries; entries 1-5 hold a
    submenu sequence of 26 members, entry 6 one of 7: 1 + 1 + 5 * 27 + 8 = 145."""
    lines = ["DEVICE=C:\\MORAK\\MORAK.SYS X:+", "DEVICE=MOR.A", "FILES=30",
             "DEVICE=MOR.MENU X:#5 Y:#5 W:#60 H:#10"]
    for entry, members in enumerate([26, 26, 26, 26, 26, 7], start=1):
        lines.append(f"DEVICE=MOR.{entry} \"E{entry}\"")
        for letter in LETTERS[:members]:
            lines += [f"DEVICE=MOR.{letter}", f"DEVICE=C:\\NET\\{letter}.SYS",
                      f"DEVICE=MOR.{letter}_END"]
        lines.append("DEVICE=MOR.SEQ_END")
    lines += ["DEVICE=MOR.MENU_END", "DEVICE=MOR.A_END", "DEVICE=MOR.SEQ_END", "DEVICE=MOR.END"]
    return join(lines).encode()


def text_full():
    """Root and members A-Z (27 nodes), member A with top boxes whose texts
    fill the rest of the text area but for a few bytes."""
    nodes = 27
    room = TEXT_TOP - nodes * NODE - 4  # what the texts may take, leaving 4 bytes free
    boxes = []
    while room > 0:
        # A text takes its length and 2 bytes; 1998 = 8 lines of 248 characters,
        # the longest a text line can be (with 249 the image line has 256
        # characters and its line end comes as a line of its own).
        cost = min(room, 2000)
        length = cost - 2
        if length < 1:
            break
        texts, left = [], length
        while left > 0:
            take = min(248, left)
            texts.append(take)
            left -= take
            if left > 0:
                left -= 2  # the CR LF between lines
                if left <= 0:
                    texts[-1] += left  # the join does not fit exactly: shorten this line
                    left = 0
        boxes.append(texts)
        room -= sum(texts) + 2 * (len(texts) - 1) + 2
    lines = ["DEVICE=C:\\MORAK\\MORAK.SYS X:+", "DEVICE=MOR.A"]
    for texts in boxes:
        lines.append("DEVICE=MOR.TOP")
        lines += [f"DEVICE=MOR.\"{'T' * n}\"" for n in texts]
        lines.append("DEVICE=MOR.TOP_END")
    lines.append("DEVICE=MOR.A_END")
    for letter in LETTERS[1:]:
        lines += [f"DEVICE=MOR.{letter}", f"DEVICE=MOR.{letter}_END"]
    lines += ["DEVICE=MOR.SEQ_END", "DEVICE=MOR.END"]
    return join(lines).encode()


def device_8190():
    last = "MAIN=X/rrRrccCc\n"
    lines, size = [], len(last)
    n = 0
    while True:
        line = f"MENU{n:04d}=X/rRrrcCcc\n"
        if size + len(line) > 8190:
            break
        lines.append(line)
        size += len(line)
        n += 1
    pad = 8190 - size
    if pad:
        lines.append("P=" + "r" * (pad - 3) + "\n" if pad >= 3 else "\n" * pad)
    text = "".join(lines) + last
    assert len(text) == 8190, len(text)
    return text.encode()


def memory_image():
    """A small conventional memory with a command interpreter (its own parent, found
    through vector 2Eh and the memory chain) and its 256-byte environment."""
    return one_shell(environment_bytes([b"COMSPEC=C:\\COMMAND.COM"]))


def upper(data):
    return bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in data)


# ---- host measuring -------------------------------------------------------------------

def median_seconds(command, folder, env, runs):
    times = []
    for _ in range(runs + 3):
        start = time.perf_counter()
        subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times[3:])


def instructions(command, folder, env=None):
    out = os.path.join(folder, "..", "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command,
                   cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError(f"no instruction total from callgrind for {command}")


def peak_kilobytes(command, folder, env=None):
    done = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, errors="replace")
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return int(found.group(1))


def cache_value(build, name):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def build_host_floor(build, folder):
    """bench/floor/floor.cpp with the build's C++ compiler and its build type's flags."""
    compiler = cache_value(build, "CMAKE_CXX_COMPILER") or "c++"
    # A build folder configured without a type has none in its cache, but
    # CMakeLists.txt builds it as RelWithDebInfo: the floor is built so too,
    # or an unoptimized floor would make every ratio look smaller.
    build_type = (cache_value(build, "CMAKE_BUILD_TYPE") or "RelWithDebInfo").upper()
    flags = (cache_value(build, "CMAKE_CXX_FLAGS") + " " +
             cache_value(build, f"CMAKE_CXX_FLAGS_{build_type}")).split()
    program = os.path.join(folder, "floor")
    command = [compiler, "-std=c++20"] + flags + [os.path.join(HERE, "floor", "floor.cpp"), "-o", program]
    subprocess.run(command, check=True)
    return program, " ".join([os.path.basename(compiler)] + flags)


def run_checked(command, folder, name, env=None):
    done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"{name}: {os.path.basename(command[0])} exit code {done.returncode}\n"
                 f"{done.stdout[-800:].decode(errors='replace')}\n{done.stderr[-800:].decode(errors='replace')}")
    return done


def host_case(cvt, floor, data, top, name):
    """A folder holding CONFIG.MOR; the CONFIG.CVT MORAKCVT writes there."""
    folder = os.path.join(top, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "CONFIG.MOR"), "wb") as f:
        f.write(data)
    run_checked([cvt], folder, name)
    run_checked([floor], folder, name)
    with open(os.path.join(folder, "FLOOR.OUT"), "rb") as f:
        if f.read() != upper(data):
            sys.exit(f"{name}: the floor's output is not the upper-cased input")
    with open(os.path.join(folder, "CONFIG.CVT"), "rb") as f:
        return folder, f.read()


# ---- DOS measuring --------------------------------------------------------------------

def dos_session(dos_build, inputs, expected, top):
    """One DOSBox session; `inputs` maps a folder name (at most 8 characters)
    to the CONFIG.MOR it holds.  Returns {(folder or "", program): [timer
    units of each run]} and the session's wall time."""
    import dosbox
    drive = os.path.join(top, "drive")
    os.makedirs(drive)
    for program in ("MORAKCVT.COM", "FLOOR.COM", "TIMEIT.COM"):
        shutil.copy(os.path.join(dos_build, program), drive)
    timer = r"C:\TIMEIT.COM C:\TIMES.TXT"
    empty = ("", "FLOOR", [f"{timer} C:\\FLOOR.COM"])
    runs = [empty]  # (folder, program, command lines); empty runs first, in the middle and last
    for i, (name, data) in enumerate(inputs.items()):
        os.makedirs(os.path.join(drive, name))
        with open(os.path.join(drive, name, "CONFIG.MOR"), "wb") as f:
            f.write(data)
        runs.append((name, "FLOOR", [f"cd \\{name}", f"{timer} C:\\FLOOR.COM CONFIG.MOR FLOOR.OUT"]))
        runs.append((name, "MORAKCVT", [f"{timer} C:\\MORAKCVT.COM > STDOUT.TXT", "cd \\"]))
        if i == len(inputs) // 2 - 1:
            runs.append(empty)
    runs.append(empty)
    commands = [line for _, _, lines in runs for line in lines]
    config = dosbox.CONFIG.replace("cycles=fixed 100000", f"cycles=fixed {DOS_CYCLES}")
    assert "core=normal" in config and f"cycles=fixed {DOS_CYCLES}" in config
    saved, dosbox.CONFIG = dosbox.CONFIG, config
    try:
        started = time.perf_counter()
        dosbox.run_session(drive, commands, 600)
        wall = time.perf_counter() - started
    finally:
        dosbox.CONFIG = saved
    times = {}
    with open(os.path.join(drive, "TIMES.TXT"), "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    order = [(name, program) for name, program, _ in runs]
    if len(lines) != len(order):
        sys.exit(f"DOS: {len(lines)} timings for {len(order)} runs:\n" + "\n".join(lines))
    for (name, program), line in zip(order, lines):
        units, code, *_ = line.split()
        if code != "0":
            sys.exit(f"DOS: {program} on {name or 'nothing'}: exit {code}")
        times.setdefault((name, program), []).append(int(units))
    for name, data in inputs.items():
        with open(os.path.join(drive, name, "FLOOR.OUT"), "rb") as f:
            if f.read() != upper(data):
                sys.exit(f"DOS: {name}: FLOOR.COM's output is not the upper-cased input")
        with open(os.path.join(drive, name, "CONFIG.CVT"), "rb") as f:
            if f.read() != expected[name]:
                sys.exit(f"DOS: {name}: MORAKCVT.COM's CONFIG.CVT differs from the host program's")
    return times, wall


# ---- the report -----------------------------------------------------------------------

def table(head, rows):
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|")
    for row in rows:
        print("| " + " | ".join(str(cell) for cell in row) + " |")
    print()


def label(size):
    return f"{size // 1024 if size % 1024 == 0 else (size + 1) // 1024}k"


def freedos_section(dos_build, kinds, inputs, smallest, expected, dosbox_ratios):
    """Section 3; returns {"ratio": {kind: ratio at 64 KB}, "extended": net
    instructions of the extended 64 KB run, "sound": calibration within its
    limit}, or None when it cannot run."""
    import realdos
    reason = realdos.unavailable(dos_build)
    if reason:
        print(f"FreeDOS: left out, {reason}\n")
        return None
    names = {}  # DOS folder: (kind, size or None), the smallest configuration first
    for kind in kinds:
        names[f"{kind[0].upper()}MIN"] = (kind, None)
        names.update({f"{kind[0].upper()}{label(size)[:-1]}": (kind, size) for size in SIZES})
    session = realdos.run(dos_build, {n: smallest[k] if size is None else inputs[(k, size)]
                                      for n, (k, size) in names.items()}, rounds=2)
    for n, (kind, size) in names.items():
        data = smallest[kind] if size is None else inputs[(kind, size)]
        if session.files.get(f"{n}/FLOOR.OUT") != upper(data):
            sys.exit(f"FreeDOS: {n}: FLOOR.COM's output is not the upper-cased input")
        if session.files.get(f"{n}/CONFIG.CVT") != expected[f"{kind}-{'min' if size is None else label(size)}"]:
            sys.exit(f"FreeDOS: {n}: MORAKCVT.COM's CONFIG.CVT differs from the host program's")
    calibration = session.calibration()
    sound = all(abs(error) <= realdos.CALIBRATION_LIMIT for *_, error in calibration)
    print(f"FreeDOS: kernel 2040 in QEMU with -icount shift=0,sleep=off (one nanosecond per instruction), one "
          f"boot ({session.seconds:.0f} s), the programs and files on RAMDISK.SYS; each run timed inside by "
          f"TIMEIT.COM (a timer unit = {realdos.INSTRUCTIONS_PER_UNIT:.1f} instructions), every run twice, the "
          f"smaller count taken; net and ratio as in DOSBox; s = net instructions at {SPEED // 1000000} M a "
          f"second.\n")
    rows, result = [], {"ratio": {}, "extended": None, "sound": sound}
    for n, (kind, size) in names.items():
        if size is None:
            continue
        start = f"{kind[0].upper()}MIN"
        cvt, floor = session.instructions(n, "MORAKCVT"), session.instructions(n, "FLOOR")
        cvt_net, floor_net = cvt - session.instructions(start, "MORAKCVT"), floor - session.instructions(start, "FLOOR")
        name = f"{kind}-{label(size)}"
        if size == SIZES[-1]:
            result["ratio"][kind] = cvt_net / floor_net
            if kind == "extended":
                result["extended"] = cvt_net
        dosbox = dosbox_ratios.get(name)
        rows.append((name, size, f"{cvt / 1e6:.3f}", f"{cvt_net / 1e6:.3f}", f"{floor / 1e6:.3f}",
                     f"{floor_net / 1e6:.3f}", f"{cvt_net / floor_net:.2f}",
                     "" if dosbox is None else f"{dosbox:.1f}", f"{cvt_net / SPEED:.3f}",
                     f"≤ {DOS_RATIO_TARGET}" if size == SIZES[-1] else ""))
    table(("input", "bytes", "MORAKCVT.COM M instr", "net", "FLOOR.COM M instr", "net", "ratio", "DOSBox ratio",
           "MORAKCVT.COM net s", "target"), rows)
    for kind in kinds:
        start = f"{kind[0].upper()}MIN"
        print(f"the smallest {kind} configuration ({len(smallest[kind])} bytes): MORAKCVT.COM "
              f"{session.instructions(start, 'MORAKCVT'):,.0f} instructions, FLOOR.COM "
              f"{session.instructions(start, 'FLOOR'):,.0f}")
    print("an empty run (FLOOR.COM without arguments: loading, the start, the end), first and last of each round: "
          + ", ".join(f"{u * realdos.INSTRUCTIONS_PER_UNIT:,.0f}" for u in session.units[("", "FLOOR")])
          + " instructions")
    print(f"the runs of one program on one input differ by at most {session.spread()} timer units "
          f"({session.spread() * realdos.INSTRUCTIONS_PER_UNIT:,.0f} instructions)")
    for mode, known, measured, error in calibration:
        what = "a loop of dec and jnz" if mode == "L" else "rep stosb, every iteration one instruction"
        print(f"calibration, CALIB.COM {mode} ({what}): {known:,} instructions known, {measured:,.0f} measured "
              f"({error * 100:+.3f} %)")
    print(f"calibration: {'sound' if sound else 'NOT SOUND'} (every figure within "
          f"{realdos.CALIBRATION_LIMIT * 100:.1f} % of the known count)\n")
    return result


def print_targets(host_ratios, freedos):
    """One line per target: the figure, the target, met or not met."""
    def verdict(good):
        return "met" if good else "not met"

    print("Targets (64 KB inputs):\n")
    for kind in ("simple", "extended"):
        ratio = host_ratios.get(kind)
        print(f"- host, {kind}: {ratio:.2f} times the floor's instructions per byte (at most {HOST_RATIO_TARGET}): "
              f"{verdict(ratio <= HOST_RATIO_TARGET)}")
    if freedos is None or not freedos["sound"]:
        why = "left out" if freedos is None else "the calibration is not sound"
        for kind in ("simple", "extended"):
            print(f"- FreeDOS, {kind}: at most {DOS_RATIO_TARGET} times the floor's instructions: not measured ({why})")
        print(f"- FreeDOS, extended: at most {TIME_TARGET} s at {SPEED // 1000000} M instructions a second: "
              f"not measured ({why})")
        return
    for kind in ("simple", "extended"):
        ratio = freedos["ratio"][kind]
        print(f"- FreeDOS, {kind}: {ratio:.2f} times the floor's instructions (at most {DOS_RATIO_TARGET}): "
              f"{verdict(ratio <= DOS_RATIO_TARGET)}")
    net = freedos["extended"]
    print(f"- FreeDOS, extended: {net / 1e6:.2f} M instructions net, {net / SPEED:.2f} s at {SPEED // 1000000} M a "
          f"second (at most {SPEED * TIME_TARGET / 1e6:.1f} M, {TIME_TARGET} s): {verdict(net <= SPEED * TIME_TARGET)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder (morakcvt, morakinf, dos/)")
    parser.add_argument("--runs", type=int, default=11, help="runs per whole-process time (default 11)")
    parser.add_argument("--keep", help="also write the generated inputs into this folder")
    parser.add_argument("--no-dos", action="store_true", help="leave out the DOSBox section")
    parser.add_argument("--no-freedos", action="store_true", help="leave out the FreeDOS section")
    a = parser.parse_args()
    build = os.path.abspath(a.build)
    cvt, inf = os.path.join(build, "morakcvt"), os.path.join(build, "morakinf")
    dos_build = os.path.join(build, "dos")

    top = tempfile.mkdtemp(prefix="morak-bench-")
    try:
        floor, floor_flags = build_host_floor(build, top)
        kinds = {"simple": simple, "extended": extended}
        inputs = {(kind, size): make(size) for kind, make in kinds.items() for size in SIZES}
        smallest = {kind: make() for kind, make in kinds.items()}
        if a.keep:
            os.makedirs(a.keep, exist_ok=True)
            for (kind, size), data in inputs.items():
                with open(os.path.join(a.keep, f"{kind}-{label(size)}.MOR"), "wb") as f:
                    f.write(data)

        # 1. host
        print(f"Host: instructions per input byte (callgrind), start-up subtracted: (instructions on the "
              f"input - on the smallest configuration of its kind) / (bytes - its bytes); floor = "
              f"bench/floor/floor.cpp ({floor_flags}); time: median of {a.runs} runs; peak: /usr/bin/time -v.\n")
        base, expected = {}, {}
        host_ratios, dosbox_ratios, freedos = {}, {}, None
        for kind, data in smallest.items():
            folder, expected[f"{kind}-min"] = host_case(cvt, floor, data, top, f"{kind}-min")
            base[kind] = (len(data), instructions([cvt], folder), instructions([floor], folder))
        rows = []
        for (kind, size), data in inputs.items():
            name = f"{kind}-{label(size)}"
            folder, expected[name] = host_case(cvt, floor, data, top, name)
            base_bytes, base_cvt, base_floor = base[kind]
            total = instructions([cvt], folder)
            per_byte = (total - base_cvt) / (size - base_bytes)
            floor_per_byte = (instructions([floor], folder) - base_floor) / (size - base_bytes)
            if size == SIZES[-1]:
                host_ratios[kind] = per_byte / floor_per_byte
            rows.append((name, size, f"{total / 1e6:.2f}", f"{per_byte:.1f}", f"{floor_per_byte:.1f}",
                         f"{per_byte / floor_per_byte:.1f}",
                         f"≤ {HOST_RATIO_TARGET}" if size == SIZES[-1] else "",
                         f"{median_seconds([cvt], folder, None, a.runs) * 1000:.2f}",
                         f"{median_seconds([floor], folder, None, a.runs) * 1000:.2f}",
                         peak_kilobytes([cvt], folder)))
        table(("input", "bytes", "morakcvt Minstr", "morakcvt instr/byte", "floor instr/byte", "ratio",
               "target", "morakcvt ms", "floor ms", "morakcvt peak KB"), rows)
        for kind, (size, c, f) in base.items():
            print(f"start-up, the smallest {kind} configuration ({size} bytes): morakcvt {c} instructions, "
                  f"floor {f}")
        print()

        # 2. DOS
        if a.no_dos:
            print("DOS: left out (--no-dos)\n")
        elif not os.path.exists(os.path.join(dos_build, "TIMEIT.COM")):
            reason = ""
            if os.path.exists(os.path.join(dos_build, "not-built.txt")):
                with open(os.path.join(dos_build, "not-built.txt")) as f:
                    reason = ": " + f.read().strip()
            print(f"DOS: left out, no {dos_build}/TIMEIT.COM{reason}\n")
        elif not shutil.which("dosbox"):
            print("DOS: left out, no dosbox\n")
        else:
            names = {}  # DOS folder: (kind, size or None), the smallest configuration first
            for kind in kinds:
                names[f"{kind[0].upper()}MIN"] = (kind, None)
                names.update({f"{kind[0].upper()}{label(size)[:-1]}": (kind, size) for size in SIZES})
            session_inputs = {n: smallest[k] if size is None else inputs[(k, size)]
                              for n, (k, size) in names.items()}
            session_expected = {n: expected[f"{k}-{'min' if size is None else label(size)}"]
                                for n, (k, size) in names.items()}
            times, wall = dos_session(dos_build, session_inputs, session_expected, top)

            def ms(units):
                return units / TIMER_HZ * 1000

            def run_ms(folder, program):
                return ms(statistics.median(times[(folder, program)]))

            print(f"DOS: DOSBox {DOS_CYCLES} cycles (cycles=fixed {DOS_CYCLES}, core=normal), all runs in one "
                  f"session ({wall:.0f} s); each run timed inside it by TIMEIT.COM from the BIOS tick count and "
                  f"timer 0 (emulated time; DOSBox's own start never counts); net = the run - the same "
                  f"program's run on the smallest configuration of the kind (its start, key wait and end); "
                  f"ratio = MORAKCVT.COM net / FLOOR.COM net.\n")
            rows = []
            for n, (kind, size) in names.items():
                if size is None:
                    continue
                start = f"{kind[0].upper()}MIN"
                cvt_ms, floor_ms = run_ms(n, "MORAKCVT"), run_ms(n, "FLOOR")
                cvt_net, floor_net = cvt_ms - run_ms(start, "MORAKCVT"), floor_ms - run_ms(start, "FLOOR")
                dosbox_ratios[f"{kind}-{label(size)}"] = cvt_net / floor_net
                rows.append((f"{kind}-{label(size)}", size, f"{cvt_ms:.0f}", f"{cvt_net:.0f}", f"{floor_ms:.1f}",
                             f"{floor_net:.1f}", f"{cvt_net / floor_net:.1f}",
                             f"≤ {DOS_RATIO_TARGET}" if size == SIZES[-1] else "",
                             f"{cvt_net / (size - len(smallest[kind])) * 1024:.1f}"))
            table(("input", "bytes", "MORAKCVT.COM ms", "net ms", "FLOOR.COM ms", "net ms", "ratio", "target",
                   "MORAKCVT.COM net ms/KB"), rows)
            for kind in kinds:
                start = f"{kind[0].upper()}MIN"
                print(f"the smallest {kind} configuration ({len(smallest[kind])} bytes): MORAKCVT.COM "
                      f"{run_ms(start, 'MORAKCVT'):.1f} ms, FLOOR.COM {run_ms(start, 'FLOOR'):.1f} ms")
            print("an empty run (FLOOR.COM without arguments: loading, the start, the end), three times: "
                  + ", ".join(f"{ms(u):.2f} ms" for u in times[("", "FLOOR")]) + "\n")

        # 3. FreeDOS
        if a.no_freedos:
            print("FreeDOS: left out (--no-freedos)\n")
        else:
            freedos = freedos_section(dos_build, kinds, inputs, smallest, expected, dosbox_ratios)

        # 4. the limits
        limits = [("extended-145", "CONFIG.MOR", extended_145(), [cvt]),
                  ("text-full", "CONFIG.MOR", text_full(), [cvt]),
                  ("device-8190", "DEV", device_8190(), [inf, "/dDEV", "/s"])]
        rows, details = [], []
        for name, file_name, data, command in limits:
            folder = os.path.join(top, name)
            os.makedirs(folder)
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
            env = dict(os.environ)
            env.pop("MORAKINF_MEMORY", None)
            if command[0] == inf:
                image = os.path.join(folder, "MEMORY.IMG")
                with open(image, "wb") as f:
                    f.write(memory_image())
                env["MORAKINF_MEMORY"] = image
            check = run_checked(command, folder, name, env)
            free = re.search(rb"free structure space: ([0-9A-F]{4})", check.stdout)
            if free:
                details.append(f"{name}: free structure space {int(free.group(1), 16)} bytes, CONFIG.CVT "
                               f"{os.path.getsize(os.path.join(folder, 'CONFIG.CVT'))} bytes")
            rows.append((name, os.path.basename(command[0]), len(data),
                         f"{median_seconds(command, folder, env, a.runs) * 1000:.2f}",
                         f"{instructions(command, folder, env) / len(data):.0f}",
                         peak_kilobytes(command, folder, env)))
        print("Limits (whole process, start-up included):\n")
        table(("input", "program", "bytes", "time ms", "instr/byte", "peak KB"), rows)
        for line in details:
            print(line)
        print()

        # 5. the targets
        print_targets(host_ratios, freedos)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
