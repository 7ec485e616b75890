"""The benchmark's DOS runs under a real kernel: the FreeDOS floppy in QEMU,
counting instructions.

QEMU runs with `-icount shift=0,sleep=off`: the machine's clock advances one
nanosecond per instruction executed (every iteration of a string
instruction counts as one), and never while the host is busy elsewhere.  So
the timer units TIMEIT.COM reads around an EXEC are instructions:
1e9 / 1,193,182 = 838.1 of them a unit.  The inputs, the programs and every
file they write lie on RAMDISK.SYS (tests/freedos/device/ramdisk.s), a disk
in extended memory, because the emulated IDE or virtio disk makes the BIOS
poll, a varying number of instructions per read.  CALIB.COM, whose
instruction count is known, runs in every session: its measured counts
show whether the method holds.

    session = run(dos_build, folders, rounds=2)
    session.units[(folder, program)]   # [timer units of each of its runs, in order]

The session is one boot (tests/freedos/qemu.py's floppy, hard disk and
switch-off, with QEMU's instruction counter): AUTOEXEC.BAT copies the
programs and inputs from C: to the RAM disk, runs everything `rounds` times
(each run's outputs deleted before it, so that every round finds the same
disk), and copies the outputs and TIMEIT's log back to C:.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "freedos"))

import qemu  # noqa: E402

ICOUNT = ["-icount", "shift=0,sleep=off"]
TIMER_HZ = 1193182
INSTRUCTIONS_PER_UNIT = 1e9 / TIMER_HZ
PROGRAMS = ("MORAKCVT.COM", "FLOOR.COM", "TIMEIT.COM", "CALIB.COM")
DRIVER = "RAMDISK.SYS"
RAM = "D:"  # the drive after the floppy and the hard disk

# CALIB.COM's runs: (argument, instructions of its 8 rounds beyond the run with 0 rounds).
CALIBRATION = {"L": 8 * 1000003, "R": 8 * 524355}
CALIBRATION_LIMIT = 0.001  # the measured count within 0.1 % of the known one


def unavailable(dos_build):
    reason = qemu.unavailable()
    if reason:
        return reason
    for name in PROGRAMS + (DRIVER,):
        if not os.path.exists(os.path.join(dos_build, name)):
            return f"no {dos_build}/{name}"
    return None


def boot(c_files, autoexec, config_lines, timeout, qemu_options=()):
    """One FreeDOS boot with QEMU's instruction counter: tests/freedos/qemu.py's
    run_boot with the counter and without the screen (and qemu_options, such
    as a trace, behind it).  Returns C:'s files after the run and the boot's
    wall seconds."""
    with tempfile.TemporaryDirectory(prefix="freedos-bench-") as home:
        c_tree, a_tree, back = (os.path.join(home, n) for n in ("c", "a", "back"))
        for folder in (c_tree, a_tree, back):
            os.mkdir(folder)
        qemu._lay_out(c_files, c_tree)
        config = ["SWITCHES=/N", "FILES=30", "BUFFERS=20", *config_lines, "SHELL=A:\\COMMAND.COM /E:512 /P"]
        for name, data in (("CONFIG.SYS", qemu._dos_text(config)),
                           ("AUTOEXEC.BAT", qemu._dos_text([*autoexec, f"A:\\{qemu.POWER_OFF_NAME}"])),
                           (qemu.POWER_OFF_NAME, qemu.POWER_OFF)):
            with open(os.path.join(a_tree, name), "wb") as f:
                f.write(data)
        floppy = os.path.join(home, "a.img")
        shutil.copyfile(qemu.IMAGE, floppy)
        os.chmod(floppy, 0o644)
        qemu._copy_in(floppy, a_tree)
        disk = os.path.join(home, "c.img")
        qemu._make_hard_disk(disk, qemu._tree_size(c_tree, 32768))
        partition = f"{disk}@@{qemu.PARTITION_OFFSET}"
        qemu._copy_in(partition, c_tree)
        command = [qemu.QEMU, "-display", "none", "-nodefaults", "-vga", "std", "-m", "16", *ICOUNT, *qemu_options,
                   "-drive", f"file={floppy},format=raw,if=floppy,index=0",
                   "-drive", f"file={disk},format=raw,if=virtio,index=0",
                   "-boot", "a", "-no-reboot", "-monitor", "none", "-serial", "none", "-parallel", "none",
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
        start = time.monotonic()
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, cwd=home, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SystemExit(f"FreeDOS: the benchmark's session did not end within {timeout} s")
        seconds = time.monotonic() - start
        if done.returncode != 1:
            raise SystemExit(f"FreeDOS: the machine ended before the switch-off (QEMU status {done.returncode})"
                             f"\n{done.stdout.decode('latin-1')[-800:]}")
        qemu._copy_out(partition, back)
        return qemu._files_of(back), seconds


class Session:
    def __init__(self, units, files, seconds, rounds):
        # {(folder or "", program): [timer units of each run]}: a round each; the
        # calibration and the empty run twice a round, first and last
        self.units = units
        self.files = files      # C: after the run: "FOLDER/NAME" -> bytes
        self.seconds = seconds
        self.rounds = rounds

    def instructions(self, folder, program):
        """The smallest count of the runs, in instructions."""
        return min(self.units[(folder, program)]) * INSTRUCTIONS_PER_UNIT

    def spread(self):
        """The largest difference between the runs of one program on one input, in timer units."""
        return max(max(u) - min(u) for u in self.units.values())

    def calibration(self):
        """(mode, known instructions, measured instructions, relative error) for each CALIB run."""
        rows = []
        for mode, known in CALIBRATION.items():
            measured = self.instructions(f"CALIB {mode}8", "CALIB") - self.instructions(f"CALIB {mode}0", "CALIB")
            rows.append((mode, known, measured, (measured - known) / known))
        return rows


def run(dos_build, folders, rounds=2, timeout=300):
    """`folders` maps a folder name (at most 8 characters) to the CONFIG.MOR it
    holds.  Runs the empty FLOOR.COM, then FLOOR.COM and MORAKCVT.COM in each
    folder, the calibration first and last, `rounds` times."""
    c_files = {name: open(os.path.join(dos_build, name), "rb").read() for name in PROGRAMS + (DRIVER,)}
    for name, data in folders.items():
        c_files[f"{name}/CONFIG.MOR"] = data
    log = f"{RAM}\\TIMES.TXT"
    timer = f"{RAM}\\TIMEIT.COM {log}"
    calibration = [(f"CALIB {mode}{k}", "CALIB", [f"{timer} {RAM}\\CALIB.COM {mode}{k}"])
                   for mode in CALIBRATION for k in (0, 8)]
    empty = ("", "FLOOR", [f"{timer} {RAM}\\FLOOR.COM"])
    runs = [*calibration, empty]
    for name in folders:
        runs.append((name, "FLOOR", [f"CD \\{name}", "IF EXIST FLOOR.OUT DEL FLOOR.OUT",
                                     f"{timer} {RAM}\\FLOOR.COM CONFIG.MOR FLOOR.OUT"]))
        runs.append((name, "MORAKCVT", ["IF EXIST CONFIG.CVT DEL CONFIG.CVT", "IF EXIST STDOUT.TXT DEL STDOUT.TXT",
                                        f"{timer} {RAM}\\MORAKCVT.COM > STDOUT.TXT", "CD \\"]))
    runs += [empty, *calibration]
    autoexec = ["@ECHO OFF", "C:"]
    autoexec += [f"COPY C:\\{name} {RAM}\\ > NUL" for name in PROGRAMS]
    for name in folders:
        autoexec += [f"MD {RAM}\\{name}", f"COPY C:\\{name}\\CONFIG.MOR {RAM}\\{name} > NUL"]
    autoexec.append(RAM)
    for _ in range(rounds):
        autoexec += [line for _, _, lines in runs for line in lines]
    autoexec += [f"COPY {log} C:\\ > NUL"]
    for name in folders:
        autoexec += [f"COPY {RAM}\\{name}\\{out} C:\\{name} > NUL" for out in ("FLOOR.OUT", "CONFIG.CVT")]
    autoexec.append("C:")
    files, seconds = boot(c_files, autoexec, [f"DEVICE=C:\\{DRIVER}"], timeout)
    lines = files.get("TIMES.TXT", b"").decode("latin-1").splitlines()
    order = [(name, program) for name, program, _ in runs] * rounds
    if len(lines) != len(order):
        raise SystemExit(f"FreeDOS: {len(lines)} timings for {len(order)} runs:\n" + "\n".join(lines[:20]))
    units = {}
    for (name, program), line in zip(order, lines):
        count, code, *_ = line.split()
        if code != "0":
            raise SystemExit(f"FreeDOS: {program} on {name or 'nothing'}: exit {code}")
        units.setdefault((name, program), []).append(int(count))
    return Session(units, files, seconds, rounds)
