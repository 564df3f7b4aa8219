"""Tests of tools/pytest_shares.py on a small test file of its own, sharded by a copy of
tools/conftest.py: every test run once in some share, the shares' outputs one after
another, the status of the first share that failed, and a share out of range refused."""

import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "pytest_shares.py")


@pytest.fixture
def folder(tmp_path):
    """tests of four cases, each noting its name in ran/; "b" fails where FAIL_B is set, and
    "a" (share 1 of 2) waits for "b" (share 2) to have started, which it only can when the
    shares run side by side."""
    shutil.copy(os.path.join(HERE, "conftest.py"), tmp_path / "conftest.py")
    (tmp_path / "ran").mkdir()
    (tmp_path / "cases_test.py").write_text(textwrap.dedent(f"""\
        import os, time
        import pytest

        @pytest.mark.parametrize("name", ["a", "b", "c", "d"])
        def test_case(name):
            ran = {str(tmp_path / "ran")!r}
            open(os.path.join(ran, name), "w").close()
            for _ in range(600):
                if name != "a" or os.path.exists(os.path.join(ran, "b")):
                    break
                time.sleep(0.05)
            assert name != "a" or os.path.exists(os.path.join(ran, "b")), "b never started"
            assert not (name == "b" and os.environ.get("FAIL_B"))
        """))
    return tmp_path


def shares(folder, *options, env=None):
    return subprocess.run([sys.executable, TOOL, *options, "--", "-q", "-p", "no:cacheprovider",
                           str(folder / "cases_test.py")], cwd=folder, capture_output=True,
                          text=True, env=dict(os.environ, **(env or {})), timeout=120)


@pytest.mark.parametrize("env, status, passed", [({}, 0, ["2 passed", "2 passed"]),
                                                 ({"FAIL_B": "1"}, 1, ["2 passed", "1 failed, 1 passed"])])
def test_two_shares_side_by_side(folder, env, status, passed):
    run = shares(folder, "--of", "2", "--shares", "1", "2", env=env)
    assert run.returncode == status, run.stdout + run.stderr
    assert sorted(os.listdir(folder / "ran")) == ["a", "b", "c", "d"]
    heads = [l for l in run.stdout.splitlines() if l.startswith("== ")]
    assert heads == ["== share 1 of 2: status 0", "== share 2 of 2: status %d" % status]
    # each share's output whole, under its heading: a (share 1) and c, then b and d
    first, second = run.stdout.split(heads[1])
    assert re.search(r"^%s, 2 deselected in " % passed[0], first, re.M), first
    assert re.search(r"^%s, 2 deselected in " % passed[1], second, re.M), second


def test_the_shares_asked_for_only(folder):
    run = shares(folder, "--of", "4", "--shares", "3")  # c, which waits for nothing
    assert run.returncode == 0, run.stdout + run.stderr
    assert os.listdir(folder / "ran") == ["c"]


@pytest.mark.parametrize("share", ["0", "3"])
def test_a_share_out_of_range_is_refused(folder, share):
    run = shares(folder, "--of", "2", "--shares", "1", share)
    assert run.returncode == 2
    assert "share %s is not from 1 to 2" % share in run.stderr
    assert os.listdir(folder / "ran") == []
