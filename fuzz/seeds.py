#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target.

    seeds.py ROOT CORPUS

ROOT is the source tree; CORPUS/<target>/ receives one file per seed (named
by its content's hash, so running it again adds nothing twice):
  converter    the configurations of the case tables (tests/cases/**/input/,
               the file the case's arguments name, else CONFIG.MOR) and of
               examples/, each behind the two bytes of its start line (-Ln of
               the case's arguments, else 1), and a few of our own
  morakinf     per case of tests/cases/morakinf: its arguments and the device
               file it reads (the /d name, else MORAK$$$), and a few of our own
  environment  environment blocks with definitions
  locate       a method and a small DOS memory: a command interpreter found
               through int 2Eh, or through the parent when int 2Eh leads
               into DOS's own data
"""
import hashlib
import os
import struct
import sys


def put(corpus, target, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path, limit=-1):
    """The file's bytes; b"" for one that cannot be read (cases of unreadable files)."""
    try:
        with open(path, "rb") as f:
            return f.read(limit)
    except OSError:
        return b""


def case_folders(top):
    for root, dirs, _ in os.walk(top):
        if "input" in dirs or os.path.exists(os.path.join(root, "args")):
            yield root


def case_arguments(case):
    path = os.path.join(case, "args")
    if not os.path.exists(path):
        return []
    return [line for line in read(path).split(b"\n") if line != b""]


# ---- converter --------------------------------------------------------------

def start_line_bytes(line):
    line = max(-32768, min(32767, line))
    return struct.pack("<h", line)


def converter_seeds(root):
    seeds = []
    cases = os.path.join(root, "tests", "cases")
    for case in case_folders(cases):
        if os.path.relpath(case, cases).startswith("morakinf"):
            continue
        arguments = case_arguments(case)
        name, start = b"CONFIG.MOR", 1
        for a in arguments:
            if a[:1] in (b"-", b"/") and a[1:2].upper() == b"L":
                digits = a[2:].strip()
                try:
                    start = int(digits) if digits else 1
                except ValueError:
                    pass
            elif a[:1] not in (b"-", b"/"):
                name = a
        path = os.path.join(case, "input", os.fsdecode(name).lstrip("/"))
        if os.path.isfile(path):
            seeds.append(start_line_bytes(start) + read(path, 70000))
    for root_dir, _, names in os.walk(os.path.join(root, "examples")):
        for n in names:
            if n.upper() == "CONFIG.MOR":
                seeds.append(start_line_bytes(1) + read(os.path.join(root_dir, n)))
    for text in OWN_CONFIGURATIONS:
        seeds.append(start_line_bytes(1) + text.encode("latin-1"))
    return seeds


OWN_CONFIGURATIONS = [
    # simple: nine entries, folding markers, defaults and a timeout
    "DEVICE=C:\\MORAK.SYS S:^ C:~ D:\"29\" T:#5\nREM x\n"
    + "".join(f"DEVICE=MOR.ENTRY \"^Entry ~{i}~\"\nFILES={i}0\nREM y\n" for i in range(1, 10))
    + "DEVICE=MOR.END\n",
    # extended: the nesting of a submenu below an entry, leading and trailing runs
    "DEVICE=C:\\MORAK.SYS X:+\nDEVICE=MOR.A\nFILES=30\n"
    "DEVICE=MOR.MENU X:#10 Y:#8 W:#60 H:#6\nDEVICE=MOR.1 \"ONE\"\nBUFFERS=20\n"
    "DEVICE=MOR.2 \"TWO\"\nDEVICE=MOR.A\nDEVICE=MOR.MENU X:#1 Y:#1 W:#9 H:#3 C:+\n"
    "DEVICE=MOR.1 \"SUB\"\nDEVICE=MOR.MENU_END\nDEVICE=MOR.A_END\nDEVICE=MOR.SEQ_END\n"
    "DEVICE=MOR.MENU_END\nSHELL=C:\\COMMAND.COM\nDEVICE=MOR.A_END\nDEVICE=MOR.B\n"
    "STACKS=9,256\nDEVICE=MOR.B_END\nDEVICE=MOR.SEQ_END\nDEVICE=MOR.END\n",
    # extended: boxes, colours, an edit block with end and blank characters
    "DEVICE=C:\\MORAK.SYS X:+ S:^\nDEVICE=MOR.A\nDEVICE=MOR.COLOUR SC:$17 MF:$1F EB:$00\n"
    "DEVICE=MOR.TOP X:#2 Y:#2 W:#70 H:#3 F:SI\nDEVICE=MOR.\"^HELLO\"\nDEVICE=MOR.\"\"\n"
    "DEVICE=MOR.\"^WORLD\"\nDEVICE=MOR.TOP_END\nDEVICE=MOR.BOT X:#2 Y:#20 W:#70 H:#3 F:\"12345678\"\n"
    "DEVICE=MOR.\"BYE\"\nDEVICE=MOR.BOT_END\nDEVICE=MOR.EDIT X:#5 Y:#5 W:#40 H:#4 T:# R:_ T:#9\n"
    "DEVICE=MOR.1 \"^PATH\"\nSET=PATH_C:\\DOS#REST\nREM z\nDEVICE=MOR.2 \"FILES\"\nFILES=40\n"
    "DEVICE=MOR.EDIT_END\nDEVICE=MOR.A_END\nDEVICE=MOR.SEQ_END\nDEVICE=MOR.END\n",
    # extended: a sequence running to MOR.Z
    "DEVICE=C:\\MORAK.SYS X:+\n"
    + "".join(f"DEVICE=MOR.{c}\nDEVICE=MOR.{c}_END\n" for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
    + "DEVICE=MOR.SEQ_END\nDEVICE=MOR.END\n",
]


# ---- morakinf -----------------------------------------------------------------

def morakinf_seeds(root):
    seeds = []
    for case in case_folders(os.path.join(root, "tests", "cases", "morakinf")):
        arguments = case_arguments(case)
        device = b"MORAK$$$"
        for a in arguments:
            if a[:2] in (b"/d", b"-d"):
                device = a[2:]
        path = os.path.join(case, "input", os.fsdecode(device).lstrip("/"))
        stream = read(path, 8200) if os.path.isfile(path) else b""
        seeds.append(b"\0".join(arguments) + b"\0\0" + stream)
    for arguments, stream in OWN_DEVICE_RUNS:
        seeds.append(b"\0".join(arguments) + b"\0\0" + stream)
    return seeds


OWN_DEVICE_RUNS = [
    ([], b"MAIN=X/rRr\n"),
    ([b"/nNET", b"/mn", b"/vBOOT", b"/s"], b"MAIN=A/rR\nNET=B/cCcC\n"),
    ([b"/mc", b"/e2", b"word"], b"MAIN=/\n"),
    ([b"/mR", b"/e3", b"/nmain"], b"X=1\nMAIN=Z/cCrRR\n"),
    ([b"/e4", b"/?-", b"/r", b"/fx"], b"MAIN=Q/rrr\n"),
    ([b"/ml"], b"MAIN=Q/R\n"),
    ([b"/n" + b"M" * 125], b"\n" + b"M" * 125 + b"=A/R\n"),
]


# ---- environment ----------------------------------------------------------------

def environment_seeds():
    def seed(flags, paragraphs, segment, definition, block):
        return struct.pack("<BHH", flags, paragraphs, segment) + definition + b"\0" + block

    standard = b"A=1\0MORAK=2\0B=3\0\0\x01\x00C:\\COMMAND.COM\0"
    return [
        seed(0, 0x10, 0, b"MORAK=5", standard),
        seed(0, 0x10, 0, b"MORAK=", standard),
        seed(2, 0x03, 0, b"MORAK=123456789", b"A=1\0\0\x01\x00C:\\C.COM\0"),
        seed(0, 0x02, 0, b"MORAKX=1", b"MORAK=1\0MORAKX=0\0morak=2\0\0\x01\x00P\0"),
        seed(4, 0x0800, 0, b"V=" + b"x" * 200, b"\0\x01\x00\0"),
        seed(12, 0xFFFF, 0x0001, b"BIG=1", standard),
        seed(1, 0x04, 0x9000, b"COMSPEC=D:\\4DOS.COM", standard),
    ]


# ---- locate -------------------------------------------------------------------------

def locate_seeds(root):
    sys.path.insert(0, os.path.join(root, "tests", "e2e"))
    from dosmemory import Chain, Memory, environment_bytes

    def shell(own_parent_only):
        memory = Memory(0x200)
        chain = Chain(memory, first=0x0080, list_segment=0x0050)
        kernel = 0x0060
        memory.put_word(kernel * 16, 0x3000)
        memory.put_word(kernel * 16 + 0x2C, kernel)
        shell = chain.program()
        env = chain.environment(shell, [b"PATH=A:\\"], 4)
        memory.set_psp(shell, parent=shell, environment=env)
        tool = chain.program()
        memory.set_psp(tool, parent=shell, environment=0)
        memory.set_own_psp(tool)
        chain.close()
        memory.set_shell_vector(kernel if own_parent_only else shell)
        return memory.image()

    return [bytes([method]) + shell(vector_elsewhere) for method in range(5) for vector_elsewhere in (False, True)]


def main():
    root, corpus = sys.argv[1], sys.argv[2]
    counts = {}
    for target, seeds in (("converter", converter_seeds(root)),
                          ("morakinf", morakinf_seeds(root)),
                          ("environment", environment_seeds()),
                          ("locate", locate_seeds(root))):
        for s in seeds:
            put(corpus, target, s)
        counts[target] = len(seeds)
    print("seeds: " + ", ".join(f"{t} {n}" for t, n in counts.items()))


if __name__ == "__main__":
    main()
