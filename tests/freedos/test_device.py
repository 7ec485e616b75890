#!/usr/bin/env python3
"""The test device MORAKDEV.SYS and its feeder FEED.COM under the FreeDOS
kernel: the ground the MORAKINF tests stand on.

    test_device.py --build build/dos --host build [--parallel N]

One boot loads the driver from C: six times: MORAK$$$ (the defaults),
MORAKZ$ (/E:Z, name and option in lower case), MORAKB$ (/E:B, no blank
before the option), MORAK0 (/E:0, the name after the option), and two lines
that must leave it unloaded (an unknown option, a name of 11 characters).
FEED sets a stream; DOS's own readers and FEED /R read it back:

- /E:0 serves every byte value (a Ctrl-Z among them) to raw reads, from the
  start at every open.
- /E:B: cooked reads (TYPE, COPY) end at its one Ctrl-Z; raw ones (COPY /B,
  FEED /R) get that Ctrl-Z and then the end.
- /E:Z: cooked reads end at the first Ctrl-Z; raw reads past the end get
  Ctrl-Z bytes without end (FEED /R stops at its 40960).
- a stream of 20000 bytes comes back whole; one of 33000 makes FEED fail
  with 5 and the device keeps the 32768 bytes that fit.
- FEED to a device that is not loaded exits 3.
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

import qemu  # noqa: E402
import suite  # noqa: E402

BUILD = None
CTRL_Z = b"\x1a"

CONFIG = [
    "DEVICE=C:\\MORAKDEV.SYS",
    "DEVICE=C:\\MORAKDEV.SYS morakz$ /e:z",
    "DEVICE=C:\\MORAKDEV.SYS MORAKB$/E:B",
    "DEVICE=C:\\MORAKDEV.SYS /E:0 MORAK0",
    "DEVICE=C:\\MORAKDEV.SYS BAD /X",
    "DEVICE=C:\\MORAKDEV.SYS TOOLONGNAME",
]


def text_stream(size, seed):
    """`size` bytes of printable lines ending in CR LF, no Ctrl-Z."""
    line, out = 0, bytearray()
    while len(out) < size:
        out += f"{seed}-{line:05d}-ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n".encode()
        line += 1
    return bytes(out[:size])


BINARY = bytes(range(256)) * 4
SMALL = b"C=XFirst/Second\r\nD=XOther\r\n"
S20000 = text_stream(20000, "c")
S33000 = text_stream(33000, "d")
STREAMS = {"BIN.DAT": BINARY, "SMALL.TXT": SMALL, "S20000.TXT": S20000, "S33000.TXT": S33000}

# The batch, in order: each stream is set by FEED and then read back.
LINES = [
    "FEED MORAK$$$ BIN.DAT",
    "ECHO %ERRORLEVEL%> FEED0.TXT",
    "COPY /B MORAK$$$ BIN1.OUT > NUL",
    "COPY /B MORAK$$$ BIN2.OUT > NUL",
    "FEED /R MORAK$$$ BIN3.OUT",
    "FEED MORAKB$ SMALL.TXT",
    "TYPE MORAKB$ > BTYPE1.OUT",
    "TYPE MORAKB$ > BTYPE2.OUT",
    "COPY MORAKB$ BCOPY.OUT > NUL",
    "COPY /B MORAKB$ BCOPYB.OUT > NUL",
    "FEED /R MORAKB$ BRAW.OUT",
    "FEED MORAKZ$ SMALL.TXT",
    "TYPE MORAKZ$ > ZTYPE.OUT",
    "COPY MORAKZ$ ZCOPY.OUT > NUL",
    "FEED /R MORAKZ$ ZRAW.OUT",
    "FEED MORAK0 S20000.TXT",
    "COPY /B MORAK0 BIG.OUT > NUL",
    "FEED MORAK0 S33000.TXT",
    "ECHO %ERRORLEVEL%> FEEDFULL.TXT",
    "FEED /R MORAK0 FULL.OUT",
    "FEED NOSUCH SMALL.TXT",
    "ECHO %ERRORLEVEL%> FEEDNONE.TXT",
    "FEED BAD SMALL.TXT",
    "ECHO %ERRORLEVEL%> FEEDBAD.TXT",
    "FEED TOOLONGN SMALL.TXT",
    "ECHO %ERRORLEVEL%> FEEDLONG.TXT",
]

# what, the file read back, the bytes it must hold
READS = [
    ("/E:0: every byte value back (COPY /B)", "BIN1.OUT", BINARY),
    ("/E:0: again from the start (COPY /B)", "BIN2.OUT", BINARY),
    ("/E:0: again (FEED /R)", "BIN3.OUT", BINARY),
    ("/E:B: TYPE gives the stream", "BTYPE1.OUT", SMALL),
    ("/E:B: TYPE again from the start", "BTYPE2.OUT", SMALL),
    ("/E:B: COPY gives the stream", "BCOPY.OUT", SMALL),
    ("/E:B: COPY /B gets the one Ctrl-Z", "BCOPYB.OUT", SMALL + CTRL_Z),
    ("/E:B: FEED /R gets the one Ctrl-Z", "BRAW.OUT", SMALL + CTRL_Z),
    ("/E:Z: TYPE stops at the Ctrl-Z", "ZTYPE.OUT", SMALL),
    ("/E:Z: COPY stops at the Ctrl-Z", "ZCOPY.OUT", SMALL),
    ("/E:Z: raw reads past the end are Ctrl-Z", "ZRAW.OUT", SMALL + CTRL_Z * (40960 - len(SMALL))),
    ("a 20000-byte stream, the name after the option", "BIG.OUT", S20000),
    ("the device keeps the 32768 bytes that fit", "FULL.OUT", S33000[:32768]),
]

# what, the file holding FEED's exit code, the code
EXITS = [
    ("a stream that fits", "FEED0.TXT", 0),
    ("33000 bytes, more than the device takes", "FEEDFULL.TXT", 5),
    ("no device of that name", "FEEDNONE.TXT", 3),
    ("an unknown option on the DEVICE= line loads no device", "FEEDBAD.TXT", 3),
    ("a name of 11 characters loads no device", "FEEDLONG.TXT", 3),
]


def shown(data):
    return data if len(data) < 120 else data[:60] + b"..." + data[-40:]


class DeviceAndFeeder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = dict(STREAMS)
        for name in ("MORAKDEV.SYS", "FEED.COM"):
            with open(os.path.join(BUILD, name), "rb") as f:
                files[name] = f.read()
        cls.files = qemu.run_boot(files, LINES, config_lines=CONFIG, timeout=120).files

    def test_streams_read_back(self):
        for what, name, want in READS:
            with self.subTest(case=what):
                self.assertIn(name, self.files, "not written")
                got = self.files[name]
                self.assertEqual(got, want, f"got {shown(got)!r} ({len(got)} bytes), "
                                            f"want {shown(want)!r} ({len(want)} bytes)")

    def test_feed_exit_codes(self):
        for what, name, code in EXITS:
            with self.subTest(case=what):
                self.assertIn(name, self.files, "not written")
                self.assertEqual(int(self.files[name].strip()), code)


if __name__ == "__main__":
    sys.exit(suite.main("freedos-device", sys.modules[__name__], needs=("MORAKDEV.SYS", "FEED.COM")))
