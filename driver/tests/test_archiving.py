# Tests of the run's import into the results archive at the end of ./run.sh: the default
# archive beside the results folders, the setting and the option that name another, one
# line either way, the folder kept when the archive fails, and psycopg installed only for a
# PostgreSQL archive.
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.dirname(HERE), os.path.join(ROOT, "report")]
from pibench_driver import archiving, packages  # noqa: E402

RECORDED = os.path.join(ROOT, "report", "tests", "golden", "runs", "record")


@pytest.fixture
def run_folder(tmp_path, monkeypatch):
    monkeypatch.delenv("PIBENCH_ARCHIVE", raising=False)
    installs = []
    monkeypatch.setattr(packages, "ensure_package_list", lambda p: installs.append(p) or False)
    folder = tmp_path / "results" / "vm-20261230-052645"
    shutil.copytree(RECORDED, folder)
    return str(folder), installs


def test_the_run_goes_into_archive_sqlite_beside_the_results_folders(run_folder, capsys):
    # (the recorded run: x86 with thermwatch, and armv7)
    folder, installs = run_folder
    assert archiving.archive_run(None, folder)
    archive = os.path.join(os.path.dirname(folder), "archive.sqlite")
    assert capsys.readouterr().out == "Archived in %s: 2 runs (2 new), 7 reports added, 0 " \
        "already there\n" % archive
    assert archiving.archive_run(None, folder)
    assert capsys.readouterr().out == "Archived in %s: 2 runs (0 new), 0 reports added, 7 " \
        "already there\n" % archive
    assert installs == []  # nothing installed for SQLite


def test_the_setting_and_the_option_name_another_archive(run_folder, tmp_path, monkeypatch, capsys):
    folder, _ = run_folder
    monkeypatch.setenv("PIBENCH_ARCHIVE", str(tmp_path / "set.sqlite"))
    assert archiving.archive_run(None, folder)
    assert archiving.archive_run(str(tmp_path / "named.sqlite"), folder)
    out = capsys.readouterr().out.splitlines()
    assert [l.split(":")[0] for l in out] == ["Archived in %s" % (tmp_path / "set.sqlite"),
                                              "Archived in %s" % (tmp_path / "named.sqlite")]
    assert not os.path.exists(os.path.join(os.path.dirname(folder), "archive.sqlite"))


def test_a_failed_import_says_one_line_and_keeps_the_folder(run_folder, tmp_path, capsys):
    folder, installs = run_folder
    damaged = tmp_path / "damaged.sqlite"
    damaged.write_bytes(b"not a database\n" * 100)
    before = sorted(os.listdir(folder))
    assert not archiving.archive_run(str(damaged), folder)
    said = capsys.readouterr()
    assert said.out == ""
    assert said.err == "Not archived: %s is not an archive (not an SQLite database file) (the " \
        "results folder is kept)\n" % damaged
    assert sorted(os.listdir(folder)) == before


def test_psycopg_is_installed_for_a_postgresql_archive_only(run_folder, capsys):
    folder, installs = run_folder
    assert not archiving.archive_run("postgresql://lab:s3cret@db.example/bench", folder)
    assert installs == [["python3-psycopg"]]
    err = capsys.readouterr().err
    assert err == "Not archived in postgresql://lab@db.example/bench: installing " \
        "python3-psycopg failed (the results folder is kept)\n"


def test_a_fleet_imports_every_hosts_run_where_run_sh_would(tmp_path, monkeypatch, capsys):
    monkeypatch.delenv("PIBENCH_ARCHIVE", raising=False)
    hosts = []
    fleet_folder = tmp_path / "fleet-20270102-091500"
    for host in ("pi4a", "pi4b"):
        folder = fleet_folder / host / "vm-20261230-052645"
        shutil.copytree(RECORDED, folder)
        hosts.append(str(folder))
    # named nowhere: archive.sqlite beside the fleet folder, as ./run.sh's beside its folder
    assert archiving.archive_fleet(None, str(fleet_folder), hosts)
    beside = tmp_path / "archive.sqlite"
    # one run copied into two folders (its machine, start, targets and folder name the same)
    # is one run: the second copy adds nothing
    assert capsys.readouterr().out == "Archived in %s: 4 runs (2 new), 7 reports added, 7 " \
        "already there\n" % beside
    assert [p.name for p in tmp_path.glob("**/*.sqlite")] == ["archive.sqlite"]
    assert archiving.archive_fleet(None, str(fleet_folder), [])
    assert capsys.readouterr().out == ""
    lab = tmp_path / "lab.sqlite"
    monkeypatch.setenv("PIBENCH_ARCHIVE", str(lab))
    assert archiving.archive_fleet(None, str(fleet_folder), hosts)
    assert capsys.readouterr().out == "Archived in %s: 4 runs (2 new), 7 reports added, 7 " \
        "already there\n" % lab
    assert not archiving.archive_fleet(str(tmp_path), str(fleet_folder), hosts)
    assert capsys.readouterr().err.startswith("Not archived: %s is a folder" % tmp_path)


def test_the_fleets_archive_option_comes_before_the_inventory():
    from pibench_driver import fleet
    args = fleet.parser().parse_args(["--archive", "postgresql://lab@db/bench", "hosts.ini",
                                      "--repeat", "3", "--archive", "local.sqlite"])
    assert (args.archive, args.inventory) == ("postgresql://lab@db/bench", "hosts.ini")
    assert args.run_options == ["--repeat", "3", "--archive", "local.sqlite"]
