"""Tests of the copies' launch (copies.py, gate.py) with stand-in programs: nothing runs
before the release and every copy starts at it, each in its folder with its note, on its
core; a copy past the limit is ended and marked; stopping ends copies at the gate and
running ones alike, and an interrupt while the gates start lets no program start; a gate that
loses its pipe ends quietly; the cores and the limit as the run works them out."""
import os
import subprocess
import sys
import time

import pytest

from conftest import tool
from pibench_driver import copies, copies_step, folder as folders, launch
from pibench_driver.program_step import exit_status
from pibench_report import run_record

# the stand-in notes when it started (the monotonic clock, as the gate's), where and what its
# standard input said, then works for $1 seconds
STAND_IN = """\
read -r note
echo "$(basename "$PWD") $$ $(cut -d' ' -f1 /proc/uptime) $note $(sed -n 's/^Cpus_allowed_list:\\t//p' /proc/$$/status)" >>"$LOG"
sleep "$1"
"""


@pytest.fixture
def run(tmp_path, monkeypatch):
    """(make(n, seconds, cores), log lines): copies of the stand-in in tmp_path/copy-<k>."""
    log = tmp_path / "log"
    monkeypatch.setenv("LOG", str(log))
    program = tool(str(tmp_path), "stand-in", STAND_IN)
    top = folders.Folder(str(tmp_path), os.open(str(tmp_path), os.O_RDONLY | os.O_DIRECTORY))
    watchdog = launch.Watchdog()
    made = []

    def make(n, seconds, cores=None):
        cores = cores or [None] * n
        group = [copies.Copy(k, top.subfolder("copy-%d" % k), cores[k - 1])
                 for k in range(1, n + 1)]
        one = copies.Launch(group, [program, str(seconds)], "the note", watchdog, True)
        made.append(one)
        return one

    def lines():
        return [l.split() for l in open(log).read().splitlines()] if log.exists() else []
    yield make, lines
    for one in made:
        one.stop()
    watchdog.close()


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split()[2] != "Z"
    except OSError:
        return False


def test_nothing_runs_before_the_release_and_every_copy_at_it(run):
    make, lines = run
    allowed = sorted(os.sched_getaffinity(0))
    cores = copies.cores_for(4, allowed)
    group = make(4, 0.2, cores)
    assert len(group.start()) == 4
    time.sleep(0.3)  # time enough for a copy that had not waited to have started
    assert lines() == []
    group.release()
    group.wait(30)
    started = lines()
    assert sorted(l[0] for l in started) == ["copy-1", "copy-2", "copy-3", "copy-4"]
    assert all(l[3:5] == ["the", "note"] for l in started)
    # a start one after another would wait for each copy's 0.2 s of work
    uptimes = [float(l[2]) for l in started]
    assert max(uptimes) - min(uptimes) < 0.15
    assert group.start_spread() is not None and group.start_spread() < 0.15
    for c in group.copies:
        assert c.code == 0 and not c.hung and c.ended - c.went >= 0.2
        line = next(l for l in started if l[0] == "copy-%d" % c.number)
        assert line[5] == (str(c.core) if c.core is not None else line[5])


def test_a_copy_past_the_limit_is_ended_and_marked(run):
    make, _ = run
    quick = make(1, 0.1)
    quick.start()
    quick.release()
    quick.wait(5)
    assert (quick.copies[0].hung, quick.copies[0].code) == (False, 0)
    hanging = make(1, 60)
    hanging.start()
    hanging.release()
    began = time.monotonic()
    hanging.wait(0.5)
    [c] = hanging.copies
    assert c.hung and c.code is not None and not alive(c.proc.pid)
    assert time.monotonic() - began < copies.END_SECONDS + 2


def test_stopping_ends_copies_at_the_gate_and_running(run):
    make, lines = run
    waiting = make(2, 60)
    waiting.start()
    pids = [c.proc.pid for c in waiting.copies]
    waiting.stop()
    assert not any(alive(p) for p in pids)
    assert lines() == []  # stopped at the gate, never let through by the closing pipe
    running = make(2, 60)
    running.start()
    running.release()
    deadline = time.monotonic() + 10
    while len(lines()) < 2:
        assert time.monotonic() < deadline
        time.sleep(0.05)
    running.stop()
    assert all(c.stopped and not alive(c.proc.pid) for c in running.copies)


def test_a_program_that_cannot_start_says_so(run, tmp_path):
    make, _ = run
    group = make(1, 0)
    group.command = [str(tmp_path / "missing")]
    group.start()
    group.release()
    group.wait(10)
    [c] = group.copies
    assert c.code == 127
    assert "could not start" in open(os.path.join(c.folder.path, copies.CONSOLE)).read()


class Interrupt(Exception):
    """The interrupt of the run, raised where a test says it comes."""


def verdict(c):
    """How the copies' line judges a copy of a program whose normal status is 0."""
    out = run_record.CopyOutcome(copy=c.number, normal_status=0, outcome="ok",
                                 status=None if c.code is None else exit_status(c.code))
    why = copies_step.why_not_counted(c, out, "dhrystone", [], None, run_record.Single(), 9)
    return out.outcome, why


NEVER_STARTED = ("interrupted", "it never started: the run was interrupted first")


# where the interrupt comes while the gates start: in the start of the third copy's gate
# (its gate made, the driver not told), or while every gate is made and says it is ready
@pytest.mark.parametrize("where", ["third gate", "ready"])
def test_an_interrupt_while_the_gates_start(run, monkeypatch, where):
    make, lines = run
    group = make(4, 0)
    lost = []
    if where == "third gate":
        made = subprocess.Popen

        def popen(*args, **kwargs):
            started = made(*args, **kwargs)
            if args[0][3] == copies.GATE and args[0][6] == "3":
                lost.append(started)
                raise Interrupt()
            return started
        monkeypatch.setattr(copies.subprocess, "Popen", popen)
    else:
        def interrupt(*_):
            raise Interrupt()
        monkeypatch.setattr(copies.Launch, "_lines", interrupt)
    with pytest.raises(Interrupt):
        group.start()
    group.stop()
    for gate in lost:
        gate.stdin.close()
        assert gate.wait(10) is not None
    time.sleep(0.3)  # time enough for a program let through to have noted its start
    assert lines() == []
    consoles = [os.path.join(c.folder.path, copies.CONSOLE) for c in group.copies]
    assert [open(p).read() if os.path.exists(p) else "" for p in consoles] == [""] * 4
    assert [verdict(c) for c in group.copies] == [NEVER_STARTED] * 4


# a gate whose driver is gone: the pipe it says ready on has no reader, before it says it is
# ready, or once it was let go
@pytest.mark.parametrize("when", ["before ready", "after ready"])
def test_a_gate_that_loses_its_pipe_ends_quietly(tmp_path, when):
    program = tool(str(tmp_path), "program", "touch %s\n" % (tmp_path / "ran"))
    gate_read, gate_write = os.pipe()
    ready_read, ready_write = os.pipe()
    if when == "before ready":
        os.close(ready_read)
    gate = subprocess.Popen([sys.executable, "-I", "-S", copies.GATE, str(gate_read),
                             str(ready_write), "1", program], pass_fds=(gate_read, ready_write),
                            stderr=subprocess.PIPE, text=True)
    os.close(gate_read)
    os.close(ready_write)
    if when == "after ready":
        assert os.read(ready_read, 64) == b"ready 1\n"
        os.close(ready_read)
    os.close(gate_write)
    _, err = gate.communicate(timeout=10)
    assert err == "" and gate.returncode != 0
    assert not os.path.exists(tmp_path / "ran")


# (copies, the cores the run may use, pinned: the core of each copy)
CORES = [
    (3, [0, 1, 2, 3], True, [3, 2, 1]),
    (4, [0, 1, 2, 3], True, [3, 2, 1, 0]),
    (5, [0, 1, 2, 3], True, [3, 2, 1, 0, 3]),   # one more than cores: they share
    (3, [0, 2, 5], True, [5, 2, 0]),
    (2, [0, 1, 2, 3], False, [None, None]),
    (2, [4], True, [None, None]),               # one core: nothing to choose
]


@pytest.mark.parametrize("n, allowed, pin, cores", CORES)
def test_the_copies_cores(n, allowed, pin, cores):
    assert copies.cores_for(n, allowed, pin) == cores


# (the run alone's seconds, copies, cores: the limit) at the edges of cores shared
LIMITS = [
    (2, 3, 4, 13), (2, 4, 4, 13), (2, 5, 4, 21), (2, 8, 4, 21), (2, 9, 4, 29), (0, 1, 1, 5),
]


@pytest.mark.parametrize("alone, n, cores, limit", LIMITS)
def test_the_limit_comes_from_the_run_alone(alone, n, cores, limit):
    assert copies.limit_seconds(alone, n, cores) == limit


# a child that works until its own processor time reaches $1 seconds, then ends with $2
WORKER = [sys.executable, "-c", "import sys, time\nwhile time.process_time() < float("
          "sys.argv[1]):\n    pass\nsys.exit(int(sys.argv[2]))"]


@pytest.mark.parametrize("status", [0, 3])
def test_a_copys_processor_seconds_come_from_its_resource_usage(status):
    proc = subprocess.Popen(WORKER + ["0.3", str(status)])
    code, processor = copies.waited(proc)
    assert (code, proc.returncode, proc.wait()) == (status, status, status)
    assert processor >= 0.3
    # the children waited for count it too: the run alone's processor seconds
    before = copies_step.children_seconds()
    alone = subprocess.Popen(WORKER + ["0.3", "0"])
    alone.wait()
    assert copies_step.children_seconds() - before >= 0.3


def test_a_sleeping_copy_had_its_processor_for_little_of_its_time():
    proc = subprocess.Popen(["sleep", "0.5"])
    started = time.monotonic()
    code, processor = copies.waited(proc)
    assert code == 0 and processor < (time.monotonic() - started) / 2
    # one ended by a signal has the status Popen gives it
    proc = subprocess.Popen(["sleep", "10"])
    proc.kill()
    assert copies.waited(proc)[0] == -9
