# The comparison page and its parts: the default baseline and --baseline by target or host,
# the runs' labels, thermwatch as the machine's track, the comparison's own folder, the marks
# of the figures, the summary per category, "within noise", tables of many runs and the
# README's table of the exports' columns.
import base64
import csv
import datetime
import io
import json
import math
import os
import re
import shutil
import time

import matplotlib.image
import pytest

import golden
from test_report import headline, repeated, row, write

from pibench_report import page, plots, runs, tidy  # noqa: E402  (test_report put it on the path)
from pibench_report.__main__ import main  # noqa: E402
from pibench_report.parse import PROGRAMS, parse_all  # noqa: E402
from pibench_report.programs import thermwatch  # noqa: E402
from pibench_report.reading import Report  # noqa: E402

PC = os.path.join(golden.GOLDEN, "runs", "pc")
RECORDED = os.path.join(golden.GOLDEN, "runs", "record")
README = os.path.join(golden.SOURCE, "README.md")


def full_run(tmp_path, name, host="vm", started="Wed Dec 30 05:26:45 2026", mflops=None):
    """A folder of a whole ./run.sh of this PC: the golden PC's x86 and host reports (the
    host's Cubeflight.txt read first) and an x86-64 Linpack report after the x86 one."""
    folder = tmp_path / name
    shutil.copytree(PC, folder)
    linpack = open(folder / "Linpack.txt").read()
    if mflops:
        linpack = linpack.replace("2816.77", mflops)
    write(folder / "Linpack.txt", linpack + linpack)
    text = open(folder / "machine.txt").read()
    text = text.replace("host: vm", "host: %s" % host).replace(
        "started: Wed Dec 30 05:26:45 2026", "started: " + started).replace(
        "targets: x86 host", "targets: x86 x86-64 host")
    text += "busy: x86-64 linpack 0.01\nresults: x86-64 Linpack.txt %d\n" % (
        linpack.count("\n") + 1)
    write(folder / "machine.txt", text)
    return str(folder)


def test_two_full_runs_have_ratios_by_default(tmp_path, capsys):
    first = full_run(tmp_path, "a")
    second = full_run(tmp_path, "b", started="Wed Dec 30 09:12:00 2026", mflops="1408.39")
    out = tmp_path / "o"
    assert main([first, second, "-o", str(out)]) == 0
    lines = headline(out)
    # the first run of the first CPU target of the targets table, not the host run read first
    assert "  2  vm 2026-12-30 x86 05:26 (baseline): native, 8 reports, %s" % first in lines
    assert row(lines, "linpack", "run")[0] == "vm 2026-12-30 x86 05:26 (baseline)"
    assert row(lines, "linpack", "MFLOPS") == ["2816.77", "2816.77", "1408.39", "1408.39"]
    assert row(lines, "linpack", "  ratio to baseline") == ["baseline", "1.00", "0.500",
                                                            "0.500"]
    # the drawing programs, which the baseline did not run: compared with its folder's host run
    assert row(lines, "cubeflight", "run") == ["vm 2026-12-30 host 05:26", "vm 2026-12-30 host 09:12"]
    assert row(lines, "cubeflight", "  ratio to baseline") == ["baseline", "1.00"]
    text = open(out / "report.html").read()
    assert "vm 2026-12-30 x86 05:26 (for the programs it did not run, vm 2026-12-30 host 05:26 " \
        "of its folder)" in text
    # its graphics summary: 16 cubeflight and 6 kitchenview figures, each as the baseline's
    assert re.search(r"host 09:12</td><td></td><td></td><td></td><td>1\.00 \(22\)</td>"
                     r"<td>1\.00 \(22\)</td></tr>", text)
    capsys.readouterr()
    # a target two runs of one host have: the first of them
    out = tmp_path / "o64"
    assert main([first, second, "-o", str(out), "--baseline", "x86-64"]) == 0
    lines = headline(out)
    assert "  3  vm 2026-12-30 x86-64 05:26 (baseline): native, 1 reports, %s" % first in lines
    assert row(lines, "linpack", "  ratio to baseline") == ["1.00", "baseline", "0.500",
                                                            "0.500"]
    # and the host name, where it names one machine's runs of one target
    capsys.readouterr()
    other = full_run(tmp_path, "c", host="pi4-garage", mflops="704.19")
    assert main([first, other, "-o", str(tmp_path / "oh"), "--baseline", "pi4-garage"]) == 2
    said = capsys.readouterr().err
    assert re.search(r"--baseline pi4-garage names 3 runs \(4: pi4-garage 2026-12-30 host; "
                     r"5: pi4-garage 2026-12-30 x86; 6: pi4-garage 2026-12-30 x86-64\); give "
                     r"one of their numbers", said), said


# runs with their targets and what they hold -> the default baseline's number
BASELINES = [
    # the host's drawing programs and thermwatch come first among the inputs: passed over
    ([("host", "cubeflight"), ("host", "thermwatch"), ("x86-64", "linpack"), ("x86", "dhrystone")],
     4),
    # the first of the first CPU target, in the table's order (armv6 before aarch64)
    ([("aarch64", "linpack"), ("armv6", "whetstone"), ("armv6", "linpack")], 2),
    # no CPU program anywhere: the first run with speeds; nothing but the monitor: the first
    ([("host", "thermwatch"), ("x86", "streampacer")], 2),
    ([("host", "thermwatch")], 1),
    # a target the table does not name comes after those it names
    ([("riscv", "linpack"), ("x86", "linpack")], 2),
]


@pytest.mark.parametrize("made, number", BASELINES)
def test_the_default_baseline(made, number):
    found = []
    for k, (target, program) in enumerate(made, 1):
        run = runs.Run("/r/%d" % k, target, None)
        run.number = k
        rep = Report(program, "/r/%d/x.txt" % k, 1)
        run.reports.append(rep)
        found.append(run)
    order = runs.target_order()
    assert order.index("x86") < order.index("x86-64") < order.index("armv6") < \
        order.index("aarch64")
    assert runs.default_baseline(found).number == number


def machine(host, started, note="", board="Raspberry Pi 4 Model B Rev 1.4"):
    return runs.Machine("/m", {"host": host, "started": started, "note": note,
                               "board": board}, [])


# machines of runs of one target -> their labels
LABELLED = [
    # two identical boards: their host names, the board in the description
    ([("pi4-kitchen", "Wed Dec 30 10:00:00 2026", ""), ("pi4-garage", "Wed Dec 30 10:00:00 2026", "")],
     ["pi4-kitchen 2026-12-30 armv7", "pi4-garage 2026-12-30 armv7"]),
    # one host twice a day: the time of day; twice a minute with notes: the notes
    ([("pi4", "Wed Dec 30 10:00:00 2026", ""), ("pi4", "Wed Dec 30 14:30:00 2026", "")],
     ["pi4 2026-12-30 armv7 10:00", "pi4 2026-12-30 armv7 14:30"]),
    ([("pi4", "Wed Dec 30 10:00:00 2026", "fan on"), ("pi4", "Wed Dec 30 10:00:30 2026", "fan off")],
     ["pi4 2026-12-30 armv7 (fan on)", "pi4 2026-12-30 armv7 (fan off)"]),
    # nothing differs but the order: a number
    ([("pi4", "Wed Dec 30 10:00:00 2026", ""), ("pi4", "Wed Dec 30 10:00:00 2026", "")],
     ["pi4 2026-12-30 armv7 #1", "pi4 2026-12-30 armv7 #2"]),
    # another day tells them apart by itself
    ([("pi4", "Wed Dec 30 10:00:00 2026", ""), ("pi4", "Thu Dec 31 10:00:00 2026", "")],
     ["pi4 2026-12-30 armv7", "pi4 2026-12-31 armv7"]),
]


@pytest.mark.parametrize("machines, labels", LABELLED)
def test_labels_people_know(machines, labels):
    found = [runs.Run("/r/%d" % k, "armv7", machine(*m)) for k, m in enumerate(machines)]
    for run in found:
        run.emulated = False
    runs.name_runs(found)
    assert [run.label for run in found] == labels


def test_thermwatch_is_the_machines_track(tmp_path, capsys):
    # a run of the x86 programs alone: thermwatch (the host tree's) is no run of its own
    out = tmp_path / "o"
    assert main([RECORDED, "-o", str(out)]) == 0
    page_text = open(out / "report.html").read()
    assert "<p>7 reports of 2 runs from " in page_text
    reports, problems = parse_all([RECORDED])
    found = runs.group(reports, problems)
    [track] = [r for r in reports if r.program == "thermwatch"]
    assert track.run is found[0] and track.target == "host"
    # each program's span from the run record, in seconds from the first sample
    record = [json.loads(l) for l in open(os.path.join(RECORDED, "run.jsonl"))]
    programs = [l for l in record if l["record"] == "program" and "started" in l]
    spans = thermwatch.spans(track)
    assert [(s[0], s[1], s[3]) for s in spans] == \
        [(p["program"], p["target"], p["seconds"]) for p in programs]
    start = thermwatch.started(track)
    first = datetime.datetime.fromisoformat(programs[0]["started"])
    assert spans[0][2] == (first - start.replace(tzinfo=first.tzinfo)).total_seconds()
    # readings this machine has none of are said, not drawn at 0
    assert thermwatch.missing([track]) == ["no cpufreq on this machine (scaling MHz is 0)"]


def test_missing_readings_are_named():
    rep = Report("thermwatch", "/t/Thermwatch.txt", 1)
    rep.rows = [{"seconds": 0.0, "scaling MHz": 0, "ARM MHz": 2596},
                {"seconds": 5.0, "scaling MHz": 0, "ARM MHz": 2596}]
    assert thermwatch.missing([rep]) == ["no cpufreq on this machine (scaling MHz is 0)",
                                         "no temperature readings on this machine"]
    rep.rows[1]["temperature C"] = 48.5
    rep.rows[1]["scaling MHz"] = 1500
    assert thermwatch.missing([rep]) == []


def test_a_comparison_gets_a_folder_of_its_own(tmp_path, capsys, monkeypatch):
    three = os.path.join(golden.SOURCE, "report", "tests", "fixtures", "three")
    first, second = str(tmp_path / "a"), str(tmp_path / "b")
    shutil.copytree(os.path.join(three, "x86"), first)
    shutil.copytree(os.path.join(three, "armv6"), second)
    monkeypatch.setattr(time, "strftime", lambda form, *a: "compare-20270102-101500")
    made = []
    for _ in range(2):  # the second in the same second: -2
        assert main([first, second]) == 0
        out = capsys.readouterr().out
        made.append(out.splitlines()[0])
    assert made == ["Comparison of 2 folders: %s" % (tmp_path / "compare-20270102-101500"),
                    "Comparison of 2 folders: %s" % (tmp_path / "compare-20270102-101500-2")]
    assert not os.path.exists(os.path.join(first, "report"))
    for name in ("compare-20270102-101500", "compare-20270102-101500-2"):
        assert os.path.isfile(tmp_path / name / "report.html")
    # one folder: its own page, as before; files of one folder: the same
    assert main([first]) == 0
    assert "Report page: %s" % os.path.join(first, "report", "report.html") in \
        capsys.readouterr().out
    assert main([os.path.join(second, "Linpack.txt"), os.path.join(second, "whets.txt")]) == 0
    assert os.path.isfile(os.path.join(second, "report", "report.html"))


def cell(page_text, program, name, column):
    """The HTML of a figure's cell in a program's headline table (column from 1)."""
    part = page_text[page_text.index("<h3>%s</h3>" % program):]
    part = part[:part.index("</table>")]
    line = next(l for l in part.splitlines()
                if re.match(r"<tr[^>]*><td>%s</td>" % re.escape(name), l))
    return re.findall(r"<td[^>]*>.*?</td>", line)[column]


def test_marked_figures_on_the_golden_page(tmp_path, capsys):
    out = tmp_path / "o"
    assert main([os.path.join(golden.GOLDEN, "runs", p) for p in ("pc", "pi", "pi64")] +
                ["-o", str(out)]) == 0
    text = open(out / "report.html").read()
    # dhry of the PC ran on a busy machine; whets of the Pi with its clock reduced; the
    # aarch64 runs emulated: each figure's cell carries its mark, class and symbol
    assert cell(text, "dhrystone", "VAX MIPS", 1) == \
        '<td class="busy" title="machine busy">13784.58!</td>'
    assert cell(text, "whetstone", "MWIPS", 2) == \
        '<td class="reduced" title="clock reduced">720.382v</td>'
    assert cell(text, "whetstone", "MWIPS", 3) == \
        '<td class="emu" title="emulated">794.010*</td>'
    assert cell(text, "whetstone", "MWIPS", 1) == "<td>1951.889</td>"
    # the legend, once, at the top, naming every mark
    legend = text[text.index('<div class="legend">'):text.index("<h2>Runs</h2>")]
    assert text.count('<div class="legend">') == 1
    for mark in page.MARKS:
        assert '<span class="key %s">%s</span>' % (mark.css, mark.symbol) in legend
    # the summary: recomputed from the CSV's ratios of the armv6 run, per category
    rows = list(csv.DictReader(open(out / "results.csv")))
    armv6 = "pi1 2026-12-30 armv6"
    ratios = {}
    for r in rows:
        if r["run"] == armv6 and r["ratio to baseline"] and r["program"] != "summary":
            ratios.setdefault(PROGRAMS[r["program"]].category, []).append(
                float(r["ratio to baseline"]))
    summary = {r["test"]: r for r in rows if r["run"] == armv6 and r["program"] == "summary"}
    every = [x for xs in ratios.values() for x in xs]
    for category, xs in list(ratios.items()) + [("overall", every)]:
        mean = math.exp(sum(math.log(x) for x in xs) / len(xs))
        assert int(summary[category]["runs"]) == len(xs)
        # the ratios in the CSV are rounded to three digits: so is their mean, nearly
        assert float(summary[category]["value"]) == pytest.approx(mean, rel=3e-3)
        shown = "%s (%d)" % (summary[category]["value"] if "." in summary[category]["value"]
                             else summary[category]["value"], len(xs))
        assert re.search(r"<td>%s\.?\d* \(%d\)</td>" % (re.escape(shown.split(" ")[0]),
                                                          len(xs)), text), category
    assert sorted(ratios) == ["CPU", "files", "memory"]
    # the emulated run is not summed up; the rule is stated
    assert "<td>emulated: not summed up</td>" in text
    assert "geometric mean of the ratios to the baseline" in text


def test_within_noise(tmp_path, capsys):
    # the baseline's figures 1900-1950; a run whose range touches it, and one that misses it
    base = repeated(tmp_path / "a", ["1900.00", "1950.00", "1925.00"], ["0.00"] * 3,
                    host="pia")
    near = repeated(tmp_path / "b", ["1950.00", "1990.00", "1970.00"], ["0.00"] * 3,
                    host="pib")
    far = repeated(tmp_path / "c", ["1950.01", "1990.00", "1970.00"], ["0.00"] * 3,
                   host="pic")
    out = tmp_path / "o"
    assert main([base, near, far, "-o", str(out)]) == 0
    text = open(out / "report.html").read()
    assert cell(text, "dhrystone", "  ratio to baseline", 2) == \
        '<td class="noise">%.3g within noise</td>' % (1970 / 1925)
    assert cell(text, "dhrystone", "  ratio to baseline", 3) == \
        '<td>%.3g faster</td>' % (1970 / 1925)
    rows = [r for r in csv.DictReader(open(out / "results.csv"))
            if r["test"] == "VAX MIPS" and r["statistic"] == "median"]
    assert [(r["run"].split()[0], r["ratio to baseline"], r["within noise"]) for r in rows] == \
        [("pia", "1.00", ""), ("pib", "%.3g" % (1970 / 1925), "true"),
         ("pic", "%.3g" % (1970 / 1925), "false")]


def many_runs(tmp_path, count):
    """count results folders of one PC, each its own host."""
    folders = []
    for k in range(count):
        folder = tmp_path / ("run%02d" % k)
        shutil.copytree(os.path.join(golden.SOURCE, "report", "tests", "fixtures", "three",
                                     "x86"), folder)
        text = open(folder / "machine.txt").read().replace("host: vm", "host: board%02d" % k)
        write(folder / "machine.txt", text)
        folders.append(str(folder))
    return folders


def test_twenty_one_runs_fit(tmp_path, capsys):
    out = tmp_path / "o"
    assert main(many_runs(tmp_path, 21) + ["-o", str(out)]) == 0
    text = open(out / "report.html").read()
    # every program's table has the runs as rows, one row each
    for program in ("linpack", "whetstone", "dhrystone", "streampacer", "stridepacer"):
        part = text[text.index("<h3>%s</h3>" % program):]
        part = part[:part.index("</table>")]
        assert 'class="runs-as-rows"' in part, program
        assert part.count("<tr>") == 22, program
    # a chart's height grows with its bars
    data = re.search(r'data-figure="MFLOPS" alt="[^"]*" src="data:image/png;base64,([^"]+)"',
                     text).group(1)
    height = matplotlib.image.imread(io.BytesIO(base64.b64decode(data))).shape[0]
    three = tmp_path / "o3"
    assert main(many_runs(tmp_path / "few", 3) + ["-o", str(three)]) == 0
    data3 = re.search(r'data-figure="MFLOPS" alt="[^"]*" src="data:image/png;base64,([^"]+)"',
                      open(three / "report.html").read()).group(1)
    height3 = matplotlib.image.imread(io.BytesIO(base64.b64decode(data3))).shape[0]
    assert height > 3 * height3
    # three runs fit as columns
    part = open(three / "report.html").read()
    assert 'class="runs-as-rows"' not in part


def drawn_figures(monkeypatch):
    """The figures drawn from here on, each kept as it is saved."""
    figures = []
    save = plots.png

    def keep(fig, *args, **kw):
        figures.append(fig)
        return save(fig, *args, **kw)
    monkeypatch.setattr(plots, "png", keep)
    return figures


def test_a_page_of_many_runs_bounds_its_charts(tmp_path, capsys, monkeypatch):
    # the bound made small, so that a few runs take the path of thousands
    monkeypatch.setattr(plots, "MOST_DRAWN", 4, raising=False)
    figures = drawn_figures(monkeypatch)
    folders = many_runs(tmp_path, 7)
    for k, folder in enumerate(folders):
        path = os.path.join(folder, "Linpack.txt")
        write(path, open(path).read().replace("2755.00", "%d.00" % (2000 + 100 * k)))
    out = tmp_path / "o"
    assert main(folders + ["-o", str(out)]) == 0
    labels = ["board%02d 2026-12-30 x86" % k for k in range(7)]
    charts = {fig.axes[0].get_title(loc="left"): fig for fig in figures
              if fig.axes[0].get_title(loc="left")}
    mflops = charts["linpack: MFLOPS (more is better)"]
    assert [t.get_text() for t in mflops.axes[0].get_yticklabels()] == labels[:4]
    assert len(mflops.axes[0].patches) == 4
    memory = [fig for fig in figures if fig.legends and fig.texts and
              fig.texts[0].get_text().startswith(("streampacer", "stridepacer"))]
    assert len(memory) == 2
    for fig in memory:
        assert [t.get_text() for t in fig.legends[0].get_texts()] == labels[:4]
    text = open(out / "report.html").read()
    # the line under each chart or plot that leaves some out
    figures_shown = text.count("<figure")
    assert figures_shown > len(memory) and \
        text.count(" are drawn (at most 4 a chart)") == figures_shown
    assert "The first 4 of the 7 bars are drawn (at most 4 a chart); the other 3: lowest " \
        "2400.00 (board04 2026-12-30 x86), median 2500.00, highest 2600.00 (board06 " \
        "2026-12-30 x86); the tables have them all" in text
    # the tables keep every run
    assert row(headline(out), "linpack", "MFLOPS") == ["%d.00" % (2000 + 100 * k)
                                                       for k in range(7)]


def test_the_readme_documents_every_column():
    text = open(README, encoding="utf-8").read()
    assert tidy.readme_table() in text, \
        "the README's table of the columns of results.csv differs from tidy.COLUMNS:\n" + \
        tidy.readme_table()
    assert "schema version" in text and str(tidy.SCHEMA_VERSION) in text


def test_json_schema_and_booleans(tmp_path, capsys):
    out = tmp_path / "o"
    assert main([RECORDED, "-o", str(out)]) == 0
    data = json.load(open(out / "results.json"))
    assert data["schema version"] == tidy.SCHEMA_VERSION
    assert [c["name"] for c in data["columns"]] == [c.name for c in tidy.COLUMNS]
    types = {c.name: c.type for c in tidy.COLUMNS}
    kinds = {"boolean": bool, "number": (int, float), "integer": int, "text": str}
    for o in data["observations"]:
        for name, value in o.items():
            assert value is None or isinstance(value, kinds[types[name]]), (name, value)
    # with no clock recorded, the report's clock and its mark are both null
    for r in data["reports"]:
        assert (r["clock"] is None) == (r["clock reduced"] is None)
    csv_rows = list(csv.DictReader(open(out / "results.csv")))
    assert len(csv_rows) == len(data["observations"])
