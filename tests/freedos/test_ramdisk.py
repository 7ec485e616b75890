#!/usr/bin/env python3
"""The benchmark's RAM disk RAMDISK.SYS under the FreeDOS kernel: the ground
the benchmark's FreeDOS figures stand on.

    test_ramdisk.py --build build/dos [--parallel N]

One boot loads the driver from C: (it becomes D:), copies files of 1 byte,
one sector, and 200,000 bytes (many clusters, requests of more sectors than
one block move takes) to a folder of D:, deletes one and writes another over
its clusters, and copies everything back to C:.  Every file comes back byte
for byte, and D: holding one folder reports the free room of a 4 MB disk.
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
FILES = {
    "ONE.DAT": b"x",
    "SECTOR.DAT": bytes(range(256)) * 2,
    "BIG.DAT": bytes((i * 7 + i // 512) & 0xFF for i in range(200000)),
    "LATER.DAT": b"written over the deleted file's clusters\r\n" * 100,
}
LINES = [
    "MD D:\\T",
    "DIR D:\\ > C:\\DIR.TXT",
    "COPY C:\\ONE.DAT D:\\T > NUL",
    "COPY C:\\SECTOR.DAT D:\\T > NUL",
    "COPY C:\\BIG.DAT D:\\T > NUL",
    "COPY D:\\T\\BIG.DAT D:\\T\\GONE.DAT > NUL",
    "DEL D:\\T\\GONE.DAT",
    "COPY C:\\LATER.DAT D:\\T > NUL",
    "MD C:\\BACK",
    "COPY D:\\T\\*.* C:\\BACK > NUL",
]


class RamDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = dict(FILES)
        with open(os.path.join(BUILD, "RAMDISK.SYS"), "rb") as f:
            files["RAMDISK.SYS"] = f.read()
        cls.files = qemu.run_boot(files, LINES, config_lines=["DEVICE=C:\\RAMDISK.SYS"], timeout=120).files

    def test_files_come_back(self):
        for name, data in FILES.items():
            with self.subTest(file=name):
                self.assertEqual(self.files.get(f"BACK/{name}"), data)
        self.assertNotIn("BACK/GONE.DAT", self.files)

    def test_a_disk_of_4_mb(self):
        listing = self.files.get("DIR.TXT", b"").decode("cp437")
        # 2042 clusters of 2048 bytes, all free but the folder's
        self.assertIn("4,179,968", listing.replace(".", ","), listing)


if __name__ == "__main__":
    sys.exit(suite.main("freedos-ramdisk", sys.modules[__name__], needs=("RAMDISK.SYS",)))
