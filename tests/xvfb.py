"""Private Xvfb servers for the tests that draw and for ./run.sh: each user gets a server of
its own on a free display number, which the server picks itself (-displayfd), and the server
is stopped when its user is done, whatever happened, also when the user's process dies.

As a module (tests/ is on PYTHONPATH): PrivateXvfb(width, height, probe) in a with-block,
raising Unavailable (NoXvfb when Xvfb is not installed) when there is no server to draw on.
probe names the API that must draw on the server before it is handed out: "egl" (what
cubeflight and the dispmanx layer need) or "none" (just the X server, e.g. for GLX
programs, which check their own drawing).

As a program, it runs one command on such a server:

    python3 xvfb.py [--screen WIDTHxHEIGHT] [--probe egl|none] [--videocore] -- COMMAND [ARG...]

and exits with the command's status, or with 77 (skipped) after a "SKIP: reason" line when
there is no Xvfb, when the probe fails on it, or (--videocore) when the build draws through
the VideoCore library, which does not draw on X. Or it serves one display to a script:

    python3 xvfb.py --serve [--screen WIDTHxHEIGHT] [--probe egl|none]

prints the display name (":3") as the one line of its standard output, then keeps the
server until its standard input ends or it is sent SIGTERM, SIGINT or SIGHUP, stops it and
exits 0. When no server can be had it prints the reason as one line on standard error and
exits 77. Killed outright, its server goes too: Xvfb is sent SIGTERM when its parent dies.
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile

SKIPPED = 77  # the exit status ctest counts as a skipped test; --serve's "no server"

# Asks EGL on $DISPLAY for what cubeflight needs: a display, an RGBA 8888 window config and
# an OpenGL ES 1.x context.
EGL_PROBE = r"""
import ctypes, sys
try:
    egl = ctypes.CDLL("libEGL.so.1")
except OSError as e:
    sys.exit(f"no EGL library: {e}")
p, i = ctypes.c_void_p, ctypes.c_int
egl.eglGetDisplay.restype = p
egl.eglGetDisplay.argtypes = [p]
egl.eglInitialize.argtypes = [p, p, p]
egl.eglChooseConfig.argtypes = [p, ctypes.POINTER(i), ctypes.POINTER(p), i, ctypes.POINTER(i)]
egl.eglCreateContext.restype = p
egl.eglCreateContext.argtypes = [p, p, p, p]
egl.eglDestroyContext.argtypes = [p, p]
egl.eglTerminate.argtypes = [p]
display = egl.eglGetDisplay(None)
if not display:
    sys.exit("eglGetDisplay gave no display")
if not egl.eglInitialize(display, None, None):
    sys.exit("eglInitialize failed")
attributes = (i * 11)(0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, 0x3033, 4, 0x3038)
config, count = p(), i()
if not egl.eglChooseConfig(display, attributes, ctypes.byref(config), 1, ctypes.byref(count)) \
        or count.value < 1:
    sys.exit("no RGBA 8888 window config")
context = egl.eglCreateContext(display, config, None, None)
if not context:
    sys.exit("no OpenGL ES 1.x context")
egl.eglDestroyContext(display, context)
egl.eglTerminate(display)
"""

# What each probe runs on the new server: a python program that exits 0 when the API draws
# there, or says why not. "none" checks nothing beyond the server having started.
PROBES = {"egl": ("EGL", EGL_PROBE), "none": None}


class Unavailable(Exception):
    """No server to draw on here; the text says why."""


class NoXvfb(Unavailable):
    """Xvfb is not installed."""


def _stop_with(parent):
    """The server's set-up after fork: be sent SIGTERM when the process that started it ends,
    and end at once if that process is already gone."""
    def set_up():
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
        if os.getppid() != parent:
            os._exit(1)
    return set_up


def parse_screen(text):
    """"WIDTHxHEIGHT" as (width, height)."""
    m = re.fullmatch(r"([1-9][0-9]{0,4})x([1-9][0-9]{0,4})", text)
    if not m:
        raise ValueError(f"screen size {text!r} is not WIDTHxHEIGHT")
    return int(m.group(1)), int(m.group(2))


class PrivateXvfb:
    """An Xvfb server with one screen of the given size, 24 bits deep, black, for a with-block;
    .display is its display name. probe: a key of PROBES, the API checked on it."""

    def __init__(self, width=1280, height=800, probe="egl"):
        if probe not in PROBES:
            raise ValueError(f"probe {probe!r} is not one of {', '.join(sorted(PROBES))}")
        self.size = f"{width}x{height}x24"
        self.probe = probe
        self.proc = None
        self.display = None
        self.log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, kind, value, trace):
        self.stop()
        return False

    def start(self):
        """Starts the server and runs the probe on it; raises Unavailable if either fails."""
        try:
            self._start()
            self._check()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        xvfb = shutil.which("Xvfb")
        if xvfb is None:
            raise NoXvfb("Xvfb is not installed (Debian package xvfb)")
        self.log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                [xvfb, "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten",
                 "tcp", "-br", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log,
                stderr=self.log, preexec_fn=_stop_with(os.getpid()))
        finally:
            os.close(write_end)
        number = b""
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], 30)
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            self.log.seek(0)
            tail = self.log.read().decode("latin-1").strip().splitlines()[-3:]
            raise Unavailable("Xvfb did not start: " + (" / ".join(tail) or "no display number"))
        self.display = ":" + number.decode().strip()

    def _check(self):
        if PROBES[self.probe] is None:
            return
        api, program = PROBES[self.probe]
        try:
            probe = subprocess.run([sys.executable, "-c", program], env=self.env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=120)
        except subprocess.TimeoutExpired:
            raise Unavailable(f"{api} on Xvfb {self.display}: no answer in 120 s") from None
        if probe.returncode != 0:
            reason = probe.stdout.decode("latin-1").strip().splitlines()
            raise Unavailable(f"{api} cannot draw on Xvfb {self.display}: "
                              + (reason[-1] if reason else f"status {probe.returncode}"))

    def env(self, base=None):
        """The environment of a program that draws on this server."""
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)  # the server asks for no key
        return env

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if self.log is not None:
            self.log.close()
            self.log = None


def skip(reason):
    print(f"SKIP: {reason}")
    sys.stdout.flush()
    sys.exit(SKIPPED)


# ---- --serve ------------------------------------------------------------------------------

class _Stop(Exception):
    """A signal asked the serving process to end."""


def _stop_on_signal(number, frame):
    raise _Stop()


def _read_some(fd):
    """What the input gives, empty at its end (a terminal that hung up ends it too)."""
    try:
        return os.read(fd, 4096)
    except OSError:
        return b""


def serve(width, height, probe):
    """Serves one display until standard input ends or a stop signal comes; the exit status."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, _stop_on_signal)
    try:
        os.fstat(0)
    except OSError:  # started with no input at all: as if it had ended
        quiet = os.open(os.devnull, os.O_RDONLY)
        if quiet != 0:
            os.dup2(quiet, 0)
            os.close(quiet)
    server = PrivateXvfb(width, height, probe)
    try:
        try:
            server.start()
        except Unavailable as reason:
            print(f"xvfb.py: {' '.join(str(reason).split())}", file=sys.stderr, flush=True)
            return SKIPPED
        try:
            print(server.display, flush=True)
        except BrokenPipeError:  # nobody reads the name: nobody will use the server
            return 1
        # the one line is all there is: readers see the end of the output at once
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.close(quiet)
        while True:
            ready, _, _ = select.select([0], [], [], 1.0)
            if ready and not _read_some(0):
                return 0
            if server.proc.poll() is not None:
                print(f"xvfb.py: Xvfb {server.display} ended by itself, status "
                      f"{server.proc.returncode}", file=sys.stderr, flush=True)
                return 1
    except _Stop:
        return 0
    finally:
        # no second signal breaks off the stopping of the server
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        server.stop()


def main():
    parser = argparse.ArgumentParser(
        description="Runs a command on a private Xvfb, or serves one to a script (--serve).")
    parser.add_argument("--screen", default="1280x800", help="screen size, WIDTHxHEIGHT")
    parser.add_argument("--probe", choices=sorted(PROBES), default="egl",
                        help="the API that must draw on the server (default egl)")
    parser.add_argument("--videocore", action="store_true",
                        help="the build draws through the VideoCore library: skip")
    parser.add_argument("--serve", action="store_true",
                        help="print the display name, keep the server until the input ends")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    try:
        width, height = parse_screen(options.screen)
    except ValueError as error:
        parser.error(str(error))
    if options.serve:
        if command or options.videocore:
            parser.error("--serve takes no command and no --videocore")
        sys.exit(serve(width, height, options.probe))
    if not command:
        parser.error("no command")
    if options.videocore:
        skip("this build draws through the VideoCore library, not on X; "
             "the display tests run with the suite's X11 layer")
    try:
        with PrivateXvfb(width, height, options.probe) as server:
            print(f"on Xvfb {server.display}, screen {options.screen}")
            sys.stdout.flush()
            sys.exit(subprocess.call(command, env=server.env()))
    except Unavailable as reason:
        skip(reason)


if __name__ == "__main__":
    main()
