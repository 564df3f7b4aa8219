"""run.sh beside a machine kept busy: stress-ng on every core while ./run.sh --repeat 3 runs
the Dhrystone stand-in of tools/run_sh_test.py; the console warns before each run and the
page marks the figures "machine busy". Exits with status 77 where stress-ng is missing."""

import os
import shutil
import signal
import subprocess
import time

import pytest

from run_sh_test import dhry, machine_description, repeat_three, suite  # noqa: F401


@pytest.fixture
def stress():
    """stress-ng busy on every core (at the lowest priority, for 120 s at most), stopped with
    all its workers when the test ends."""
    if shutil.which("stress-ng") is None:
        pytest.exit("SKIP: stress-ng is not installed (Debian package stress-ng)", returncode=77)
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
