#!/usr/bin/env python3
"""Benchmark of the two programs on the largest inputs they accept.

    bench.py MORAKCVT MORAKINF [--runs N] [--keep FOLDER]

Inputs, generated afresh:
  simple-64k     a simple configuration of exactly 65,535 bytes (nine entries
                 and their statements)
  extended-145   an extended configuration of 145 menu nodes, as many as the
                 structure buffer holds
  text-full      an extended configuration whose box texts and nodes leave
                 the structure buffer all but full
  device-8190    a device stream of 8,190 characters, the record last
                 (MORAKINF, on a simulated DOS memory)

For each: the whole-process time (median of N runs; hyperfine when it is
installed), the instructions per input byte (valgrind's callgrind) and the
peak resident memory (/usr/bin/time -v), beside the same figures for `cat`
of the same file, the floor of reading it at all.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
NODE = 450
TEXT_TOP = 65440


# ---- inputs ---------------------------------------------------------------------------

def simple_64k():
    lines = ["DEVICE=C:\\MORAK\\MORAK.SYS S:^ D:\"1\" T:#10"]
    for entry in range(1, 10):
        lines.append(f"DEVICE=MOR.ENTRY \"^Entry {entry}\"")
        for n in range(1, 186):
            lines.append(f"DEVICE=C:\\DRIVERS\\E{entry}\\DRV{n:04d}.SYS /X")
    lines.append("DEVICE=MOR.END")
    text = "\r\n".join(lines) + "\r\n"
    filler_at = text.rindex("DEVICE=MOR.END")
    room = 65535 - len(text)
    if room < 8:
        raise SystemExit(f"simple-64k: {len(text)} bytes before padding")
    # REM lines (of at most 1000 bytes) before MOR.END make it exact
    rems = []
    while room > 0:
        length = min(room, 1000) if room - min(room, 1000) == 0 or room - 1000 >= 8 else room - 8
        rems.append("REM " + "x" * (length - 6) + "\r\n")
        room -= length
    text = text[:filler_at] + "".join(rems) + text[filler_at:]
    assert len(text) == 65535, len(text)
    return text.encode()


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
    return ("\r\n".join(lines) + "\r\n").encode()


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
    return ("\r\n".join(lines) + "\r\n").encode()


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
    """A small conventional memory with a command interpreter and its 256-byte environment."""
    psp, env_mcb, env, env_paragraphs = 0x0101, 0x012F, 0x0130, 0x10
    last = env + env_paragraphs
    m = bytearray((last + 2) * 16)

    def word(at, value):
        m[at:at + 2] = struct.pack("<H", value)

    def mcb(segment, signature, owner, paragraphs):
        m[segment * 16] = ord(signature)
        word(segment * 16 + 1, owner)
        word(segment * 16 + 3, paragraphs)

    word(0x2E * 4 + 2, psp)
    word(0x4F0, 0x0012)
    word(0x4F2, 0x0050)
    word(0x50 * 16 + 0x10, 0x0100)
    mcb(0x0100, "M", psp, env_mcb - 0x0100 - 1)
    mcb(env_mcb, "M", psp, env_paragraphs)
    mcb(last, "Z", 0, 1)
    word(psp * 16 + 0x16, psp)
    word(psp * 16 + 0x2C, env)
    block = b"COMSPEC=C:\\COMMAND.COM\0\0\x01\x00C:\\COMMAND.COM\0"
    m[env * 16:env * 16 + len(block)] = block
    return bytes(m)


# ---- measuring ----------------------------------------------------------------------------

def median_seconds(command, folder, env, runs):
    if shutil.which("hyperfine"):
        out = os.path.join(folder, "..", "hyperfine.json")
        subprocess.run(["hyperfine", "-N", "--warmup", "3", "--runs", str(runs), "--export-json", out,
                        "--input", "/dev/null", " ".join(command)],
                       cwd=folder, env=env, capture_output=True, check=True)
        with open(out) as f:
            return json.load(f)["results"][0]["median"]
    times = []
    for _ in range(runs + 3):
        start = time.perf_counter()
        subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times[3:])


def instructions(command, folder, env):
    out = os.path.join(folder, "..", "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command,
                   cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("no instruction total from callgrind")


def peak_kilobytes(command, folder, env):
    done = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, errors="replace")
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return int(found.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morakcvt")
    parser.add_argument("morakinf")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--keep", help="also write the generated inputs into this folder")
    a = parser.parse_args()
    cvt, inf = os.path.abspath(a.morakcvt), os.path.abspath(a.morakinf)

    cases = [
        ("simple-64k", "CONFIG.MOR", simple_64k(), [cvt]),
        ("extended-145", "CONFIG.MOR", extended_145(), [cvt]),
        ("text-full", "CONFIG.MOR", text_full(), [cvt]),
        ("device-8190", "DEV", device_8190(), [inf, "/dDEV", "/s"]),
    ]
    rows = []
    timer = "hyperfine" if shutil.which("hyperfine") else "a loop of runs"
    print(f"{a.runs} runs per figure, timed with {timer}; instructions from callgrind; "
          f"peak memory from /usr/bin/time -v\n")
    for name, file_name, data, command in cases:
        top = tempfile.mkdtemp(prefix="morak-bench-")
        folder = os.path.join(top, "work")
        os.makedirs(folder)
        path = os.path.join(folder, file_name)
        with open(path, "wb") as f:
            f.write(data)
        if a.keep:
            os.makedirs(a.keep, exist_ok=True)
            with open(os.path.join(a.keep, name), "wb") as f:
                f.write(data)
        env = dict(os.environ)
        env.pop("MORAKINF_MEMORY", None)
        if command[0] == inf:
            image = os.path.join(folder, "MEMORY.IMG")
            with open(image, "wb") as f:
                f.write(memory_image())
            env["MORAKINF_MEMORY"] = image
        check = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True)
        if check.returncode != 0:
            sys.exit(f"{name}: exit code {check.returncode}\n{check.stdout[-800:].decode(errors='replace')}"
                     f"\n{check.stderr[-800:].decode(errors='replace')}")
        detail = ""
        free = re.search(rb"free structure space: ([0-9A-F]{4})", check.stdout)
        if free:
            detail = f"free structure space {int(free.group(1), 16)} bytes"
        if command[0] == cvt:
            detail += f", CONFIG.CVT {os.path.getsize(os.path.join(folder, 'CONFIG.CVT'))} bytes"
        cat = ["cat", file_name]
        program_ir = instructions(command, folder, env)
        cat_ir = instructions(cat, folder, env)
        rows.append((name, len(data),
                     median_seconds(command, folder, env, a.runs), median_seconds(cat, folder, env, a.runs),
                     program_ir / len(data), cat_ir / len(data),
                     peak_kilobytes(command, folder, env), peak_kilobytes(cat, folder, env), detail))
        shutil.rmtree(top, ignore_errors=True)

    head = ("input", "bytes", "time ms", "cat ms", "instr/byte", "cat instr/byte", "peak KB", "cat peak KB")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|")
    for name, size, t, ct, ir, cir, kb, ckb, _ in rows:
        print(f"| {name} | {size} | {t * 1000:.2f} | {ct * 1000:.2f} | {ir:.0f} | {cir:.0f} | {kb} | {ckb} |")
    print()
    for name, *_, detail in rows:
        if detail:
            print(f"{name}: {detail.lstrip(', ')}")


if __name__ == "__main__":
    main()
