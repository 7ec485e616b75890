#!/usr/bin/env python3
"""Host console and keyboard behaviour that the case tables cannot show.

- With standard input closed, or a terminal, a key wait never hangs: a closed
  input returns at once, a terminal takes one key without echo.
- Escape sequences reach the console only when standard error is a terminal:
  the exit actions then clear the screen.
- The key prompt shows on the terminal once: copied to the console when
  standard output goes elsewhere, not copied when it is the terminal too;
  so does a failure's reason, and a successful run sends one colour reset.
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

CONFIG = b'DEVICE=X.SYS\nDEVICE=MOR.ENTRY "A"\nFILES=9\nDEVICE=MOR.END\n'


def folder_with_config():
    folder = tempfile.mkdtemp(prefix="morak-terminal-")
    with open(os.path.join(folder, "CONFIG.MOR"), "wb") as f:
        f.write(CONFIG)
    return folder


def closed_input(program):
    folder = folder_with_config()
    done = subprocess.run(program, cwd=folder, capture_output=True, timeout=20,
                          preexec_fn=lambda: os.close(0))
    assert done.returncode == 0, done
    assert b"\x1b" not in done.stderr, "escape sequence on a console that is no terminal"
    assert os.path.exists(os.path.join(folder, "CONFIG.CVT"))


def read_until(fd, text=None, limit=10.0):
    """What the terminal got until `text` appeared, or (text None) until the
    program's end closed its side; a wait of `limit` seconds for the text fails."""
    seen = b""
    while text is None or text not in seen:
        ready, _, _ = select.select([fd], [], [], limit)
        if not ready:
            if text is None:
                break
            raise AssertionError(f"timed out waiting for {text!r}; saw {seen!r}")
        try:
            piece = os.read(fd, 4096)
        except OSError:
            break
        if not piece:
            break
        seen += piece
    return seen


def terminal_console(program):
    folder = folder_with_config()
    leader, follower = pty.openpty()
    process = subprocess.Popen(program, cwd=folder, stdin=follower, stdout=subprocess.PIPE,
                               stderr=follower)
    os.close(follower)
    # The key wait reads the terminal: once it waits, one key lets the run go on.
    read_until(process.stdout.fileno(), b"press any key to continue...")
    time.sleep(0.3)
    os.write(leader, b"Q")
    out, _ = process.communicate(timeout=20)
    seen = read_until(leader, limit=1.0)  # everything the console got
    assert process.returncode == 0, process.returncode
    assert b"Q" not in seen, "the key was echoed"
    assert out.endswith(b"program shut down.\n"), out
    assert seen.count(b"press any key to continue...") == 1, "the prompt is not on the terminal"
    # The exit actions put the terminal's own colours back and erase nothing:
    # the run's log stays readable.
    assert seen.endswith(b"\x1b[0m"), seen[-40:]
    assert seen.count(b"\x1b[") == 1, f"more than the one colour reset: {seen!r}"
    assert b"\x1b[2J" not in seen and b"\x1b[H" not in seen, "the terminal was cleared"
    os.close(leader)


def terminal_failure(program):
    """A failing run with both outputs on the terminal: its reason shows once
    (the terminal is never cleared, nothing is repeated), and no escape
    sequence is sent (no colour was changed)."""
    folder = tempfile.mkdtemp(prefix="morak-terminal-")
    with open(os.path.join(folder, "CONFIG.MOR"), "wb") as f:
        f.write(b"FILES=30\nBUFFERS=20\n")
    leader, follower = pty.openpty()
    process = subprocess.Popen(program, cwd=folder, stdin=follower, stdout=follower, stderr=follower)
    os.close(follower)
    process.wait(timeout=20)
    seen = read_until(leader, limit=1.0)
    assert process.returncode == 1, process.returncode
    assert seen.count(b"Error: couldn't find MOR.END statement!") == 1, seen[-200:]
    assert seen.endswith(b"Error: couldn't find MOR.END statement!\r\nprogram shut down.\r\n"), seen[-80:]
    assert b"\x1b" not in seen, seen[-80:]
    os.close(leader)


def terminal_output(program):
    folder = folder_with_config()
    leader, follower = pty.openpty()
    process = subprocess.Popen(program, cwd=folder, stdin=follower, stdout=follower, stderr=follower)
    os.close(follower)
    seen = read_until(leader, b"press any key to continue...")
    time.sleep(0.3)
    os.write(leader, b"Q")
    process.wait(timeout=20)
    seen += read_until(leader, limit=1.0)
    assert process.returncode == 0, process.returncode
    assert seen.count(b"press any key to continue...") == 1, "the prompt shows twice"
    assert b"program shut down." in seen, seen[-80:]
    os.close(leader)


def main():
    program = [os.path.abspath(sys.argv[1])]
    closed_input(program)
    terminal_console(program)
    terminal_output(program)
    terminal_failure(program)
    print("4 passed, 0 failed")


if __name__ == "__main__":
    main()
