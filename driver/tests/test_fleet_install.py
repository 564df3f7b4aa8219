"""Tests of the fleet's installation step on a host (pibench_driver.fleet_install) and of
tools/fuzz.sh's options (pibench_driver.fuzz)."""

import os

import pytest

from conftest import tool
from pibench_driver import fleet_install, fuzz, packages, targets

# (run.sh's options, the targets they run)
OPTIONS = [
    (["--target", "armv7"], ["armv7"]),
    (["--target=x86", "--repeat", "3", "--target", "host"], ["x86", "host"]),
    (["--note", "--target x86", "--program", "--target", "--target", "x86-64"], ["x86-64"]),
    (["--target"], None),
    ([], None),
    # the options that take a value are those of run.sh's table: --target after one is its value
    (["--results", "--target", "--layout", "random", "--copies=all", "--target", "host"], ["host"]),
    (["--archive", "--target", "--no-pin", "x86"], None),
]


@pytest.mark.parametrize("options, chosen", OPTIONS)
def test_the_targets_of_the_options(monkeypatch, options, chosen):
    monkeypatch.setattr(targets, "default_targets", lambda need: ["default-" + need])
    assert fleet_install.run_targets(options) == (chosen or ["default-run"])


@pytest.fixture
def dpkg(tmp_path, monkeypatch):
    """Every package installed but those listed in the test's file missing."""
    missing = tmp_path / "missing"
    missing.write_text("")
    tool(tmp_path, "dpkg-query", f'grep -qx "$3" {missing} || echo "install ok installed"\n')
    monkeypatch.setenv("PATH", f"{tmp_path}:{os.environ['PATH']}")
    return missing


def test_the_check_prints_the_user_and_the_missing_packages(dpkg, capsys):
    dpkg.write_text("python3-matplotlib\nlib32gcc-12-dev\nvalgrind\n")
    assert fleet_install.main(["--check", "--target", "x86"]) == 0
    assert fleet_install.main(["--check", "--target", "x86-64"]) == 0
    dpkg.write_text("")
    assert fleet_install.main(["--check", "--target", "x86"]) == 0
    uid = os.geteuid()
    assert capsys.readouterr().out.splitlines() == [
        "%d python3-matplotlib lib32gcc-12-dev" % uid, "%d python3-matplotlib" % uid, str(uid)]


def test_packages_still_missing_after_the_installation(dpkg, monkeypatch, capsys):
    dpkg.write_text("sshfs\npython3-matplotlib\n")
    installed = []
    monkeypatch.setattr(packages, "ensure_packages", lambda names: installed.append(names))
    assert fleet_install.main(["--target", "x86"]) == 1
    assert installed == [["x86", "monitor"]]
    assert capsys.readouterr().err == "Still missing: python3-matplotlib\n"
    dpkg.write_text("")
    assert fleet_install.main(["--target", "x86"]) == 0


@pytest.mark.parametrize("args", [["--seconds", "0"], ["--jobs", "0"], ["--seconds", "1.5"],
                                  ["--jobs", "-2"], ["--seconds"]])
def test_the_fuzzing_options_refused(args, capsys):
    with pytest.raises(SystemExit) as stop:
        fuzz.parser().parse_args(args)
    assert stop.value.code == 2
    assert "tools/fuzz.sh: error: argument --" in capsys.readouterr().err


def test_the_fuzzing_options():
    assert vars(fuzz.parser().parse_args([])) == {"seconds": 600, "jobs": 4, "names": []}
    assert vars(fuzz.parser().parse_args(["--seconds", "5", "--jobs", "1", "a", "b"])) == \
        {"seconds": 5, "jobs": 1, "names": ["a", "b"]}
