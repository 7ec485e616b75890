"""Headless DOSBox sessions for the DOS tests.

A session mounts one host folder as drive C:, runs the given DOS command
lines from its AUTOEXEC and ends.  DOSBox runs without a window or sound
(SDL's dummy drivers), at a fixed speed (a fixed cycle count runs these
short programs faster than "max" or "auto"), and under `timeout -k`, since
it does not end on SIGTERM while a DOS program hangs.
"""
import os
import shutil
import subprocess
import tempfile

DOSBOX = shutil.which("dosbox") or "/usr/bin/dosbox"

CONFIG = """\
[sdl]
usescancodes=false
[dosbox]
memsize=16
[render]
frameskip=0
[cpu]
core=normal
cputype=386
cycles=fixed 100000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
@echo off
mount c "{folder}"
c:
{commands}
exit
"""


class SessionTimeout(Exception):
    pass


def run_session(folder, commands, timeout):
    """Runs the DOS command lines with `folder` as C:.  Returns DOSBox's own
    output; raises SessionTimeout when the session had to be killed."""
    with tempfile.TemporaryDirectory(prefix="dosbox-") as home:
        config = os.path.join(home, "dosbox.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(folder=os.path.abspath(folder), commands="\n".join(commands)))
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
        done = subprocess.run(
            ["timeout", "-k", "3", str(timeout), DOSBOX, "-conf", config, "-exit", "-noconsole"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=environment, cwd=home)
        if done.returncode in (124, 137):
            raise SessionTimeout(f"DOSBox did not end within {timeout} s")
        return done.stdout.decode("latin-1")
