#!/usr/bin/env python3
"""MORAKINF on simulated DOS memory: which environment block each /e method
finds, and how the variable is written into it.

Usage: memory_images.py PROGRAM

Every scenario builds a small memory image (tests/e2e/dosmemory.py) in a
temporary folder beside a device file DEV, runs PROGRAM /dDEV ... there with
MORAKINF_MEMORY naming the image, and checks the exit code, the output and
the image read back afterwards, byte for byte: the expected image is the
original with only the chosen environment block's contents replaced.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dosmemory import PARAGRAPH, Chain, Memory, environment_bytes  # noqa: E402

TIMEOUT = 30

BANNER = b"MORAKINF Version 0.10 - boot menu choices for batch files\nWritten by the MORAK tools team.\n"
W_MORE = b"Warning: More than one entry active in radio menu!\nInfo: Using the first active entry.\n"
W_NONE = b"Warning: No entry active in radio menu!\nInfo: Using value 0.\n"
NOT_FOUND = b"Error: Couldn't find Master Environment.\n"
CANNOT_SET = b"Error: Couldn't set variable in master environment!\nInfo: Try to increase environment size.\n"
MODIFIED = b"Info: Master environment modified.\n"


class Run:
    def __init__(self, code, stdout, stderr, image, leftovers):
        self.code, self.stdout, self.stderr, self.image, self.leftovers = code, stdout, stderr, image, leftovers


def run(program, image, device, args):
    with tempfile.TemporaryDirectory() as folder:
        image_path = os.path.join(folder, "memory.img")
        with open(image_path, "wb") as f:
            f.write(image)
        with open(os.path.join(folder, "DEV"), "wb") as f:
            f.write(device)
        environment = dict(os.environ, MORAKINF_MEMORY=image_path)
        done = subprocess.run([program, "/dDEV"] + args, cwd=folder, capture_output=True,
                              timeout=TIMEOUT, env=environment)
        with open(image_path, "rb") as f:
            after = f.read()
        leftovers = sorted(set(os.listdir(folder)) - {"memory.img", "DEV"})
    return Run(done.returncode, done.stdout, done.stderr, after, leftovers)


def image_difference(expected, actual):
    if len(expected) != len(actual):
        return f"image is {len(actual)} bytes, expected {len(expected)}"
    at = next(i for i in range(len(expected)) if expected[i] != actual[i])
    start = at - at % PARAGRAPH
    return (f"image differs from linear {at:#07x} (segment {at // PARAGRAPH:#06x}): "
            f"expected {expected[start:start + 32]!r}, got {actual[start:start + 32]!r}")


def verify(result, code, image, stderr=b"", stdout=None, stdout_ends=None, stdout_lacks=()):
    problems = []
    if result.code != code:
        problems.append(f"exit code {result.code}, expected {code}")
    if result.stderr != stderr:
        problems.append(f"standard error {result.stderr!r}, expected {stderr!r}")
    if stdout is not None and result.stdout != stdout:
        problems.append(f"standard output {result.stdout!r}, expected {stdout!r}")
    if stdout_ends is not None and not result.stdout.endswith(stdout_ends):
        problems.append(f"standard output ends {result.stdout[-160:]!r}, expected it to end {stdout_ends!r}")
    for text in stdout_lacks:
        if text in result.stdout:
            problems.append(f"standard output holds {text!r}")
    if result.image != image:
        problems.append(image_difference(image, result.image))
    if result.leftovers:
        problems.append(f"left behind: {result.leftovers}")
    return problems


def stored(definition):
    """The end of standard output after a successful update."""
    return b"Info: env='" + definition + b"'\n" + MODIFIED


def refused(definition):
    """The end of standard output when the update is refused."""
    return b"Info: env='" + definition + b"'\n"


def device(value):
    return b"MAIN=x/" + value + b"\n"


def replaced(image, segment, contents):
    """image with the block at segment rewritten from its start."""
    data = bytearray(image)
    data[segment * PARAGRAPH:segment * PARAGRAPH + len(contents)] = contents
    return bytes(data)


def shell_memory(contents, paragraphs, behind="free"):
    """A command interpreter reached by vector 2Eh, its environment block of
    the given size right behind its own block; the environment's segment.
    Behind the environment lies the free rest of memory, or with behind=
    "program" another program's block, so that the block cannot grow."""
    first = 0x0100
    memory = Memory(max(0x1000, first + 17 + paragraphs + 2 + 18))
    chain = Chain(memory, first)
    shell = chain.program()
    env = chain.block(paragraphs, owner=shell)
    memory.set_environment(env, contents)
    memory.set_psp(shell, parent=shell, environment=env)
    if behind == "program":
        other = chain.program()
        memory.set_psp(other, parent=shell, environment=0)
    chain.close()
    memory.set_shell_vector(shell)
    return memory, env


SCENARIOS = []


def scenario(name):
    def register(function):
        SCENARIOS.append((name, function))
        return function
    return register


# ---- extraction: the value each method stores ------------------------------------------

EXTRACTIONS = [
    # method, Value, stored value, warnings
    (b"c", b"crRc", b"crRc", b""),
    (b"n", b"crRc", b"0010", b""),
    (b"r", b"crRc", b"2", b""),
    (b"R", b"crRc", b"3", b""),
    (b"c", b"RrR", b"RrR", b""),
    (b"n", b"RrR", b"101", b""),
    (b"r", b"RrR", b"1", W_MORE),
    (b"R", b"RrR", b"1", W_MORE),
    (b"c", b"rrr", b"rrr", b""),
    (b"n", b"rrr", b"000", b""),
    (b"r", b"rrr", b"0", W_NONE),
    (b"R", b"rrr", b"0", W_NONE),
    (b"c", b"", b"", b""),          # the empty value removes the variable
    (b"n", b"", b"", b""),
    (b"r", b"", b"0", W_NONE),
    (b"R", b"", b"0", W_NONE),
    (b"n", b"CcRr", b"1010", b""),
    (b"r", b"CrCR", b"2", b""),     # r counts only r and R
    (b"R", b"CrCR", b"4", b""),
    (b"r", b"cRcR", b"1", W_MORE),
    (b"R", b"cRcR", b"2", W_MORE),
    (b"R", b"RRR", b"1", W_MORE + W_MORE),
    (b"r", b"rrrrrrrrrrR", b"11", b""),
]


def extraction(method, value, result, warnings, args):
    def check(program):
        memory, env = shell_memory(environment_bytes([b"PATH=C:\\DOS", b"MORAK=old"]), 8)
        kept = [b"PATH=C:\\DOS"] + ([b"MORAK=" + result] if result else [])
        outcome = run(program, memory.image(), device(value), args)
        return verify(outcome, 0, replaced(memory.image(), env, environment_bytes(kept)),
                      stderr=warnings, stdout_ends=stored(b"MORAK=" + result))
    return check


for method, value, result, warnings in EXTRACTIONS:
    SCENARIOS.append((f"method {method.decode()} on {value.decode()!r} stores {result.decode()!r}",
                      extraction(method, value, result, warnings, ["/m" + method.decode()])))
SCENARIOS.append(("of /mR /mr the last counts: r on 'crRc' stores '2'",
                  extraction(b"r", b"crRc", b"2", b"", ["/mR", "/mr"])))


# ---- the update of the block ------------------------------------------------------------

@scenario("a new variable is added behind the others; the whole output of a run")
def new_variable(program):
    memory, env = shell_memory(environment_bytes([b"PATH=C:\\DOS", b"PROMPT=$P$G"]), 8)
    outcome = run(program, memory.image(), device(b"rR"), [])
    stdout = (BANNER + b"Info: Using MAIN as menu name.\n" + b"Info: Using method 'r'.\n"
              + b"Info: Using MORAK as environment variable.\n"
              + b"Info: Using method 1 to get master environment.\n"
              + b"\nInfo: data received:\n\nMAIN=x/rR\n\n" + b"Info: Menuname found in received data.\n"
              + b"Info: XValue =x/rR\n" + b"Info: Value  =rR\n" + stored(b"MORAK=2"))
    expected = environment_bytes([b"PATH=C:\\DOS", b"PROMPT=$P$G", b"MORAK=2"])
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout=stdout)


@scenario("a definition is replaced: A=1 MORAK=2 B=3 becomes A=1 B=3 MORAK=5, count and path kept")
def replace(program):
    memory, env = shell_memory(environment_bytes([b"A=1", b"MORAK=2", b"B=3"]), 4)
    outcome = run(program, memory.image(), device(b"rrrrR"), [])
    expected = environment_bytes([b"A=1", b"B=3", b"MORAK=5"])
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout_ends=stored(b"MORAK=5"))


@scenario("an empty value removes every definition of the name and adds none; MORAKX stays")
def removal(program):
    memory, env = shell_memory(environment_bytes([b"MORAK=1", b"A=1", b"MORAKX=1", b"MORAK=2", b"B=2"]), 8)
    outcome = run(program, memory.image(), device(b""), ["/mc"])
    expected = environment_bytes([b"A=1", b"MORAKX=1", b"B=2"])
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout_ends=stored(b"MORAK="))


@scenario("a variable whose name only begins with the name (MORAKX) is kept")
def longer_name_kept(program):
    memory, env = shell_memory(environment_bytes([b"MORAKX=1", b"MORA=3", b"MORAK=1"]), 8)
    outcome = run(program, memory.image(), device(b"cC"), ["/mc"])
    expected = environment_bytes([b"MORAKX=1", b"MORA=3", b"MORAK=cC"])
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout_ends=stored(b"MORAK=cC"))


NAME_CASES = [
    # /v as typed, what is stored; the value keeps its case
    ("morak", b"MORAK=cC"),
    ("MoRaK", b"MORAK=cC"),
    ("my_var1", b"MY_VAR1=cC"),
]
for typed, definition in NAME_CASES:
    def name_stored(program, typed=typed, definition=definition):
        memory, env = shell_memory(environment_bytes([b"MORAK=1", b"B=2", b"MY_VAR1=3"]), 8)
        outcome = run(program, memory.image(), device(b"cC"), ["/mc", "/v" + typed])
        name = definition.split(b"=")[0]
        kept = [v for v in (b"MORAK=1", b"B=2", b"MY_VAR1=3") if not v.startswith(name + b"=")]
        expected = environment_bytes(kept + [definition])
        return verify(outcome, 0, replaced(memory.image(), env, expected), stdout_ends=stored(definition))
    SCENARIOS.append((f"/v{typed}: stored upper-cased as the shells' SET does, replacing the same letters",
                      name_stored))


@scenario("an environment without variables gets its first; the count and path are kept byte for byte")
def first_variable(program):
    memory, env = shell_memory(environment_bytes([], path=b"A:\\SHELL.EXE"), 4)
    outcome = run(program, memory.image(), device(b"R"), ["/e0"])
    expected = environment_bytes([b"MORAK=1"], path=b"A:\\SHELL.EXE")
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout_ends=stored(b"MORAK=1"))


@scenario("a variable name holding \"=\": the definition is split at its first \"=\"")
def name_with_equals(program):
    memory, env = shell_memory(environment_bytes([b"A=1", b"AB=2", b"C=3"]), 8)
    outcome = run(program, memory.image(), device(b"cC"), ["/mc", "/vA=B"])
    expected = environment_bytes([b"AB=2", b"C=3", b"A=B=cC"])
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout_ends=stored(b"A=B=cC"))


@scenario("/s: the variable is stored and standard output holds only the banner")
def silent_store(program):
    memory, env = shell_memory(environment_bytes([b"A=1"]), 4)
    outcome = run(program, memory.image(), device(b"rR"), ["/s"])
    expected = environment_bytes([b"A=1", b"MORAK=2"])
    return verify(outcome, 0, replaced(memory.image(), env, expected), stdout=BANNER)


# ---- room in the block -------------------------------------------------------------------

def fitting(paragraphs, contents, value, fits, args=("/mc",)):
    """The block with another program's block behind it, which it cannot grow into."""
    def check(program):
        memory, env = shell_memory(contents, paragraphs, behind="program")
        outcome = run(program, memory.image(), device(value), list(args))
        definition = b"MORAK=" + value
        if not fits:
            return verify(outcome, 246, memory.image(), stderr=CANNOT_SET, stdout_ends=refused(definition))
        return verify(outcome, 0, replaced(memory.image(), env, fits), stdout_ends=stored(definition))
    return check


# A=1 B=3 with count and path take 26 of 64 bytes once MORAK=2 is dropped:
# MORAK=, 31 characters and a NUL fill the other 38 exactly.
assert len(environment_bytes([b"A=1", b"B=3"])) == 26
SCENARIOS.append(("a replacement that needs exactly the free space fits",
                  fitting(4, environment_bytes([b"A=1", b"MORAK=2", b"B=3"]), b"c" * 31,
                          environment_bytes([b"A=1", b"B=3", b"MORAK=" + b"c" * 31]))))
SCENARIOS.append(("one byte more than the free space: 246 and the image unchanged",
                  fitting(4, environment_bytes([b"A=1", b"MORAK=2", b"B=3"]), b"c" * 32, None)))

# A=1 MORAK=2 B=3 with the count and a 44-character path fill 64 bytes
# exactly: an empty value still removes MORAK, as it needs no room.
full = environment_bytes([b"A=1", b"MORAK=2", b"B=3"], path=b"C:\\" + b"P" * 41)
assert len(full) == 64
SCENARIOS.append(("a full block: an empty value needs no room and removes the variable",
                  fitting(4, full, b"", environment_bytes([b"A=1", b"B=3"], path=b"C:\\" + b"P" * 41))))
# A=1 B=3 and the 44-character path fill 56 bytes: the 8 free bytes take a
# one-character value (MORAK=R and its NUL) exactly; a full block takes none.
SCENARIOS.append(("a full block: a one-character value needs its 8 bytes: 246, the next block untouched",
                  fitting(4, environment_bytes([b"A=1", b"B=3", b"C=12345"], path=b"C:\\" + b"P" * 41),
                          b"R", None)))
SCENARIOS.append(("8 free bytes take a one-character value exactly",
                  fitting(4, full, b"R", environment_bytes([b"A=1", b"B=3", b"MORAK=R"], path=b"C:\\" + b"P" * 41))))

# Blocks of 32768 and 65536 bytes, nearly filled by one variable: FILL= and
# k characters take k + 24 bytes with the list end, count and path; MORAK=crRc
# needs 11.
for paragraphs in (0x0800, 0x1000):
    size = paragraphs * PARAGRAPH
    k = size - 24 - 11
    fill = b"FILL=" + b"x" * k
    SCENARIOS.append((f"a block of {paragraphs} paragraphs ({size} bytes) exactly filled by the new variable",
                      fitting(paragraphs, environment_bytes([fill]), b"crRc",
                              environment_bytes([fill, b"MORAK=crRc"]))))
    SCENARIOS.append((f"a block of {paragraphs} paragraphs one byte short: 246 and the image unchanged",
                      fitting(paragraphs, environment_bytes([fill + b"x"]), b"crRc", None)))


@scenario("a variable text of 255 characters is stored; 256 is refused with 246 before anything is shown")
def definition_length(program):
    problems = []
    for name_length, fits in ((250, True), (251, False)):
        memory, env = shell_memory(environment_bytes([b"A=1"]), 32)
        name = b"V" * name_length
        outcome = run(program, memory.image(), device(b"crRc"), ["/mc", "/v" + name.decode()])
        if fits:
            expected = replaced(memory.image(), env, environment_bytes([b"A=1", name + b"=crRc"]))
            found = verify(outcome, 0, expected, stdout_ends=stored(name + b"=crRc"))
        else:
            error = b"Error: Variable text " + name + b"=... exceeds 255 characters.\n"
            found = verify(outcome, 246, memory.image(), stderr=error, stdout_lacks=(b"Info: env=",))
        problems += [f"name of {name_length}: {p}" for p in found]
    return problems


# ---- blocks without the count and path behind the list ------------------------------------
# A command interpreter copies its variables into a fresh block and writes
# nothing behind the list's end: the bytes there are left over.  Only a count
# of 1 with a text ending inside the block, or a count of 0 alone, is a tail,
# kept as it is.

def without_tail(contents, value, expected_start):
    """A 64-byte block holding contents; the update must leave expected_start
    at its start and every later byte as it was."""
    def check(program):
        memory, env = shell_memory(contents, 4)
        outcome = run(program, memory.image(), device(value), ["/mc"])
        expected = replaced(memory.image(), env, expected_start)
        return verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=" + value))
    return check


LEFT_OVER = b"Parameter value not in allowed range"
SCENARIOS += [
    ("no tail (left-over text, no NUL): the list's end kept, nothing written behind it",
     without_tail(b"A=1\0\0" + (LEFT_OVER * 2)[:59], b"cC", b"A=1\0MORAK=cC\0\0")),
    ("left-overs holding a stray NUL are free room, not a program path",
     without_tail(b"A=1\0\0" + LEFT_OVER + b"\0" + b"x" * 22, b"c" * 52, b"A=1\0MORAK=" + b"c" * 52 + b"\0\0")),
    ("a count of 1 whose path runs past the block's end is no tail",
     without_tail(b"A=1\0\0\x01\x00" + b"P" * 57, b"rR", b"A=1\0MORAK=rR\0\0")),
    ("a count of 0 behind the list, kept for the shell that reads it back at its next SET",
     without_tail(b"A=1\0\0\0\0" + b"L" * 57, b"cC", b"A=1\0MORAK=cC\0\0\0\0")),
    ("a shell's empty list with left-overs behind it",
     without_tail(b"\0" + b"x" * 63, b"R", b"MORAK=R\0\0")),
    ("a count of 1 and an empty path: a tail of 3 bytes, kept",
     without_tail(b"A=1\0\0\x01\x00\0" + b"L" * 56, b"cC", b"A=1\0MORAK=cC\0\0\x01\x00\0")),
    ("a count word of 0100h (low byte 0, high byte not 0) is no tail",
     without_tail(b"A=1\0\0\x00\x01" + b"L" * 57, b"cC", b"A=1\0MORAK=cC\0\0")),
    ("a count word of 0101h (low byte 1, high byte not 0) is no tail",
     without_tail(b"A=1\0\0\x01\x01" + b"L" * 57, b"cC", b"A=1\0MORAK=cC\0\0")),
]


# ---- a secondary command interpreter runs the calling batch ------------------------------

ALSO_SET = b"Info: Variable also set in the calling command interpreter's environment.\n"
CALLER_NOT_SET = (b"Error: Couldn't set variable in the calling command interpreter's environment!\n"
                  b"Info: Try to increase environment size.\n")


def secondary_shell_memory(parent_is_shell=True, caller_paragraphs=4):
    """The primary shell (its own parent, vector 2Eh), a secondary shell it
    started (COMMAND /C: its own parent too, while it runs) with a block of
    its own, and MORAKINF, started by the secondary."""
    memory = Memory()
    chain = Chain(memory)
    primary = chain.program()
    primary_env = chain.environment(primary, [b"PATH=A:\\"], 4)
    memory.set_psp(primary, parent=primary, environment=primary_env)
    secondary = chain.program()
    secondary_env = chain.environment(secondary, [b"PATH=A:\\"], caller_paragraphs)
    memory.set_psp(secondary, parent=secondary if parent_is_shell else primary, environment=secondary_env)
    tool = chain.program()
    memory.set_psp(tool, parent=secondary, environment=0)
    memory.set_own_psp(tool)
    chain.close()
    memory.set_shell_vector(primary)
    return memory, primary_env, secondary_env


@scenario("started by a secondary shell: the located block and the secondary's are both set")
def secondary_shell_set_too(program):
    problems = []
    for method in range(3):
        memory, primary_env, secondary_env = secondary_shell_memory()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        contents = environment_bytes([b"PATH=A:\\", b"MORAK=2"])
        expected = replaced(replaced(memory.image(), primary_env, contents), secondary_env, contents)
        problems += [f"/e{method}: {p}" for p in verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2") + ALSO_SET)]
    for method in (3, 4):  # the last block above its PSP, the last program that is its own parent
        memory, primary_env, secondary_env = secondary_shell_memory()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        expected = replaced(memory.image(), secondary_env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
        problems += [f"/e{method}: {p}" for p in verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))]
    return problems


@scenario("started by a secondary shell whose block is full: 246, the located block keeps its update")
def secondary_shell_full(program):
    memory, primary_env, secondary_env = secondary_shell_memory(caller_paragraphs=2)
    outcome = run(program, memory.image(), device(b"c" * 9), ["/mc"])
    definition = b"MORAK=" + b"c" * 9
    expected = replaced(memory.image(), primary_env, environment_bytes([b"PATH=A:\\", definition]))
    return verify(outcome, 246, expected, stderr=CALLER_NOT_SET, stdout_ends=stored(definition))


@scenario("started by a program that is not its own parent (a menu program): only the located block is set")
def started_by_a_program(program):
    memory, primary_env, _ = secondary_shell_memory(parent_is_shell=False)
    outcome = run(program, memory.image(), device(b"rR"), [])
    expected = replaced(memory.image(), primary_env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
    return verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))


# ---- candidates that are not proven environment blocks ------------------------------------

def spoiled(spoil):
    """The command interpreter of shell_memory (found by every method) with
    one thing spoiled: no method may take it, nothing is written."""
    def check(program):
        problems = []
        for method in range(5):
            memory, env = shell_memory(environment_bytes([b"A=1"]), 4)
            spoil(memory, env - 1 - 16, env)
            outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
            problems += [f"/e{method}: {p}" for p in verify(outcome, 247, memory.image(), stderr=NOT_FOUND,
                                                              stdout_lacks=(b"Info: env=",))]
        return problems
    return check


SCENARIOS += [
    ("the PSP does not begin with INT 20h (a segment inside DOS): not found (247)",
     spoiled(lambda m, psp, env: m.put_word(psp * PARAGRAPH, 0x3000))),
    ("the paragraph before the environment is no memory control block: not found (247)",
     spoiled(lambda m, psp, env: m.put((env - 1) * PARAGRAPH, b"\x02"))),
    ("the environment block belongs to another program: not found (247)",
     spoiled(lambda m, psp, env: m.set_owner(env, psp + 1))),
    ("the environment block's size is 0: not found (247)",
     spoiled(lambda m, psp, env: m.put_word((env - 1) * PARAGRAPH + 3, 0))),
    ("the list of variables does not end inside the block: not found (247)",
     spoiled(lambda m, psp, env: m.put(env * PARAGRAPH, b"A" * 64))),
    ("the last variable runs past the block's end (a NUL in the next block's MCB): not found (247)",
     spoiled(lambda m, psp, env: m.put(env * PARAGRAPH, b"A=1\0" + b"B" * 60))),
    ("the block is the chain's last, no empty text inside and a 0 byte behind it: not found (247)",
     spoiled(lambda m, psp, env: (m.put((env - 1) * PARAGRAPH, b"Z"), m.put(env * PARAGRAPH, b"A" * 64 + b"\0")))),
    ("the PSP names environment segment 0: not found (247)",
     spoiled(lambda m, psp, env: m.set_psp(psp, parent=psp, environment=0))),
]


@scenario("MORAKINF's own block is never taken: its environment is a copy that ends with it (247)")
def own_block_refused(program):
    problems = []
    for method in range(5):
        memory = Memory()
        chain = Chain(memory)
        tool = chain.program()
        env = chain.environment(tool, [b"A=1"], 4)
        memory.set_psp(tool, parent=tool, environment=env)
        memory.set_own_psp(tool)
        memory.set_shell_vector(tool)
        chain.close()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        problems += [f"/e{method}: {p}" for p in verify(outcome, 247, memory.image(), stderr=NOT_FOUND,
                                                          stdout_lacks=(b"Info: env=",))]
    return problems


@scenario("an environment in the last (Z) block of memory is taken")
def environment_in_last_block(program):
    memory, env = shell_memory(environment_bytes([b"A=1"]), 4)
    memory.put((env - 1) * PARAGRAPH, b"Z")
    outcome = run(program, memory.image(), device(b"rR"), ["/e1"])
    expected = replaced(memory.image(), env, environment_bytes([b"A=1", b"MORAK=2"]))
    return verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))


# ---- int 2Eh leading elsewhere: the program that started MORAKINF -----------------------------

PARENT_TAKEN = b"Info: No command interpreter at int 2Eh; using the parent program's environment.\n"


def kernel_vector_memory(parent_valid=True):
    """Vector 2Eh leads into DOS's own data (no PSP there, and a "block"
    behind it that looks like an environment); the command interpreter
    started MORAKINF, whose own PSP names it as parent."""
    memory = Memory()
    kernel = 0x00D8
    memory.put_word(kernel * PARAGRAPH, 0x3000)
    memory.put_word(kernel * PARAGRAPH + 0x2C, kernel)
    memory.set_mcb(kernel - 1, b"\x02", kernel, 0x02D0)
    memory.put(kernel * PARAGRAPH + 0x40, b"KERNEL=DATA\0\0")
    memory.set_shell_vector(kernel, 0x118A)
    chain = Chain(memory)
    shell = chain.program()
    env = chain.environment(shell, [b"PATH=A:\\"], 4)
    memory.set_psp(shell, parent=shell, environment=env if parent_valid else 0)
    tool = chain.program()
    memory.set_psp(tool, parent=shell, environment=0)
    memory.set_own_psp(tool)
    chain.close()
    return memory, env


@scenario("int 2Eh leads into DOS: /e0 and /e1 take the parent's environment and say so; nothing else changes")
def parent_taken(program):
    problems = []
    for method in (0, 1):
        memory, env = kernel_vector_memory()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        expected = replaced(memory.image(), env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
        problems += [f"/e{method}: {p}" for p in verify(outcome, 0, expected,
                                                          stdout_ends=PARENT_TAKEN + stored(b"MORAK=2"))]
    return problems


@scenario("int 2Eh leads into DOS: /s silences the line that says the parent was taken")
def parent_taken_silently(program):
    memory, env = kernel_vector_memory()
    outcome = run(program, memory.image(), device(b"rR"), ["/s"])
    expected = replaced(memory.image(), env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
    return verify(outcome, 0, expected, stdout=BANNER)


@scenario("int 2Eh leads into DOS and the parent has no environment: 247, nothing changed")
def parent_fails_too(program):
    memory, _ = kernel_vector_memory(parent_valid=False)
    outcome = run(program, memory.image(), device(b"rR"), ["/e1"])
    return verify(outcome, 247, memory.image(), stderr=NOT_FOUND, stdout_lacks=(b"Info: env=", PARENT_TAKEN))


# ---- which block each method finds -----------------------------------------------------

def chain_of_programs():
    """Four programs and a bait in the last block:
      E1 [P1 own, its own parent, environment E1 below it]   first own block
      [P2 own, parent P1, environment E2 above it] E2        vector 2Eh
      E3 [P3 own, its own parent, environment E3 below it]   last own parent
      [P4 own, parent P3, environment E4 above it] E4        last environment above
      [Z: MORAKINF itself, environment EZ above it]          passed over
    """
    memory = Memory()
    chain = Chain(memory)
    e1 = chain.environment(0, [b"WHO=E1"], 4)
    p1 = chain.program()
    memory.set_owner(e1, p1)
    memory.set_psp(p1, parent=p1, environment=e1)
    p2 = chain.program()
    e2 = chain.environment(p2, [b"WHO=E2"], 4)
    memory.set_psp(p2, parent=p1, environment=e2)
    e3 = chain.environment(0, [b"WHO=E3"], 4)
    p3 = chain.program()
    memory.set_owner(e3, p3)
    memory.set_psp(p3, parent=p3, environment=e3)
    p4 = chain.program()
    e4 = chain.environment(p4, [b"WHO=E4"], 4)
    memory.set_psp(p4, parent=p3, environment=e4)
    pz = chain.program(paragraphs=32, signature=b"Z")
    ez = memory.loose_environment(pz + 17, environment_bytes([b"WHO=EZ"]), 4, owner=pz)
    # MORAKINF, started by P4, which is no command interpreter (not its own
    # parent): only the block the method finds is set.
    memory.set_psp(pz, parent=p4, environment=ez)
    memory.set_shell_vector(p2)
    memory.set_own_psp(pz)
    return memory, dict(E1=e1, E2=e2, E3=e3, E4=e4, EZ=ez)


for method, chosen in ((0, "E2"), (1, "E2"), (2, "E1"), (3, "E4"), (4, "E3")):
    def choose(program, method=method, chosen=chosen):
        memory, segments = chain_of_programs()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        expected = replaced(memory.image(), segments[chosen],
                            environment_bytes([b"WHO=" + chosen.encode(), b"MORAK=2"]))
        return verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))
    SCENARIOS.append((f"/e{method} changes {chosen}", choose))


def not_found(build, method):
    def check(program):
        memory = build()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        return verify(outcome, 247, memory.image(), stderr=NOT_FOUND, stdout_lacks=(b"Info: env=",))
    return check


def vector_only():
    """A command interpreter reached by vector 2Eh, and no list of lists."""
    memory = Memory()
    memory.set_mcb(0x00FF, b"M", 0x0100, 16)
    memory.set_psp(0x0100, parent=0x0100, environment=0x0120)
    memory.loose_environment(0x0120, environment_bytes([b"A=1"]), 4, owner=0x0100)
    memory.set_shell_vector(0x0100)
    return memory


@scenario("an image without a memory chain: /e1 finds the vector's environment")
def vector_only_found(program):
    memory = vector_only()
    outcome = run(program, memory.image(), device(b"rR"), ["/e1"])
    expected = replaced(memory.image(), 0x0120, environment_bytes([b"A=1", b"MORAK=2"]))
    return verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))


for method in (2, 3, 4):
    SCENARIOS.append((f"an image without a memory chain: /e{method} finds nothing (247)",
                      not_found(vector_only, method)))


def vector_without_environment():
    memory = vector_only()
    memory.set_psp(0x0100, parent=0x0100, environment=0)
    return memory


def own_blocks(*programs, last=b"Z"):
    """A chain of own blocks, each (parent is itself, environment above or
    below its PSP, or 0), every one with an environment block; then a free Z block."""
    def build():
        memory = Memory()
        chain = Chain(memory)
        for self_parent, place in programs:
            before = chain.environment(0, [b"X=1"], 2) if place == "below" else None
            psp = chain.program()
            after = chain.environment(psp, [b"X=1"], 2) if place == "above" else None
            env = before or after or 0
            if before:
                memory.set_owner(before, psp)
            memory.set_psp(psp, parent=psp if self_parent else 0x0008, environment=env)
        chain.close()
        memory.set_shell_vector(0x0008)
        return memory
    return build


SCENARIOS += [
    ("/e1: the vector's PSP holds no environment (247)", not_found(vector_without_environment, 1)),
    ("/e2: the first own block has no environment; a later one is not taken (247)",
     not_found(own_blocks((True, "none"), (True, "above")), 2)),
    ("/e3: no own block has its environment above its PSP (247)",
     not_found(own_blocks((True, "below"), (False, "below")), 3)),
    ("/e4: the last own block that is its own parent has no environment (247)",
     not_found(own_blocks((True, "below"), (True, "none"), (False, "above")), 4)),
    ("/e4: no own block is its own parent (247)",
     not_found(own_blocks((False, "below"), (False, "above")), 4)),
]


@scenario("/e2 /e3 /e4: a program in the chain's last (Z) block is tested like every other")
def last_block_tested(program):
    def build():
        memory = Memory()
        chain = Chain(memory)
        chain.block(8)
        chain.block(8)
        pz = chain.program(paragraphs=32, signature=b"Z")
        ez = memory.loose_environment(pz + 17, environment_bytes([b"X=1"]), 4, owner=pz)
        memory.set_psp(pz, parent=pz, environment=ez)
        return memory, ez
    problems = []
    for method in (2, 3, 4):
        memory, ez = build()
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        expected = replaced(memory.image(), ez, environment_bytes([b"X=1", b"MORAK=2"]))
        problems += [f"/e{method}: {p}" for p in verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))]
    return problems


@scenario("/e3 compares segments unsigned: an environment at 9000h lies above its PSP")
def unsigned_comparison(program):
    memory = Memory(0x9100)
    chain = Chain(memory)
    p1 = chain.program()
    e1 = chain.environment(p1, [b"WHO=E1"], 4)
    memory.set_psp(p1, parent=p1, environment=e1)
    p2 = chain.program()
    memory.set_psp(p2, parent=p2, environment=0x9000)
    memory.loose_environment(0x9000, environment_bytes([b"WHO=HIGH"]), 4, owner=p2)
    chain.close(16)
    outcome = run(program, memory.image(), device(b"rR"), ["/e3"])
    expected = replaced(memory.image(), 0x9000, environment_bytes([b"WHO=HIGH", b"MORAK=2"]))
    return verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))


@scenario("the walk stops where the next block would lie past segment FFFFh instead of wrapping round")
def walk_stops_at_top(program):
    memory = Memory()
    # A bait where the wrapped walk would land: an own block that is its own
    # parent, followed by a Z block.
    memory.set_mcb(0x0080, b"M", 0x0081, 0x0E)
    memory.set_psp(0x0081, parent=0x0081, environment=0x0090)
    memory.loose_environment(0x0090, environment_bytes([b"WHO=BAIT"]), 4, signature=b"Z", owner=0x0081)
    chain = Chain(memory, first=0x0100)
    p1 = chain.program()
    e1 = chain.environment(p1, [b"WHO=E1"], 4)
    memory.set_psp(p1, parent=p1, environment=e1)
    top = chain.next
    chain.block(0x10080 - top - 1)     # free; the next MCB would be at 10080h
    problems = []
    for method in (3, 4):
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        expected = replaced(memory.image(), e1, environment_bytes([b"WHO=E1", b"MORAK=2"]))
        problems += [f"/e{method}: {p}" for p in verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))]
    return problems


# ---- a block grown as the shell's SET grows it ------------------------------------------
# While MORAKINF runs, DOS has put its own copy of the environment right
# behind the shell's block: MORAKINF gives it back and grows the block into
# it by the fewest paragraphs that hold the definition, as SET would.

def enlarged(size):
    return b"Info: Master environment enlarged to %d bytes.\n" % size


def growing_memory(contents, paragraphs, behind, room):
    """The shell (vector 2Eh, its own parent) and its block of the given size;
    behind it MORAKINF's own environment copy ("copy"), a free block ("free"),
    or a free last block ("free Z") of room paragraphs; then MORAKINF's block
    (started by the shell) and the free rest.  The memory, the shell's
    environment and MORAKINF's PSP."""
    memory = Memory()
    chain = Chain(memory)
    shell = chain.program()
    env = chain.block(paragraphs, owner=shell)
    memory.set_environment(env, contents)
    memory.set_psp(shell, parent=shell, environment=env)
    tool_psp = chain.next + room + 2 if behind == "copy" else None
    if behind == "copy":
        copy = chain.environment(tool_psp, [b"A=1", b"MORAK=1"], room, path=b"C:\\MORAKINF.COM")
    else:
        chain.block(room, owner=0, signature=b"Z" if behind == "free Z" else b"M")
    if behind == "free Z":
        tool = chain.next + 0x100  # MORAKINF lies elsewhere (low, loaded before)
        memory.put(tool * PARAGRAPH - 16, b"M")
    else:
        tool = chain.program()
        assert tool_psp in (None, tool)
        chain.close()
    memory.set_psp(tool, parent=shell, environment=copy if behind == "copy" else 0)
    memory.set_own_psp(tool)
    memory.set_shell_vector(shell)
    return memory, env, tool


def grown(image, env, paragraphs, growth, room, signature=b"M"):
    """image with the block at env grown by growth paragraphs into the room
    behind it: a free block of the rest stands behind, or the block takes
    the whole room and the free block's signature."""
    memory = Memory(len(image) // PARAGRAPH)
    memory.data[:] = image
    if growth == room + 1:
        memory.set_mcb(env - 1, signature, memory.word((env - 1) * PARAGRAPH + 1), paragraphs + growth)
    else:
        memory.put_word((env - 1) * PARAGRAPH + 3, paragraphs + growth)
        memory.set_mcb(env + paragraphs + growth, signature, 0, room - growth)
    return memory.image()


def without_own_copy(image, tool):
    """image with MORAKINF's own environment copy given back to DOS (its
    memory control block's owner 0) and its PSP's environment field cleared."""
    data = bytearray(image)
    copy = struct.unpack_from("<H", data, tool * PARAGRAPH + 0x2C)[0]
    data[(copy - 1) * PARAGRAPH + 1:(copy - 1) * PARAGRAPH + 3] = b"\0\0"
    data[tool * PARAGRAPH + 0x2C:tool * PARAGRAPH + 0x2E] = b"\0\0"
    return bytes(data)


# A=1 B=3 with count and path take 26 of a 32-byte block: MORAK= and n
# characters need 7 + n bytes, so n = 0 fits as it is, n = 1 to 15 need one
# paragraph more, and so on.
BASE = environment_bytes([b"A=1", b"B=3"])
assert len(BASE) == 26


def growth_case(value_length, behind, room, growth, args=("/mc",), paragraphs=2):
    """growth None: the room does not suffice (246, the image as it was)."""
    def check(program):
        memory, env, tool = growing_memory(BASE, paragraphs, behind, room)
        value = b"c" * value_length
        outcome = run(program, memory.image(), device(value), list(args))
        definition = b"MORAK=" + value
        if growth is None:
            return verify(outcome, 246, memory.image(), stderr=CANNOT_SET, stdout_ends=refused(definition))
        image = memory.image()
        if behind == "copy":
            image = without_own_copy(image, tool)
        image = grown(image, env, paragraphs, growth, room, b"Z" if behind == "free Z" else b"M")
        image = replaced(image, env, environment_bytes([b"A=1", b"B=3", definition]))
        size = (paragraphs + growth) * PARAGRAPH
        ends = b"" if "/s" in args else (b"Info: env='" + definition + b"'\n" + enlarged(size) + MODIFIED)
        return verify(outcome, 0, image, stdout_ends=ends, stdout=BANNER if "/s" in args else None)
    return check


SCENARIOS += [
    ("MORAKINF's own copy behind the block: given back, the block grown by one paragraph",
     growth_case(1, "copy", 4, 1)),
    ("grown: the definition fills the grown block exactly",
     growth_case(15, "copy", 4, 1)),
    ("grown by two paragraphs when one byte more is needed",
     growth_case(16, "copy", 4, 2)),
    ("grown into the whole room, the copy's memory control block too (112 bytes)",
     growth_case(79, "copy", 4, 5)),
    ("one byte, so one paragraph, more than the free room: 246, nothing given back, grown or written",
     growth_case(80, "copy", 4, None)),
    ("/s: grown without a word",
     growth_case(1, "copy", 4, 1, args=("/mc", "/s"))),
    ("a free block behind the block: grown into it, a free block of the rest behind",
     growth_case(20, "free", 8, 2)),
    ("a free last block behind: taken whole, the block becomes the last",
     growth_case(63, "free Z", 3, 4)),
]


@scenario("another program's block behind the full block: 246, nothing grown or written")
def program_behind(program):
    memory, env = shell_memory(BASE, 2, behind="program")
    outcome = run(program, memory.image(), device(b"c"), ["/mc"])
    return verify(outcome, 246, memory.image(), stderr=CANNOT_SET, stdout_ends=refused(b"MORAK=c"))


@scenario("grown up to 32 KB, never beyond")
def growth_limit(program):
    problems = []
    # FILL= and k characters take k + 24 bytes with the list end, count and path
    for paragraphs, fill_length, grows in ((0x7FF, 0x7FF * 16 - 24, True), (0x800, 0x800 * 16 - 24, False)):
        memory, env, tool = growing_memory(environment_bytes([b"F=" + b"x" * (fill_length - 2)]), paragraphs,
                                           "copy", 4)
        outcome = run(program, memory.image(), device(b"R"), ["/mc", "/s"])
        if grows:
            image = grown(without_own_copy(memory.image(), tool), env, paragraphs, 1, 4)
            image = replaced(image, env, environment_bytes([b"F=" + b"x" * (fill_length - 2), b"MORAK=R"]))
            found = verify(outcome, 0, image, stdout=BANNER)
        else:
            found = verify(outcome, 246, memory.image(), stderr=CANNOT_SET, stdout=BANNER)
        problems += [f"{paragraphs:#x} paragraphs: {p}" for p in found]
    return problems


# ---- the walk through upper memory, past MORAKINF itself, and the nearest shell ------------

def upper_memory(linked):
    """Conventional memory up to 9FFFh: MORAKINF's block (started by the
    shell), free memory, and the block at 9FFFh that leads on into upper
    memory, where the shell and its environment were loaded high."""
    memory = Memory(0xD000)
    chain = Chain(memory)
    tool = chain.program()
    chain.block(0x9FFF - chain.next - 1)
    bridge = chain.next
    chain.block(0xC800 - bridge - 1, owner=0x0008, signature=b"M" if linked else b"Z")
    shell = chain.program()
    env = chain.environment(shell, [b"PATH=A:\\"], 4)
    memory.set_psp(shell, parent=shell, environment=env)
    chain.close()
    memory.set_psp(tool, parent=shell, environment=0)
    memory.set_own_psp(tool)
    memory.set_shell_vector(0x0070)  # into DOS
    memory.set_upper_memory_bridge(bridge)
    return memory, env


@scenario("the shell loaded high: /e2 /e3 /e4 link upper memory for the walk and put the link back")
def walk_into_upper_memory(program):
    problems = []
    for linked in (False, True):
        for method in (2, 3, 4):
            memory, env = upper_memory(linked)
            outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
            expected = replaced(memory.image(), env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
            problems += [f"linked {linked}, /e{method}: {p}"
                         for p in verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))]
    return problems


@scenario("upper memory DOS does not link (no bridge named): the walk ends at the conventional chain (247)")
def upper_memory_not_linked(program):
    memory, env = upper_memory(False)
    memory.set_upper_memory_bridge(0)
    outcome = run(program, memory.image(), device(b"rR"), ["/e4"])
    return verify(outcome, 247, memory.image(), stderr=NOT_FOUND, stdout_lacks=(b"Info: env=",))


@scenario("MORAKINF first in the chain, its environment copy above it: passed over, /e3 takes the shell")
def own_block_passed_over(program):
    memory = Memory(0xD000)
    chain = Chain(memory)
    tool = chain.program()
    shell = chain.program()
    env = chain.environment(shell, [b"PATH=A:\\"], 4)
    memory.set_psp(shell, parent=shell, environment=env)
    chain.close()
    memory.loose_environment(0xC801, environment_bytes([b"PATH=A:\\"], path=b"A:\\MORAKINF.COM"), 4, owner=tool)
    memory.set_psp(tool, parent=shell, environment=0xC801)
    memory.set_own_psp(tool)
    memory.set_shell_vector(shell)
    problems = []
    for method in (2, 3):
        outcome = run(program, memory.image(), device(b"rR"), [f"/e{method}"])
        expected = replaced(memory.image(), env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
        problems += [f"/e{method}: {p}" for p in verify(outcome, 0, expected, stdout_ends=stored(b"MORAK=2"))]
    return problems


NEAREST_TAKEN = b"Info: No command interpreter at int 2Eh; using the nearest command interpreter's environment.\n"


@scenario("a menu program between the shell and MORAKINF: the shell's block is set, the menu program's untouched")
def menu_program_between(program):
    problems = []
    for loaders in (0, 1):
        memory, env = kernel_vector_memory()
        shell = memory.word((env - 1) * PARAGRAPH + 1)
        # Blocks laid out further up: a menu program the shell started, with
        # a proven environment of its own, and perhaps a loader it started;
        # MORAKINF's parent is the last of them.
        chain = Chain(memory, first=0x0400)
        menu = chain.program()
        menu_env = chain.environment(menu, [b"MENU=1"], 4)
        memory.set_psp(menu, parent=shell, environment=menu_env)
        parent = menu
        for _ in range(loaders):
            loader = chain.program()
            memory.set_psp(loader, parent=parent, environment=0)
            parent = loader
        tool = memory.word(0x4F4)
        memory.put_word(tool * PARAGRAPH + 0x16, parent)
        outcome = run(program, memory.image(), device(b"rR"), ["/e1"])
        expected = replaced(memory.image(), env, environment_bytes([b"PATH=A:\\", b"MORAK=2"]))
        problems += [f"{loaders} loaders: {p}" for p in verify(outcome, 0, expected,
                                                               stdout_ends=NEAREST_TAKEN + stored(b"MORAK=2"))]
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for name, check in SCENARIOS:
        try:
            problems = check(program)
        except subprocess.TimeoutExpired:
            problems = ["timed out"]
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print(f"     {problem}")
        else:
            passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
