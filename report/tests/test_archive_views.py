# The archive's views on a real SQLite file: runs imported from results folders, then
# ./report.sh --judge (the end of ./run.sh), --history, --from-archive and --standing, their
# exit statuses with --fail-on-regression, the narrowing options, and archives and options
# they refuse in one line.
import csv
import html
import json
import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

from archive_runs import make_file_run, make_run  # noqa: E402
from pibench_report.__main__ import main as report_main  # noqa: E402
from pibench_report.archive import store, views  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

REPORT_SH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report.sh")
STEADY = [2600.0, 2640.0, 2580.0, 2620.0, 2610.0]  # median 2610, band 2501.7 to 2718.3


@pytest.fixture(scope="module")
def lab(tmp_path_factory):
    """An archive of pi4's steady runs, a busy run far off, a run a fifth worse, an ordinary
    repeat; and two runs of a Raspberry Pi 400 beside it."""
    top = tmp_path_factory.mktemp("lab")
    path = str(top / "archive.sqlite")
    folders = {}
    day = 1
    for n, mflops in enumerate(STEADY):
        folders["steady%d" % n] = make_run(str(top), "steady%d" % n, mflops, day, repeats=2)
        day += 1
    folders["busy"] = make_run(str(top), "busy", 1000.0, day, busy=1.9)
    folders["worse"] = make_run(str(top), "worse", 2088.0, day + 1)  # 0.8 of 2610
    folders["repeat"] = make_run(str(top), "repeat", 2615.0, day + 2)
    folders["pi400"] = make_run(str(top), "pi400", 3000.0, 2, host="kb",
                                board="Raspberry Pi 400 Rev 1.0")
    folders["pi4b"] = make_run(str(top), "pi4b", 2500.0, 3, host="other<b>",
                               board="Raspberry Pi 4 Model B Rev 1.5")
    with store.open_archive(path) as archive:
        import_paths(archive, list(folders.values()))
    return {"archive": path, "folders": folders, "top": str(top)}


def view(capsys, lab, *args):
    status = report_main(["--archive", lab["archive"]] + list(args))
    out, err = capsys.readouterr()
    return status, out, err


def test_the_judgement_at_the_end_of_a_run(lab, capsys):
    status, out, err = view(capsys, lab, "--judge", lab["folders"]["worse"],
                            "--fail-on-regression")
    (line,) = out.splitlines()
    # the busy run is no reference: the five steady ones are, median 2610
    assert line.startswith('Regression: linpack MFLOPS (x86, "Opt 3 32 Bit double") 2088.00 '
                           'MFLOPS, -20.0 % against the median 2610.00 of 5 earlier runs '
                           '(2027-01-01 to 2027-01-05; unmarked from 2501.70 to 2718.30)')
    assert (status, err) == (1, "")
    assert view(capsys, lab, "--judge", lab["folders"]["worse"])[0] == 0
    status, out, err = view(capsys, lab, "--judge", lab["folders"]["repeat"],
                            "--fail-on-regression")
    assert status == 0
    assert out == "No regression: 1 headline figure of this run judged against this " \
        "machine's earlier runs, none outside their spread\n"
    status, out, _ = view(capsys, lab, "--judge", lab["folders"]["busy"])
    assert out.startswith("Regression (busy run: its figure may show it): linpack MFLOPS")
    assert out.endswith("\nThis run was busy: its figures are never a reference for later "
                        "runs; for runs that are, keep other work off the programs' core and "
                        "the machine's other cores under 75 % busy (more than 0.1 of a core of "
                        "other work on the programs' core on average makes a run busy)\n")
    # too few before it: said, not marked, never "No regression", and what to do
    status, out, _ = view(capsys, lab, "--judge", lab["folders"]["steady1"])
    assert out == "Not judged: no headline figure of this run (1 in all) was judged against " \
        "this machine's earlier runs: 1 earlier run to judge it against, 3 needed\n" \
        "To have it judged: 1 more run of the same builds and targets on this machine that " \
        "may serve as a reference; the run after that is judged\n" and status == 0


def test_a_slower_time_is_a_regression(tmp_path, capsys):
    # a file program's time per small file: lower is better, so a slower one is worse
    top = str(tmp_path)
    times = [4.0, 4.1, 3.9, 4.0, 4.05]  # median 4.0, unmarked from 3.78 to 4.22
    folders = [make_file_run(top, "files%d" % n, ms, n + 1) for n, ms in enumerate(times)]
    slower, faster = make_file_run(top, "slower", 5.0, 7), make_file_run(top, "faster", 3.0, 8)
    path = str(tmp_path / "archive.sqlite")
    with store.open_archive(path) as archive:
        import_paths(archive, folders + [slower, faster])
    lab = {"archive": path}
    status, out, _ = view(capsys, lab, "--judge", slower, "--fail-on-regression")
    (line,) = out.splitlines()
    assert line.startswith('Regression: sharepacer small write 4 KB (x86, "Intel 1.0") ')
    # against the median: 4.0 / 5.0 - 1
    assert "5.00 ms/file, -20.0 % against the median 4.00 of 5 earlier runs" in line
    assert line.endswith("; unmarked from 3.78 to 4.22)") and status == 1
    out_dir = str(tmp_path / "h")
    status, out, err = view(capsys, lab, "--history", "-o", out_dir)
    assert status == 0, err
    with open(os.path.join(out_dir, "history.csv"), encoding="utf-8") as f:
        rows = [r for r in csv.DictReader(f) if r["test"] == "small write 4 KB"]
    assert [r["direction"] for r in rows] == ["lower"] * 7
    assert [r["value"] for r in rows] == ["4.00", "4.10", "3.90", "4.00", "4.05", "5.00",
                                          "3.00"]
    assert [r["mark"] for r in rows] == [""] * 5 + ["regression", "improvement"]
    # the slower time is a reference after it: the band reaches up to 5.00 + 3 % of 4.025
    assert (rows[5]["change %"], rows[6]["change %"]) == ("-20.0", "34.2")
    assert rows[6]["reason"] == "improvement +34.2 % against 6 runs"


def test_the_history_page_and_files(lab, capsys, tmp_path):
    out_dir = str(tmp_path / "h")
    status, out, err = view(capsys, lab, "--history", "--board", "Raspberry Pi 4",
                            "-o", out_dir, "--fail-on-regression")
    # the latest run of pi4's history, the repeat, is not a regression
    assert status == 0, err
    assert sorted(os.listdir(out_dir)) == ["history-1.png", "history.csv", "history.html",
                                           "history.json", "history.txt"]
    assert out.endswith("History page: %s\n" % os.path.join(out_dir, "history.html"))
    # the Pi 400 is another model; pi4 and the other Pi 4 each have a history
    with open(os.path.join(out_dir, "history.csv"), encoding="utf-8") as f:
        table = list(csv.DictReader(f))
    assert {r["host"] for r in table} == {"pi4", "other<b>"}
    pi4 = [r for r in table if r["host"] == "pi4"]
    assert [r["mark"] for r in pi4] == [""] * 5 + ["regression"] * 2 + [""]
    assert [r["machine busy"] for r in pi4] == ["no"] * 5 + ["yes", "no", "no"]
    assert (pi4[6]["change %"], pi4[6]["value"]) == ("-20.0", "2088.00")
    assert pi4[0]["runs"] == "2" and pi4[0]["not judged"].startswith("0 earlier runs")
    with open(os.path.join(out_dir, "history.json"), encoding="utf-8") as f:
        data = json.load(f)
    assert data["selection"] == {"board": "Raspberry Pi 4"}
    with open(os.path.join(out_dir, "history.html"), encoding="utf-8") as f:
        page = f.read()
    assert "other&lt;b&gt;" in page and "other<b>" not in page
    assert page.count('<tr class="regression">') == 2
    # narrowed by machine and dates: the two days of the busy and worse runs
    status, out, _ = view(capsys, lab, "--history", "--machine", "pi4", "--since",
                          "2027-01-06", "--until", "2027-01-07", "-o", out_dir)
    assert status == 0 and ": 2 runs, 2027-01-06 to 2027-01-07" in out
    # the latest run marked: status 1 with --fail-on-regression
    status, _, _ = view(capsys, lab, "--history", "--machine", "pi4", "--until",
                        "2027-01-07", "-o", out_dir, "--fail-on-regression")
    assert status == 1
    status, _, err = view(capsys, lab, "--history", "--program", "dhrystone", "-o", out_dir)
    assert status == 1 and "match the selection; nothing written" in err


def test_runs_from_the_archive_on_the_side_by_side_page(lab, capsys, tmp_path):
    out_dir = str(tmp_path / "f")
    status, out, err = view(capsys, lab, "--from-archive", "latest-per-machine", "--board",
                            "Raspberry Pi 4", "-o", out_dir)
    assert status == 0, err
    # the latest run of each Pi 4: pi4's repeat and the other one, with the same tables
    assert "== runs" in out and "2615.00" in out and "2500.00" in out
    assert "ratio to baseline" in out
    with open(os.path.join(out_dir, "report.html"), encoding="utf-8") as f:
        page = f.read()
    # the board models in the runs' descriptions
    assert "Rev 1.5" in page and "Raspberry Pi 400" not in page
    assert "<h2>Regression marks</h2>" in page
    assert "No regression: 1 headline figure of the 2 runs shown judged against their " \
        "machines' earlier runs, none outside their spread; 1 not judged" in html.unescape(page)
    assert page.index("Regression marks") < page.index("Headline figures")
    assert os.path.join(lab["folders"]["repeat"], "Linpack.txt") in page
    with open(os.path.join(out_dir, "results.csv"), encoding="utf-8") as f:
        table = list(csv.DictReader(f))
    assert {r["file"] for r in table if r["program"] != "summary"} == {os.path.join(lab["folders"][n], "Linpack.txt")
                                         for n in ("repeat", "pi4b")}
    with open(os.path.join(out_dir, "marks.csv"), encoding="utf-8") as f:
        marks = list(csv.DictReader(f))
    assert len(marks) == 2 and all(m["mark"] == "" for m in marks)
    # the baseline chosen as for folders; one that names no run is refused
    status, out, err = view(capsys, lab, "--from-archive", "latest-per-machine", "--board",
                            "Raspberry Pi 4", "--baseline", "no such run", "-o", out_dir)
    assert status == 2 and "--baseline no such run names none" in err
    # the worse run chosen by its number: marked on the page and failing the script
    (worse,) = [r for r in marks if r["host"] == "pi4"]
    worse_id = int(worse["run"]) - 1
    status, out, err = view(capsys, lab, "--from-archive", str(worse_id), "-o", out_dir,
                            "--fail-on-regression")
    assert status == 1 and out.count("Regression: linpack MFLOPS") == 1
    status, _, err = view(capsys, lab, "--from-archive", "newest", "-o", out_dir)
    assert status == 2 and "--from-archive takes latest-per-machine" in err


def test_a_board_models_standing_in_the_archive(lab, capsys):
    status, out, err = view(capsys, lab, "--standing", lab["folders"]["pi4b"])
    assert status == 0, err
    line = next(l for l in out.splitlines() if l.strip().startswith("linpack"))
    # against pi4's runs of the same model (not the busy one, not the Pi 400): 7 runs of one
    # machine, median 2610, from 2088 to 2640; 2500 is behind six of them, 2500 / 2610
    assert re.split(r"\s{2,}", line.strip()) == [
        "linpack", "MFLOPS", "Opt 3 32 Bit double", "x86", "2500.00", "2610.00", "2088.00",
        "2640.00", "7", "1", "7 of 8", "%.3f" % (2500 / 2610)]
    assert "Raspberry Pi 4 Model B, against the other runs" in out


@pytest.mark.parametrize("content, message", [
    (b"this is not a database at all, only text" * 100, "is not an archive"),
    (None, "no archive there"),
])
def test_archives_refused_in_one_line(tmp_path, content, message):
    path = tmp_path / "archive.sqlite"
    if content is not None:
        path.write_bytes(content)
    run = subprocess.run([REPORT_SH, "--history", "--archive", str(path)],
                         capture_output=True, text=True)
    assert run.returncode == 2
    assert run.stderr.count("\n") == 1 and message in run.stderr and str(path) in run.stderr
    assert "Traceback" not in run.stderr


def test_a_date_that_is_none_is_refused(lab, capsys):
    status, _, err = view(capsys, lab, "--history", "--since", "2027-13-01")
    assert status == 2 and err == \
        'report: --since takes a day as YYYY-MM-DD, not "2027-13-01"\n'


def test_what_the_end_of_a_run_prints(lab, tmp_path):
    lines, regressed = views.end_of_run(lab["archive"], lab["folders"]["worse"])
    assert regressed and len(lines) == 1 and lines[0].startswith("Regression: linpack")
    lines, regressed = views.end_of_run(lab["archive"], lab["folders"]["repeat"])
    assert not regressed and lines[0].startswith("No regression: 1 headline figure")
    elsewhere = str(tmp_path / "never-imported")
    assert views.end_of_run(lab["archive"], elsewhere) == (
        ["No regression marks: the archive holds no run of %s" % elsewhere], False)
    damaged = tmp_path / "damaged.sqlite"
    damaged.write_bytes(b"not a database\n" * 100)
    with pytest.raises(store.ArchiveError, match="is not an archive"):
        views.end_of_run(str(damaged), lab["folders"]["worse"])
