"""Headless FreeDOS (or MS-DOS) sessions in QEMU: the DOS programs under a real DOS kernel.

The machine boots a copy of the FreeDOS boot floppy (A:, kernel and FreeCOM)
with a FAT12 hard disk as C:, runs the given command lines from AUTOEXEC.BAT
and switches itself off; the C: tree then comes back to the host.  Every
session works in its own temporary folder, so many run side by side.  C: is
a raw disk image made here: a partition table with one primary FAT12
partition from sector 63 (16 heads, 63 sectors a track), formatted by
mformat and filled and read back by mcopy, no mounting.  A boot with a
short batch takes about half a second of QEMU (TCG).

    import qemu
    reason = qemu.unavailable()        # None, or one line: why no session can run
    boot = qemu.run_boot(
        {"MORAKINF.COM": data, "T1/IN.TXT": b"..."},   # or a host folder
        ["MORAKINF /nMAIN > T1\\OUT.TXT", "ECHO %ERRORLEVEL% > T1\\CODE.TXT"],
        config_lines=["DEVICE=C:\\MORAKDEV.SYS"],
        timeout=30)
    boot.files["T1/OUT.TXT"]           # bytes: every file of C: after the run

run_boot(c_files, commands, config_lines=(), floppy_files=None, timeout=60,
         result_folder=None, autoexec_lines=None, system=None) -> Boot
    c_files        what C: holds at boot: a host folder (its tree as it stands,
                   subfolders included) or a dict of "PATH/NAME" (slashes or
                   backslashes) -> bytes (str is encoded as latin-1), or None.
                   Host names go over as they are: 8.3 names are what DOS sees;
                   a longer or mixed-case name gets a long name entry beside
                   its short one, which DOS ignores and which brings the host
                   name back.  The disk grows with what it must hold (at least
                   16 MB, files of any size).
    commands       the batch lines run after "@ECHO OFF" and "C:" (the current
                   folder is C:\\); CR LF line ends are added.
    config_lines   extra CONFIG.SYS lines, placed after SWITCHES=/N, FILES and
                   BUFFERS and before SHELL=A:\\COMMAND.COM /E:512 /P; e.g.
                   "DEVICE=C:\\MORAKDEV.SYS" to load a driver from C:.
    floppy_files   like c_files, for A: (next to KERNEL.SYS and COMMAND.COM);
                   CONFIG.SYS and AUTOEXEC.BAT are always written by run_boot.
    timeout        seconds before the machine is killed.
    result_folder  when given, the C: tree is copied into this host folder
                   (which must be empty or absent) besides boot.files.
    autoexec_lines when given, the whole AUTOEXEC.BAT but its last line (the
                   switch-off), instead of "@ECHO OFF", "C:" and commands.
    system         the DOS to boot (below); FREEDOS when not given.

Boot: status (QEMU's exit status: 1 when the batch ran to its switch-off),
seconds (the machine's run time), output (what QEMU printed), files (dict
"PATH/NAME" -> bytes of C:, folders by "/", names as the host copy gives
them), folder (result_folder or None), screen (the text screen at the
switch-off: 25 lines, code page 437, blanks at the end taken away) and
screen_data (its 4000 bytes, character and attribute).  A batch cannot
redirect standard error, so what a program writes there is read from the
screen: "CLS" before the program, and it stands from the top line on.

A machine that has to be killed raises SessionTimeout; one that ended
before the switch-off (a reset or a triple fault: QEMU runs with -no-reboot)
raises SessionEnded, a kind of SessionTimeout.  Either way the exception's
.boot holds what C: held when it stopped (DOS writes a file's data and
directory entry at its close, so files closed before the stop are there).

run_session(folder, commands, timeout, system=None) is run_boot with the calling
convention of tests/dos/dosbox.run_session: `folder` is C: going in and,
afterwards (also after a timeout), holds C: as it came back, names of files
that were there before spelled as they were on the host.

Nothing asks for keys: a program waiting at the keyboard waits until the
timeout, so tests feed keys themselves (RUNCASE.COM does).  The image comes
from MORAK_FREEDOS_IMAGE, else ../shared/freedos/freedos-boot-1440k.img
beside the repository (or, for a clone, beside the folder it was cloned from).

Another DOS: a System names the floppy and what CONFIG.SYS holds around the
caller's lines.  qemu.FREEDOS is the one above (what the module's functions
boot); qemu.MSDOS boots MS-DOS 4.00 from MORAK_MSDOS_IMAGE, else
../shared/msdos/msdos400-boot-1440k.img (found the same way), with FILES and
BUFFERS, no SHELL= line (COMMAND.COM /P with its 160-byte environment) and
"MSDOS4.0" as the OEM name of C:'s boot sector, without which MS-DOS 4.00
takes the partition for another layout than the one mformat wrote:

    large = qemu.MSDOS.with_shell("SHELL=A:\\COMMAND.COM A:\\ /E:512 /P")
    reason = large.unavailable()
    boot = large.run_boot(files, commands, config_lines=[...])   # as run_boot
    runcases_dos.session = qemu.MSDOS    # run_session and SessionTimeout, as a module has them

A System may also bring files of the host onto A: (with_floppy_file; a
missing one makes unavailable() say so) and CONFIG.SYS lines of its own
before the caller's (with_config).  qemu.SVARCOM is the FreeDOS kernel with
SvarCOM as the primary shell (SVARCOM.COM from MORAK_SVARCOM, else
../shared/svarcom/); qemu.JEMMEX the FreeDOS kernel with JEMMEX.EXE on A:
(MORAK_JEMMEX, else ../shared/jemm/) and C: on an IDE disk (see there):

    upper = qemu.JEMMEX.with_config(["DEVICE=A:\\JEMMEX.EXE NOEMS", "DOS=HIGH,UMB"])
    boot = upper.with_shell("SHELLHIGH=A:\\COMMAND.COM /E:512 /P").run_boot(files, commands)
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FLOPPY = os.path.join("shared", "freedos", "freedos-boot-1440k.img")
MSDOS_FLOPPY = os.path.join("shared", "msdos", "msdos400-boot-1440k.img")


def _origin_folder():
    """The folder this clone was made from, when that is a local path."""
    done = subprocess.run(["git", "-C", REPO, "remote", "get-url", "origin"], capture_output=True, text=True)
    url = done.stdout.strip()
    if done.returncode != 0 or not url:
        return None
    if url.startswith("file://"):
        url = url[len("file://"):]
    return url if os.path.isabs(url) and os.path.isdir(url) else None


def _find_image(variable="MORAK_FREEDOS_IMAGE", relative=FLOPPY):
    """The environment variable's file; else `relative` beside this folder,
    or beside the folder it was cloned from (a fresh clone elsewhere)."""
    if os.environ.get(variable):
        return os.environ[variable]
    beside = os.path.normpath(os.path.join(REPO, "..", relative))
    if not os.path.isfile(beside):
        origin = _origin_folder()
        if origin:
            from_origin = os.path.normpath(os.path.join(origin, "..", relative))
            if os.path.isfile(from_origin):
                return from_origin
    return beside


IMAGE = _find_image()
QEMU = shutil.which("qemu-system-i386") or "/usr/bin/qemu-system-i386"

# The switch-off program, ORG 100h:
#   mov ah,3Ch; xor cx,cx; mov dx,name; int 21h; jc off   create A:\SCREEN.BIN
#   mov bx,ax; push ds; mov ax,0B800h; mov ds,ax
#   mov ah,40h; mov cx,4000; xor dx,dx; int 21h; pop ds    the text screen
#   mov ah,3Eh; int 21h
#   off: mov dx,0F4h; mov al,0; out dx,al                  isa-debug-exit: status 1
#   mov ax,4C00h; int 21h
#   name: db "A:\SCREEN.BIN",0
POWER_OFF = bytes.fromhex("b43c31c9ba2c01cd21721689c31eb800b88ed8b440b9a00f31d2cd211fb43ecd21"
                          "baf400b000eeb8004ccd21") + b"A:\\SCREEN.BIN\0"
POWER_OFF_NAME = "POWEROFF.COM"

HEADS, SECTORS = 16, 63  # the hard disk's geometry; the partition starts on track 1
PARTITION_OFFSET = SECTORS * 512
MIN_DISK = 16 << 20
# FAT12: the kernel searches the FAT for free clusters, slowly on a big
# FAT16 one (a first write to 65000 one-sector clusters took 30 s).
MAX_CLUSTERS = 4000

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC="/dev/null")


class SessionTimeout(Exception):
    def __init__(self, message, boot=None):
        super().__init__(message)
        self.boot = boot


class SessionEnded(SessionTimeout):
    pass


class Boot:
    def __init__(self, status, seconds, output, files, folder, screen_data):
        self.status = status
        self.seconds = seconds
        self.output = output
        self.files = files
        self.folder = folder
        self.screen_data = screen_data
        self.screen = None
        if screen_data is not None and len(screen_data) >= 4000:
            self.screen = [screen_data[row * 160:row * 160 + 160:2].decode("cp437").rstrip() for row in range(25)]


def unavailable():
    """None when FreeDOS sessions can run; otherwise one line saying why not."""
    return FREEDOS.unavailable()


# ---- files and disks ------------------------------------------------------------------


def _mtools(*words):
    done = subprocess.run(list(words), env=MTOOLS_ENV, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(words[:2])} failed: {done.stdout.decode('latin-1').strip()}")


def _lay_out(files, folder):
    """Puts `files` (a host folder, a dict or None) into the empty `folder`."""
    if files is None:
        return
    if isinstance(files, dict):
        for name, data in files.items():
            path = os.path.join(folder, *name.replace("\\", "/").strip("/").split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data.encode("latin-1") if isinstance(data, str) else data)
        return
    shutil.copytree(files, folder, dirs_exist_ok=True)


def _tree_size(folder, cluster):
    """Bytes the tree takes on a disk of `cluster`-byte clusters."""
    total = 0
    for root, folders, names in os.walk(folder):
        total += cluster * (len(folders) + 1)
        for name in names:
            size = os.path.getsize(os.path.join(root, name))
            total += -(-size // cluster) * cluster
    return total


def _make_hard_disk(path, needed, oem_name=None):
    """A partitioned disk image with one FAT12 primary partition, formatted,
    big enough for `needed` bytes; `oem_name` (8 bytes), when given, replaces
    the OEM name mformat writes into the partition's boot sector."""
    size = max(MIN_DISK, 2 * needed + (4 << 20))
    cylinders = -(-size // (HEADS * SECTORS * 512))
    if cylinders > 1024:
        raise ValueError(f"{needed} bytes are too many for one session's C:")
    total = cylinders * HEADS * SECTORS
    count = total - SECTORS
    cluster = 1
    while count // cluster > MAX_CLUSTERS:
        cluster *= 2

    def chs(lba):
        c, h, s = lba // (HEADS * SECTORS), lba // SECTORS % HEADS, lba % SECTORS + 1
        return bytes([h, (c >> 2 & 0xC0) | s, c & 0xFF])

    mbr = bytearray(512)
    mbr[0x1BE:0x1CE] = b"\x80" + chs(SECTORS) + b"\x01" + chs(total - 1) + struct.pack("<II", SECTORS, count)
    mbr[510:] = b"\x55\xAA"
    with open(path, "wb") as f:
        f.write(mbr)
        f.truncate(total * 512)
    _mtools("mformat", "-i", f"{path}@@{PARTITION_OFFSET}", "-T", str(count), "-h", str(HEADS),
            "-s", str(SECTORS), "-H", str(SECTORS), "-c", str(cluster), "-v", "MORAKTEST", "::")
    if oem_name is not None:
        with open(path, "r+b") as f:
            f.seek(PARTITION_OFFSET + 3)
            f.write(oem_name)


def _copy_in(image, folder):
    names = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
    if names:
        _mtools("mcopy", "-s", "-o", "-m", "-i", image, *names, "::/")


def _copy_out(image, folder):
    """The image's whole tree into the empty host `folder`."""
    done = subprocess.run(["mdir", "-b", "-i", image, "::/"], env=MTOOLS_ENV, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if done.returncode == 0 and done.stdout.strip():
        _mtools("mcopy", "-s", "-n", "-m", "-i", image, "::/*", folder + "/")


def _files_of(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, folder).replace(os.sep, "/")] = f.read()
    return found


def _dos_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


# ---- sessions ---------------------------------------------------------------------------


class System:
    """A DOS to boot: its floppy and what its CONFIG.SYS holds around the
    caller's lines.

    name       what messages call it ("FreeDOS")
    image      the boot floppy's path
    variable   the environment variable that names another floppy
    head       the CONFIG.SYS lines before the caller's
    shell      the SHELL= line behind them, or None for none (the kernel's
               own choice of shell)
    oem_name   8 bytes written over the OEM name of C:'s boot sector, or None

    run_boot and run_session are the module's functions for this DOS;
    SessionTimeout is there too, so that a System can stand where a session
    module is expected (tests/dos/runcases_dos.session)."""

    SessionTimeout = SessionTimeout

    def __init__(self, name, image, variable, head, shell, oem_name=None, extras=(), disk="virtio"):
        self.name, self.image, self.variable = name, image, variable
        self.head, self.shell, self.oem_name = list(head), shell, oem_name
        self.extras, self.disk = list(extras), disk

    def _but(self, **changes):
        fields = dict(name=self.name, image=self.image, variable=self.variable, head=self.head,
                      shell=self.shell, oem_name=self.oem_name, extras=self.extras, disk=self.disk)
        fields.update(changes)
        return System(**fields)

    def with_shell(self, shell):
        """The same DOS with another SHELL= line (None: none)."""
        return self._but(shell=shell)

    def with_disk(self, interface):
        """The same DOS with C: on another QEMU interface ("virtio", "ide")."""
        return self._but(disk=interface)

    def with_config(self, lines):
        """The same DOS with `lines` added to the CONFIG.SYS lines before the
        caller's (a memory manager's DEVICE= line, DOS=HIGH,UMB)."""
        return self._but(head=self.head + list(lines))

    def with_floppy_file(self, name, variable, relative, what):
        """The same DOS with a file of the host on A: as `name` (SVARCOM.COM):
        the file `variable` names, else `relative` found as the floppies are
        ("shared/svarcom/SVARCOM.COM"); `what` names it when it is missing."""
        return self._but(extras=self.extras + [(name, _find_image(variable, relative), variable, what)])

    def unavailable(self):
        """None when sessions can run; otherwise one line saying why not."""
        if not os.path.isfile(self.image):
            return f"no {self.name} boot image at {self.image} (set {self.variable})"
        if not os.access(self.image, os.R_OK):
            return f"the {self.name} boot image {self.image} cannot be read"
        for _, path, variable, what in self.extras:
            if not os.path.isfile(path) or not os.access(path, os.R_OK):
                return f"no {what} at {path} (set {variable})"
        if not os.access(QEMU, os.X_OK):
            return "qemu-system-i386 is not installed (package qemu-system-x86)"
        for tool in ("mcopy", "mformat"):
            if not shutil.which(tool):
                return f"{tool} is not installed (package mtools)"
        return None

    def run_boot(self, c_files, commands, config_lines=(), floppy_files=None, timeout=60, result_folder=None,
                 autoexec_lines=None):
        return _run_boot(self, c_files, commands, config_lines, floppy_files, timeout, result_folder,
                         autoexec_lines)

    def run_session(self, folder, commands, timeout):
        return _run_session(self, folder, commands, timeout)


FREEDOS = System("FreeDOS", IMAGE, "MORAK_FREEDOS_IMAGE", ["SWITCHES=/N", "FILES=30", "BUFFERS=20"],
                 "SHELL=A:\\COMMAND.COM /E:512 /P")
# MS-DOS 4.00 trusts a hard disk partition's boot sector only when its OEM
# name reads MSDOS (or IBM) with version 3.1 or later; otherwise it assumes
# its own layout and sees other folders than mtools does.
MSDOS = System("MS-DOS", _find_image("MORAK_MSDOS_IMAGE", MSDOS_FLOPPY), "MORAK_MSDOS_IMAGE",
               ["FILES=30", "BUFFERS=20"], None, oem_name=b"MSDOS4.0")
# The FreeDOS kernel with SvarCOM as the primary shell, SVARCOM.COM on A:.
SVARCOM = FREEDOS.with_floppy_file("SVARCOM.COM", "MORAK_SVARCOM", os.path.join("shared", "svarcom", "SVARCOM.COM"),
                                   "SvarCOM").with_shell("SHELL=A:\\SVARCOM.COM /E:512 /P")
# The FreeDOS kernel with the memory manager JEMMEX.EXE on A:, for upper
# memory: its DEVICE= line and DOS=HIGH,UMB come with with_config.  C: is an
# IDE disk here: the memory manager runs DOS in virtual 8086 mode with paging,
# and the virtio disk's transfers go by bus-master DMA to the physical
# address of a linear one, past the paging (a boot in four ended in a triple
# fault, or with a damaged FAT); the IDE disk moves its data through the
# processor.
JEMMEX = FREEDOS.with_floppy_file("JEMMEX.EXE", "MORAK_JEMMEX", os.path.join("shared", "jemm", "JEMMEX.EXE"),
                                  "JEMMEX").with_disk("ide")


def run_boot(c_files, commands, config_lines=(), floppy_files=None, timeout=60, result_folder=None,
             autoexec_lines=None, system=None):
    """Boots `system` (FREEDOS unless given) with C: laid out from `c_files`,
    runs `commands` and switches off; see the module's description."""
    return _run_boot(system or FREEDOS, c_files, commands, config_lines, floppy_files, timeout, result_folder,
                     autoexec_lines)


def _run_boot(system, c_files, commands, config_lines, floppy_files, timeout, result_folder, autoexec_lines):
    reason = system.unavailable()
    if reason:
        raise RuntimeError(reason)
    with tempfile.TemporaryDirectory(prefix=system.name.lower().replace("-", "") + "-") as home:
        c_tree, a_tree, back = (os.path.join(home, n) for n in ("c", "a", "back"))
        for folder in (c_tree, a_tree, back):
            os.mkdir(folder)
        _lay_out(c_files, c_tree)
        _lay_out(floppy_files, a_tree)
        for name, path, _, _ in system.extras:
            shutil.copyfile(path, os.path.join(a_tree, name))
        config = [*system.head, *config_lines, *([system.shell] if system.shell else [])]
        if autoexec_lines is None:
            autoexec_lines = ["@ECHO OFF", "C:", *commands]
        autoexec = [*autoexec_lines, f"A:\\{POWER_OFF_NAME}"]
        for name, data in (("CONFIG.SYS", _dos_text(config)), ("AUTOEXEC.BAT", _dos_text(autoexec)),
                           (POWER_OFF_NAME, POWER_OFF)):
            with open(os.path.join(a_tree, name), "wb") as f:
                f.write(data)

        floppy = os.path.join(home, "a.img")
        shutil.copyfile(system.image, floppy)
        os.chmod(floppy, 0o644)
        _copy_in(floppy, a_tree)
        disk = os.path.join(home, "c.img")
        _make_hard_disk(disk, _tree_size(c_tree, 32768), system.oem_name)
        partition = f"{disk}@@{PARTITION_OFFSET}"
        _copy_in(partition, c_tree)

        command = [QEMU, "-display", "none", "-nodefaults", "-vga", "std", "-m", "16",
                   "-drive", f"file={floppy},format=raw,if=floppy,index=0",
                   # C: as a virtio disk: the BIOS's IDE wait sometimes misses the
                   # drive's answer while the kernel looks at its disks (about
                   # 3 boots in 100 with several side by side), then waits out
                   # its 32 s limit; through virtio none did in 600.
                   "-drive", f"file={disk},format=raw,if={system.disk},index=0",
                   "-boot", "a", "-no-reboot", "-monitor", "none", "-serial", "none", "-parallel", "none",
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
        start = time.monotonic()
        failure = None
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, cwd=home, timeout=timeout)
            status, output = done.returncode, done.stdout.decode("latin-1")
            if status != 1:
                failure = SessionEnded(f"the machine ended before the switch-off (QEMU status {status})")
        except subprocess.TimeoutExpired as expired:
            status, output = None, (expired.output or b"").decode("latin-1")
            failure = SessionTimeout(f"{system.name} did not end within {timeout} s")
        seconds = time.monotonic() - start

        _copy_out(partition, back)
        files = _files_of(back)
        if result_folder is not None:
            os.makedirs(result_folder, exist_ok=True)
            _lay_out(back, result_folder)
        screen = None
        if failure is None:
            shot = os.path.join(home, "SCREEN.BIN")
            _mtools("mcopy", "-n", "-i", floppy, "::/SCREEN.BIN", shot)
            with open(shot, "rb") as f:
                screen = f.read()
        boot = Boot(status, seconds, output, files, result_folder, screen)
    if failure:
        failure.boot = boot
        raise failure
    return boot


def run_session(folder, commands, timeout, system=None):
    """tests/dos/dosbox.run_session's convention: `folder` is C:, before and
    after.  Returns QEMU's own output; raises SessionTimeout (or
    SessionEnded) when the session stopped early, with `folder` updated."""
    return _run_session(system or FREEDOS, folder, commands, timeout)


def _run_session(system, folder, commands, timeout):
    before = {}
    for root, folders, names in os.walk(folder):
        for name in folders + names:
            relative = os.path.relpath(os.path.join(root, name), folder)
            before[relative.upper()] = relative
    with tempfile.TemporaryDirectory(prefix="freedos-c-") as scratch:
        back = os.path.join(scratch, "c")
        failure = None
        try:
            boot = _run_boot(system, folder, commands, (), None, timeout, back, None)
        except SessionTimeout as stopped:
            failure, boot = stopped, stopped.boot
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        # Deepest first, so that a folder's new name does not hide its files.
        renames = []
        for root, folders, names in os.walk(back):
            for name in folders + names:
                relative = os.path.relpath(os.path.join(root, name), back)
                spelled = before.get(relative.upper())
                if spelled and os.path.basename(spelled) != name:
                    renames.append((relative.count(os.sep), os.path.join(root, name),
                                    os.path.join(root, os.path.basename(spelled))))
        for _, old, new in sorted(renames, reverse=True):
            os.rename(old, new)
        if os.path.isdir(back):
            _lay_out(back, folder)
    if failure:
        raise failure
    return boot.output
