"""What the fill matrices under MS-DOS and FreeDOS share
(tests/msdos/test_environment.py, tests/freedos/test_environment.py): the batch lines
of a matrix, two small programs and a reader of what one of them writes.

A fill matrix runs README.TXT's sample in the set-up most users have: a
primary shell whose AUTOEXEC.BAT sets PROMPT $P$G, a PATH, TEMP and one
100-character variable, then for a variable FILL of 0 to 33 characters (where
the shell's SET grows its block, the block's last paragraph's slack running
through every value twice) stores
MORAK=2 (`MORAKINF /s`, or the shell's own `SET MORAK=2` in a second boot
to compare with), branches on it, sets X=1 by the shell's SET, runs a
second MORAKINF (NEXT=2) and removes all three again.

A shell's block grows but never shrinks: what one fill's runs grew would
carry over to the next fill.  So a matrix may put a pad variable of `pad`
bytes (a multiple of 16, more than a fill's runs can grow the block by)
before each fill: the shell's SET then grows the block for the fill, and
the block's slack is what a fresh boot with that FILL has.

    lines = fills.matrix_lines(fills.MORAKINF, pad=48)   # or fills.SHELL_SET
    files = fills.boot(qemu.MSDOS, BUILD, lines, {"DUMP.COM": fills.DUMP})
    fill = fills.Fill(files, 5)          # what fill 5 left: codes, listings, dumps

DUMP.COM NAME writes the memory from its parent's environment block's
memory control block on: its segment (a word), then 65520 bytes (fewer
where 640 KB end before).  STAY.COM stays resident with 17 paragraphs (its
PSP and a paragraph), keeping the environment copy DOS gave it: a program
loaded after the shell, whose blocks then follow the shell's.  CODE.BAT FILE writes the exit code of the
run before it to FILE, through IF ERRORLEVEL lines highest first (MS-DOS
4.00's COMMAND.COM has no %ERRORLEVEL%).
"""
import os
import struct

# ORG 100h:
#   mov si,81h; skip blanks; mov di,si; find the CR; mov byte [di],0   the command tail: a name
#   mov es,[16h]; mov ax,es:[2Ch]; dec ax; mov [first],ax              the parent's environment's MCB
#   mov ah,3Ch; xor cx,cx; mov dx,si; int 21h; jc done; mov bx,ax       create the file
#   mov ah,40h; mov cx,2; mov dx,first; int 21h                         the MCB's segment
#   mov cx,0FFF0h; mov ax,0A000h; sub ax,[first]; cmp ax,0FFFh; jae whole
#   shl ax,4; mov cx,ax                                                 not beyond 640 KB
#   whole: push ds; mov ds,[first]; mov ah,40h; xor dx,dx; int 21h; pop ds
#   mov ah,3Eh; int 21h
#   done: mov ax,4C00h; int 21h
#   first: dw 0
DUMP = bytes.fromhex("be8100803c20750346ebf889f7803d0d740347ebf8c605008e06160026a12c0048a36301b43c31c989f2cd217230"
                     "89c3b440b90200ba6301cd21b9f0ffb800a02b0663013dff0f7305c1e00489c11e8e1e6301b44031d2cd211fb43e"
                     "cd21b8004ccd210000")
# mov dx,11h; mov ax,3100h; int 21h: stay resident with 17 paragraphs.
STAY = bytes.fromhex("ba1100b80031cd21")

CODES = [255, 254, 253, 252, 251, 250, 249, 248, 247, 246, 1]
CODE_BAT = "\r\n".join(
    ["@ECHO OFF"] + [f"IF ERRORLEVEL {c} GOTO C{c}" for c in CODES] + ["ECHO 0 > %1", "GOTO END"]
    + [line for c in CODES for line in (f":C{c}", f"ECHO {c} > %1", "GOTO END")] + [":END", ""]).encode()

# The line that writes the exit code of the run before it to a file: CODE.BAT
# anywhere; FreeCOM's %ERRORLEVEL% takes a line, not the dozen of CODE.BAT.
BY_CODE_BAT = "CALL CODE.BAT {}"
BY_ERRORLEVEL = "ECHO %ERRORLEVEL% > {}"

STREAM = b"MAIN=x/rRr\r\n"  # MORAK=2 by the default method r; rRr by /mc
SETUP = ["PROMPT $P$G", "SET PATH=A:\\;C:\\DOS;C:\\UTIL", "SET TEMP=C:\\TEMP", "SET LONG=" + "L" * 100]
FILLS = range(34)
MORAKINF = "MORAKINF /s"
SHELL_SET = "SET MORAK=2"


PROGRAMS = ("MORAKINF.COM", "MORAKDEV.SYS", "FEED.COM")  # what a matrix needs of the build


def boot(system, build, lines, programs=None):
    """Boots `system` with MORAKDEV.SYS loaded and C: holding MORAKINF.COM,
    FEED.COM (from `build`), CODE.BAT, the stream and `programs` (name ->
    bytes); feeds the stream, runs `lines`; the C: files afterwards."""
    files = {name: open(os.path.join(build, name), "rb").read() for name in PROGRAMS}
    files.update({"CODE.BAT": CODE_BAT, "R2.TXT": STREAM, **(programs or {})})
    return system.run_boot(files, ["FEED MORAK$$$ R2.TXT"] + lines, config_lines=["DEVICE=C:\\MORAKDEV.SYS"],
                           timeout=120).files


def pad_line(n, pad):
    """The SET line of fill n's pad variable: `pad` bytes with its NUL."""
    name = f"P{n}="
    return f"SET {name}" + "P" * (pad - len(name) - 1)


def matrix_lines(store, pad=0, dumps=True, folder="F", setup=SETUP, exit_code=BY_CODE_BAT):
    """The AUTOEXEC.BAT lines of a matrix (after the feed of STREAM) whose
    first store at each fill is `store`; fill n's files in `folder`:
    Dn.BIN (DUMP before the store, with `dumps`), Bn.TXT (SET before),
    Xn.TXT (the store's exit code, written by the line `exit_code`),
    Sn.TXT ("seen" when %MORAK% is 2), Gn.BIN (DUMP after, with `dumps`),
    Yn.TXT (the second MORAKINF's exit code), Nn.TXT ("seen" when %X% and %NEXT% are there), An.TXT (SET then)
    and En.TXT (SET after the removals).  `setup`: the lines before the
    fills.  No store is redirected: the shell's SET would take the blank
    before ">" into the value."""
    at = f"{folder}\\"
    lines = [f"MD {folder}", *setup]
    for n in FILLS:
        lines += [pad_line(n, pad)] if pad else []
        lines += [f"SET FILL={'F' * n}"] + ([f"DUMP {at}D{n}.BIN"] if dumps else [])
        lines += [f"SET > {at}B{n}.TXT", store, exit_code.format(f"{at}X{n}.TXT"),
                  f'IF "%MORAK%"=="2" ECHO seen > {at}S{n}.TXT'] + ([f"DUMP {at}G{n}.BIN"] if dumps else [])
        lines += ["SET X=1", "MORAKINF /s /vNEXT", exit_code.format(f"{at}Y{n}.TXT"),
                  f'IF "%X%%NEXT%"=="12" ECHO seen > {at}N{n}.TXT', f"SET > {at}A{n}.TXT",
                  "SET MORAK=", "SET X=", "SET NEXT=", f"SET > {at}E{n}.TXT"]
    return lines


# the name given to /v, further options, the shell's definition before (or
# None), the definition stored: the name upper-cased, the value as it is
NAMES = [
    ("low", "", None, "LOW=2"),
    ("case", "", "CASE=1", "CASE=2"),
    ("MiXeD", "", "MIXED=1", "MIXED=2"),
    ("val", "/mc", None, "VAL=rRr"),
]


def name_lines(folder="L", exit_code=BY_CODE_BAT):
    """The lines that run NAMES (after the feed of STREAM); case i's files
    in `folder`: Bi.TXT (SET before), Xi.TXT (the exit code), Si.TXT (SET
    after), Ui.TXT and Wi.TXT ("seen" when %NAME% and %name% as given give
    the value) and Ri.TXT (SET after `SET NAME=`)."""
    at = f"{folder}\\"
    lines = [f"MD {folder}"]
    for i, (name, option, before, stored) in enumerate(NAMES):
        value = stored.split("=")[1]
        lines += [f"SET {before}"] if before else []
        lines += [f"SET > {at}B{i}.TXT", f"MORAKINF /s {option} /v{name}".replace("  ", " "),
                  exit_code.format(f"{at}X{i}.TXT"), f"SET > {at}S{i}.TXT",
                  f'IF "%{name.upper()}%"=="{value}" ECHO seen > {at}U{i}.TXT',
                  f'IF "%{name}%"=="{value}" ECHO seen > {at}W{i}.TXT',
                  f"SET {name.upper()}=", f"SET > {at}R{i}.TXT"]
    return lines


def from_dos(data):
    return data.replace(b"\r\n", b"\n")


def variables(set_output):
    """SET's listing as a list of NAME=value texts."""
    return [line for line in from_dos(set_output).decode("latin-1").split("\n") if line]


class Dump:
    """What DUMP.COM wrote: the shell's environment block and the memory
    control blocks from its own on.

    segment   the block's segment (its MCB's + 1)
    size      its size in bytes (the MCB's size field times 16)
    data      its bytes
    used      the bytes its list takes, the NUL ending it included
    chain     (signature, segment, owner, size in paragraphs) of each MCB
              from the block's own on, up to the last ("Z") or the dump's end
    """

    def __init__(self, data):
        mcb = struct.unpack_from("<H", data)[0]
        self.memory = data[2:]
        self.segment = mcb + 1
        self.chain = []
        at = 0
        while at + 16 <= len(self.memory):
            signature = chr(self.memory[at])
            owner, size = struct.unpack_from("<HH", self.memory, at + 1)
            self.chain.append((signature, mcb + at // 16, owner, size))
            if signature != "M":
                break
            at += (size + 1) * 16
        self.size = self.chain[0][3] * 16
        self.data = self.memory[16:16 + self.size]
        self.used = self.data.find(b"\0\0") + 2 if not self.data.startswith(b"\0") else 1

    def mcb(self, index):
        """The 16 bytes of the chain's MCB `index` (0: the block's own)."""
        at = (self.chain[index][1] - self.chain[0][1]) * 16
        return self.memory[at:at + 16]

    def chain_ends(self):
        """The chain from the block on is whole: it ends with a "Z" block."""
        return bool(self.chain) and self.chain[-1][0] == "Z"


def code(data):
    """What an exit code's line wrote: the code, or None when it did not run."""
    return None if data is None else int(data.strip())


class Fill:
    """What fill n of a matrix left in the C: files `files`.

    code, seen          the store's exit code (meaningful for MORAKINF) and
                        whether %MORAK% was 2 behind it
    before, after, end  SET's listings before the store, after the second
                        MORAKINF and after the removals
    next_code, next_seen  the second MORAKINF's exit code; whether %X% and
                        %NEXT% were there behind it
    dump_before, dump_after  Dump of the shell's block before and after the
                        store (None without dumps)
    """

    def __init__(self, files, n, folder="F"):
        def file(name):
            return files.get(f"{folder}/{name}{n}.{'BIN' if name in 'DG' else 'TXT'}")

        self.code, self.next_code = code(file("X")), code(file("Y"))
        self.seen = (file("S") or b"").strip() == b"seen"
        self.next_seen = (file("N") or b"").strip() == b"seen"
        self.before, self.after, self.end = (variables(file(name) or b"") for name in "BAE")
        self.dump_before, self.dump_after = (Dump(file(name)) if file(name) else None for name in "DG")

    def slack(self):
        """The bytes free in the shell's block before the store."""
        return self.dump_before.size - self.dump_before.used


class NameCases:
    """The checks of NAMES (a mix-in of a unittest.TestCase whose
    setUpClass sets `files` to the C: files of a boot that ran name_lines)."""
    files = None

    def test_a_name_is_stored_upper_cased_where_the_batch_finds_it(self):
        for i, (name, option, before, stored) in enumerate(NAMES):
            with self.subTest(name=name, option=option, before=before):
                start = variables(self.files[f"L/B{i}.TXT"])
                key = stored.split("=")[0] + "="
                self.assertEqual(code(self.files.get(f"L/X{i}.TXT")), 0)
                others = [v for v in start if not v.upper().startswith(key)]
                # One definition, the last, in place of the shell's own.
                self.assertEqual(variables(self.files[f"L/S{i}.TXT"]), others + [stored])
                self.assertEqual(self.files.get(f"L/U{i}.TXT", b"").strip(), b"seen", f"%{key[:-1]}%")
                self.assertEqual(self.files.get(f"L/W{i}.TXT", b"").strip(), b"seen", f"%{name}%")
                self.assertEqual(variables(self.files[f"L/R{i}.TXT"]), others, f"SET {key} removes it")
