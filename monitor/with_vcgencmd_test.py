"""Tests of with_vcgencmd.sh: the firmware tool's path answers inside, the system outside
stays as it was, the command keeps the process id, and a user who is not root gets the same
or one line saying why not."""

import os
import shutil
import subprocess
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
WRAPPER = os.path.join(HERE, "with_vcgencmd.sh")
STAND_IN = os.path.join(HERE, "vcgencmd")
TOOL = "/opt/vc/bin/vcgencmd"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

pytestmark = pytest.mark.skipif(os.path.exists(TOOL) or shutil.which("vcgencmd") is not None,
                                reason="this machine has the firmware tool itself")


def opt_listing():
    return sorted(os.listdir("/opt")) if os.path.isdir("/opt") else None


def run(args, user=(), wrapper=WRAPPER):
    return subprocess.run(list(user) + [wrapper] + args, capture_output=True, text=True,
                          timeout=60, cwd="/")


@pytest.fixture
def readable_copy():
    """The wrapper and the stand-in where any user can read them (the suite may lie in a
    folder of root's own)."""
    folder = tempfile.mkdtemp(prefix="with-vcgencmd-")
    os.chmod(folder, 0o755)
    for name in (WRAPPER, STAND_IN):
        shutil.copy(name, folder)
    yield os.path.join(folder, os.path.basename(WRAPPER))
    shutil.rmtree(folder)


def test_the_path_answers_inside_and_nothing_changes_outside():
    if run(["--check"]).returncode != 0:
        pytest.skip("no mount namespaces here: " + run(["--check"]).stdout.strip())
    before = opt_listing()
    inside = run(["sh", "-c", "readlink /opt/vc/bin/vcgencmd; /opt/vc/bin/vcgencmd measure_clock "
                  "arm; ls -A /opt"])
    assert inside.returncode == 0, inside.stderr
    lines = inside.stdout.splitlines()
    assert lines[0] == STAND_IN
    assert lines[1].startswith("frequency(48)=")
    # what /opt held is all still there inside, beside the tool's folder
    assert sorted(lines[2:]) == sorted(set((before or []) + ["vc"]))
    assert opt_listing() == before and not os.path.exists(TOOL)


def test_the_command_keeps_its_process_id():
    if run(["--check"]).returncode != 0:
        pytest.skip("no mount namespaces here")
    proc = subprocess.Popen([WRAPPER, "sh", "-c", "echo $$"], stdout=subprocess.PIPE, text=True)
    out = proc.communicate(timeout=60)[0]
    assert int(out) == proc.pid


def test_a_user_who_is_not_root(readable_copy):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root to become another user")
    check = run(["--check"], NOBODY, readable_copy)
    if check.returncode == 0:
        assert check.stdout == ""
        inside = run(["sh", "-c", "/opt/vc/bin/vcgencmd measure_clock arm"], NOBODY, readable_copy)
        assert inside.returncode == 0 and inside.stdout.startswith("frequency(48)=")
    else:
        # one line saying why, for run.sh to show once
        assert check.returncode == 1
        assert len(check.stdout.splitlines()) == 1
        assert check.stdout.startswith("no private mount namespace for /opt/vc/bin/vcgencmd here (")
    assert not os.path.exists(TOOL)
