"""run.sh beside a machine kept busy: stress-ng on every core while ./run.sh --repeat 3 runs
the Dhrystone stand-in of tools/run_sh_test.py; the console warns before each run and the
page marks the figures "machine busy". Then a stand-in that keeps its core busy for two
seconds beside a busy loop on another core (not busy, and pinned to the quieter core) and
on its own core (busy). Exits with status 77 where stress-ng is missing."""

import json
import os
import shutil
import signal
import subprocess
import time

import pytest

from run_sh_test import (dhry, machine_description, repeat_three, results_folder,  # noqa: F401
                         suite, write)

# the Dhrystone stand-in's first lines: it keeps its core busy for two seconds of the clock
SPIN = """#!/bin/bash
python3 -c 'import time
end = time.monotonic() + 2
while time.monotonic() < end:
    pass'
"""


def needs_stress_ng():
    if shutil.which("stress-ng") is None:
        pytest.exit("SKIP: stress-ng is not installed (Debian package stress-ng)", returncode=77)


def busy_loop(core):
    """stress-ng's one busy loop on the core, at the programs' priority (for 60 s at most)."""
    return subprocess.Popen(["taskset", "-c", str(core), "stress-ng", "--cpu", "1", "--timeout",
                             "60s", "--quiet"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def quietest_cores():
    """Two of the cores this test may use, the quietest over a look of a second, lower first."""
    def busy():
        with open("/proc/stat") as f:
            lines = [l.split() for l in f if l.startswith("cpu") and not l.startswith("cpu ")]
        return {int(l[0][3:]): (sum(map(int, l[1:4] + l[6:9])), sum(map(int, l[1:9])))
                for l in lines}
    first = busy()
    time.sleep(1)
    second = busy()
    allowed = os.sched_getaffinity(0) & set(first) & set(second)
    if len(allowed) < 2:
        pytest.skip("this test needs two cores it may use")
    share = {c: (second[c][0] - first[c][0]) / max(1, second[c][1] - first[c][1]) for c in allowed}
    return sorted(sorted(allowed, key=lambda c: share[c])[:2])


def spin_run(dhry, cores):
    """./run.sh of the spinning Dhrystone stand-in under taskset -c CORES: the console, its
    program line of run.jsonl and the page."""
    root, env, figures = dhry
    figures(["100.00"])
    script = root / "build" / "host" / "bin" / "dhry"
    write(script, SPIN + open(script).read().split("\n", 1)[1], 0o755)
    run = subprocess.run(["taskset", "-c", ",".join(map(str, cores)), str(root / "run.sh"),
                          "--target", "host", "--program", "dhry"], cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    (line,) = [json.loads(l) for l in open(folder / "run.jsonl")
               if json.loads(l)["record"] == "program"]
    return run.stdout, line, open(folder / "report" / "report.html").read()


def pinned_look(root):
    """The run line's pinning of the last run: (its core, each core's shares of its look as
    the choice weighs them: its work at the normal priority, then all its work)."""
    (run,) = [json.loads(l) for l in open(results_folder(root) / "run.jsonl")
              if json.loads(l)["record"] == "run"]
    return run["pinning"]["core"], {int(c): (normal, share) for c, (share, normal)
                                    in run["pinning"]["look"].items()}


# Other work at the normal priority (beside ./test.sh, or a test of another tree) can keep
# the test's quiet core as busy as the busy loop's during the driver's own look, and the
# machine's work (interrupts, the niced builds of ./test.sh's trees to come) can reach it
# while the program runs; the run is then tried again.
BUSY_LOOP_TRIES = 3


def test_a_busy_loop_on_another_core(dhry):
    needs_stress_ng()
    for _ in range(BUSY_LOOP_TRIES):
        mine, other = quietest_cores()
        loop = busy_loop(other)
        try:
            time.sleep(1)  # its worker started
            out, line, page = spin_run(dhry, [mine, other])
        finally:
            os.killpg(loop.pid, signal.SIGKILL)
            loop.wait()
        core, look = pinned_look(dhry[0])
        # the quietest core of the look, the last of those equally quiet
        assert sorted(look) == [mine, other] and \
            core == min(sorted(look, reverse=True), key=look.get), (core, look)
        d = line["interference"]
        # the busy loop's core is never counted as its own: sharing a core with it gives
        # half a core of other work and more
        assert look[mine] >= look[other] or d["other work"] < 0.5, d
        if look[mine] < look[other] and d["other work"] <= 0.1:
            break
        shutil.rmtree(results_folder(dhry[0]))
    else:
        pytest.skip("other work on the machine reached core %d (the busy loop's core: %d), in "
                    "the driver's look or while the program ran, in each of %d runs"
                    % (mine, other, BUSY_LOOP_TRIES))
    # pinned to the quieter of its two cores, not the last; its own two seconds taken off
    d = line["interference"]
    assert line["core"] == mine and d["cores"] == [mine], out
    assert d["seconds"] >= 2 and d["processor seconds"] >= 1.5
    assert d["other work"] <= 0.1, d
    assert "    Machine busy while it ran" not in out or \
        d["machine work"] > 0.75 * d["other cores"]  # the rest of the machine, not its core


def test_a_busy_loop_on_its_own_core(dhry):
    needs_stress_ng()
    mine, _ = quietest_cores()
    loop = busy_loop(mine)
    try:
        time.sleep(1)
        out, line, page = spin_run(dhry, [mine])
    finally:
        os.killpg(loop.pid, signal.SIGKILL)
        loop.wait()
    # one core: not pinned, its cores those it may use; the loop took about half of it
    d = line["interference"]
    assert line["core"] is None and d["cores"] == [mine]
    assert d["other work"] > 0.1, d
    assert "    Machine busy while it ran: %.2f cores of other work on its core" % \
        d["other work"] in out
    assert '<td class="busy">machine busy (%.2f on its core' % d["other work"] in page


@pytest.fixture
def stress():
    """stress-ng busy on every core (at the lowest priority, for 120 s at most), stopped with
    all its workers when the test ends."""
    needs_stress_ng()
    cores = os.cpu_count()
    proc = subprocess.Popen(["nice", "-n", "19", "stress-ng", "--cpu", str(cores), "--timeout",
                             "120s", "--quiet"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(1)  # its workers started
        assert proc.poll() is None, "stress-ng ended at once"
        yield cores
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def test_a_busy_machine(stress, dhry):
    folder, out, page = repeat_three(dhry)
    warnings = [l for l in out.splitlines() if l.startswith("Machine busy before dhry (host): "
                                                            "other work kept ")]
    assert len(warnings) == 3, out
    loads = [float(b.split()[-1]) for b in machine_description(folder)["busy"]]
    assert len(loads) == 3 and min(loads) > 0.1
    assert "machine busy (" in page and "machine busy (" in out
