#!/usr/bin/env python3
"""Fault matrix: the real programs against faults of the machine they run on.

    run.py MORAKCVT MORAKINF

Each case gives a program a fault (a full disk, a folder that cannot be
written, a file that fails after it was opened, Ctrl-Break at the worst
moment, ...) and checks three things: the program says what went wrong, its
exit code tells it (Ctrl-Break: 0, as Ctrl-Break always ends), and nothing
is lost: an earlier CONFIG.CVT is still there byte for byte, no temporary
file is left, and MORAKINF leaves its DOS memory image as it was.

Faults come from the operating system itself wherever it can produce them:
a tiny tmpfs (full disk) and a read-only mount, when this process may mount
(root); a file size limit; a run as an unprivileged user in a folder it may
not write; sysfs and /proc files whose reads fail; a FIFO; and, through
strace's fault injection, failing read, fsync and rename calls.  A case
whose means are missing here is skipped and says why.

Ends with "N passed, M failed" (", K skipped"); the exit code is 1 when a
case failed.
"""
import contextlib
import errno
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from dosmemory import one_shell  # noqa: E402

TIMEOUT = 60
EARLIER_CVT = b"REM an earlier CONFIG.CVT\r\nFILES=99\r\n"
WRITE_FAILED = b"Error: couldn't write file CONFIG.CVT"
OPEN_FAILED = b"Error: couldn't open file CONFIG.CVT for output"
NOT_CONVERTED = b"Config not converted."
BREAK_LINE = b"Ctrl-Break activated..."
READ_FAILED = b"Error #1007: couldn't read local CONFIG."
OPEN_CONFIG_FAILED = b"Error #1000: couldn't open local CONFIG."
FIFO_REASON = b"\nInfo: PIPE.MOR: a FIFO.\npress any key..."
DEVICE_UNREADABLE = b"Error: Couldn't read MORAK device"
DEVICE_UNREACHABLE = b"Error: Couldn't reach MORAK device"


class Skip(Exception):
    pass


# ---- inputs ------------------------------------------------------------------------

def small_config():
    """A simple configuration whose CONFIG.CVT is a few hundred bytes."""
    return (b"DEVICE=C:\\MORAK\\MORAK.SYS S:^ D:\"1\" T:#10\r\n"
            b"DEVICE=MOR.ENTRY \"^Dos with ^Himem\"\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n"
            b"DEVICE=MOR.ENTRY \"^Plain ^Dos\"\r\nSHELL=C:\\COMMAND.COM /P\r\nDEVICE=MOR.END\r\n")


def large_config():
    """An extended configuration of 26 menus with nine long captions each:
    about 50 KB of CONFIG.CVT and as much echoed on standard output."""
    lines = [b"DEVICE=C:\\MORAK\\MORAK.SYS X:+"]
    for letter in b"ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        member = bytes([letter])
        lines.append(b"DEVICE=MOR." + member)
        lines.append(b"DEVICE=MOR.MENU X:#2 Y:#3 W:#70 H:#12")
        for entry in range(1, 10):
            caption = (member + b"%d " % entry) * 66
            lines.append(b"DEVICE=MOR.%d \"%s\"" % (entry, caption[:198]))
            lines.append(b"DEVICE=C:\\DRIVERS\\D%d.SYS" % entry)
        lines.append(b"DEVICE=MOR.MENU_END")
        lines.append(b"DEVICE=MOR." + member + b"_END")
    lines += [b"DEVICE=MOR.SEQ_END", b"DEVICE=MOR.END"]
    return b"\r\n".join(lines) + b"\r\n"


def boundary_config(size=12339, boundaries=(4096, 8192)):
    """A simple configuration of size bytes whose lines end exactly at the
    boundaries (a line's LF is the boundary's last byte), REM lines between."""
    head = small_config().replace(b"DEVICE=MOR.END\r\n", b"")
    tail = b"DEVICE=MOR.END\r\n"
    text = head
    for mark in boundaries + (size - len(tail),):
        room = mark - len(text)
        while room > 0:
            length = room if room <= 202 else (194 if room - 202 < 8 else 202)
            text += b"REM " + b"x" * (length - 6) + b"\r\n"
            room -= length
    text += tail
    assert len(text) == size and all(text[mark - 1:mark] == b"\n" for mark in boundaries)
    return text


MEMORY = one_shell(b"COMSPEC=C:\\COMMAND.COM\0MORAK=1\0\0\x01\x00C:\\COMMAND.COM\0")


# ---- running --------------------------------------------------------------------------

class Run:
    def __init__(self, code, stdout, stderr):
        self.code, self.stdout, self.stderr = code, stdout, stderr

    def says(self, text):
        return text in self.stdout or text in self.stderr


def run(command, folder, environment=None, preexec=None, stdin=subprocess.DEVNULL):
    env = dict(os.environ)
    env.pop("MORAKINF_MEMORY", None)
    env.update(environment or {})
    done = subprocess.run(command, cwd=folder, stdin=stdin, capture_output=True,
                          timeout=TIMEOUT, env=env, preexec_fn=preexec)
    return Run(done.returncode, done.stdout, done.stderr)


def listing(folder):
    return sorted(os.listdir(folder))


def snapshot(folder):
    """Every name in the folder with its bytes (or its link target)."""
    state = {}
    for name in listing(folder):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            state[name] = ("link", os.readlink(path))
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                state[name] = ("file", f.read())
        else:
            state[name] = ("other", None)
    return state


def compare_folder(before, folder, problems):
    after = snapshot(folder)
    for name in sorted(set(after) - set(before)):
        problems.append(f"left behind: {name}")
    for name in sorted(set(before) - set(after)):
        problems.append(f"gone: {name}")
    for name in sorted(set(before) & set(after)):
        if before[name] != after[name]:
            problems.append(f"changed: {name}")


def expect(run_result, code, texts, problems):
    if run_result.code != code:
        problems.append(f"exit code {run_result.code}, expected {code}")
    for text in texts:
        if not run_result.says(text):
            problems.append(f"no {text.decode()!r} in the output")


def converter_folder(parent, config, earlier=EARLIER_CVT):
    folder = os.path.join(parent, "work")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CONFIG.MOR"), "wb") as f:
        f.write(config)
    if earlier is not None:
        with open(os.path.join(folder, "CONFIG.CVT"), "wb") as f:
            f.write(earlier)
    return folder


@contextlib.contextmanager
def tmpfs(size, parent):
    """A tmpfs of the given size, or Skip when this process may not mount."""
    point = os.path.join(parent, "mnt")
    os.makedirs(point)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", point],
                          capture_output=True)
    if done.returncode != 0:
        raise Skip("cannot mount a tmpfs here: " + done.stderr.decode().strip())
    try:
        yield point
    finally:
        subprocess.run(["umount", "-l", point], capture_output=True)


def fill(folder, leave):
    """Fills the file system of the folder, then frees `leave` bytes."""
    path = os.path.join(folder, "FILLER")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise
    finally:
        os.close(fd)
    size = os.path.getsize(path)
    os.truncate(path, max(0, size - leave))


def strace_prefix(*arguments):
    if shutil.which("strace") is None:
        raise Skip("strace is not installed")
    probe = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        raise Skip("strace cannot trace here: " + probe.stderr.decode().strip())
    return ["strace", "-f", "-qq", "-o", "/dev/null", *arguments]


def read_fails(path):
    """Whether the file opens, seeks and then fails to read."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return False
    try:
        os.lseek(fd, 0, os.SEEK_END)
        os.lseek(fd, 0, os.SEEK_SET)
        os.read(fd, 4096)
        return False
    except OSError:
        return True
    finally:
        os.close(fd)


# ---- MORAKCVT cases -------------------------------------------------------------------------

def control_conversions(cvt, parent):
    """Both configurations convert in a plain folder, so the faults below are what fails."""
    problems = []
    for name, config in (("small", small_config()), ("large", large_config())):
        folder = os.path.join(parent, name)
        os.makedirs(folder)
        folder = converter_folder(folder, config)
        r = run([cvt], folder)
        if r.code != 0:
            problems.append(f"{name}: exit code {r.code}: {r.stderr[-300:]!r}")
        with open(os.path.join(folder, "CONFIG.CVT"), "rb") as f:
            written = f.read()
        if written == EARLIER_CVT or not written.endswith(b"REM MORAKEND\r\n"):
            problems.append(f"{name}: CONFIG.CVT not replaced by a whole conversion")
        if name == "large" and len(written) < 40000:
            problems.append(f"large: CONFIG.CVT has only {len(written)} bytes")
    return problems, "a plain folder"


def disk_full_while_writing(cvt, parent):
    with tmpfs(1024 * 1024, parent) as point:
        folder = converter_folder(point, large_config())
        fill(folder, leave=8192)
        before = snapshot(folder)
        r = run([cvt], folder)
        problems = []
        expect(r, 1, [WRITE_FAILED, NOT_CONVERTED], problems)
        compare_folder(before, folder, problems)
        return problems, "a 1 MiB tmpfs with 8 KB left"


def disk_full_at_last_flush(cvt, parent):
    with tmpfs(1024 * 1024, parent) as point:
        folder = converter_folder(point, small_config())
        fill(folder, leave=0)
        before = snapshot(folder)
        r = run([cvt], folder)
        problems = []
        expect(r, 1, [WRITE_FAILED, NOT_CONVERTED], problems)
        compare_folder(before, folder, problems)
        return problems, "a full tmpfs; the output fits the write buffer, so the close fails"


def file_size_limit(disposition, description):
    """RLIMIT_FSIZE of 16 KB, SIGXFSZ given to the program ignored or as it
    comes (which the program ignores itself): the write fails with EFBIG."""
    def case(cvt, parent):
        folder = converter_folder(parent, large_config())
        before = snapshot(folder)

        def limit():
            signal.signal(signal.SIGXFSZ, disposition)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        r = run([cvt], folder, preexec=limit)
        problems = []
        expect(r, 1, [WRITE_FAILED, NOT_CONVERTED], problems)
        compare_folder(before, folder, problems)
        return problems, description
    return case


def read_only_mount(cvt, parent):
    with tmpfs(1024 * 1024, parent) as point:
        folder = converter_folder(point, small_config())
        remount = subprocess.run(["mount", "-o", "remount,ro", point], capture_output=True)
        if remount.returncode != 0:
            raise Skip("cannot remount read-only: " + remount.stderr.decode().strip())
        before = snapshot(folder)
        r = run([cvt], folder)
        problems = []
        expect(r, 1, [OPEN_FAILED, NOT_CONVERTED], problems)
        compare_folder(before, folder, problems)
        return problems, "a tmpfs remounted read-only (EROFS, also for root)"


def as_nobody():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


def runnable_by_nobody(program, parent):
    """The program copied into the case's parent folder (mode 0755), so that
    uid 65534 can run it wherever the clone is: a build in a folder other
    users cannot enter (a home folder of mode 0700) is out of its reach.
    Skip when the parent itself lies in such a folder."""
    os.chmod(parent, 0o755)
    folder = os.path.dirname(os.path.abspath(parent))
    while True:
        if not os.stat(folder).st_mode & 0o001:
            raise Skip(f"{folder} cannot be entered by uid 65534 (mode {os.stat(folder).st_mode & 0o777:o}); "
                       "set TMPDIR to a folder it can reach")
        if folder == os.path.dirname(folder):
            break
        folder = os.path.dirname(folder)
    copy = os.path.join(parent, os.path.basename(program))
    shutil.copy(program, copy)
    os.chmod(copy, 0o755)
    return copy


def folder_not_writable_for_user(cvt, parent):
    if os.geteuid() != 0:
        raise Skip("needs root to run the program as another user")
    cvt = runnable_by_nobody(cvt, parent)
    folder = converter_folder(parent, small_config())
    os.chmod(folder, 0o555)
    before = snapshot(folder)

    try:
        r = run([cvt], folder, preexec=as_nobody)
    except (PermissionError, subprocess.SubprocessError) as e:
        raise Skip(f"the program cannot be started as uid 65534: {e}")
    finally:
        os.chmod(folder, 0o755)
    if r.code in (126, 127) or b"Using CONFIG file" not in r.stdout:
        raise Skip("the program or its folder is not reachable for uid 65534")
    problems = []
    expect(r, 1, [OPEN_FAILED, NOT_CONVERTED], problems)
    compare_folder(before, folder, problems)
    return problems, "a run as uid 65534 in a root-owned folder of mode 0555 (EACCES)"


def read_only_cvt(cvt, parent):
    folder = converter_folder(parent, small_config())
    os.chmod(os.path.join(folder, "CONFIG.CVT"), 0o444)
    before = snapshot(folder)
    r = run([cvt], folder)
    problems = []
    expect(r, 1, [OPEN_FAILED, NOT_CONVERTED], problems)
    compare_folder(before, folder, problems)
    if os.stat(os.path.join(folder, "CONFIG.CVT")).st_mode & 0o777 != 0o444:
        problems.append("CONFIG.CVT lost its read-only mode")
    return problems, "CONFIG.CVT of mode 0444"


def cvt_is_dev_full(cvt, parent):
    folder = converter_folder(parent, small_config(), earlier=None)
    os.symlink("/dev/full", os.path.join(folder, "CONFIG.CVT"))
    before = snapshot(folder)
    r = run([cvt], folder)
    problems = []
    expect(r, 1, [OPEN_FAILED, NOT_CONVERTED], problems)
    compare_folder(before, folder, problems)
    return problems, "CONFIG.CVT a symbolic link to /dev/full (not a plain file)"


def injected(call, error, description):
    def case(cvt, parent):
        folder = converter_folder(parent, large_config())
        before = snapshot(folder)
        prefix = strace_prefix("-e", f"trace={call}", "-e", f"inject={call}:error={error}")
        r = run(prefix + [cvt], folder)
        problems = []
        expect(r, 1, [WRITE_FAILED, NOT_CONVERTED], problems)
        compare_folder(before, folder, problems)
        return problems, description
    return case


def wait_for(predicate, seconds=TIMEOUT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def break_at_key_wait(cvt, parent):
    folder = converter_folder(parent, small_config())
    before = snapshot(folder)
    err_path = os.path.join(parent, "console")
    with open(err_path, "wb") as err:
        p = subprocess.Popen([cvt], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        seen = b""
        while b"press any key to continue..." not in seen:
            piece = p.stdout.read1(4096)
            if not piece:
                break
            seen += piece
        problems = []
        if b"press any key to continue..." not in seen:
            problems.append("the key prompt never came")
        time.sleep(0.1)  # the program is now waiting in its read of standard input
        p.send_signal(signal.SIGINT)
        seen += p.stdout.read()
        code = p.wait(TIMEOUT)
        p.stdin.close()
    with open(err_path, "rb") as f:
        r = Run(code, seen, f.read())
    expect(r, 0, [BREAK_LINE], problems)
    compare_folder(before, folder, problems)
    return problems, "SIGINT while the key wait reads an open, empty pipe"


# What each signal ends a run with: its exit code as subprocess reports it
# (a negative number: killed by that signal) and the text it leaves.
ENDINGS = {
    signal.SIGINT: (0, [BREAK_LINE]),
    signal.SIGTERM: (-signal.SIGTERM, []),
    signal.SIGHUP: (-signal.SIGHUP, []),
    signal.SIGPIPE: (-signal.SIGPIPE, []),
}


def signal_while_writing(number):
    """The writer blocks on a full standard-output pipe with its temporary
    file open; then the signal comes (SIGPIPE: the pipe's reader goes)."""
    def case(cvt, parent):
        folder = converter_folder(parent, large_config())
        before = snapshot(folder)
        err_path = os.path.join(parent, "console")
        read_end, write_end = os.pipe()
        try:
            fcntl.fcntl(write_end, 1031, 4096)  # F_SETPIPE_SZ: the writer's echo soon fills it
        except OSError:
            pass
        with open(err_path, "wb") as err:
            p = subprocess.Popen([cvt], cwd=folder, stdin=subprocess.DEVNULL, stdout=write_end, stderr=err,
                                 preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_DFL))
        os.close(write_end)
        problems = []

        def temporary():
            return [n for n in os.listdir(folder) if n.startswith("CONFIG.CVT-")]

        if not wait_for(lambda: temporary() or p.poll() is not None):
            problems.append("the writer never began")
        if not temporary():
            problems.append("no temporary file while the writer ran")
        time.sleep(0.2)
        if p.poll() is not None:
            problems.append("the program ended before the signal")
        output = b""
        if number == signal.SIGPIPE:
            with os.fdopen(read_end, "rb") as out:
                output = out.read(4096)
        else:
            p.send_signal(number)
            with os.fdopen(read_end, "rb") as out:
                output = out.read()
        code = p.wait(TIMEOUT)
        with open(err_path, "rb") as f:
            r = Run(code, output, f.read())
        expected_code, texts = ENDINGS[number]
        expect(r, expected_code, texts, problems)
        if b"Info: line=" not in output and number != signal.SIGPIPE:
            problems.append("the writer had not begun its output")
        compare_folder(before, folder, problems)
        how = "its reader closes the pipe" if number == signal.SIGPIPE else "the signal comes"
        return problems, f"{number.name}: the writer blocks on a full standard-output pipe, then {how}"
    return case


def signal_at_terminal_key_wait(number):
    """The key wait on a terminal (a pseudo-terminal), then the signal: the
    terminal's modes are as they were before the run."""
    def case(cvt, parent):
        import pty  # noqa: F401  (os.openpty needs it on some systems)
        import termios
        folder = converter_folder(parent, small_config())
        before = snapshot(folder)
        master, slave = os.openpty()
        modes = termios.tcgetattr(slave)
        p = subprocess.Popen([cvt], cwd=folder, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True)
        seen = b""
        problems = []
        end = time.monotonic() + TIMEOUT
        while b"press any key to continue..." not in seen and time.monotonic() < end:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
        if b"press any key to continue..." not in seen:
            problems.append("the key prompt never came")
        # the prompt is out; the wait is about to set the terminal raw
        if not wait_for(lambda: not termios.tcgetattr(slave)[3] & termios.ICANON):
            problems.append("the key wait never set the terminal raw")
        p.send_signal(number)
        code = p.wait(TIMEOUT)
        after = termios.tcgetattr(slave)
        os.close(slave)
        os.close(master)
        expected_code = ENDINGS[number][0]
        if code != expected_code:
            problems.append(f"exit code {code}, expected {expected_code}")
        if after[3] != modes[3]:
            problems.append(f"terminal local modes {after[3]:#x} after the run, {modes[3]:#x} before")
        compare_folder(before, folder, problems)
        return problems, f"{number.name} at the key wait on a pseudo-terminal"
    return case


def config_read_fails_sysfs(cvt, parent):
    path = "/sys/class/net/lo/speed"
    if not read_fails(path):
        raise Skip(f"{path} does not fail its reads here")
    folder = converter_folder(parent, small_config())
    # A relative name: an argument that begins with "/" is an option.
    os.symlink(path, os.path.join(folder, "SPEED.MOR"))
    before = snapshot(folder)
    r = run([cvt, "SPEED.MOR"], folder)
    problems = []
    expect(r, 1, [READ_FAILED], problems)
    compare_folder(before, folder, problems)
    return problems, f"SPEED.MOR a link to {path}: opens, seeks, then read fails with EINVAL"


def third_read_fails(cvt, parent, config):
    """The run on config whose third read fails with EIO, checked for #1007
    and an untouched folder; the run and the problems found."""
    folder = converter_folder(parent, config)
    before = snapshot(folder)
    prefix = strace_prefix("-P", "CONFIG.MOR", "-e", "trace=read", "-e", "inject=read:error=EIO:when=3")
    r = run(prefix + [cvt], folder)
    problems = []
    expect(r, 1, [READ_FAILED], problems)
    compare_folder(before, folder, problems)
    return r, problems


def config_read_fails_midway(cvt, parent):
    r, problems = third_read_fails(cvt, parent, large_config())
    if b"in line " not in r.stderr:
        problems.append("no line number with #1007")
    return problems, "strace: the third read of CONFIG.MOR fails with EIO"


def config_read_fails_after_boundary(cvt, parent):
    """The read that fails comes right after a line that ends on the buffer's
    last byte, so the many-lines read meets it before any line is cut."""
    _, problems = third_read_fails(cvt, parent, boundary_config())
    return problems, "strace: lines end at bytes 4096 and 8192, the third read fails with EIO"


def config_is_directory(cvt, parent):
    folder = converter_folder(parent, small_config())
    os.mkdir(os.path.join(folder, "DIR.MOR"))
    before = snapshot(folder)
    r = run([cvt, "DIR.MOR"], folder)
    problems = []
    expect(r, 1, [OPEN_CONFIG_FAILED], problems)
    compare_folder(before, folder, problems)
    return problems, "a directory as the configuration (refused when opened: #1000)"


opened_writer = []


def try_open_writer(fifo):
    try:
        opened_writer.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        return opened_writer[-1]
    except OSError as e:
        if e.errno == errno.ENXIO:  # no reader yet
            return None
        raise


def config_is_fifo_closed_early(cvt, parent):
    folder = converter_folder(parent, small_config())
    fifo = os.path.join(folder, "PIPE.MOR")
    os.mkfifo(fifo)
    before = snapshot(folder)
    p = subprocess.Popen([cvt, "PIPE.MOR"], cwd=folder, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The writer's end opens once the program has opened its end.
    writer = None
    if wait_for(lambda: p.poll() is not None or try_open_writer(fifo) is not None):
        writer = opened_writer.pop() if opened_writer else None
    if writer is not None:
        try:
            os.write(writer, small_config()[:20])
        except BrokenPipeError:  # the program has closed its end already
            pass
        os.close(writer)
    out, err = p.communicate(timeout=TIMEOUT)
    problems = []
    expect(Run(p.returncode, out, err), 1, [OPEN_CONFIG_FAILED, FIFO_REASON], problems)
    compare_folder(before, folder, problems)
    return problems, "a FIFO whose writer wrote 20 bytes and closed (no length: #1000)"


def config_is_fifo_without_writer(cvt, parent):
    folder = converter_folder(parent, small_config())
    os.mkfifo(os.path.join(folder, "PIPE.MOR"))
    before = snapshot(folder)
    started = time.monotonic()
    r = run([cvt, "PIPE.MOR"], folder)
    problems = []
    expect(r, 1, [OPEN_CONFIG_FAILED, FIFO_REASON], problems)
    if time.monotonic() - started > 3:
        problems.append(f"the run took {time.monotonic() - started:.1f} s")
    compare_folder(before, folder, problems)
    return problems, "a FIFO that no writer ever opens (refused at once: #1000)"


def symlinked_cvt(cvt, parent):
    folder = converter_folder(parent, small_config(), earlier=None)
    with open(os.path.join(parent, "TARGET"), "wb") as f:
        f.write(EARLIER_CVT)
    os.symlink(os.path.join(parent, "TARGET"), os.path.join(folder, "CONFIG.CVT"))
    before = snapshot(folder)
    r = run([cvt], folder)
    problems = []
    expect(r, 1, [OPEN_FAILED, NOT_CONVERTED], problems)
    compare_folder(before, folder, problems)
    with open(os.path.join(parent, "TARGET"), "rb") as f:
        if f.read() != EARLIER_CVT:
            problems.append("the link's target changed")
    return problems, "CONFIG.CVT a symbolic link to a plain file (not a plain file itself)"


def owner_and_mode_kept(cvt, parent):
    if os.geteuid() != 0:
        raise Skip("needs root to give CONFIG.CVT another owner")
    folder = converter_folder(parent, small_config())
    path = os.path.join(folder, "CONFIG.CVT")
    os.chown(path, 65534, 65534)
    os.chmod(path, 0o640)
    r = run([cvt], folder)
    problems = []
    expect(r, 0, [], problems)
    status = os.stat(path)
    if (status.st_uid, status.st_gid, status.st_mode & 0o777) != (65534, 65534, 0o640):
        problems.append(f"CONFIG.CVT now {status.st_uid}:{status.st_gid} mode {status.st_mode & 0o777:o}")
    with open(path, "rb") as f:
        if f.read() == EARLIER_CVT:
            problems.append("CONFIG.CVT was not replaced")
    return problems, "an earlier CONFIG.CVT of 65534:65534, mode 0640, replaced by root"


def synced(program, parent, arguments, folder_of_run, environment=None):
    """The file and then its folder are synced: strace sees an fsync of a
    folder opened with O_DIRECTORY after the rename."""
    prefix = strace_prefix("-e", "trace=openat,fsync,rename,renameat,renameat2")
    log = os.path.join(parent, "strace.log")
    prefix[prefix.index("/dev/null")] = log
    r = run(prefix + [program] + arguments, folder_of_run, environment)
    with open(log) as f:
        # "PID call(...) = result" lines (strace -f)
        calls = [line.split(None, 1)[1] if line[:1].isdigit() else line for line in f.read().splitlines()]
    problems = []
    renamed = [i for i, call in enumerate(calls) if call.startswith("rename")]
    if not renamed:
        return [f"no rename seen (exit code {r.code})"]
    folder_fds = {call.rsplit("= ", 1)[1].strip() for call in calls[renamed[-1]:]
                  if call.startswith("openat") and "O_DIRECTORY" in call and "= " in call}
    if not any(calls[i].startswith("fsync(") for i in range(renamed[-1])):
        problems.append("the file was not synced before the rename")
    if not any(c.startswith(f"fsync({fd})") for c in calls[renamed[-1]:] for fd in folder_fds):
        problems.append("the folder was not synced after the rename")
    return problems


def cvt_synced(cvt, parent):
    folder = converter_folder(parent, small_config())
    return synced(cvt, parent, [], folder), "strace: fsync of CONFIG.CVT, rename, fsync of its folder"


# ---- hostile command lines ------------------------------------------------------------------

def long_arguments_converter(cvt, parent):
    folder = converter_folder(parent, small_config())
    before = snapshot(folder)
    problems = []
    for argument, code, text in (("P" * 65536, 1, b"Error: CONFIG file path exceeds 79 characters."),
                                 ("-L" + "9" * 70000, 1, OPEN_CONFIG_FAILED)):
        try:
            r = run([cvt, argument] if code != 1 or argument[0] == "P" else [cvt, argument, "NOSUCH.MOR"], folder)
        except subprocess.TimeoutExpired:
            problems.append(f"an argument of {len(argument)} characters: no end")
            continue
        expect(r, code, [text], problems)
    compare_folder(before, folder, problems)
    return problems, "a path of 65,536 characters; -L with 70,000 digits"


# ---- MORAKINF cases -------------------------------------------------------------------------

def morakinf_folder(parent, device=None):
    folder = os.path.join(parent, "work")
    os.makedirs(folder)
    with open(os.path.join(folder, "MEMORY.IMG"), "wb") as f:
        f.write(MEMORY)
    if device is not None:
        with open(os.path.join(folder, "DEV"), "wb") as f:
            f.write(device)
    return folder


def memory_env(folder):
    return {"MORAKINF_MEMORY": os.path.join(folder, "MEMORY.IMG")}


def control_device(inf, parent):
    """A readable device changes the memory image, so 'unchanged' below means something."""
    folder = morakinf_folder(parent, b"MAIN=X/rR\n")
    r = run([inf, "/dDEV", "/s"], folder, memory_env(folder))
    problems = []
    expect(r, 0, [], problems)
    with open(os.path.join(folder, "MEMORY.IMG"), "rb") as f:
        image = f.read()
    if image == MEMORY or b"MORAK=2\0" not in image:
        problems.append("the variable did not reach the memory image")
    return problems, "a plain device file"


def device_case(device_argument, prepare, expected, description):
    def case(inf, parent, wrapper=None):
        folder = morakinf_folder(parent)
        prepare(folder)
        before = snapshot(folder)
        r = run((wrapper or []) + [inf, "/d" + device_argument, "/s"], folder, memory_env(folder))
        problems = []
        expect(r, 253, [expected, b"Aborting."], problems)
        compare_folder(before, folder, problems)
        return problems, description
    return case


def nothing(folder):
    pass


def link_to(target):
    def prepare(folder):
        if not read_fails(target):
            raise Skip(f"{target} does not fail its reads here")
        os.symlink(target, os.path.join(folder, "DEV"))
    return prepare


def make_directory(folder):
    os.mkdir(os.path.join(folder, "DEV"))


def device_read_fails_midway(inf, parent):
    def prepare(folder):
        with open(os.path.join(folder, "DEV"), "wb") as f:
            f.write(b"X=" + b"r" * 5000 + b"\nMAIN=X/rR\n")
    prefix = strace_prefix("-P", "DEV", "-e", "trace=read", "-e", "inject=read:error=EIO:when=2")
    return device_case("DEV", prepare, DEVICE_UNREADABLE,
                       "strace: the second read of a 5 KB device file fails with EIO")(inf, parent, prefix)


def device_is_fifo(inf, parent):
    """Without a writer the read gives up after its time limit (253); with
    one, the stream is read as from a file."""
    problems = []
    folder = morakinf_folder(parent)
    os.mkfifo(os.path.join(folder, "DEV"))
    before = snapshot(folder)
    started = time.monotonic()
    r = run([inf, "/dDEV", "/s"], folder, memory_env(folder))
    took = time.monotonic() - started
    expect(r, 253, [DEVICE_UNREADABLE, b"Aborting."], problems)
    if not 4 <= took <= 15:
        problems.append(f"no writer: the run took {took:.1f} s, not the 5 s limit")
    compare_folder(before, folder, problems)

    def writer():
        time.sleep(0.5)
        with open(os.path.join(folder, "DEV"), "wb") as f:
            f.write(b"MAIN=X/rR\n")

    import threading
    feeding = threading.Thread(target=writer)
    feeding.start()
    r = run([inf, "/dDEV", "/s"], folder, memory_env(folder))
    feeding.join()
    expect(r, 0, [], problems)
    with open(os.path.join(folder, "MEMORY.IMG"), "rb") as f:
        if b"MORAK=2\0" not in f.read():
            problems.append("with a writer: the variable did not reach the memory image")
    return problems, "a FIFO as the device, without a writer and with one that comes after 0.5 s"


def image_folder_not_writable(inf, parent):
    if os.geteuid() != 0:
        raise Skip("needs root to run the program as another user")
    inf = runnable_by_nobody(inf, parent)
    folder = morakinf_folder(parent, b"MAIN=X/cC\n")
    os.chmod(folder, 0o555)
    before = snapshot(folder)
    problems = []
    try:
        for options in (["/mc", "/s"], ["/mc"]):
            try:
                r = run([inf, "/dDEV"] + options, folder, memory_env(folder), preexec=as_nobody)
            except (PermissionError, subprocess.SubprocessError) as e:
                raise Skip(f"the program cannot be started as uid 65534: {e}")
            if r.code in (126, 127):
                raise Skip("the program is not reachable for uid 65534")
            expect(r, 246, [b"could not be written back", b"Error: Couldn't set variable in master environment!"],
                   problems)
            if b"Info: Master environment modified." in r.stdout:
                problems.append(f"{' '.join(options)}: \"modified\" although the image was not written")
    finally:
        os.chmod(folder, 0o755)
    compare_folder(before, folder, problems)
    return problems, "a run as uid 65534 in a folder of mode 0555: the image cannot be written back"


def bad_images(inf, parent):
    problems = []
    for what, prepare, says in (
            ("empty", lambda path: open(path, "wb").close(), b"empty"),
            ("17 bytes", lambda path: open(path, "wb").write(b"x" * 17), b"multiple of 16"),
            ("missing", lambda path: None, b"cannot be read"),
            ("a folder", lambda path: os.mkdir(path), b"cannot be read")):
        folder = os.path.join(parent, what.replace(" ", "-"))
        os.makedirs(folder)
        with open(os.path.join(folder, "DEV"), "wb") as f:
            f.write(b"MAIN=X/rR\n")
        prepare(os.path.join(folder, "MEMORY.IMG"))
        before = snapshot(folder)
        r = run([inf, "/dDEV", "/s"], folder, memory_env(folder))
        found = []
        expect(r, 247, [b"Error: DOS memory image", says, b"Error: Couldn't find Master Environment."], found)
        compare_folder(before, folder, found)
        problems += [f"{what}: {p}" for p in found]
    return problems, "images empty, of 17 bytes, missing, a folder: reported, then no DOS memory (247)"


def image_synced(inf, parent):
    folder = morakinf_folder(parent, b"MAIN=X/rR\n")
    return (synced(inf, parent, ["/dDEV", "/s"], folder, memory_env(folder)),
            "strace: fsync of the written-back image, rename, fsync of its folder")


def signal_during_write_back(inf, parent):
    """SIGTERM while the memory image is written back (its fsync held for
    2 s): the temporary image goes, the image stays as it was."""
    folder = morakinf_folder(parent, b"MAIN=X/rR\n")
    before = snapshot(folder)
    prefix = strace_prefix("-e", "trace=fsync", "-e", "inject=fsync:delay_enter=2000000")
    env = dict(os.environ, **memory_env(folder))
    tracer = subprocess.Popen(prefix + [inf, "/dDEV", "/s"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    problems = []
    if not wait_for(lambda: any(n.startswith("MEMORY.IMG-") for n in os.listdir(folder)) or tracer.poll() is not None):
        problems.append("the write-back never began")
    children = []
    try:
        with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
            children = [int(pid) for pid in f.read().split()]
    except OSError:
        pass
    if not children:
        tracer.kill()
        raise Skip("the traced program cannot be found in /proc")
    os.kill(children[0], signal.SIGTERM)
    tracer.wait(TIMEOUT)
    compare_folder(before, folder, problems)
    return problems, "strace holds the image's fsync 2 s; SIGTERM comes meanwhile"


def long_arguments_morakinf(inf, parent):
    folder = morakinf_folder(parent, b"MAIN=X/rR\n")
    problems = []
    too_long = b"Error: Argument too long: "
    for arguments, code, text in ((["W" * 65532], 255, too_long), (["/f" + "F" * 65536], 255, too_long),
                                  (["W" * 65531, "/f" + "F" * 65535], 0, b"")):
        try:
            r = run([inf, "/dDEV", "/s"] + arguments, folder, memory_env(folder))
        except subprocess.TimeoutExpired:
            problems.append(f"arguments of {[len(a) for a in arguments]} characters: no end")
            continue
        found = []
        expect(r, code, [text] if text else [], found)
        problems += [f"{[len(a) for a in arguments]}: {p}" for p in found]
    return problems, "a word of 65,532 and an /f value of 65,536 characters refused; 65,531 and 65,535 taken"


def proc_mem(folder):
    if not read_fails("/proc/self/mem"):
        raise Skip("/proc/self/mem reads here")


# ---- the matrix -------------------------------------------------------------------------------

CONVERTER_CASES = [
    ("control: the configurations convert", control_conversions),
    ("disk full while CONFIG.CVT is written", disk_full_while_writing),
    ("disk full at the last flush", disk_full_at_last_flush),
    ("file size limit while CONFIG.CVT is written",
     file_size_limit(signal.SIG_IGN, "RLIMIT_FSIZE of 16 KB, SIGXFSZ ignored (writes fail with EFBIG)")),
    ("fsync of CONFIG.CVT fails", injected("fsync", "EIO", "strace: fsync fails with EIO")),
    ("rename into CONFIG.CVT fails", injected("rename,renameat,renameat2", "EIO",
                                              "strace: the rename fails with EIO")),
    ("folder on a read-only mount", read_only_mount),
    ("folder the user may not write", folder_not_writable_for_user),
    ("earlier CONFIG.CVT is read-only", read_only_cvt),
    ("CONFIG.CVT is /dev/full", cvt_is_dev_full),
    ("file size limit, SIGXFSZ as it comes",
     file_size_limit(signal.SIG_DFL, "RLIMIT_FSIZE of 16 KB, SIGXFSZ as it comes (the program ignores it)")),
    ("Ctrl-Break at the key wait", break_at_key_wait),
    ("Ctrl-Break while the writer runs", signal_while_writing(signal.SIGINT)),
    ("SIGTERM while the writer runs", signal_while_writing(signal.SIGTERM)),
    ("SIGHUP while the writer runs", signal_while_writing(signal.SIGHUP)),
    ("SIGPIPE while the writer runs", signal_while_writing(signal.SIGPIPE)),
    ("SIGTERM at the key wait on a terminal", signal_at_terminal_key_wait(signal.SIGTERM)),
    ("SIGHUP at the key wait on a terminal", signal_at_terminal_key_wait(signal.SIGHUP)),
    ("Ctrl-Break at the key wait on a terminal", signal_at_terminal_key_wait(signal.SIGINT)),
    ("CONFIG.CVT is a link to a plain file", symlinked_cvt),
    ("an earlier CONFIG.CVT's owner and mode are kept", owner_and_mode_kept),
    ("CONFIG.CVT and its folder are synced", cvt_synced),
    ("configuration is a FIFO without a writer", config_is_fifo_without_writer),
    ("arguments of 65,536 characters and more", long_arguments_converter),
    ("configuration read fails after open (sysfs)", config_read_fails_sysfs),
    ("configuration read fails midway", config_read_fails_midway),
    ("configuration read fails behind a line on the buffer's end", config_read_fails_after_boundary),
    ("configuration is a directory", config_is_directory),
    ("configuration is a FIFO closed early", config_is_fifo_closed_early),
]

MORAKINF_CASES = [
    ("control: a readable device", control_device),
    ("device read fails (/proc/self/mem)", device_case("/proc/self/mem", proc_mem, DEVICE_UNREADABLE,
                                                       "/proc/self/mem: opens, then read fails with EIO")),
    ("device read fails (sysfs)", device_case("DEV", link_to("/sys/class/net/lo/speed"), DEVICE_UNREADABLE,
                                              "DEV a link to /sys/class/net/lo/speed (EINVAL)")),
    ("device read fails midway", device_read_fails_midway),
    ("device is a directory", device_case("DEV", make_directory, DEVICE_UNREACHABLE,
                                          "a directory as the device (refused when opened)")),
    ("device does not exist", device_case("NOSUCH", nothing, DEVICE_UNREACHABLE, "no such file")),
    ("device is a FIFO", device_is_fifo),
    ("memory image cannot be written back", image_folder_not_writable),
    ("bad memory images", bad_images),
    ("the image and its folder are synced", image_synced),
    ("SIGTERM while the image is written back", signal_during_write_back),
    ("arguments of 65,536 characters and more", long_arguments_morakinf),
]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    programs = {"morakcvt": os.path.abspath(sys.argv[1]), "morakinf": os.path.abspath(sys.argv[2])}
    passed = failed = skipped = 0
    for program, cases in (("morakcvt", CONVERTER_CASES), ("morakinf", MORAKINF_CASES)):
        for name, case in cases:
            parent = tempfile.mkdtemp(prefix="morak-fault-")
            try:
                problems, means = case(programs[program], parent)
            except Skip as why:
                print(f"skip  {program}: {name}: {why}")
                skipped += 1
                continue
            except Exception as e:  # a broken case is a failed case
                problems, means = [f"{type(e).__name__}: {e}"], "-"
            finally:
                subprocess.run(["chmod", "-R", "u+w", parent], capture_output=True)
                shutil.rmtree(parent, ignore_errors=True)
            if problems:
                failed += 1
                print(f"FAIL  {program}: {name} [{means}]")
                for p in problems:
                    print(f"        {p}")
            else:
                passed += 1
                print(f"ok    {program}: {name} [{means}]")
    summary = f"{passed} passed, {failed} failed"
    if skipped:
        summary += f", {skipped} skipped"
    print(summary)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
