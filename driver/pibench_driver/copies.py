"""./run.sh --copies: N copies of one program started at one moment, each in its own folder
and on its own core where there are enough. Each copy is first made ready (started through
the gate, gate.py, pinned, its note written to its standard input); one close of the gate's
pipe then releases them all together. Their ends are awaited within a limit derived from the
program's run alone, and a copy still running then is ended and marked."""

import math
import os
import select
import signal
import subprocess
import sys
import threading
import time

from . import launch

GATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gate.py")
READY_SECONDS = 60     # the longest wait for every copy to stand at the gate
# a copy still running after LIMIT_FACTOR times the program's time alone (times the copies
# that share a core), plus LIMIT_SLACK seconds, hangs
LIMIT_FACTOR = 4
LIMIT_SLACK = 5
END_SECONDS = 5        # after SIGTERM, the wait before SIGKILL
CONSOLE = "console.log"  # a copy's console output, in its folder


def online_cores():
    """The machine's processors online (what --copies all means)."""
    try:
        return max(1, os.sysconf("SC_NPROCESSORS_ONLN"))
    except (OSError, ValueError):
        return os.cpu_count() or 1


def sharing(n, cores):
    """How many copies at most share one core: 1 where each has its own."""
    return max(1, math.ceil(n / max(1, cores)))


def cores_for(n, allowed, pin=True):
    """The core of each of n copies (None each where not pinned): from the last of the cores
    the run may use downwards (core 0 takes most interrupts), one copy each while there are
    cores enough, then round again, so that copies share cores evenly."""
    if not pin or len(allowed) < 2:
        return [None] * n
    order = sorted(allowed, reverse=True)
    return [order[k % len(order)] for k in range(n)]


def limit_seconds(alone, n, cores):
    """The time after which a copy hangs: derived from the program's run alone (seconds)."""
    return LIMIT_FACTOR * alone * sharing(n, cores) + LIMIT_SLACK


def waited(proc):
    """Awaits a child's end: (its wait status as Popen gives it, its processor seconds, user
    and system, from its resource usage)."""
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    except ChildProcessError:  # reaped elsewhere: its status is Popen's
        return proc.wait(), None
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime


class Copy:
    """One copy: its number (from 1), its folder (a folder.Folder) and its core."""

    def __init__(self, number, folder, core):
        self.number, self.folder, self.core = number, folder, core
        self.proc = None
        self.ready = False
        self.released = False   # let go from the gate: its program may have started
        self.went = None        # the monotonic time the gate released it
        self.ended = None       # the monotonic time it ended
        self.code = None        # its wait status, as Popen gives it
        self.processor = None   # its processor seconds (user and system) at its end
        self.hung = False       # ended by the driver after the limit
        self.stopped = False    # ended by the driver when the run stopped
        self.error = None       # why it could not start
        self._waiter = None

    def running(self):
        return self.proc is not None and self.code is None


class Launch:
    """The copies of one program: start() makes them ready, release() lets them go at once,
    wait() awaits their ends within a limit, stop() ends any still running."""

    def __init__(self, copies, command, note, watchdog, fixed_layout):
        self.copies, self.command, self.note = copies, command, note
        self.watchdog, self.fixed = watchdog, fixed_layout
        self.gate_read = self.gate_write = self.ready_read = None
        self.released = None

    def start(self):
        """Starts every copy at the gate and waits until each says it is ready (or could not
        start). Returns the copies that stand ready."""
        self.gate_read, self.gate_write = os.pipe()
        self.ready_read, ready_write = os.pipe()
        try:
            for copy in self.copies:
                console = None
                try:
                    # each copy's console in its folder: N at once would mix on the driver's
                    console = copy.folder.open(CONSOLE, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
                    copy.proc = subprocess.Popen(
                        [sys.executable, "-I", "-S", GATE, str(self.gate_read),
                         str(ready_write), str(copy.number)] + self.command,
                        cwd=copy.folder.path, stdin=subprocess.PIPE, stdout=console,
                        stderr=subprocess.STDOUT, start_new_session=True,
                        pass_fds=(self.gate_read, ready_write),
                        preexec_fn=launch.preparation(core=copy.core,
                                                      fixed_layout=self.fixed))
                except OSError as e:
                    copy.error = e.strerror or str(e)
                    continue
                finally:
                    if console is not None:
                        os.close(console)
                self.watchdog.watch(copy.proc.pid)
        finally:
            os.close(ready_write)  # the gates hold the only write ends now
            os.close(self.gate_read)
        waiting = {c.number: c for c in self.copies if c.proc is not None}
        deadline = time.monotonic() + READY_SECONDS
        for words in self._lines(deadline, lambda: any(not c.ready for c in waiting.values())):
            if words[0] == "ready" and words[1] in map(str, waiting):
                waiting[int(words[1])].ready = True
        for copy in waiting.values():
            if not copy.ready:
                copy.error = "it was not ready at the gate after %d s" % READY_SECONDS
        return [c for c in self.copies if c.ready]

    def _lines(self, deadline, wanted):
        """The words of each line the gates write, while wanted() and before the deadline."""
        pending = b""
        while wanted():
            left = deadline - time.monotonic()
            if left <= 0:
                return
            try:
                readable, _, _ = select.select([self.ready_read], [], [], left)
            except InterruptedError:
                continue
            if not readable:
                return
            block = os.read(self.ready_read, 4096)
            if not block:
                return
            pending += block
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.decode(errors="replace").split()
                if len(words) >= 2:
                    yield words

    def release(self):
        """Writes every copy's note on its standard input, then opens the gate for all."""
        for copy in self.copies:
            if copy.proc is None:
                continue
            try:
                copy.proc.stdin.write((self.note + "\n").encode())
                copy.proc.stdin.close()
            except OSError:
                pass
        self.released = time.monotonic()
        for copy in self.copies:
            copy.released = copy.proc is not None
        os.close(self.gate_write)
        self.gate_write = None
        for copy in self.copies:
            if copy.proc is not None:
                copy._waiter = threading.Thread(target=self._await, args=(copy,), daemon=True)
                copy._waiter.start()
        # when each went, as its gate says (they exec at once, so this is short)
        ready = {str(c.number): c for c in self.copies if c.ready}
        for words in self._lines(time.monotonic() + 10,
                                 lambda: any(c.went is None for c in ready.values())):
            if words[0] == "go" and len(words) == 3 and words[1] in ready:
                try:
                    ready[words[1]].went = float(words[2])
                except ValueError:
                    pass
        # the pipe stays open until the copies end: a gate slower than this wait still
        # says when it went, never to a pipe without its reader

    @staticmethod
    def _await(copy):
        code, copy.processor = waited(copy.proc)
        copy.ended = time.monotonic()
        copy.code = code

    def wait(self, limit):
        """Awaits every copy for at most limit seconds from the release; copies still
        running then hang: they are ended (SIGTERM, then SIGKILL) and marked."""
        deadline = self.released + limit
        for copy in self.copies:
            if copy._waiter is None:
                continue
            copy._waiter.join(max(0.0, deadline - time.monotonic()))
        for copy in self.copies:
            if copy.running():
                copy.hung = True
                self._end(copy)
        if self.ready_read is not None:
            os.close(self.ready_read)
            self.ready_read = None
        self._forget()

    def _end(self, copy):
        launch.stop_group(copy.proc)
        launch.stop_group(copy.proc, signal.SIGCONT)
        if copy._waiter is not None:
            copy._waiter.join(END_SECONDS)
        if copy.running():
            launch.stop_group(copy.proc, signal.SIGKILL)
            if copy._waiter is not None:
                copy._waiter.join()
            else:
                copy.code = copy.proc.wait()

    def _forget(self):
        for copy in self.copies:
            if copy.proc is not None:
                self.watchdog.forget(copy.proc.pid)

    def stop(self):
        """Ends every copy still running (Ctrl-C, SIGTERM, a failure of the run); copies
        not yet released are ended at the gate, before the gate's pipe closes."""
        for copy in self.copies:
            if copy.proc is None:
                continue
            if copy.code is None:
                copy.stopped = True
            if copy._waiter is None:
                # never released: it waits at the gate, or ended there
                if copy.code is None:
                    launch.stop_group(copy.proc)
                    launch.stop_group(copy.proc, signal.SIGCONT)
                    copy.code = copy.proc.wait()
                    copy.ended = time.monotonic()
            elif copy.running():
                self._end(copy)
        # the gates' ready pipe first: a gate the closing gate pipe lets go (one whose
        # start an interrupt cut short, never known here) then finds no reader and ends
        # without starting its program
        for fd in (self.ready_read, self.gate_write):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.gate_write = self.ready_read = None
        self._forget()

    def start_spread(self):
        """Seconds between the first and the last copy's going, or None where not known."""
        went = [c.went for c in self.copies if c.went is not None]
        return max(went) - min(went) if len(went) > 1 else None
