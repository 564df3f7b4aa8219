"""Starting the processes of a run: each in a session of its own, ended by the kernel when
the driver dies (PR_SET_PDEATHSIG) and, with the processes they start, by the watchdog; the
programs with a fixed address-space layout and pinned to the run's core (the quietest), and
awaited with their own processor time."""

import ctypes
import os
import signal
import subprocess
import sys

from . import paths

PR_SET_PDEATHSIG = 1
ADDR_NO_RANDOMIZE = 0x0040000
QUERY_PERSONALITY = 0xffffffff

_libc = ctypes.CDLL(None, use_errno=True)
_prctl = _libc.prctl
_personality = _libc.personality
_personality.restype = ctypes.c_int
_personality.argtypes = [ctypes.c_ulong]


def run_core(pin=True, shares=None, normal_shares=None):
    """The core the programs run on, of those this process may use where it may use more
    than one: the quietest by normal_shares (core number -> the share of a look it was busy
    at the normal priority: niced work gives way to the programs), then by shares (the
    same of all its work), the last of those equally quiet (core 0 takes most interrupts),
    the last of all where shares has none of them; None where not pinned."""
    if not pin:
        return None
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        return None
    shares = shares or {}
    normal = normal_shares or {}
    measured = [c for c in reversed(allowed) if c in shares]
    return min(measured, key=lambda c: (normal.get(c, shares[c]), shares[c])) \
        if measured else allowed[-1]


def preparation(core=None, avoid=None, fixed_layout=False):
    """The function run in the child before it execs: the death signal, the layout and the
    cores. core: the one core it runs on; avoid: a core it keeps off."""
    others = None
    if avoid is not None:
        others = os.sched_getaffinity(0) - {avoid} or None

    def prepare():
        _prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getppid() == 1:  # the driver died before the death signal was set
            os._exit(1)
        if fixed_layout:
            now = _personality(QUERY_PERSONALITY)
            if now != -1:
                _personality(now | ADDR_NO_RANDOMIZE)
        if core is not None:
            os.sched_setaffinity(0, {core})
        elif others:
            os.sched_setaffinity(0, others)
    return prepare


class Watchdog:
    """A process of its own that outlives the driver: it is told the process groups the run
    starts and ends each still registered, with SIGTERM, when the driver's pipe to it
    closes, however the driver ended (SIGKILL too)."""

    def __init__(self):
        self.proc = None
        try:
            self.proc = subprocess.Popen(
                [sys.executable, "-m", "pibench_driver.watchdog", str(os.getpid())],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, start_new_session=True,
                env=dict(os.environ, PYTHONPATH=paths.DRIVER_DIR))
        except OSError:
            self.proc = None

    def tell(self, text):
        if self.proc is None:
            return
        try:
            self.proc.stdin.write(text.encode() + b"\n")
            self.proc.stdin.flush()
        except OSError:
            pass

    def watch(self, group):
        self.tell("+%d" % group)

    def forget(self, group):
        self.tell("-%d" % group)

    def close(self):
        if self.proc is None:
            return
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self.proc = None


def wait_with_usage(proc):
    """Awaits the end of a child (a subprocess.Popen): (its return code as Popen gives it, a
    signal's negated; its own processor time in seconds, user and system, with that of the
    children it awaited)."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime


def stop_group(proc, sig=signal.SIGTERM):
    """Sends the signal to the process group of a child started in its own session."""
    try:
        os.killpg(proc.pid, sig)
    except OSError:
        pass
