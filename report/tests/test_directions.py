# Tests of which way each headline figure is better, of the ratios to the baseline that read
# above 1 as faster for every figure, and of the CSV and JSON made from one column table.
import csv
import importlib
import json
import os
import pkgutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import output, page, tidy, parse, programs, runs, stats  # noqa: E402
from pibench_report.__main__ import main  # noqa: E402
from pibench_report.reading import Printed, Report  # noqa: E402

FIX = os.path.join(HERE, "fixtures")
VM, PI = os.path.join(FIX, "vm"), os.path.join(FIX, "pi")

# a figure of each kind the records declare: (program, value name, unit, which way better)
DECLARED = [
    ("linpack", "MFLOPS", "MFLOPS", "higher"),
    ("livermore", "Geomean MFLOPS", "MFLOPS", "higher"),
    ("whetstone", "MWIPS", "MWIPS", "higher"),
    ("dhrystone", "VAX MIPS", "VAX MIPS", "higher"),
    ("dhrystone", "Dhrystones per second", "Dhrystones per second", "higher"),
    ("streampacer", "RAM 8192 KB MB/s", "MB/s", "higher"),
    ("vectorpacer", "L1 16 KB MB/s", "MB/s", "higher"),
    ("platterpacer", "read cached 8 MB MB/s", "MB/s", "higher"),
    ("sharepacer", "small write 4 KB ms/file", "ms/file", "lower"),
    ("sharepacer", "random read 4 MB ms", "ms", "lower"),
    ("kitchenview", "Texture Kitchen FPS", "FPS", "higher"),
    ("cubeflight", "9000+ Shaded FPS", "FPS", "higher"),
    ("thermwatch", "temperature C max", "C", None),
    ("thermwatch", "samples", "samples", None),
]


@pytest.mark.parametrize("program, name, unit, better", DECLARED,
                         ids=["%s-%s" % d[:2] for d in DECLARED])
def test_each_headline_declares_its_unit_and_direction(program, name, unit, better):
    headline = parse.PROGRAMS[program].headline_of(name)
    assert headline is not None
    assert (headline.unit, headline.better) == (unit, better)


@pytest.mark.parametrize("program, name", [
    ("thermwatch", "samples planned"), ("dhrystone", "ns per run"), ("vectorpacer", "errors"),
    ("cubeflight", "900+ Shaded"), ("whetstone", "N1 MFLOPS")])
def test_values_that_are_no_headline(program, name):
    assert parse.PROGRAMS[program].headline_of(name) is None


def test_the_registry():
    assert list(parse.PROGRAMS) == programs.ORDER
    # every module of programs/ that declares a record is in the order, once
    declaring = [m.name for m in pkgutil.iter_modules(programs.__path__)
                 if hasattr(importlib.import_module(programs.__name__ + "." + m.name), "PROGRAM")]
    assert sorted(programs.ORDER) == sorted(declaring)
    assert parse.RESULTS_FILES["sharepacerx86Lin.txt"] == "sharepacer"
    for name, program in parse.PROGRAMS.items():
        assert program.name == name
        for headline in program.headlines:
            assert headline.better in (stats.HIGHER, stats.LOWER, None)


def pair(program, name, value, base_value):
    """A report and the baseline's report of the same program, each in a run of its own."""
    base_run, run = runs.Run("/b", "x86", None), runs.Run("/r", "x86", None)
    reports = []
    for r_run, v in ((base_run, base_value), (run, value)):
        rep = Report(program, r_run.folder + "/results.txt", 1)
        rep.values[name] = Printed(v) if isinstance(v, str) else v
        rep.emulated, rep.run = False, r_run
        r_run.reports.append(rep)
        reports.append(rep)
    return reports[1], reports[0], base_run


# (program, figure, its value, the baseline's, the console's ratio, the page's)
RATIOS = [
    ("linpack", "MFLOPS", "200.0", "100.0", "2.00", "2.00 faster"),
    ("linpack", "MFLOPS", "54.0", "100.0", "0.540", "0.540 slower"),
    ("dhrystone", "VAX MIPS", "100.0", "100.0", "1.00", "1.00"),
    # at 1.00 as shown no word; just over and just under it, one
    ("dhrystone", "VAX MIPS", "100.4", "100.0", "1.00", "1.00"),
    ("dhrystone", "VAX MIPS", "100.6", "100.0", "1.01", "1.01 faster"),
    ("dhrystone", "VAX MIPS", "99.6", "100.0", "0.996", "0.996 slower"),
    # a time: twice the baseline's is half as fast
    ("sharepacer", "small read 4 KB ms/file", "0.02", "0.01", "0.500", "0.500 slower"),
    ("sharepacer", "random read 4 MB ms", "0.001", "0.003", "3.00", "3.00 faster"),
    # nothing to divide by
    ("sharepacer", "random read 4 MB ms", "0.000", "0.003", "", ""),
    ("linpack", "MFLOPS", "54.0", "0.0", "", ""),
]


@pytest.mark.parametrize("program, name, value, base, console, page", RATIOS)
def test_ratio_cells(program, name, value, base, console, page):
    rep, base_rep, baseline = pair(program, name, value, base)
    assert output.ratio_cell(rep, name, baseline) == console
    assert output.ratio_cell(rep, name, baseline, words=True) == page
    assert output.ratio_cell(base_rep, name, baseline, words=True) == "baseline"


def test_emulated_ratio_keeps_its_mark_before_the_word():
    rep, base_rep, baseline = pair("linpack", "MFLOPS", "50.0", "100.0")
    rep.emulated = True
    assert output.ratio_cell(rep, "MFLOPS", baseline, words=True) == "0.500* slower"
    _, body, _ = page.marked_rows("linpack", [base_rep, rep], baseline)
    [ratio_row] = [row for row in body if row[0] == "  ratio to baseline"]
    assert ratio_row[2].text == "0.500* slower" and ratio_row[2].classes == ["emu"]
    assert page.html_cell("td", ratio_row[2]).startswith('<td class="emu"')
    rep.emulated = False
    _, body, _ = page.marked_rows("linpack", [base_rep, rep], baseline)
    [ratio_row] = [row for row in body if row[0] == "  ratio to baseline"]
    assert page.html_cell("td", ratio_row[2]) == "<td>0.500 slower</td>"


def test_no_ratio_row_for_figures_that_are_no_speed():
    for program, name, rows in (("thermwatch", "temperature C max", ["temperature C max"]),
                                ("linpack", "MFLOPS", ["MFLOPS", "  ratio to baseline"])):
        rep, base_rep, baseline = pair(program, name, "60.0", "50.0")
        _, body, _ = output.side_by_side(program, [base_rep, rep], baseline)
        assert [row[0] for row in body] == rows


def test_csv_and_json_carry_direction_and_ratio(tmp_path, capsys):
    # the x86 sharepacer run is the baseline; the Pi's is compared with it
    assert main([VM, PI, "-o", str(tmp_path)]) == 0
    rows = [r for r in csv.DictReader(open(tmp_path / "results.csv"))
            if r["program"] == "sharepacer" and r["line"] == "1"]
    by_test = {(r["file"].split("/")[-2], r["test"], r["size KB"], r["unit"]): r for r in rows}
    cases = [  # folder, test, size, unit -> direction, ratio to baseline
        (("vm", "small read", "4", "ms/file"), ("lower", "1.00")),
        (("pi", "small read", "4", "ms/file"), ("lower", "0.500")),
        (("pi", "random read", "4096", "ms"), ("lower", "0.667")),
        (("pi", "read", "8192", "MB/s"), ("higher", "0.537")),
        (("pi", "small read", "4", "MB/s"), ("", "")),     # no headline figure: no direction
        (("pi", "delete 200 files", "", "s"), ("", "")),
    ]
    for key, want in cases:
        r = by_test[key]
        assert (r["direction"], r["ratio to baseline"]) == want, key
    data = json.load(open(tmp_path / "results.json"))
    [pi] = [r for r in data["reports"] if r["program"] == "sharepacer" and r["line"] == 1
            and "/pi/" in r["file"]]
    figures = pi["headline figures"]
    assert figures["small read 4 KB ms/file"] == {"unit": "ms/file", "direction": "lower",
                                                  "ratio to baseline": pytest.approx(0.5),
                                                  "within noise": None}
    assert figures["write 8 MB MB/s"]["direction"] == "higher"
    assert figures["write 8 MB MB/s"]["ratio to baseline"] == \
        pytest.approx(pi["values"]["write 8 MB MB/s"] /
                      [r for r in data["reports"] if r["program"] == "sharepacer"
                       and "/vm/" in r["file"]][0]["values"]["write 8 MB MB/s"], rel=5e-3)
    page = open(tmp_path / "report.html").read()
    assert "<td>0.500 slower</td>" in page and "above 1 is faster than it" in page


def test_a_new_column_is_one_line(tmp_path, monkeypatch, capsys):
    # one more entry in the column table: in the CSV's header and rows, in the JSON's
    # observations and its list of columns
    column = tidy.Column("words", "integer", "lines of notes",
                         lambda o: len(o.r.notes) if o.r is not None else None)
    monkeypatch.setattr(tidy, "COLUMNS", tidy.COLUMNS + [column])
    reports, problems = parse.parse_all([os.path.join(PI, "sharepacer.txt")])
    found = runs.group(reports, problems)
    tidy.write_csv(str(tmp_path / "results.csv"), reports)
    tidy.write_json(str(tmp_path / "results.json"), reports, problems, found)
    rows = list(csv.reader(open(tmp_path / "results.csv")))
    assert rows[0][-1] == "words"
    assert {len(r) for r in rows} == {len(rows[0])}
    assert {r[-1] for r in rows[1:]} == {"0", "1"}  # the cut report has its error line
    data = json.load(open(tmp_path / "results.json"))
    assert data["columns"][-1] == {"name": "words", "type": "integer",
                                   "meaning": "lines of notes"}
    assert {o["words"] for o in data["observations"]} == {0, 1}
