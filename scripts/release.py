#!/usr/bin/env python3
"""Makes the DOS release zip of the MORAK tools.

    python3 scripts/release.py --build build       # writes build/morak.zip

The zip holds, every name 8.3 and upper case, every text CR LF:

    FILE_ID.DIZ                 from dist/dos/FILE_ID.DIZ
    APPINFO/MORAK.LSM           from dist/dos/MORAK.LSM
    BIN/MORAKCVT.COM            from BUILD/dos/
    BIN/MORAKINF.COM            from BUILD/dos/
    DOC/MORAK/README.TXT        from dist/dos/README.TXT
    DOC/MORAK/LICENSE.TXT       from LICENSE
    EXAMPLES/SIMPLE/CONFIG.MOR  from examples/simple/, with the CONFIG.CVT
    EXAMPLES/SIMPLE/CONFIG.CVT  it gives
    EXAMPLES/EXTENDED/...       the same from examples/extended/
    SOURCE/MORAK/SOURCES.ZIP    `git archive --format=zip HEAD` of the checkout

The zip and its description are named by the package, MORAK (morak.zip,
APPINFO/MORAK.LSM), as in the FreeDOS layout; the version is in the LSM.

The texts and the programs are taken as they are in the checkout and the
build; the sources are those of the commit HEAD, so changes not yet committed
are not in SOURCES.ZIP.  Every entry carries HEAD's commit time, so the same
commit, texts and build give the same zip, byte for byte.  The DOS texts are
kept with LF line ends in the repository and turned into CR LF here.
"""
import argparse
import datetime
import io
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
VERSION = "0.10"
PACKAGE = "MORAK"
ZIP_NAME = PACKAGE.lower() + ".zip"

# Name in the zip: (where it comes from, relative to the source or the
# build folder, and whether it is a text).
TEXTS = {
    "FILE_ID.DIZ": "dist/dos/FILE_ID.DIZ",
    "APPINFO/MORAK.LSM": "dist/dos/MORAK.LSM",
    "DOC/MORAK/README.TXT": "dist/dos/README.TXT",
    "DOC/MORAK/LICENSE.TXT": "LICENSE",
    "EXAMPLES/SIMPLE/CONFIG.MOR": "examples/simple/CONFIG.MOR",
    "EXAMPLES/SIMPLE/CONFIG.CVT": "examples/simple/CONFIG.CVT",
    "EXAMPLES/EXTENDED/CONFIG.MOR": "examples/extended/CONFIG.MOR",
    "EXAMPLES/EXTENDED/CONFIG.CVT": "examples/extended/CONFIG.CVT",
}
PROGRAMS = {
    "BIN/MORAKCVT.COM": "dos/MORAKCVT.COM",
    "BIN/MORAKINF.COM": "dos/MORAKINF.COM",
}
SOURCES = "SOURCE/MORAK/SOURCES.ZIP"


def dos_text(data):
    """LF or CR LF line ends as CR LF, the last line ended."""
    text = data.replace(b"\r\n", b"\n")
    if text and not text.endswith(b"\n"):
        text += b"\n"
    return text.replace(b"\n", b"\r\n")


def git(source, *arguments):
    return subprocess.run(["git", "-C", source, *arguments], check=True, stdout=subprocess.PIPE).stdout


def entry(name, when, compress):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = 0  # MS-DOS
    info.external_attr = 0x20  # the archive attribute
    info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
    return info


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_zip(build, source=SOURCE, output=None):
    """Writes the zip (default BUILD/morak.zip) and returns its path."""
    output = output or os.path.join(build, ZIP_NAME)
    stamp = int(git(source, "log", "-1", "--format=%ct", "HEAD"))
    when = datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).timetuple()[:6]
    files = {}
    for name, path in TEXTS.items():
        files[name] = (dos_text(read(os.path.join(source, path))), True)
    for name, path in PROGRAMS.items():
        files[name] = (read(os.path.join(build, path)), True)
    files[SOURCES] = (git(source, "archive", "--format=zip", "HEAD"), False)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name in sorted(files):
            data, compress = files[name]
            archive.writestr(entry(name, when, compress), data)
    temporary = output + ".tmp"
    with open(temporary, "wb") as f:
        f.write(buffer.getvalue())
    os.replace(temporary, output)
    return output


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder (its dos/ holds the .COM programs)")
    parser.add_argument("--source", default=SOURCE, help="the checkout (default: the one holding this script)")
    parser.add_argument("--output", help=f"the zip to write (default: BUILD/{ZIP_NAME})")
    options = parser.parse_args()
    missing = [p for p in PROGRAMS.values() if not os.path.isfile(os.path.join(options.build, p))]
    if missing:
        print(f"release: not built: {', '.join(missing)} (in {options.build})", file=sys.stderr)
        return 1
    if git(options.source, "status", "--porcelain", "--untracked-files=no").strip():
        print("release: note: uncommitted changes are not in SOURCES.ZIP (it holds HEAD)", file=sys.stderr)
    print(make_zip(options.build, options.source, options.output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
