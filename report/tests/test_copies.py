# Tests of the copies' figures (pibench_report/copies.py): the sums, which copies count, the
# spread over repeats, the marks at their thresholds, and copies.csv, results.json and the
# page's section written from a recorded folder with copies lines.
import csv
import json
import os
import shutil
import statistics
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import copies, plots, stats  # noqa: E402
from pibench_report.__main__ import main  # noqa: E402

RECORD = os.path.join(HERE, "golden", "runs", "record")

# (the run alone's rate, the counted copies' rates, the copies started: aggregate, scaling,
# efficiency)
SUMS = [
    (100.0, [99.0, 96.0, 101.0, 98.0], 4, 394.0, 3.94, 0.985),
    (100.0, [99.0, 96.0], 4, 195.0, 1.95, 0.975),  # two of four count: efficiency over two
    (None, [99.0], 2, 99.0, None, None),           # no run alone: nothing to scale by
    (0.0, [99.0], 2, 99.0, None, None),
    (100.0, [], 3, None, None, None),              # no copy counted
]


@pytest.mark.parametrize("single, values, asked, aggregate, scaling, efficiency", SUMS)
def test_the_sums(single, values, asked, aggregate, scaling, efficiency):
    row = copies.figure_row(single, values, asked)
    assert row["aggregate"] == pytest.approx(aggregate) if aggregate else row["aggregate"] is None
    assert (row["counted"], row["copies"]) == (len(values), asked)
    assert row["scaling"] == pytest.approx(scaling) if scaling else row["scaling"] is None
    assert row["efficiency"] == pytest.approx(efficiency) if efficiency else \
        row["efficiency"] is None
    if values:
        assert (row["min"], row["median"], row["max"]) == (
            min(values), statistics.median(values), max(values))


def line(ratings, outcomes=None, alone=100.0, program="dhrystone", run=1, runs=1, **more):
    """A copies line of the run record with the copies' VAX MIPS ratings."""
    outcomes = outcomes or ["ok"] * len(ratings)
    obj = {"record": "copies", "step": 2 * run, "run": run, "of runs": runs, "target": "x86",
           "tree": "x86", "executable": "dhry", "program": program, "label": "Opt 3 32 Bit",
           "copies": len(ratings), "single": {"figures": {"VAX MIPS": alone}, "sizes": {}},
           "each": [{"copy": k, "outcome": o, "why": None if o == "ok" else "it hung",
                     "figures": {"VAX MIPS": r}, "sizes": {}}
                    for k, (r, o) in enumerate(zip(ratings, outcomes), 1)],
           "busy cores": 0.0, "clock": None, "throttled": None, "outcome": "ok",
           "interrupted": False}
    obj.update(more)
    return obj


def test_only_the_copies_that_count_are_added_and_the_others_are_marked():
    c = copies.Copies(line([99.0, 250.0, 97.0], ["ok", "hung", "ok"]))
    [vax] = c.rows
    assert (vax["aggregate"], vax["counted"], vax["copies"]) == (196.0, 2, 3)
    assert c.failures() == ["copy 2: it hung"]
    [program] = copies.group([("run", None, c)])
    assert program.marks() == ["copy 2: it hung"]
    assert copies.counted_text([2], 3) == "2 of 3"


def test_rates_that_cannot_be_are_no_rates():
    rates = copies.rates_of_tables({"a": 1.5, "b": -1, "c": "7", "d": True, "e": float("inf")},
                                   {"16": 10.0, "x": 3.0, "32": None})
    assert rates == ({"a": 1.5}, {16: 10.0})


def test_the_memory_programs_add_up_per_size():
    single = ({}, {16: 100.0, 1024: 50.0})
    counted = [({}, {16: 99.0, 1024: 30.0}), ({}, {16: 101.0, 1024: 20.0})]
    rows = copies.combine("streampacer", single, counted, 2)
    assert [(r["figure"], r["size KB"], r["aggregate"], r["scaling"]) for r in rows] == [
        ("x[m]=x[m]+s*y[m] Dble", 16, 200.0, 2.0), ("x[m]=x[m]+s*y[m] Dble", 1024, 50.0, 1.0)]
    assert rows[0]["unit"] == "MB/s"


def test_the_aggregate_spreads_over_repeats():
    repeats = [copies.Copies(line(r, run=k, runs=3, alone=s))
               for k, (r, s) in enumerate([([50.0, 50.0], 50.0), ([52.0, 52.0], 51.0),
                                           ([47.0, 48.0], 49.0)], 1)]
    [program] = copies.group([("run", None, c) for c in repeats])
    [(key, rows)] = program.figures()
    summary = program.summary(rows)
    aggregates = [100.0, 104.0, 95.0]
    assert summary["spread"].runs == 3
    assert summary["spread"].median == statistics.median(aggregates)
    assert summary["spread"].cv == pytest.approx(stats.coefficient_of_variation(aggregates))
    assert summary["spread"].unstable == (summary["spread"].cv > stats.UNSTABLE_CV)
    # the scaling of the medians, over the copies that count
    assert summary["scaling"] == pytest.approx(100.0 / 50.0)
    assert summary["efficiency"] == pytest.approx(1.0)
    assert (summary["min"], summary["max"]) == (47.0, 52.0)


# (clock samples below the maximum of 10, whether the clock was reduced): the share's edge
CLOCKS = [(0, False), (1, False), (2, True)]


@pytest.mark.parametrize("below, reduced", CLOCKS)
def test_a_reduced_clock_is_marked(below, reduced):
    assert stats.REDUCED_SHARE * 10 == 1  # the edge the table is made for
    c = copies.Copies(line([50.0, 50.0], clock={"min MHz": 600, "max MHz": 1500, "max C": 60.0,
                                               "samples below": below, "samples": 10}))
    [program] = copies.group([("run", None, c)])
    assert c.clock_reduced() is reduced
    assert ("clock reduced (600 MHz)" in program.marks()) is reduced


def test_throttling_flags_are_marked():
    c = copies.Copies(line([50.0], throttled={"before": "0x0", "after": "0x50005"}))
    [program] = copies.group([("run", None, c)])
    assert program.marks() == ["clock reduced (? MHz; under-voltage, throttled)"]


# (cores of other work before the copies, whether they are marked busy): the edge of 0.1
BUSY = [(0.09, False), (0.1, False), (0.11, True)]


@pytest.mark.parametrize("cores, marked", BUSY)
def test_a_busy_machine_is_marked(cores, marked):
    c = copies.Copies(line([50.0], **{"busy cores": cores}))
    [program] = copies.group([("run", None, c)])
    assert any(m.startswith("machine busy") for m in program.marks()) is marked


# (the build's time source, a copy's processor seconds over its 10 s on the wall clock: its
# rate for a figure of 100): the share's edge at 1, where it stops
SHARES = [
    ("cpu", 5.0, 50.0),
    ("cpu", 9.99, 99.9),     # just under its whole time
    ("cpu", 10.0, 100.0),
    ("cpu", 10.01, 100.0),   # a little over (the gate's start): never above its figure
    ("wall", 5.0, 100.0),    # timed by the wall clock: as it reports
    (None, 5.0, 100.0),      # the time source not known: as it reports
    ("cpu", None, 100.0),    # the processor time not known: as it reports
]


def timed(ratings, timed_by="cpu", processor=None, seconds=10.0, alone=100.0, **more):
    """A copies line whose copies report the ratings, each with its processor seconds (one
    each, or one for all) over its seconds on the wall clock."""
    obj = line(ratings, alone=alone, **more)
    processor = processor if isinstance(processor, list) else [processor] * len(ratings)
    for c, p in zip(obj["each"], processor):
        c.update({"processor seconds": p, "seconds": seconds})
    obj["timed by"] = timed_by
    return obj


@pytest.mark.parametrize("timed_by, processor, rate", SHARES)
def test_a_copys_rate_is_over_the_wall_clock(timed_by, processor, rate):
    c = copies.Copies(timed([100.0], timed_by, processor))
    [vax] = c.rows
    assert vax["aggregate"] == pytest.approx(rate)
    assert vax["reported"] == 100.0  # its own report stays as it was
    assert vax["scaling"] == pytest.approx(rate / 100.0)


# (a copy's processor seconds over its 10 s, whether it is marked as having shared its core):
# the edge of 97 %
SHARED = [(9.69, True), (9.7, False), (9.71, False)]


@pytest.mark.parametrize("processor, marked", SHARED)
def test_a_copy_on_a_processor_less_than_its_time_is_marked(processor, marked):
    assert copies.SHARED_BELOW == 0.97  # the edge the table is made for
    [program] = copies.group([("run", None, copies.Copies(timed([100.0], "cpu", processor)))])
    shared = [m for m in program.marks() if m.startswith("on a processor")]
    assert shared == (["on a processor less than 97 % of the time: copy 1 96 %"] if marked
                      else [])


def test_the_run_alone_on_a_processor_less_than_its_time_is_marked():
    obj = timed([100.0], "cpu", 10.0)
    obj["single"].update({"processor seconds": 5.0, "seconds": 10.0})
    [program] = copies.group([("run", None, copies.Copies(obj))])
    assert "on a processor less than 97 % of the time: the run alone 50 %" in program.marks()
    # timed by the wall clock, a process off its processor (a file program waiting on its
    # drive) is not marked: its figure says so itself
    obj["timed by"] = "wall"
    [program] = copies.group([("run", None, copies.Copies(obj))])
    assert not [m for m in program.marks() if m.startswith("on a processor")]


# (the copies' rating beside a run alone of 100: the efficiency of the one copy, whether the
# run alone is marked disturbed): the edge of 1.03
DISTURBED = [(102.99, False), (103.0, False), (103.01, True)]


@pytest.mark.parametrize("rating, marked", DISTURBED)
def test_an_efficiency_above_the_noise_marks_the_run_alone(rating, marked):
    assert copies.DISTURBED_EFFICIENCY == 1.03  # the edge the table is made for
    c = copies.Copies(timed([rating], "wall"))
    [program] = copies.group([("run", None, c)])
    [vax] = c.rows
    assert vax["alone disturbed"] is marked
    assert ("the run alone disturbed: efficiency above 1.03 at VAX MIPS (1.03)" in
            program.marks()) is marked
    # the console's table: never a gain where it is marked, else the figures as they are
    row = next(l for l in copies.text_lines([program]) if l.strip().startswith("VAX MIPS"))
    assert row.split()[-2:] == (["disturbed", "disturbed"] if marked else ["1.03", "1.03"])


def test_the_printed_figures_come_from_the_copies_times():
    # two copies of a build timed by processor time: one had its core, one half of it
    obj = timed([100.0, 100.0], "cpu", [10.0, 5.0], alone=100.0)
    [program] = copies.group([("run", None, copies.Copies(obj))])
    shown = [l.split() for l in copies.text_lines([program])]
    header = next(l for l in shown if l[0] == "figure")
    row = shown[shown.index(header) + 1]
    assert header[:4] == ["figure", "alone", "aggregate", "as"]
    # worked out again from what the record says: rating x processor seconds / seconds
    rates = [c["figures"]["VAX MIPS"] * min(1.0, c["processor seconds"] / c["seconds"])
             for c in obj["each"]]
    alone = obj["single"]["figures"]["VAX MIPS"]
    reported = sum(c["figures"]["VAX MIPS"] for c in obj["each"])
    assert row[2:8] == ["%.2f" % alone, "%.2f" % sum(rates), "%.2f" % reported, "2", "of",
                        "2"]
    assert row[8:11] == ["%.2f" % min(rates), "%.2f" % statistics.median(rates),
                         "%.2f" % max(rates)]
    assert row[11:] == ["%.2f" % (sum(rates) / alone), "%.2f" % (sum(rates) / alone / 2)]
    assert "on a processor less than 97 % of the time: copy 2 50 %" in program.marks()


def test_under_repeat_the_median_of_the_runs_alone_is_the_reference():
    # the second run alone was disturbed (60 where the others made 100): that run is marked,
    # and the figure shown is that of the median of the runs alone
    repeats = [copies.Copies(timed([100.0, 100.0], "wall", run=k, runs=3, alone=a))
               for k, a in enumerate([100.0, 60.0, 100.0], 1)]
    [program] = copies.group([("run", None, c) for c in repeats])
    [(_, rows)] = program.figures()
    assert [r["alone disturbed"] for r in rows] == [False, True, False]
    summary = program.summary(rows)
    assert (summary["single"], summary["scaling"], summary["alone disturbed"]) == (
        100.0, 2.0, False)
    assert program.marks() == ["run 2: the run alone disturbed: efficiency above 1.03 at VAX "
                               "MIPS (1.67)"]
    # where the median itself is disturbed, that is marked too, and nothing shown as a gain
    repeats = [copies.Copies(timed([100.0, 100.0], "wall", run=k, runs=3, alone=a))
               for k, a in enumerate([60.0, 60.0, 100.0], 1)]
    [program] = copies.group([("run", None, c) for c in repeats])
    assert program.marks()[-1] == "the runs alone disturbed: efficiency against their " \
        "median above 1.03 at VAX MIPS (1.67)"
    assert copies.scaling_texts(program.summary(program.figures()[0][1])) == (
        "disturbed", "disturbed")


def test_a_scaling_against_a_disturbed_run_alone_is_not_drawn():
    programs = copies.group([("run", None, copies.Copies(timed([100.0, 100.0], "wall",
                                                              alone=60.0)))])
    data, note = copies.scaling_chart(programs)
    assert (data, note) == (None, "1 scaling against a disturbed run alone not drawn")


def add_copies(folder):
    """Adds to the run record of a copy of the recorded folder of the golden runs a run of 2
    copies of its x86 dhry (one of them hung) and a run of 2 copies of its streampacer."""
    stream = {"figures": {"L1 16 KB MB/s": 1000.0}, "sizes": {"16": 1000.0, "65536": 400.0}}
    half = {"figures": {"L1 16 KB MB/s": 990.0}, "sizes": {"16": 990.0, "65536": 210.0}}
    extra = [line([24000.0, 0.0], ["ok", "hung"], alone=25000.0),
             line([0.0, 0.0], program="streampacer", executable="streampacer", label="V 4",
                  single=stream, each=[dict(half, copy=k, outcome="ok") for k in (1, 2)])]
    with open(os.path.join(folder, "run.jsonl"), "a") as f:
        for obj in extra:
            f.write(json.dumps(obj) + "\n")


@pytest.fixture
def recorded(tmp_path):
    folder = tmp_path / "record"
    shutil.copytree(RECORD, folder)
    add_copies(folder)
    return folder


def test_the_report_writes_the_copies_figures(recorded, tmp_path, capsys):
    out = tmp_path / "out"
    assert main([str(recorded), "-o", str(out)]) == 0
    rows = list(csv.DictReader(open(out / "copies.csv", newline="")))
    assert list(rows[0]) == copies.CSV_COLUMNS
    [vax] = [r for r in rows if r["figure"] == "VAX MIPS"]
    assert (vax["program"], vax["target"], vax["executable"], vax["single"], vax["aggregate"],
            vax["counted"], vax["copies"], vax["scaling"], vax["efficiency"]) == (
        "dhrystone", "x86", "dhry", "25000.00", "24000.00", "1", "2", "0.9600", "0.9600")
    assert vax["failed copies"] == "copy 2: it hung" and vax["run"].endswith("x86")
    sizes = [(r["size KB"], r["aggregate"], r["scaling"]) for r in rows
             if r["executable"] == "streampacer" and r["size KB"]]
    assert sizes == [("16", "1980.00", "1.9800"), ("65536", "420.00", "1.0500")]
    exported = json.load(open(out / "results.json"))
    assert [c["executable"] for c in exported["copies"]] == ["dhry", "streampacer"]
    assert exported["copies"][0]["marks"] == ["copy 2: it hung"]
    page = open(out / "report.html").read()
    section = page[page.index("<h2 id=\"copies\">Copies at once"):page.index("<h2>Numeric checks")]
    assert 'src="data:image/png;base64,' in section
    assert "<td>1 of 2</td>" in section.replace(' class="wrong"', "")
    assert "copy 2: it hung" in section


def test_the_scaling_chart_is_bounded(recorded, tmp_path, capsys, monkeypatch):
    # the bound made as small as it can be, so that two figures take the path of thousands
    monkeypatch.setattr(plots, "MOST_DRAWN", 1)
    figures = []
    save = plots.png
    monkeypatch.setattr(plots, "png", lambda fig, *a, **kw: figures.append(fig) or
                        save(fig, *a, **kw))
    out = tmp_path / "out"
    assert main([str(recorded), "-o", str(out)]) == 0
    (chart,) = [fig for fig in figures if fig.texts and
                fig.texts[0].get_text() == copies.CHART_TITLE]
    bars, lines = chart.axes
    assert len(bars.patches) == 1 and len(bars.get_xticklabels()) == 1
    page = open(out / "report.html").read()
    section = page[page.index("<h2 id=\"copies\">Copies at once"):page.index("<h2>Numeric checks")]
    assert "The first 1 of the 2 bars are drawn (at most 1 a chart); the tables have them " \
        "all" in section
    # every figure stays in the section's table
    assert section.count("<tr>") == 1 + 4


def test_a_folder_without_copies_has_no_copies_output(tmp_path, capsys):
    out = tmp_path / "out"
    assert main([RECORD, "-o", str(out)]) == 0
    assert not os.path.exists(out / "copies.csv")
    assert "copies" not in json.load(open(out / "results.json"))
    assert "Copies at once" not in open(out / "report.html").read()


def test_copies_from_the_archive_are_its_own(recorded, tmp_path):
    # the archive keeps the record it imported: a page of the archive's runs takes their
    # copies from there, and never opens the folder's run.jsonl again (here a FIFO, which
    # an open would wait on for ever)
    archive = str(tmp_path / "archive.sqlite")
    assert main(["--archive", archive, "--import", str(recorded)]) == 0
    os.remove(recorded / "run.jsonl")
    os.mkfifo(recorded / "run.jsonl")
    out = tmp_path / "out"
    page = subprocess.run([sys.executable, "-m", "pibench_report", "--archive", archive,
                           "--from-archive", "all", "-o", str(out)], capture_output=True,
                          text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(HERE)))
    assert page.returncode == 0, page.stderr
    exported = json.load(open(out / "results.json"))
    assert [c["executable"] for c in exported["copies"]] == ["dhry", "streampacer"]
