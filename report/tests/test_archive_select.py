# Tests of reading the archive back: runs selected by machine, board, target, program, build
# and days; the reports re-read from their texts give the report tool's own CSV and JSON;
# and ./report.sh's --import and --export as a user runs them.
import io
import csv
import os
import sqlite3
import subprocess
import tempfile
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse, runs, tidy  # noqa: E402
from pibench_report.archive import store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402
from pibench_report.archive.selecting import Refused, Selection, reports_of, select_runs  # noqa: E402
from disk_watch import watched  # noqa: E402

GOLDEN = os.path.join(HERE, "golden", "runs")
REPORT_SH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report.sh")
# the golden folders in the order of their runs' start
FOLDERS = [os.path.realpath(os.path.join(GOLDEN, n)) for n in ("pc", "record", "pi", "pi64")]


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("archive") / "archive.sqlite")
    with store.open_archive(path) as a:
        import_paths(a, FOLDERS)
        yield a


def tool_output(reports, problems, found):
    baseline, _ = runs.choose_baseline(found, None)
    csv_text, json_text = io.StringIO(), io.StringIO()
    tidy.csv_to(csv_text, reports, baseline)
    tidy.json_to(json_text, reports, problems, found, baseline)
    return csv_text.getvalue(), json_text.getvalue()


def test_the_archive_gives_back_the_report_tools_own_csv_and_json(archive):
    reports, problems = parse.parse_all(FOLDERS)
    direct = tool_output(reports, problems, runs.group(reports, problems))
    reports, found, problems = reports_of(archive, select_runs(archive))
    again = tool_output(reports, problems, found)
    assert again[0] == direct[0]
    assert again[1] == direct[1]
    assert len(again[0].splitlines()) > 800


@pytest.mark.parametrize("given, folders_targets", [
    ({}, None),
    ({"machine": "pi1"}, [("pi", "armv6"), ("pi", "armv7")]),
    ({"machine": "vm", "target": "x86"}, [("pc", "x86"), ("record", "x86")]),
    ({"board": "model b"}, [("pi", "armv6"), ("pi", "armv7")]),
    ({"board": "%"}, []),  # the text itself, never a pattern
    ({"program": "vectorpacer"}, [("pi", "armv7")]),
    ({"build": "vfpv4 32 Bit"}, [("record", "armv7")]),
    ({"target": "aarch64"}, [("pi64", "aarch64")]),
    # days: the runs started on 2026-12-30, 05:26 to 13:43 UTC; both ends included
    ({"since": "2026-12-30", "until": "2026-12-30"}, None),
    ({"since": "2026-12-31"}, []),
    ({"until": "2026-12-29"}, []),
    ({"machine": "vm'; DROP TABLE runs; --"}, []),
])
def test_a_selection_takes_the_runs_it_names(archive, given, folders_targets):
    found = [(os.path.basename(r.folder), r.target) for r in select_runs(archive, Selection(**given))]
    if folders_targets is None:  # every run
        folders_targets = [(os.path.basename(r.folder), r.target) for r in select_runs(archive)]
        assert len(folders_targets) == 7
    assert sorted(found) == sorted(folders_targets)
    assert archive.rows("SELECT COUNT(*) FROM runs")[0][0] == 7


@pytest.mark.parametrize("day", ["2026-12-1", "2026-02-30", "yesterday", "2026-12-30T00:00"])
def test_a_day_not_of_its_form_is_refused(day):
    with pytest.raises(Refused, match="YYYY-MM-DD"):
        Selection(since=day)


def test_reports_of_a_program_know_their_archive_rows(archive):
    chosen = select_runs(archive, Selection(machine="vm"))
    reports, found, _ = reports_of(archive, chosen, program="linpack")
    assert {r.program for r in reports} == {"linpack"}
    # x86 in pc and record, armv7 in record, pi64's two (double and NEON) under qemu on the PC
    assert len(reports) == 5
    ids = {r.archive_report for r in reports}
    stored = archive.rows("SELECT id, first_line FROM reports WHERE program = 'linpack'")
    assert ids <= {i for i, _ in stored}
    assert all(dict(stored)[r.archive_report] == r.line for r in reports)
    assert {r.run.target for r in reports} == {"x86", "armv7", "aarch64"}


def report_sh(*args, cwd=None):
    done = subprocess.run([REPORT_SH] + list(args), capture_output=True, text=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def test_report_sh_imports_and_exports(tmp_path):
    where = str(tmp_path / "lab.sqlite")
    status, out, err = report_sh("--archive", where, "--import", FOLDERS[0], FOLDERS[3])
    assert status == 0, err
    assert out == "Archive %s: 3 runs (3 new), 15 reports added, 0 already there\n" % where
    status, out, _ = report_sh("--archive", where, "--import", FOLDERS[0])
    assert (status, out) == (0, "Archive %s: 2 runs (0 new), 0 reports added, 12 already "
                             "there\n" % where)
    exported = str(tmp_path / "x86.csv")
    status, out, err = report_sh("--archive", where, "--export", exported, "--target", "x86")
    assert status == 0, err
    reports, problems = parse.parse_all([FOLDERS[0]])
    runs.group(reports, problems)
    x86 = [r for r in reports if r.target == "x86"]
    assert out == "%d reports of %s written to %s\n" % (len(x86), where, exported)
    with open(exported, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    assert {r["target"] for r in rows} == {"x86"}
    assert {r["program"] for r in rows if r["program"] != "summary"} == {r.program for r in x86}


@pytest.mark.parametrize("args, status, message", [
    (["--export", "{tmp}/out.txt"], 2, "--export {tmp}/out.txt: the file's name ends in .csv or .json"),
    (["--archive", "{tmp}/none.sqlite", "--export", "{tmp}/out.csv"], 2,
     "{tmp}/none.sqlite: no archive there (nothing was imported yet)"),
    (["--archive", "{tmp}/a.sqlite", "--export", "{tmp}/out.csv", "--program", "linpak"], 2,
     "--program linpak: no such program"),
    (["--archive", "{tmp}/a.sqlite", "--import"], 2, "--import needs the results folders"),
    (["--archive", "{tmp}/a.sqlite", "--import", "{tmp}/nothing-here"], 1,
     "{tmp}/nothing-here: no such file or folder"),
    (["--archive", "{tmp}", "--import", FOLDERS[3]], 2, "{tmp} is a folder, not an archive file"),
    (["--archive", "{tmp}/no/such/folder/a.sqlite", "--import", FOLDERS[3]], 2,
     "its folder {tmp}/no/such/folder does not exist"),
])
def test_refusals_are_one_line_with_their_status(tmp_path, args, status, message):
    sqlite3.connect(tmp_path / "a.sqlite").close()
    got, out, err = report_sh(*[a.format(tmp=tmp_path) for a in args])
    assert got == status
    assert message.format(tmp=tmp_path) in err
    assert len(err.splitlines()) == 1 and "Traceback" not in err
    assert not os.path.exists(tmp_path / "out.csv") and not os.path.exists(tmp_path / "out.csv.part")


def test_reports_of_neither_reads_nor_writes_the_disk(archive, tmp_path, monkeypatch):
    chosen = select_runs(archive)
    expected = reports_of(archive, chosen)
    # the temporary folder is one that cannot be written
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    scratch.chmod(0o500)
    try:
        with watched() as seen:
            reports, found, problems = reports_of(archive, chosen)
    finally:
        scratch.chmod(0o700)
    assert seen == []
    assert os.listdir(scratch) == []
    assert len(reports) == len(expected[0]) > 30 and len(found) == len(expected[1]) == 7
    # each report, run and problem names the place it was imported from
    assert {os.path.dirname(r.path) for r in reports} == set(FOLDERS)
    assert {run.folder for run in found} == set(FOLDERS)
    assert {run.machine.path for run in found} == {
        os.path.join(f, "run.jsonl" if f.endswith("record") else "machine.txt") for f in FOLDERS}
    assert [str(p) for p in problems] == [str(p) for p in expected[2]]
    assert problems and all(p.path.startswith(tuple(FOLDERS)) for p in problems)


@pytest.mark.parametrize("kind", [".csv", ".json"])
def test_an_export_that_matches_nothing_leaves_the_earlier_export(tmp_path, kind):
    where = str(tmp_path / "lab.sqlite")
    assert report_sh("--archive", where, "--import", FOLDERS[3])[0] == 0
    exported = str(tmp_path / ("lab" + kind))
    assert report_sh("--archive", where, "--export", exported)[0] == 0
    with open(exported, "rb") as f:
        before = f.read()
    status, out, err = report_sh("--archive", where, "--export", exported, "--target", "mips")
    with open(exported, "rb") as f:
        assert f.read() == before
    assert (status, out) == (1, "")
    assert err == "report: no reports of %s match the selection; nothing written\n" % where
    assert sorted(os.listdir(tmp_path)) == sorted(["lab.sqlite", "lab" + kind])
