#!/usr/bin/env python3
"""Checks the DOS release zip.

    check_zip.py --build BUILD [--source SRC] [--zip ZIP]

Makes the zip with scripts/release.py (or takes ZIP), unpacks it into a
temporary folder and checks what a DOS user gets:

  - the layout: exactly the expected files, every name 8.3 and upper case;
  - the texts: CR LF line ends (no bare LF or CR), plain ASCII, README.TXT
    at most 78 columns, FILE_ID.DIZ at most 10 lines of 45 characters, the
    .LSM's fields (every Begin3 field, a site or an honest "none", named
    as the zip), LICENSE.TXT the checkout's LICENSE, EXAMPLES\ the
    checkout's examples;
  - the programs byte for byte the build's, the sources a whole `git archive`
    of HEAD, and a second make giving the same zip;
  - in DOSBox, from the unpacked BIN folder: MORAKCVT converts
    EXAMPLES\SIMPLE\CONFIG.MOR into its CONFIG.CVT; MORAKINF's banner
    names the package's version; the sample AUTOEXEC.BAT of README.TXT
    takes the branch of each boot choice;
  - under a real DOS kernel in QEMU (FreeDOS, and each other DOS the QEMU
    harness boots): the command lines README.TXT shows with their prompt
    (install, then convert an example), run as they stand from AUTOEXEC.BAT
    by the DOS's own shell, the unpacked package as C:\\, a key typed ahead
    for MORAKCVT's wait: the log lands in CVT.LOG, the CONFIG.CVT is the
    example's, and the last step's TYPE shows it on the screen (that the
    prompt shows while MORAKCVT waits is tests/freedos/test_prompt.py's).
    Without QEMU or a boot floppy the check says it was skipped.

Ends with "release: N passed, M failed"; exit status 0 when none failed.
"""
import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "dos"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "freedos"))

import release  # noqa: E402
import dosbox  # noqa: E402
import qemu  # noqa: E402

TEXTS = sorted(release.TEXTS)
BINARIES = sorted(release.PROGRAMS) + [release.SOURCES]
EXPECTED = sorted(TEXTS + BINARIES)
TEST_ONLY = {"RUNCASE.COM", "MASTER.COM", "FEED.COM", "MORAKDEV.SYS", "FLOOR.COM", "TIMEIT.COM", "CALIB.COM",
             "RAMDISK.SYS"}
LSM_NAME = f"APPINFO/{release.PACKAGE}.LSM"
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
              "Maintained-by", "Primary-site", "Alternate-site", "Original-site", "Platforms", "Copying-policy"]
SITES = ("Primary-site", "Alternate-site", "Original-site")
EXAMPLES = {name: path for name, path in release.TEXTS.items() if name.startswith("EXAMPLES/")}
# A command line README.TXT shows with its prompt: "  C:\MORAK> MORAKCVT ..."
PROMPTED = re.compile(r"  ([A-Z]:\\[^>]*)> (.+)")
SHORT_NAME = re.compile(r"[A-Z0-9_~$!#%&-]{1,8}(\.[A-Z0-9_~$!#%&-]{1,3})?")


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("latin-1") if isinstance(data, str) else data)


def lines_of(data):
    """The lines of a CR LF text, without their ends."""
    return data.decode("ascii").split("\r\n")[:-1]


class Release:
    def __init__(self, build, source, given):
        self.build, self.source, self.given = build, source, given
        self.temp = tempfile.mkdtemp(prefix="release-")
        self.unpacked = os.path.join(self.temp, "C")
        self.zip_path = None

    def path(self, name):
        return os.path.join(self.unpacked, *name.split("/"))

    def data(self, name):
        return read(self.path(name))

    # ---- the zip itself ------------------------------------------------------------

    def check_made(self):
        if self.given:
            self.zip_path = self.given
        else:
            self.zip_path = release.make_zip(self.build, self.source, os.path.join(self.temp, release.ZIP_NAME))
        expect(os.path.basename(self.zip_path) == release.ZIP_NAME,
               f"named {os.path.basename(self.zip_path)}, not {release.ZIP_NAME}")
        expect(re.fullmatch(r"[a-z0-9_]{1,8}\.zip", release.ZIP_NAME), f"{release.ZIP_NAME} is not an 8.3 name")
        expect(LSM_NAME == f"APPINFO/{release.ZIP_NAME[:-4].upper()}.LSM",
               f"the package description {LSM_NAME} is not named as {release.ZIP_NAME}")
        with zipfile.ZipFile(self.zip_path) as archive:
            expect(archive.testzip() is None, "a damaged member")
            for info in archive.infolist():
                expect(not os.path.isabs(info.filename) and ".." not in info.filename.split("/"),
                       f"unsafe name {info.filename}")
            archive.extractall(self.unpacked)

    def check_layout(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            names = archive.namelist()
        expect(len(names) == len(set(names)), f"names twice: {sorted(n for n in names if names.count(n) > 1)}")
        test_only = sorted(n for n in names if n.rsplit("/", 1)[-1] in TEST_ONLY)
        expect(not test_only, f"test-only programs in the zip: {test_only}")
        extra, missing = sorted(set(names) - set(EXPECTED)), sorted(set(EXPECTED) - set(names))
        expect(not extra and not missing, f"extra {extra}, missing {missing}")

    def check_short_names(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            bad = [n for n in archive.namelist() if not all(SHORT_NAME.fullmatch(p) for p in n.rstrip("/").split("/"))]
        expect(not bad, f"not 8.3 upper case: {bad}")

    def check_reproducible(self):
        if self.given:
            return "skipped (a given zip)"
        again = release.make_zip(self.build, self.source, os.path.join(self.temp, "again.zip"))
        expect(read(again) == read(self.zip_path), "a second make gives other bytes")

    # ---- the texts -----------------------------------------------------------------

    def check_line_ends(self):
        for name in TEXTS:
            data = self.data(name)
            expect(data.endswith(b"\r\n"), f"{name}: the last line has no CR LF")
            expect(data.count(b"\n") == data.count(b"\r\n"), f"{name}: a bare LF")
            expect(data.count(b"\r") == data.count(b"\r\n"), f"{name}: a bare CR")
            expect(all(32 <= b < 127 or b in b"\r\n" for b in data), f"{name}: a byte beyond printable ASCII")

    def check_readme(self):
        lines = lines_of(self.data("DOC/MORAK/README.TXT"))
        long = [i + 1 for i, line in enumerate(lines) if len(line) > 78]
        expect(not long, f"README.TXT: lines over 78 columns: {long}")
        text = "\n".join(lines)
        for needed in ("MORAKCVT [configPath] [-Ln | /Ln]", "MORAKCVT /?", "MORAKINF [options]", "80386", "192 KB",
                       "38.5 KB", "LICENSE.TXT", "%MORAK%", "EXAMPLES\\SIMPLE", "EXAMPLES\\EXTENDED",
                       "MORAKCVT CONFIG.MOR > CVT.LOG", ">> Here Insert Driver Call For New Morak.",
                       "UNZIP MORAK.ZIP", "MORAKINF /nMAIN /mr /s > NUL", "ERRORLEVEL 1",
                       "Versions", "MORAK Version 0.85 - CONVERTER Version 1.0",
                       f"MORAKINF Version {release.VERSION}") + tuple(f"/e{m}" for m in range(5)) + \
                      tuple(f"{code} " for code in range(246, 256)):
            expect(needed in text, f"README.TXT does not mention {needed!r}")
        for host_only in ("MORAKINF_MEMORY", "SIGINT", "Linux host", "/dev/"):
            expect(host_only not in text, f"README.TXT mentions the host's {host_only!r}")

    def check_file_id(self):
        lines = lines_of(self.data("FILE_ID.DIZ"))
        expect(1 <= len(lines) <= 10, f"FILE_ID.DIZ has {len(lines)} lines")
        long = [i + 1 for i, line in enumerate(lines) if len(line) > 45]
        expect(not long, f"FILE_ID.DIZ: lines over 45 characters: {long}")

    def lsm(self):
        lines = lines_of(self.data(LSM_NAME))
        expect(lines[:1] == ["Begin3"] and lines[-1:] == ["End"], "MORAK.LSM does not run from Begin3 to End")
        fields, last = {}, None
        for line in lines[1:-1]:
            if line[:1] in (" ", "\t"):
                expect(last is not None, "MORAK.LSM: a continuation line with no field")
                fields[last] += " " + line.strip()
                continue
            key, colon, value = line.partition(":")
            expect(colon, f"MORAK.LSM: not a field: {line!r}")
            fields[key], last = value.strip(), key
        return fields

    def check_lsm(self):
        fields = self.lsm()
        expect(list(fields) == LSM_FIELDS, f"MORAK.LSM's fields are {list(fields)}")
        empty = [k for k, v in fields.items() if not v]
        expect(not empty, f"MORAK.LSM: empty fields {empty}")
        expect(fields["Version"] == release.VERSION, f"MORAK.LSM says version {fields['Version']}")
        expect(re.fullmatch(r"\d{4}-\d{2}-\d{2}", fields["Entered-date"]), "MORAK.LSM: Entered-date not YYYY-MM-DD")
        long = [line for line in lines_of(self.data(LSM_NAME)) if len(line) > 78]
        expect(not long, f"MORAK.LSM: lines over 78 columns: {long}")
        # a site is an address, or "none" said as such
        for field in SITES:
            expect(re.match(r"(none\b|(https?|ftp)://\S+)", fields[field]), f"MORAK.LSM: {field} is {fields[field]!r}")
        for field in ("Author", "Maintained-by"):
            expect("@" in fields[field] or "contact" in fields[field], f"MORAK.LSM: {field} names no contact")

    def check_examples(self):
        for name, path in EXAMPLES.items():
            expect(self.data(name) == release.dos_text(read(os.path.join(self.source, path))), f"{name} is not {path}")

    def check_license(self):
        expect(self.data("DOC/MORAK/LICENSE.TXT") == release.dos_text(read(os.path.join(self.source, "LICENSE"))),
               "LICENSE.TXT is not the checkout's LICENSE")
        expect(lines_of(self.data("DOC/MORAK/LICENSE.TXT"))[0] == "MIT License", "LICENSE.TXT is not the MIT licence")

    # ---- programs and sources ------------------------------------------------------

    def check_programs(self):
        for name, path in release.PROGRAMS.items():
            expect(self.data(name) == read(os.path.join(self.build, path)), f"{name} differs from {path}")

    def check_sources(self):
        with zipfile.ZipFile(io.BytesIO(self.data(release.SOURCES))) as sources:
            expect(sources.testzip() is None, "SOURCES.ZIP has a damaged member")
            names = set(sources.namelist())
            for needed in ("CMakeLists.txt", "converter/driver.cpp"):
                expect(needed in names, f"SOURCES.ZIP lacks {needed}")
            if self.given:
                return None
            tracked = set(release.git(self.source, "ls-tree", "-r", "--name-only", "HEAD").decode().splitlines())
            files = {n for n in names if not n.endswith("/")}
            expect(files == tracked, f"SOURCES.ZIP is not HEAD's tree: extra {sorted(files - tracked)[:5]}, "
                                     f"missing {sorted(tracked - files)[:5]}")
            head = release.git(self.source, "show", "HEAD:converter/driver.cpp")
            expect(sources.read("converter/driver.cpp") == head, "SOURCES.ZIP's converter/driver.cpp is not HEAD's")

    # ---- in DOSBox -----------------------------------------------------------------

    def session(self):
        """One DOSBox session with the unpacked tree as C:, run once for the
        checks below."""
        if hasattr(self, "results"):
            if isinstance(self.results, Exception):
                raise self.results
            return self.results
        try:
            self.results = self.run_session()
        except Exception as problem:
            self.results = problem
            raise
        return self.results

    def run_session(self):
        expect(os.path.exists(dosbox.DOSBOX), f"DOSBox is not installed ({dosbox.DOSBOX})")
        root = self.unpacked
        shutil.copy(os.path.join(self.build, "dos", "RUNCASE.COM"), root)
        # RUNCASE runs case i in C:\Wiii with its orders in C:\Riii\CASE,
        # answering the key waits with Enter.
        write(os.path.join(root, "W000", "CONFIG.MOR"), self.data("EXAMPLES/SIMPLE/CONFIG.MOR"))
        write(os.path.join(root, "R000", "CASE"), "program C:\\BIN\\MORAKCVT.COM\r\ntail CONFIG.MOR\r\nkeys 1C0D\r\n")
        os.makedirs(os.path.join(root, "W001"))
        write(os.path.join(root, "R001", "CASE"), "program C:\\BIN\\MORAKINF.COM\r\ntail /?\r\n")
        commands = ["RUNCASE.COM 2", "set PATH=Z:\\;C:\\BIN"]
        write(os.path.join(root, "SAMPLE.BAT"), "\r\n".join(self.sample()) + "\r\n")
        write(os.path.join(root, "NET", "START.BAT"), "echo network > NET.TXT\r\n")
        for i, (record, _) in enumerate(SAMPLE_CASES):
            if record is not None:
                write(os.path.join(root, f"S{i}", "MORAK$$$"), record)
            else:
                os.makedirs(os.path.join(root, f"S{i}"))
            commands += [f"cd \\S{i}", "call C:\\SAMPLE.BAT", f"set > C:\\S{i}\\SET.TXT",
                         "set MORAK=", "set BLASTER=", "cd \\"]
        dosbox.run_session(root, commands, 60)
        return root

    def sample(self):
        """The sample AUTOEXEC.BAT of README.TXT: its lines from @ECHO OFF to
        :END, with C:\\NET\\START.BAT as it stands (the session provides it)."""
        lines = [line.strip() for line in lines_of(self.data("DOC/MORAK/README.TXT"))]
        expect("@ECHO OFF" in lines and ":END" in lines, "README.TXT has no sample from @ECHO OFF to :END")
        start = lines.index("@ECHO OFF")
        return lines[start:lines.index(":END", start) + 1]

    def result(self, index):
        text = read(os.path.join(self.session(), f"R{index:03d}", "RESULT")).decode("latin-1")
        return {k: int(v) for k, _, v in (line.partition(" ") for line in text.splitlines())}

    def check_converter_runs(self):
        root = self.session()
        facts = self.result(0)
        expect(facts["exec"] == 0 and facts["exit"] == 0, f"MORAKCVT: {facts}")
        converted = os.path.join(root, "W000", "CONFIG.CVT")
        expect(os.path.exists(converted), "no CONFIG.CVT written")
        expect(read(converted) == self.data("EXAMPLES/SIMPLE/CONFIG.CVT"),
               "CONFIG.CVT differs from EXAMPLES\\SIMPLE\\CONFIG.CVT")

    def check_version(self):
        root = self.session()
        facts = self.result(1)
        expect(facts["exec"] == 0 and facts["exit"] == 254, f"MORAKINF /?: {facts}")
        banner = read(os.path.join(root, "R001", "STDOUT")).decode("latin-1").split("\r\n")[0]
        found = re.match(r"MORAKINF Version (\S+) ", banner)
        expect(found, f"MORAKINF's banner: {banner!r}")
        expect(found.group(1) == release.VERSION == self.lsm()["Version"],
               f"MORAKINF says {found.group(1)}, the package {release.VERSION}, MORAK.LSM {self.lsm()['Version']}")

    def check_sample(self):
        root = self.session()
        for i, (record, branch) in enumerate(SAMPLE_CASES):
            variables = read(os.path.join(root, f"S{i}", "SET.TXT")).decode("latin-1").upper().split("\r\n")
            taken = ("network" if os.path.exists(os.path.join(root, f"S{i}", "NET.TXT"))
                     else "games" if "BLASTER=A220 I5 D1" in variables else "none")
            morak = [v for v in variables if v.startswith("MORAK=")]
            expect((taken, morak) == branch, f"record {record!r}: branch {taken}, {morak} (expected {branch})")

    # ---- under a real DOS kernel -----------------------------------------------------

    def readme_steps(self):
        """README.TXT's command lines with their prompt, in order, and the
        folder the first one is typed in."""
        found = [PROMPTED.fullmatch(line) for line in lines_of(self.data("DOC/MORAK/README.TXT"))]
        steps = [m for m in found if m]
        expect(steps, "README.TXT shows no command line with its prompt")
        return steps[0].group(1), [m.group(2) for m in steps]

    def check_readme_steps(self):
        systems = [s for s in qemu_systems() if s.unavailable() is None]
        if not systems:
            return "skipped: " + "; ".join(s.unavailable() for s in qemu_systems())
        start, steps = self.readme_steps()
        expect(any(step.startswith("MORAKCVT ") and "> CVT.LOG" in step for step in steps),
               f"README.TXT's steps run no MORAKCVT > CVT.LOG: {steps}")
        ran = []
        for system in systems:
            self.run_steps(system, start, steps)
            ran.append(system_name(system))
        return "under " + ", ".join(ran)

    def run_steps(self, system, start, steps):
        """The steps as AUTOEXEC.BAT runs them on the DOS's own shell, a key
        typed ahead (put into the BIOS keyboard buffer) for each MORAKCVT;
        the screen at the switch-off shows what the last step (TYPE) showed."""
        name = system_name(system)
        lines = ["SET COMSPEC=A:\\COMMAND.COM", start[:2], "CD " + start[2:]]
        for step in steps:
            if step.upper().startswith("MORAKCVT"):
                lines.append("A:\\" + TYPE_AHEAD_NAME)
            lines.append(step)
        with tempfile.TemporaryDirectory(prefix="release-steps-") as folder:
            with zipfile.ZipFile(self.zip_path) as archive:
                archive.extractall(folder)
            try:
                boot = system.run_boot(folder, lines, floppy_files={TYPE_AHEAD_NAME: TYPE_AHEAD}, timeout=120)
            except qemu.SessionTimeout as stopped:
                raise Failure(f"{name}: {stopped}")
            converted = boot.files.get("MORAK/CONFIG.CVT")
            expect(converted is not None, f"{name}: no C:\\MORAK\\CONFIG.CVT")
            expect(converted == self.data("EXAMPLES/SIMPLE/CONFIG.CVT"),
                   f"{name}: C:\\MORAK\\CONFIG.CVT is not EXAMPLES\\SIMPLE\\CONFIG.CVT")
            log = boot.files.get("MORAK/CVT.LOG", b"")
            expect(b"\r\nImage successfully scanned.\r\npress any key to continue...\r\n" in log
                   and log.endswith(b"program shut down.\r\n"), f"{name}: CVT.LOG: {log[-200:]!r}")
            shown = [line for line in self.data("EXAMPLES/SIMPLE/CONFIG.CVT").decode("ascii").split("\r\n") if line]
            expect(boot.screen and all(line.rstrip() in boot.screen for line in shown[-3:]),
                   f"{name}: TYPE CONFIG.CVT did not show it: {boot.screen}")

# A key typed ahead: int 16h function 05h puts Enter (1C0Dh) into the BIOS
# keyboard buffer, where MORAKCVT's key wait finds it.
#   mov ah,5; mov cx,1C0Dh; int 16h; mov ax,4C00h; int 21h
TYPE_AHEAD = bytes.fromhex("b405b90d1ccd16b8004ccd21")
TYPE_AHEAD_NAME = "ENTER.COM"


def qemu_systems():
    """The DOSes the QEMU harness boots: its System objects where it has them
    (FREEDOS, MSDOS, ...), else the module itself, which boots FreeDOS."""
    systems = [getattr(qemu, name) for name in ("FREEDOS", "MSDOS") if hasattr(qemu, name)]
    return systems or [qemu]


def system_name(system):
    return getattr(system, "name", "FreeDOS")


# The device's record, and what the sample does: the branch it takes and the
# variable left behind.
SAMPLE_CASES = [
    (b"MAIN=x/Rrr\n", ("network", ["MORAK=1"])),
    (b"OTHER=x/R\nMAIN=x/rRr\n", ("games", ["MORAK=2"])),
    (b"MAIN=x/rrR\n", ("none", ["MORAK=3"])),
    (None, ("none", [])),
]

CHECKS = [
    ("the zip is made and unpacks", Release.check_made),
    ("exactly the expected files", Release.check_layout),
    ("8.3 upper-case names", Release.check_short_names),
    ("the same zip from a second make", Release.check_reproducible),
    ("CR LF ASCII texts", Release.check_line_ends),
    ("README.TXT: 78 columns, its topics", Release.check_readme),
    ("FILE_ID.DIZ: 10 lines of 45", Release.check_file_id),
    ("MORAK.LSM's fields", Release.check_lsm),
    ("LICENSE.TXT", Release.check_license),
    ("EXAMPLES\\: the checkout's examples", Release.check_examples),
    ("the programs are the build's", Release.check_programs),
    ("SOURCES.ZIP holds HEAD", Release.check_sources),
    ("DOSBox: BIN\\MORAKCVT converts the simple example", Release.check_converter_runs),
    ("DOSBox: BIN\\MORAKINF's version is the package's", Release.check_version),
    ("DOSBox: README.TXT's AUTOEXEC.BAT branches", Release.check_sample),
    ("QEMU: README.TXT's steps convert an example", Release.check_readme_steps),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder (its dos/ holds the programs and RUNCASE.COM)")
    parser.add_argument("--source", default=SOURCE, help="the checkout (default: the one holding this script)")
    parser.add_argument("--zip", help="check this zip instead of making one")
    options = parser.parse_args()
    checker = Release(options.build, options.source, options.zip)
    passed = failed = 0
    try:
        for title, check in CHECKS:
            try:
                note = check(checker)
            except Failure as problem:
                failed += 1
                print(f"FAIL {title}: {problem}")
                if check is Release.check_made:
                    break  # nothing to look at
            except Exception:
                failed += 1
                print(f"FAIL {title}: {traceback.format_exc().strip().splitlines()[-1]}")
            else:
                passed += 1
                print(f"ok   {title}" + (f" ({note})" if note else ""))
    finally:
        shutil.rmtree(checker.temp, ignore_errors=True)
    print(f"release: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
