"""Private Xvfb servers for the tests that draw: each test gets a server of its own on a free
display number, which the server picks itself (-displayfd), and the server is stopped when
the test is done, whatever happened, also when the test process itself dies.

Run as a program, it runs one command on such a server:

    python3 xvfb.py [--screen WIDTHxHEIGHT] [--videocore] -- COMMAND [ARG...]

and exits with the command's status, or with 77 (skipped) after saying why when there is no
Xvfb, when EGL cannot draw on it, or (--videocore) when the build draws through the VideoCore
library, which does not draw on X.
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

SKIPPED = 77  # the exit status ctest counts as a skipped test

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


class Unavailable(Exception):
    """No server to draw on here; the text says why."""


def _stop_with_parent():
    """In the server's process: be sent SIGTERM when the process that started it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class PrivateXvfb:
    """An Xvfb server with one screen of the given size, 24 bits deep, black, for a with-block;
    .display is its display name."""

    def __init__(self, width=1280, height=800):
        self.size = f"{width}x{height}x24"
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
        """Starts the server and checks that EGL draws on it; raises Unavailable if not."""
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        xvfb = shutil.which("Xvfb")
        if xvfb is None:
            raise Unavailable("Xvfb is not installed (Debian package xvfb)")
        self.log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                [xvfb, "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten",
                 "tcp", "-br", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log,
                stderr=self.log, preexec_fn=_stop_with_parent)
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
        probe = subprocess.run([sys.executable, "-c", EGL_PROBE], env=self.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if probe.returncode != 0:
            reason = probe.stdout.decode("latin-1").strip().splitlines()
            raise Unavailable(f"EGL cannot draw on Xvfb {self.display}: "
                              + (reason[-1] if reason else f"status {probe.returncode}"))

    def env(self, base=None):
        """The environment of a program that draws on this server."""
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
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


def main():
    parser = argparse.ArgumentParser(description="Runs a command on a private Xvfb.")
    parser.add_argument("--screen", default="1280x800", help="screen size, WIDTHxHEIGHT")
    parser.add_argument("--videocore", action="store_true",
                        help="the build draws through the VideoCore library: skip")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command")
    if options.videocore:
        skip("this build draws through the VideoCore library, not on X; "
             "the display tests run with the suite's X11 layer")
    width, height = (int(n) for n in options.screen.split("x"))
    try:
        with PrivateXvfb(width, height) as server:
            print(f"on Xvfb {server.display}, screen {options.screen}")
            sys.stdout.flush()
            sys.exit(subprocess.call(command, env=server.env()))
    except Unavailable as reason:
        skip(reason)


if __name__ == "__main__":
    main()
