"""Tests of which report a program appended: the files that may hold it, and the reports the
report tool's parser reads in the lines it added, read from the text of those lines without
a file written anywhere."""

import os
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report")
sys.path[:0] = [os.path.dirname(HERE), REPORT, os.path.join(REPORT, "tests")]

from pibench_driver import folder, results  # noqa: E402
from pibench_report import parse  # noqa: E402
from disk_watch import watched  # noqa: E402

LINPACK = os.path.join(REPORT, "tests", "fixtures", "vm", "Linpack.txt")
THERMWATCH = os.path.join(REPORT, "tests", "fixtures", "vm", "Thermwatch.txt")


@pytest.fixture
def made(tmp_path):
    path = str(tmp_path / "results")
    os.mkdir(path)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    yield folder.Folder(path, fd)
    os.close(fd)


def test_a_program_the_report_tool_does_not_know_may_write_any_text_file_but_the_driver_and_monitors(made):
    for name in ("run.txt", "machine.txt", "thermwatch-console.txt", "Thermwatch.txt",
                 "new.txt", "other results.txt", "notes.md", "Linpack.txt"):
        made.write(name, "x\n")
    os.mkdir(os.path.join(made.path, "folder.txt"))
    assert results.candidates(made, "newprogram") == ["Linpack.txt", "new.txt"]
    assert results.candidates(made, "linpack") == ["Linpack.txt"]


def fixture_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.readlines()


def test_the_reports_of_a_programs_lines_are_read_from_their_text(made, tmp_path, monkeypatch):
    one = fixture_lines(LINPACK)
    cut = one[:len(one) // 2]
    made.write("Linpack.txt", "".join(one + one + cut))
    made.write("Thermwatch.txt", "".join(fixture_lines(THERMWATCH)))
    # the lines of each part as a file of their own, read by the parser
    alone = tmp_path / "alone"
    alone.mkdir()
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    parts = [("Linpack.txt", len(one) + 1, 2 * len(one), True),
             ("Linpack.txt", 2 * len(one) + 1, 2 * len(one) + len(cut), False),
             ("Thermwatch.txt", 1, 10 ** 6, True)]
    for name, first, last, complete in parts:
        path = str(alone / name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(made.read_lines(name, first, last)))
        expected = parse.parse_file(path, [], results.parse.RESULTS_FILES[name])
        with watched() as seen:
            found = results.reports_in(made, results.parse.RESULTS_FILES[name], name, first,
                                       last)
            whole = results.complete(made, results.parse.RESULTS_FILES[name], name, first,
                                     last)
        # the results file read (opened, then its descriptor made a file object), and
        # nothing else: no file written, no folder made
        assert seen and all(event == "open" and (args[0] == name or isinstance(args[0], int)) and
                            args[2] & (os.O_WRONLY | os.O_RDWR | os.O_CREAT) == 0
                            for event, args in seen), seen
        assert os.listdir(scratch) == []
        assert found and len(found) == len(expected)
        assert {r.path for r in found} == {os.path.join(made.path, name)}
        assert [{k: repr(getattr(r, k)) for k in r.__slots__ if k != "path"} for r in found] == \
            [{k: repr(getattr(r, k)) for k in r.__slots__ if k != "path"} for r in expected]
        # the monitor's report is complete when the driver stops it, wherever it stopped
        assert all(r.complete for r in found) is (complete and name == "Linpack.txt")
        assert whole is complete
    assert results.reports_in(made, "newprogram", "new.txt", 1, 2) is None
    assert results.complete(made, "newprogram", "new.txt", 1, 2) is None
