#!/usr/bin/env python3
"""The installed tree: `cmake --install BUILD --strip --prefix TMP` (the
README's command), then the files it holds, the programs without their
debugging sections, and the installed programs run from it.

Usage: check_install.py CMAKE BUILD SOURCE

CMAKE is the cmake program, BUILD a configured and built folder, SOURCE the
source folder it was configured from.  Nothing is configured or built; the
installation goes to a temporary folder that is removed at the end.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
DOC = os.path.join("share", "doc", "morak")
MAN1 = os.path.join("share", "man", "man1")
PROGRAMS = ["morakcvt", "morakinf"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def files_under(root):
    """Every file below root, as paths relative to it."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def expected_files(source):
    """The installed files, each with the source file it copies (None for
    the programs)."""
    expected = {os.path.join("bin", p): None for p in PROGRAMS}
    for p in PROGRAMS:
        expected[os.path.join(MAN1, p + ".1")] = os.path.join("man", p + ".1")
    for document in ("README.md", "LICENSE"):
        if document == "README.md" or os.path.isfile(os.path.join(source, document)):
            expected[os.path.join(DOC, document)] = document
    for f in files_under(os.path.join(source, "examples")):
        expected[os.path.join(DOC, "examples", f)] = os.path.join("examples", f)
    return expected


def check_files(prefix, source):
    installed = files_under(prefix)
    expected = expected_files(source)
    for path in sorted(set(expected) - installed):
        check(False, f"not installed: {path}")
    # Nothing beyond the list: no DOS programs, libraries or test programs.
    for path in sorted(installed - set(expected)):
        check(False, f"installed but not expected: {path}")
    for program in PROGRAMS:
        path = os.path.join(prefix, "bin", program)
        if os.path.isfile(path):
            check(os.access(path, os.X_OK), f"bin/{program} is not executable")
    # The documents are the source's, byte for byte.
    for relative, original in sorted(expected.items()):
        if original is None or relative not in installed:
            continue
        with open(os.path.join(source, original), "rb") as a, open(os.path.join(prefix, relative), "rb") as b:
            check(a.read() == b.read(), f"{relative} differs from {original}")


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=TIMEOUT)


def check_conversions(prefix):
    """Every installed example converted by the installed morakcvt, in a
    folder of its own, gives the installed CONFIG.CVT."""
    examples = os.path.join(prefix, DOC, "examples")
    morakcvt = os.path.join(prefix, "bin", "morakcvt")
    folders = sorted(d for d in os.listdir(examples)
                     if os.path.isfile(os.path.join(examples, d, "CONFIG.MOR"))) if os.path.isdir(examples) else []
    if not check("simple" in folders, "no installed examples/simple/CONFIG.MOR"):
        return
    for name in folders:
        with tempfile.TemporaryDirectory() as work:
            shutil.copyfile(os.path.join(examples, name, "CONFIG.MOR"), os.path.join(work, "CONFIG.MOR"))
            result = run([morakcvt], work)
            if not check(result.returncode == 0,
                         f"morakcvt on examples/{name}: exit code {result.returncode}, "
                         f"stderr {result.stderr[-400:]!r}"):
                continue
            with open(os.path.join(examples, name, "CONFIG.CVT"), "rb") as f:
                wanted = f.read()
            written = os.path.join(work, "CONFIG.CVT")
            got = None
            if os.path.isfile(written):
                with open(written, "rb") as f:
                    got = f.read()
            check(got == wanted, f"morakcvt on examples/{name}: CONFIG.CVT differs from the installed one")
            check(sorted(os.listdir(work)) == ["CONFIG.CVT", "CONFIG.MOR"],
                  f"morakcvt on examples/{name} left {sorted(os.listdir(work))}")


def check_help(prefix):
    """The installed morakinf shows its help screen: exit code 254, and
    every option it lists is described in its manual page."""
    with tempfile.TemporaryDirectory() as work:
        result = run([os.path.join(prefix, "bin", "morakinf"), "/?"], work)
    if not check(result.returncode == 254, f"morakinf /?: exit code {result.returncode}, wanted 254"):
        return
    listed = [line.split()[0] for line in result.stdout.decode("latin-1").splitlines()
              if line.startswith("  /")]
    check(len(listed) > 0, "morakinf /?: no option lines in the help screen")
    page_path = os.path.join(prefix, MAN1, "morakinf.1")
    if not os.path.isfile(page_path):
        return
    with open(page_path, encoding="utf-8") as f:
        tags = [plain_tag(tag) for tag in paragraph_tags(f.read())]
    for option in listed:
        # "/n{string}" -> "/n": the option and its letter.
        check(any(tag.startswith(option[:2]) for tag in tags),
              f"morakinf.1 has no entry for the option {option[:2]} of the help screen")


def check_usage(prefix):
    """The installed programs answer --help and --version as Linux programs
    do: a text on standard output and exit code 0."""
    for program in ("morakcvt", "morakinf"):
        for option, begins in (("--help", b"Usage"), ("--version", program.encode() + b" ")):
            with tempfile.TemporaryDirectory() as work:
                result = run([os.path.join(prefix, "bin", program), option], work)
            check(result.returncode == 0 and result.stdout.startswith(begins),
                  f"{program} {option}: exit code {result.returncode}, output {result.stdout[:40]!r}")


def paragraph_tags(page):
    """The tag lines of a page's tagged paragraphs (the line after .TP)."""
    lines = page.splitlines()
    return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]


def plain_tag(tag):
    """A tag line without its macro, font changes and quotes: "/nname"."""
    for macro in (".BI ", ".BR ", ".IB ", ".B ", ".I "):
        if tag.startswith(macro):
            tag = tag[len(macro):].replace('"', "").replace(" ", "")
            break
    return re.sub(r"\\f[BIRP]", "", tag).replace("\\-", "-")


def check_pages(prefix):
    groff = shutil.which("groff")
    if groff is None:
        print("check_install: groff not found; the manual pages' formatting is not checked")
        return
    for program in PROGRAMS:
        page = os.path.join(prefix, MAN1, program + ".1")
        if not os.path.isfile(page):
            continue
        result = subprocess.run([groff, "-ww", "-man", "-Tutf8", "-z", page], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        check(result.returncode == 0 and result.stderr == b"",
              f"groff on {program}.1: exit code {result.returncode}, "
              f"warnings {result.stderr.decode(errors='replace')!r}")


def check_stripped(prefix):
    """The installed programs carry no debugging sections (the build's own
    copies keep them)."""
    for program in PROGRAMS:
        path = os.path.join(prefix, "bin", program)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                check(b".debug_info" not in f.read(), f"bin/{program} is installed with its debugging sections")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cmake, build, source = sys.argv[1:]
    with tempfile.TemporaryDirectory() as prefix:
        result = subprocess.run([cmake, "--install", build, "--strip", "--prefix", prefix], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        if result.returncode != 0:
            sys.exit(f"cmake --install failed ({result.returncode}):\n{result.stderr.decode(errors='replace')}")
        check_files(prefix, source)
        check_stripped(prefix)
        check_conversions(prefix)
        check_help(prefix)
        check_usage(prefix)
        check_pages(prefix)
    for message in failures:
        print("FAIL:", message)
    if failures:
        sys.exit(1)
    print("check_install: all checks passed")


if __name__ == "__main__":
    main()
