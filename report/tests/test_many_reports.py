# Tests of the report tool on results files of many appended reports: the baseline's
# counterparts found once for all the reports compared with it, and found again where its
# folder's runs gain reports; files read in blocks of whole lines as they are line by line,
# within the size bound; the archive's import storing each report's text as its file holds it.
import copy
import io
import itertools
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import compare, parse, reading, runs  # noqa: E402
from pibench_report.archive import importing, store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

GOLDEN_PC = os.path.join(HERE, "golden", "runs", "pc")


class CountedList(list):
    """A list that counts how often it is gone through from its start."""

    def __init__(self, items):
        super().__init__(items)
        self.passes = 0

    def __iter__(self):
        self.passes += 1
        return super().__iter__()


def grouped(paths):
    reports, problems = parse.parse_all(paths)
    found = runs.group(reports, problems)
    baseline, _ = runs.choose_baseline(found, None)
    return reports, found, baseline


def test_counterparts_are_found_once(tmp_path):
    # 400 appended Linpack reports of one run, the host run of the golden PC beside them:
    # finding every report's counterpart goes through the folder's reports as often as
    # finding the first one's does
    folder = tmp_path / "pc"
    shutil.copytree(GOLDEN_PC, folder)
    one = (folder / "Linpack.txt").read_bytes()
    (folder / "Linpack.txt").write_bytes(one * 400)
    reports, found, baseline = grouped([str(folder)])
    assert len([r for r in baseline.reports if r.program == "linpack"]) == 400
    lists = [CountedList(run.reports) for run in baseline.folder_runs]
    for run, counted in zip(baseline.folder_runs, lists):
        run.reports = counted
    first = compare.counterpart(reports[0], baseline)
    after_first = [c.passes for c in lists]
    found_all = [compare.counterpart(r, baseline) for r in reports]
    assert [c.passes for c in lists] == after_first
    linpack = next(r for r in baseline.reports if r.program == "linpack")
    assert first is not None
    assert {id(b) for r, b in zip(reports, found_all) if r.program == "linpack"} == {id(linpack)}


def gains_the_hosts_cubeflight(baseline, host):
    moved = copy.copy(next(r for r in host.reports if r.program == "cubeflight"))
    baseline.reports.append(moved)
    return moved


def host_gains_a_linpack(baseline, host):
    host.reports.append(copy.copy(next(r for r in baseline.reports if r.program == "linpack")))
    return None


@pytest.mark.parametrize("change", [gains_the_hosts_cubeflight, host_gains_a_linpack],
                         ids=["the baseline gains a partner's program",
                              "a partner gains a program of the baseline's"])
def test_counterparts_follow_reports_added(change):
    # the golden PC's host run holds cubeflight, which the x86 baseline did not run: its
    # reports are compared with the host's own, until the runs' programs change
    reports, found, baseline = grouped([GOLDEN_PC])
    host = next(run for run in found if run.target == "host")
    cubeflight = next(r for r in host.reports if r.program == "cubeflight")
    assert baseline.target == "x86"
    assert compare.counterpart(cubeflight, baseline) is cubeflight
    assert compare.compared_with(baseline) == [baseline, host]
    now = change(baseline, host)
    assert compare.counterpart(cubeflight, baseline) is now
    assert compare.compared_with(baseline) == [baseline] + [host] * (now is not None)


# ---- results files read in blocks of whole lines ----

def lines_of(data):
    return list(itertools.chain.from_iterable(parse.file_blocks(io.BytesIO(data))))


TEXTS = [b"", b"a\nb\n", b"a\nb", b"\n\n", b"a\r\nb\r\n",
         b"x" * 50 + b"\n" + b"y" * 30,  # lines longer than the blocks
         # bytes that are not UTF-8 at line ends, within a line and across blocks
         b"ab\xe2\x82\ncd\xff\n\xc3" + b"\xa9z\n\xf0\x9f\x98",
         "Wed Dec 30 \u00e9\u20ac\U0001f600\n".encode() * 9]


@pytest.mark.parametrize("block", [1, 3, 7, 1 << 20])
@pytest.mark.parametrize("data", TEXTS, ids=range(len(TEXTS)))
def test_lines_read_in_blocks_are_the_texts_lines(monkeypatch, data, block):
    # a file's lines as the parser reads them are those of its text held in memory
    monkeypatch.setattr(reading, "READ_BLOCK", block)
    assert lines_of(data) == data.decode("utf-8", errors="replace").split("\n")


@pytest.mark.parametrize("data, bound, lines", [
    (b"aaa\nbbb\nccc\n", 7, ["aaa", ""]),  # the bound just under the second line's end
    (b"aaa\nbbb\nccc\n", 8, ["aaa", "bbb", ""]),  # at it
    (b"aaa\nbbb\nccc\n", 9, ["aaa", "bbb", ""]),  # just over it
    (b"aaa\nbbb\nccc\n", 12, ["aaa", "bbb", "ccc", ""]),
    (b"aaa\nbb", 5, ["aaa", ""]),
    (b"aaa\nbb", 6, ["aaa", "bb"]),
    (b"a" * 40 + b"\nb\n", 39, [""]),  # a first line past the bound: nothing of it
])
@pytest.mark.parametrize("block", [1, 5, 1 << 20])
def test_lines_past_the_bound_are_left_out(monkeypatch, data, bound, lines, block):
    # a file that grew past the bound while it was read ends at the last line within it
    monkeypatch.setattr(reading, "READ_BLOCK", block)
    monkeypatch.setattr(reading, "MAX_FILE_BYTES", bound)
    assert lines_of(data) == lines


def facts_of(reports):
    return [{k: repr(getattr(r, k)) for k in r.__slots__} for r in reports]


@pytest.mark.parametrize("name", ["Dhry.txt", "Thermwatch.txt", "Linpack.txt"])
@pytest.mark.parametrize("block", [1, 7, 1000, 10 ** 6])
def test_lines_added_in_lists_read_as_one_at_a_time(name, block):
    # 60 appended reports (dhrystone's with runs too short to rate after them, thermwatch's
    # last one cut), given to the reader in lists of block lines and one line at a time
    with open(os.path.join(GOLDEN_PC, name), encoding="utf-8") as f:
        lines = (f.read() * 60).split("\n")[:-7]
    found = {}
    for how in ("lists", "lines"):
        problems = []
        reader = parse.ReportReader(parse.PROGRAMS[parse.RESULTS_FILES[name]], name, problems,
                                    None)
        if how == "lists":
            for at in range(0, len(lines), block):
                reader.extend(lines[at:at + block])
        else:
            for line in lines:
                reader.add(line)
        reader.finish()
        found[how] = (facts_of(reader.reports), [str(p) for p in problems])
    assert len(found["lines"][0]) >= 60
    assert found["lists"] == found["lines"]


# ---- the archive's import of a file of many reports ----

def test_an_import_stores_each_reports_text_byte_for_byte(tmp_path):
    # 60 appended reports of two targets in one file (the second target's from report 31),
    # two with bytes that are not UTF-8, the file's last line without its line end: each
    # report's text is the file's from its first line to the next report's, and its last
    # line the last that is not empty before that
    one = open(os.path.join(GOLDEN_PC, "Linpack.txt"), "rb").read()
    parts = [one.replace(b"05:27:00", b"06:%02d:00" % k) for k in range(60)]
    for k in (4, 39):
        parts[k] = parts[k].replace(b"fpu de pse", b"fpu \xff de pse")
    data = b"".join(parts)[:-1]
    folder = tmp_path / "many"
    folder.mkdir()
    (folder / "Linpack.txt").write_bytes(data)
    second = one.count(b"\n") * 30 + 1
    (folder / "machine.txt").write_text(
        "host: many\nstarted: Wed Dec 30 05:26:45 2026\ntargets: x86 armv7\nemulated: armv7\n"
        "results: x86 Linpack.txt 1\nresults: armv7 Linpack.txt %d\n" % second)
    with store.open_archive(str(tmp_path / "archive.sqlite")) as archive:
        done = import_paths(archive, [str(folder)])
        stored = archive.rows("SELECT r.text, r.first_line, r.last_line, u.target FROM reports r "
                              "JOIN runs u ON r.run_id = u.id ORDER BY r.first_line")
    assert (done.runs, done.reports) == (2, 60)
    lines = data.decode("utf-8", errors="replace").split("\n")
    firsts = [first for _, first, _, _ in stored]
    assert firsts == [1 + k * one.count(b"\n") for k in range(60)]
    assert [target for _, _, _, target in stored] == ["x86"] * 30 + ["armv7"] * 30
    assert "".join(text for text, _, _, _ in stored) == "\n".join(lines)
    assert sum("\ufffd" in text for text, _, _, _ in stored) == 2
    for (text, first, last, _), after in zip(stored, firsts[1:] + [len(lines) + 1]):
        assert last == max(n for n in range(first, after) if lines[n - 1].strip())


def test_a_file_that_cannot_be_read_again_as_it_is_stored_stores_nothing(tmp_path, monkeypatch):
    # the texts are read from the file as they are stored: where it can no longer be read
    # then, the import stores nothing of the folder and names the file
    folder = tmp_path / "pc"
    shutil.copytree(GOLDEN_PC, folder)
    opened = []
    real_open = importing.open_input

    def open_once(path):
        opened.append(path)
        if opened.count(path) > 1:
            raise reading.Unreadable("cannot be read: Input/output error")
        return real_open(path)
    monkeypatch.setattr(importing, "open_input", open_once)
    with store.open_archive(str(tmp_path / "archive.sqlite")) as archive:
        done, problems = importing.import_path(archive, str(folder), importing.entries)
        stored = [archive.rows("SELECT COUNT(*) FROM %s" % t)[0][0] for t in ("runs", "reports")]
    assert (done.runs, done.reports, stored) == (0, 0, [0, 0])
    assert [str(p) for p in problems if "Input/output" in str(p)] == [
        "%s: cannot be read: Input/output error" % opened[-1]]


def test_each_run_knows_the_runs_of_its_folder_alone(tmp_path):
    # three folders of two runs each (the host and x86 runs of the golden PC): each run's
    # folder runs are its own folder's, in order, whatever the folders beside it
    folders = []
    for name in ("a", "b", "c"):
        shutil.copytree(GOLDEN_PC, tmp_path / name)
        folders.append(str(tmp_path / name))
    reports, problems = parse.parse_all(folders)
    found = runs.group(reports, problems)
    assert len(found) == 6
    for run in found:
        assert [(r.folder, r.target) for r in run.folder_runs] == \
            [(run.folder, "host"), (run.folder, "x86")]
    assert len({r.label for r in found}) == 6
