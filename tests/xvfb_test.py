"""Tests of the private Xvfb helper tests/xvfb.py, run as a program the way its users run it:
--serve prints one display name that answers with the screen asked for, keeps the server
while its input is open and stops it when the input ends, on SIGTERM, SIGINT or SIGHUP, and also
when the helper itself is killed; the EGL probe is asked for by the caller and turns a
server EGL cannot draw on into a reason and status 77; running a command hands it the
display and its exit status; without Xvfb, status 77 and one reason line.

Skipped (status 77) when there is no Xvfb or no xdpyinfo (package x11-utils) to ask a
display with; the cases without Xvfb run all the same.
"""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import Failure, check, check_equal

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xvfb.py")
SKIPPED = 77
NO_XVFB = "Xvfb is not installed (Debian package xvfb)"
# glvnd's EGL finds no driver at all with this: eglGetDisplay gives none
NO_EGL_DRIVER = {"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent/egl_vendor.json"}


# ---- Looking at displays and processes ----------------------------------------------------

def screen_of(display):
    """(width, height) of the display's first screen, or None when it does not answer."""
    env = {k: v for k, v in os.environ.items() if k != "XAUTHORITY"}
    info = subprocess.run(["xdpyinfo", "-display", display], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    if info.returncode != 0:
        return None
    m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", info.stdout.decode("latin-1"))
    check(m is not None, f"xdpyinfo of {display} names no dimensions")
    return int(m.group(1)), int(m.group(2))


def socket_of(display):
    return "/tmp/.X11-unix/X" + display[1:]


def socket_id(display):
    """The identity of the display's socket file, None when there is none. Another test's
    server may take the number of a display as soon as it is free: its socket is a new file."""
    try:
        st = os.stat(socket_of(display))
    except FileNotFoundError:
        return None
    return st.st_dev, st.st_ino, st.st_ctime_ns


def adopt_orphans():
    """Makes this process the one that orphaned descendants go to (PR_SET_CHILD_SUBREAPER):
    an Xvfb left behind by a helper that ended becomes a child of this test."""
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(36, 1, 0, 0, 0) == 0,
          f"PR_SET_CHILD_SUBREAPER: {os.strerror(ctypes.get_errno())}")


def process_state(pid):
    """(state letter, parent pid, command name, start time) of a process, None when there is
    none."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), name, int(fields[19])


def xvfb_children(pid):
    """(id, start time) of each Xvfb process whose parent is pid, zombies included."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            state = process_state(int(entry))
            if state and state[1] == pid and state[2] == "Xvfb":
                found.append((int(entry), state[3]))
    return found


def running(server):
    """True while the Xvfb process (id, start time) runs; its zombie, if it is this test's
    child now, is reaped."""
    pid, started = server
    state = process_state(pid)
    if state is None or state[3] != started:
        return False  # ended and reaped; the id may belong to another process by now
    if state[0] == "Z":
        if state[1] == os.getpid():
            os.waitpid(pid, os.WNOHANG)
        return False
    return True


def wait_gone(server, display, socket, seconds):
    """Why the server is not gone within the given time; None when it is: its process has
    ended and its socket has been taken away."""
    deadline = time.monotonic() + seconds
    while True:
        why = None
        if running(server):
            why = f"Xvfb {server[0]} still runs"
        elif socket is not None and socket_id(display) == socket:
            why = f"Xvfb {server[0]} left its socket {socket_of(display)}"
        if why is None or time.monotonic() > deadline:
            return why
        time.sleep(0.1)


def left_behind():
    """Xvfb servers that ended helpers left running (adopted by this test)."""
    return [pid for pid, started in xvfb_children(os.getpid()) if running((pid, started))]


def read_to_end(stream, seconds):
    """What a pipe gives until it ends; fails if it is still open after the given time."""
    data, deadline = b"", time.monotonic() + seconds
    fd = stream.fileno()
    while True:
        left = deadline - time.monotonic()
        check(left > 0, f"the helper's output is still open after {seconds} s: {data!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                return data
            data += chunk


# ---- Cases --------------------------------------------------------------------------------

def start_serving(screen, probe, env_extra=None):
    env = dict(os.environ, **(env_extra or {}))
    return subprocess.Popen([sys.executable, HELPER, "--serve", "--screen", screen,
                             "--probe", probe], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def close_input(helper):
    helper.stdin.close()


# how each served display is given up: the stop, the helper's exit status, and the time its
# server may take to go after the helper has ended (0: it is gone by then)
STOPS = {
    "input closed": (close_input, 0, 0),
    "SIGTERM": (lambda helper: helper.send_signal(signal.SIGTERM), 0, 0),
    "SIGINT": (lambda helper: helper.send_signal(signal.SIGINT), 0, 0),
    "SIGHUP": (lambda helper: helper.send_signal(signal.SIGHUP), 0, 0),
    "SIGKILL": (lambda helper: helper.kill(), -signal.SIGKILL, 30),
}

SERVE_CASES = [  # screen, probe, extra environment, how it stops
    ("1280x1024", "none", None, "input closed"),
    ("640x480", "egl", None, "SIGTERM"),
    # a probe of none asks nothing of EGL, even where EGL has no driver
    ("800x600", "none", NO_EGL_DRIVER, "SIGINT"),
    ("320x240", "none", None, "SIGHUP"),
    ("1024x768", "none", None, "SIGKILL"),
]


def test_serve():
    """All the servings at once, each on a display of its own, then each ended its own way."""
    served = []
    try:
        for case in SERVE_CASES:
            served.append((case, start_serving(case[0], case[1], case[2])))
        serving = []  # (what, helper, display, server, socket, stop) while all of them serve
        for (screen, probe, _, stop), helper in served:
            what = f"--serve --screen {screen} --probe {probe} ({stop})"
            out = read_to_end(helper.stdout, 180).decode("latin-1")
            if out == "" and probe == "egl" and helper.wait(timeout=60) == SKIPPED:
                err = helper.stderr.read().decode("latin-1")
                check(re.fullmatch(r"xvfb\.py: EGL cannot draw on Xvfb :\d+: [^\n]+\n", err),
                      f"{what}: status 77 with standard error {err!r}")
                print(f"SKIP: {what}: EGL does not draw on Xvfb here: {err.strip()}")
                continue
            check(re.fullmatch(r":\d+\n", out), f"{what}: standard output {out!r}, "
                  "not one line with a display name")
            check(helper.poll() is None, f"{what}: the helper ended ({helper.returncode}) "
                  "while its input is open")
            display = out.strip()
            width, height = (int(n) for n in screen.split("x"))
            check_equal(screen_of(display), (width, height), f"{what}: screen of {display}")
            servers = xvfb_children(helper.pid)
            check_equal(len(servers), 1, f"{what}: Xvfb processes of the helper")
            socket = socket_id(display)
            check(socket is not None, f"{what}: no socket {socket_of(display)}")
            serving.append((what, helper, display, servers[0], socket, stop))
        displays = [display for _, _, display, _, _, _ in serving]
        check_equal(len(set(displays)), len(displays), "distinct displays of the servings")

        for what, helper, display, server, socket, stop in serving:
            stop_it, status, grace = STOPS[stop]
            stop_it(helper)
            check_equal(helper.wait(timeout=60), status, f"{what}: exit status")
            if status == 0:
                check_equal(helper.stderr.read().decode("latin-1"), "",
                            f"{what}: standard error")
            why = wait_gone(server, display, socket, grace)
            check(why is None, f"{what}: after the helper ended, {why}")
        check_equal(left_behind(), [], "Xvfb servers left behind")
    finally:
        for _, helper in served:
            if helper.poll() is None:
                helper.kill()
                helper.wait()


def test_egl_probe_fails():
    """Where EGL cannot draw, --probe egl gives the reason and 77, and no server is left."""
    helper = start_serving("640x480", "egl", NO_EGL_DRIVER)
    out, err = helper.communicate(timeout=180)
    err = err.decode("latin-1")
    check_equal(helper.returncode, SKIPPED, "exit status")
    check_equal(out, b"", "standard output")
    m = re.fullmatch(r"xvfb\.py: EGL cannot draw on Xvfb (:\d+): eglGetDisplay gave no "
                     r"display\n", err)
    check(m, f"standard error {err!r}, not the one reason line")
    check_equal(left_behind(), [], f"Xvfb servers left behind (the one on {m.group(1)})")


def test_run_command():
    """A command run on a server of its own: DISPLAY names it, its status is the helper's,
    and the server is gone after it. --videocore runs nothing."""
    with tempfile.TemporaryDirectory() as folder:
        seen = os.path.join(folder, "display")
        # the command says what it was given: DISPLAY, its screen, its server and socket
        script = ("import json, os, sys, xvfb_test\n"
                  "display = os.environ['DISPLAY']\n"
                  "seen = [display, xvfb_test.screen_of(display),\n"
                  "        xvfb_test.xvfb_children(os.getppid()), xvfb_test.socket_id(display)]\n"
                  f"json.dump(seen, open({seen!r}, 'w'))\n"
                  "sys.exit(3)\n")
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
        helper = subprocess.run([sys.executable, HELPER, "--screen", "320x200", "--probe",
                                 "none", "--", sys.executable, "-c", script], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=180)
        check_equal(helper.returncode, 3, "exit status, the command's")
        display, screen, servers, socket = json.load(open(seen))
        check_equal(helper.stdout.decode(), f"on Xvfb {display}, screen 320x200\n",
                    "standard output")
        check_equal(screen, [320, 200], f"screen of {display} seen by the command")
        check_equal(len(servers), 1, "Xvfb processes beside the command")
        why = wait_gone(tuple(servers[0]), display, tuple(socket), 0)
        check(why is None, f"after the command, {why}")
        check_equal(left_behind(), [], "Xvfb servers left behind")

        os.remove(seen)
        helper = subprocess.run([sys.executable, HELPER, "--videocore", "--", sys.executable,
                                 "-c", script], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, timeout=60)
        check_equal(helper.returncode, SKIPPED, "--videocore: exit status")
        check(helper.stdout.startswith(b"SKIP: this build draws through the VideoCore"),
              f"--videocore: standard output {helper.stdout!r}")
        check(not os.path.exists(seen), "--videocore ran the command")


def test_no_xvfb():
    """With no Xvfb on PATH: status 77 and the reason, the command not run."""
    with tempfile.TemporaryDirectory() as folder:
        marker = os.path.join(folder, "ran")
        command = ["--", sys.executable, "-c", f"open({marker!r}, 'w')"]
        cases = [  # arguments, standard output, standard error
            (["--serve"], "", f"xvfb.py: {NO_XVFB}\n"),
            (["--serve", "--screen", "1280x1024", "--probe", "none"], "",
             f"xvfb.py: {NO_XVFB}\n"),
            (["--probe", "none"] + command, f"SKIP: {NO_XVFB}\n", ""),
        ]
        env = dict(os.environ, PATH=folder)  # nothing in it
        for args, out, err in cases:
            helper = subprocess.run([sys.executable, HELPER] + args, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=60)
            what = " ".join(args[:5])
            check_equal(helper.returncode, SKIPPED, f"{what}: exit status")
            check_equal(helper.stdout.decode(), out, f"{what}: standard output")
            check_equal(helper.stderr.decode(), err, f"{what}: standard error")
            check(not os.path.exists(marker), f"{what}: the command ran")


BAD_ARGUMENTS = [
    ["--serve", "--", "true"],
    ["--serve", "--videocore"],
    ["--serve", "--screen", "1280"],
    ["--serve", "--screen", "0x480"],
    ["--serve", "--probe", "glx"],
    ["--screen", "640x480"],  # no command
]


def test_bad_arguments():
    """Usage errors: status 2 and a message, no server started."""
    for args in BAD_ARGUMENTS:
        helper = subprocess.run([sys.executable, HELPER] + args, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        check_equal(helper.returncode, 2, f"{args}: exit status")
        check_equal(helper.stdout, b"", f"{args}: standard output")
        check(b"error:" in helper.stderr, f"{args}: standard error {helper.stderr!r}")


WITHOUT_SERVER = [test_no_xvfb, test_bad_arguments]
WITH_SERVER = [test_serve, test_egl_probe_fails, test_run_command]


def main():
    try:
        adopt_orphans()
    except Failure as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
    missing = [tool for tool in ("Xvfb", "xdpyinfo") if shutil.which(tool) is None]
    tests = WITHOUT_SERVER + ([] if missing else WITH_SERVER)
    failed = 0
    for test in tests:
        try:
            test()
        except (Failure, subprocess.TimeoutExpired) as failure:
            failed += 1
            print(f"FAIL {test.__name__}: {failure}")
        else:
            print(f"PASS {test.__name__}")
    for pid in left_behind():  # after a failure: none stays on to hold its display
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    sys.stdout.flush()
    if failed:
        sys.exit(1)
    if missing:
        print(f"SKIP: no {' and no '.join(missing)} (packages xvfb, x11-utils): "
              "the tests with a server did not run")
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
