# Tests of the report tool reading fleet folders (./fleet.sh's results/fleet-<date-time>/:
# hosts.tsv and a folder per host holding its run's results folder), given alone or among
# other results folders as results/*/ gives them.
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse  # noqa: E402
from pibench_report.__main__ import main  # noqa: E402

FIX = os.path.join(HERE, "fixtures")


@pytest.fixture
def results(tmp_path):
    """results/ with a fleet folder of two hosts that ran (a with the pi fixture's Dhry.txt,
    b with the vm one's Linpack.txt), one that failed, and a plain run folder beside it."""
    fleet = tmp_path / "results" / "fleet-20270102-101500"
    for host, source, name in (("a", "pi", "Dhry.txt"), ("b", "vm", "Linpack.txt")):
        run = fleet / host / ("%s-20270102-101510" % host)
        run.mkdir(parents=True)
        shutil.copy(os.path.join(FIX, source, name), run / name)
        (fleet / host / "console.txt").write_text("Running 1 program run(s) in ...\n")
    (fleet / "hosts.tsv").write_text(
        "a\tok\ta/a-20270102-101510\t0:00:09.1\t-\n"
        "c\tfailed\t-\t-\tunreachable: no route\n"
        "b\tinterrupted\tb/b-20270102-101510\t-\tinterrupted by SIGINT: status 143\n")
    (fleet / "report").mkdir()
    plain = tmp_path / "results" / "pc-20270102-090000"
    plain.mkdir()
    shutil.copy(os.path.join(FIX, "vm", "Dhry.txt"), plain / "Dhry.txt")
    return tmp_path / "results", fleet, plain


def read(paths):
    problems = []
    files = parse.collect([str(p) for p in paths], problems)
    return [os.path.relpath(f, str(paths[0].parent)) for f in files], [str(p) for p in problems]


def test_a_fleet_folder_reads_every_host_folder_it_lists(results):
    top, fleet, plain = results
    files, problems = read([fleet])
    assert files == ["fleet-20270102-101500/a/a-20270102-101510/Dhry.txt",
                     "fleet-20270102-101500/b/b-20270102-101510/Linpack.txt"]
    assert problems == []


def test_results_star_reads_fleet_and_run_folders_alike(results):
    top, fleet, plain = results
    folders = sorted(p for p in top.iterdir() if p.is_dir())
    files, problems = read(folders)
    assert files == ["fleet-20270102-101500/a/a-20270102-101510/Dhry.txt",
                     "fleet-20270102-101500/b/b-20270102-101510/Linpack.txt",
                     "pc-20270102-090000/Dhry.txt"]
    assert problems == []


# (a row of hosts.tsv, the problem it gives; None: read)
ROWS = [
    ("x\tok\t../pc-20270102-090000\t0:00:01\t-", "../pc-20270102-090000: not a folder of this fleet run"),
    ("x\tok\t/etc\t0:00:01\t-", "/etc: not a folder of this fleet run"),
    ("x\tok\ta/gone\t0:00:01\t-", "a/gone: no such results folder"),
    ("x\tok\ta\t0:00:01", None),  # four fields: not a row of the table
]


@pytest.mark.parametrize("row, problem", ROWS)
def test_rows_naming_no_folder_of_the_fleet(results, row, problem):
    top, fleet, plain = results
    (fleet / "hosts.tsv").write_text(row + "\n" + "a\tok\ta/a-20270102-101510\t0:00:09.1\t-\n")
    files, problems = read([fleet])
    assert files == ["fleet-20270102-101500/a/a-20270102-101510/Dhry.txt"]
    assert problems == ([] if problem is None else ["%s/hosts.tsv:1: %s" % (fleet, problem)])


def test_a_fleet_folder_where_no_host_gave_results(results):
    top, fleet, plain = results
    (fleet / "hosts.tsv").write_text("c\tfailed\t-\t-\tunreachable\n")
    assert read([fleet]) == ([], ["%s: no host of this fleet run gave results" % fleet])


def test_a_folder_with_results_files_and_a_hosts_tsv_is_a_run_folder(results):
    top, fleet, plain = results
    (plain / "hosts.tsv").write_text("a\tok\ta/a-20270102-101510\t0:00:09.1\t-\n")
    assert read([plain]) == (["pc-20270102-090000/Dhry.txt"], [])


def test_report_sh_over_a_fleet_folder(results, tmp_path, capsys):
    top, fleet, plain = results
    out = tmp_path / "page"
    assert main(["-o", str(out), str(fleet)]) == 0
    said = capsys.readouterr()
    assert "2 reports (0 ended early), 0 input problems" in said.out
    assert "no results files" not in said.err
    assert (out / "report.html").exists()


def test_the_hosts_that_did_not_run_failed_or_interrupted(results, tmp_path, capsys):
    top, fleet, plain = results
    assert main(["-o", str(tmp_path / "page"), "--fleet-hosts", str(fleet / "hosts.tsv"), str(fleet)]) == 0
    said = [l for l in capsys.readouterr().err.splitlines() if l.startswith("report: host ")]
    assert said == ["report: host c failed: unreachable: no route",
                    "report: host b failed: interrupted by SIGINT: status 143"]
    page = (tmp_path / "page" / "report.html").read_text()
    assert "<li>b: interrupted by SIGINT: status 143" in page
