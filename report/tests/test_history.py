# The archive's history over plain rows: runs judged against the same machine's earlier
# ones (busy, clock-reduced and emulated runs never a reference, and named when judged), the
# console's figures recomputed from the rows, the CSV's and JSON's marks, the page's
# escaping, the end-of-run lines and a board model's standing.
import csv
import io
import json
import os
import re
import statistics
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from pibench_report import plots, stats  # noqa: E402
from pibench_report.archive import history, regression, standing  # noqa: E402
from pibench_report.archive.regression import Row  # noqa: E402


def started(n):
    return "2027-01-%02dT%02d:00:00Z" % (1 + n // 24, n % 24)


def run_rows(figures, machine="m1", build="Opt 3 32 Bit", target="x86", program="linpack",
             test="MFLOPS", better="higher", first_run=1, **flags):
    """One row per run, each run's repeated figures given as a list (flags by run number:
    busy={3}, emulated={4}, clock_reduced={5})."""
    rows = []
    for n, values in enumerate(figures):
        run = first_run + n
        rows.append(Row(machine, build, target, program, test, started(run), values,
                        unit="MFLOPS", better=better, run=run, machine_name=machine,
                        **{k: run in v for k, v in flags.items()}))
    return rows


STEADY = [[100.0, 101.0, 99.0], [102.0], [98.0, 97.5, 98.5], [101.0], [100.0]]


def points_of(rows):
    (points,) = regression.judged_series(rows).values()
    return points


def test_a_fifth_worse_is_a_regression_and_a_repeat_is_not():
    points = points_of(run_rows(STEADY + [[80.0, 80.5, 79.5], [100.5]]))
    worse, repeat = points[-2], points[-1]
    assert worse.mark() == "regression"
    assert worse.judgement.change == pytest.approx(-20.0)
    assert [p.row.run for p in worse.against] == [1, 2, 3, 4, 5]
    # the regression is a reference for the next run: the band then reaches down to 80
    assert repeat.mark() is None and len(repeat.against) == 6
    # the first runs had too few before them
    assert [p.judgement.judged for p in points[:4]] == [False, False, False, True]
    assert regression.mark_text(points[0]) == \
        "not judged: 0 earlier runs to judge it against, 3 needed"


@pytest.mark.parametrize("flag", ["busy", "emulated", "clock_reduced"])
def test_a_run_that_may_not_be_a_reference(flag):
    # run 3 is far off and marked; it is judged, named, and never a reference after
    rows = run_rows([[100.0], [101.0], [99.0], [60.0], [100.0], [60.5]], **{flag: {4}})
    points = points_of(rows)
    caveat = flag.replace("_", " ")
    assert points[3].mark() == "regression"
    assert points[3].caveats() == [caveat]
    assert regression.mark_text(points[3]).endswith("(%s: not a reference)" % caveat)
    assert [p.row.run for p in points[4].against] == [1, 2, 3]
    # without run 4 among the reference, run 6's 60.5 is a regression as well
    assert points[5].mark() == "regression"
    assert 4 not in [p.row.run for p in points[5].against]


def test_histories_are_kept_apart():
    # other build, target, machine or figure: each its own history, judged on its own
    rows = run_rows(STEADY) + run_rows([[50.0]] * 4, build="Opt 3 64 Bit", first_run=10) + \
        run_rows([[50.0]] * 4, target="x86-64", first_run=20) + \
        run_rows([[50.0]] * 4, machine="m2", first_run=30) + \
        run_rows([[50.0]] * 4, test="other", first_run=40)
    series = regression.judged_series(rows)
    assert len(series) == 5
    assert not any(p.mark() for points in series.values() for p in points)


def test_the_console_table_shows_the_rows_figures():
    rows = run_rows(STEADY + [[80.0, 80.5, 79.5]])
    text = history.text_tables(regression.judged_series(rows))
    lines = text.splitlines()
    assert lines[0] == '== linpack MFLOPS: m1, build "Opt 3 32 Bit", x86: 6 runs, ' \
        '2027-01-01 to 2027-01-01'
    table = [re.split(r"\s{2,}", l.strip()) for l in lines[2:8]]
    for cells, values in zip(table, STEADY + [[80.0, 80.5, 79.5]]):
        assert float(cells[1]) == pytest.approx(statistics.median(values), abs=0.005)
        assert int(cells[2]) == len(values)
        assert (float(cells[3]), float(cells[4])) == (min(values), max(values))
        if len(values) > 1:
            assert float(cells[5]) == pytest.approx(
                statistics.stdev(values) / statistics.mean(values) * 100, abs=0.05)
    assert table[-1][-1] == "regression -20.0 % against 5 runs"


def test_the_console_keeps_the_latest_runs():
    rows = run_rows([[100.0]] * (history.CONSOLE_ROWS + 5))
    text = history.text_tables(regression.judged_series(rows))
    assert "(the latest %d; the page has all %d)" % (history.CONSOLE_ROWS,
                                                      history.CONSOLE_ROWS + 5) in text
    assert text.count("\n  2027-") == history.CONSOLE_ROWS


def test_csv_and_json_carry_the_marks():
    rows = run_rows(STEADY + [[80.0, 80.5, 79.5], [130.0]])
    series = regression.judged_series(rows)
    f = io.StringIO()
    history.csv_to(f, series)
    table = list(csv.DictReader(io.StringIO(f.getvalue())))
    assert list(table[0]) == history.CSV_COLUMNS
    assert [r["mark"] for r in table] == [""] * 5 + ["regression", "improvement"]
    assert table[5]["change %"] == "-20.0" and table[5]["judged against"] == "1 2 3 4 5"
    assert table[0]["not judged"] == "0 earlier runs to judge it against, 3 needed"
    f = io.StringIO()
    history.json_to(f, series, {"machine": "m1"})
    data = json.loads(f.getvalue())
    runs = data["histories"][0]["runs"]
    assert data["selection"] == {"machine": "m1"}
    assert runs[5]["mark"] == "regression" and runs[5]["change %"] == -20.0
    assert [q["run"] for q in runs[5]["judged against"]] == [1, 2, 3, 4, 5]
    assert runs[5]["band"] == [pytest.approx(95.0), pytest.approx(105.0)]
    assert runs[6]["mark"] == "improvement"


def test_the_page_escapes_outside_text(tmp_path):
    hostile = "<script>alert(1)</script>\x1b[31m"
    rows = run_rows(STEADY, machine=hostile, build='"><img src=x onerror=alert(2)>')
    # a run of no known date is in the tables, not on the plot
    rows.append(Row(hostile, "other", "x86", "linpack", "MFLOPS", "", [1.0], better="higher"))
    series, text, outputs = history.outputs(rows, {"machine": hostile}, "a.sqlite")
    page = io.StringIO()
    dict((n, w) for n, _, w in outputs)["history.html"](page)
    html = page.getvalue()
    assert "<script>" not in html and "<img src=x" not in html
    assert "&lt;script&gt;" in html and "\\x1b" in html and "\x1b" not in html
    assert "\x1b" not in text
    assert [n for n, _, _ in outputs if n.endswith(".png")] == ["history-1.png"]
    assert 'build "other", x86: 1 run, no date known' in text


def page_of(outputs):
    page = io.StringIO()
    dict((n, w) for n, _, w in outputs)["history.html"](page)
    return page.getvalue()


def test_a_plot_of_many_histories_is_bounded(monkeypatch):
    # the bound made small, so that a few histories take the path of thousands
    monkeypatch.setattr(plots, "MOST_DRAWN", 3, raising=False)
    figures = []
    save = plots.png
    monkeypatch.setattr(plots, "png", lambda fig, *a, **kw: figures.append(fig) or
                        save(fig, *a, **kw))
    rows = [row for k in range(5)
            for row in run_rows(STEADY, machine="m%d" % k, first_run=1 + 10 * k)]
    series, text, outputs = history.outputs(rows, {}, "a.sqlite")
    (fig,) = figures
    lines = [t.get_text() for t in fig.legends[0].get_texts()]
    assert [l for l in lines if l.startswith("m")] == \
        ['m%d, "Opt 3 32 Bit", x86' % k for k in range(3)]
    html = page_of(outputs)
    assert "The first 3 of the 5 histories (machine, build and target) are drawn (at most 3 " \
        "a chart); the tables have them all" in html
    assert html.count("<h3>") == 5 and text.count("\n== ") + text.startswith("== ") == 5


def test_a_plot_that_cannot_be_drawn_leaves_the_other_outputs(capsys):
    # a figure too large to lay out on an axis: matplotlib fails on it
    rows = run_rows(STEADY + [[1.5e308]]) + run_rows(STEADY, test="MWIPS", program="whetstone")
    series, text, outputs = history.outputs(rows, {}, "a.sqlite")
    names = [n for n, _, _ in outputs]
    assert names == ["history.txt", "history.csv", "history.json", "history-2.png",
                     "history.html"]
    (line,) = capsys.readouterr().err.splitlines()
    assert line.startswith('report: the plot "linpack MFLOPS over time" could not be drawn (')
    html = page_of(outputs)
    assert "The plot &quot;linpack MFLOPS over time&quot; could not be drawn (" in html
    # the other plot drawn, and both histories in the tables
    assert html.count("<img") == 1 and html.count("<h3>") == 2
    f = io.StringIO()
    dict((n, w) for n, _, w in outputs)["history.json"](f)
    (linpack, whetstone) = json.loads(f.getvalue())["histories"]
    assert linpack["runs"][-1]["value"] == 1.5e308 and len(whetstone["runs"]) == 5


def test_the_lines_at_the_end_of_a_run():
    rows = run_rows(STEADY + [[80.0, 80.5, 79.5]]) + \
        run_rows([[9000.0]] * 5 + [[9010.0]], program="dhrystone", test="VAX MIPS")
    (line,) = regression.run_summary(regression.run_marks(rows, 6))
    assert line.startswith('Regression: linpack MFLOPS (x86, "Opt 3 32 Bit") 80.00 MFLOPS, '
                           '-20.0 % against the median 100.00 of 5 earlier runs')
    assert line.endswith("(2027-01-01 to 2027-01-01; unmarked from 95.00 to 105.00)")
    assert regression.regressed(regression.run_marks(rows, 6))
    quiet = run_rows(STEADY + [[100.0]]) + run_rows([[1.0]], program="dhrystone",
                                                    test="VAX MIPS", first_run=6)
    points = regression.run_marks(quiet, 6)
    assert regression.run_summary(points) == [
        "No regression: 1 headline figure of this run judged against this machine's "
        "earlier runs, none outside their spread; 1 not judged (fewer than 3 earlier runs "
        "of their build and target that may serve as reference)"]
    assert not regression.regressed(points)
    busy = run_rows(STEADY + [[80.0]], busy={6})
    line, said = regression.run_summary(regression.run_marks(busy, 6))
    assert line.startswith("Regression (busy run: its figure may show it): linpack")
    assert said == "This run was busy: its figures are never a reference for later runs; " \
        "for runs that are, keep other work off the programs' core and the machine's other " \
        "cores under 75 % busy (more than 0.1 of a core of other work on the programs' core " \
        "on average makes a run busy)"


# (the runs' flags by run number, of six runs; why the sixth is not judged): the earlier
# runs counted, and which of them may not serve as a reference and why
NOT_JUDGED = [
    ({"busy": {1, 2, 3, 4, 5}},
     "5 earlier runs of this build and target, all busy; none may serve as a reference"),
    ({"busy": {1, 2, 3}, "clock_reduced": {3, 4}},
     "5 earlier runs of this build and target, 4 of them busy or clock reduced; 1 may serve "
     "as a reference, 3 needed"),
    ({"emulated": {1, 2, 3, 4, 5}, "busy": {5}},
     "5 earlier runs of this build and target, all emulated or busy; none may serve as a "
     "reference"),
    ({"busy": {2, 3, 4}}, "5 earlier runs of this build and target, 3 of them busy; 2 may "
     "serve as a reference, 3 needed"),
]


@pytest.mark.parametrize("flags, why", NOT_JUDGED)
def test_why_a_figure_was_not_judged(flags, why):
    points = points_of(run_rows(STEADY + [[100.0]], **flags))
    assert not points[5].judgement.judged
    assert regression.mark_text(points[5]) == "not judged: " + why
    # with fewer than needed and none refused, the count alone; one refused, in the singular
    assert regression.mark_text(points[2]).startswith("not judged: ")
    first = points_of(run_rows([[100.0], [100.0]], busy={1}))
    assert regression.mark_text(first[1]) == "not judged: 1 earlier run of this build and " \
        "target, busy; none may serve as a reference"


def test_nothing_judged_is_said_with_what_to_do():
    # five busy runs and a quiet one: never "No regression", the reason with its counts
    rows = run_rows(STEADY + [[100.0]], busy={1, 2, 3, 4, 5}) + \
        run_rows([[9000.0]] * 6, program="dhrystone", test="VAX MIPS", busy={1, 2, 3, 4, 5})
    assert regression.run_summary(regression.run_marks(rows, 6)) == [
        "Not judged: no headline figure of this run (2 in all) was judged against this "
        "machine's earlier runs: 5 earlier runs of this build and target, all busy; none may "
        "serve as a reference",
        "To have them judged: 2 more runs of the same builds and targets on this machine that "
        "may serve as a reference; the run after that is judged; keep other work off the "
        "programs' core and the machine's other cores under 75 % busy (more than 0.1 of a "
        "core of other work on the programs' core on average makes a run busy)"]
    # figures of different reasons, a run that may not be a reference itself, and a run
    # whose next one is judged
    rows = run_rows([[100.0]] * 3, clock_reduced={3}) + \
        run_rows([[9000.0]] * 3, program="dhrystone", test="VAX MIPS", clock_reduced={3})
    lines = regression.run_summary(regression.run_marks(rows, 3))
    assert lines == [
        "Not judged: no headline figure of this run (2 in all) was judged against this "
        "machine's earlier runs: 2 earlier runs to judge it against, 3 needed",
        "To have them judged: 1 more run of the same builds and targets on this machine that "
        "may serve as a reference; the run after that is judged",
        "This run was clock reduced: its figures are never a reference for later runs; for "
        "runs that are, keep the clock at its maximum (a cool board on a sufficient power "
        "supply)"]
    rows = run_rows([[100.0]] * 3) + run_rows([[9000.0]], program="dhrystone",
                                                 test="VAX MIPS", first_run=3)
    assert regression.run_summary(regression.run_marks(rows, 3), "the 2 runs shown") == [
        "Not judged: no headline figure of the 2 runs shown (2 in all) was judged against "
        "their machines' earlier runs:",
        "  1 of them: 2 earlier runs to judge it against, 3 needed",
        "  1 of them: 0 earlier runs to judge it against, 3 needed",
        "To have them judged: 2 more runs of the same builds and targets on this machine that "
        "may serve as a reference; the run after that is judged"]
    assert regression.run_summary([]) == ["Not judged: this run has no headline speed to "
                                          "judge"]


def test_every_row_says_why_it_has_its_mark_or_none():
    rows = run_rows(STEADY + [[80.0], [100.5], [100.0]], busy={8})
    series = regression.judged_series(rows)
    f = io.StringIO()
    history.csv_to(f, series)
    table = list(csv.DictReader(io.StringIO(f.getvalue())))
    assert [r["reason"] for r in table] == [
        "not judged: 0 earlier runs to judge it against, 3 needed",
        "not judged: 1 earlier run to judge it against, 3 needed",
        "not judged: 2 earlier runs to judge it against, 3 needed",
        "unmarked: +1.0 % against 3 runs, inside 95.00 to 105.00",
        # the median 100.5 of four, widened by 3 % of it: 98 - 3.015 to 102 + 3.015
        "unmarked: -0.5 % against 4 runs, inside 94.98 to 105.02",
        "regression -20.0 % against 5 runs",
        "unmarked: +0.5 % against 6 runs, inside 77.00 to 105.00",
        "unmarked: +0.0 % against 7 runs, inside 77.00 to 105.00 (busy: not a reference)"]
    f = io.StringIO()
    history.json_to(f, series, {})
    runs = json.loads(f.getvalue())["histories"][0]["runs"]
    assert [r["reason"] for r in runs] == [r["reason"] for r in table]
    assert runs[0]["not judged"] == table[0]["not judged"] != ""
    text = history.text_tables(series)
    assert text.splitlines()[-2].endswith("unmarked: +0.0 % against 7 runs, inside 77.00 to "
                                          "105.00 (busy: not a reference)")


def test_a_board_models_standing():
    # run 9 of machine m3 against the other runs of its board model, not those of another
    rows = run_rows([[100.0], [110.0]], machine="m1", first_run=1) + \
        run_rows([[90.0], [300.0]], machine="m2", first_run=3, busy={4}) + \
        run_rows([[120.0]], machine="m3", first_run=9) + \
        run_rows([[500.0]], machine="m4", first_run=20)
    for r in rows:
        r.board = "Raspberry Pi 5" if r.machine == "m4" else "Raspberry Pi 4"
    (entry,) = standing.standing(rows, 9)
    # the busy run 4 is left out; run 9 beats all three others
    assert (entry["others"], entry["machines"], entry["median"], entry["min"],
            entry["max"], entry["place"]) == (3, 2, 100.0, 90.0, 110.0, 1)
    assert entry["ratio"] == pytest.approx(1.2)
    text = standing.text([entry], "run 9")
    assert "1 of 4" in text and "1.20" in text and "Raspberry Pi 4" in text
    # lower is better: a time above every other is last
    for r in rows:
        r.better = "lower"
    (entry,) = standing.standing(rows, 9)
    assert entry["place"] == 4 and entry["ratio"] == pytest.approx(100.0 / 120.0)
    (alone,) = standing.standing(rows, 20)
    assert alone["others"] == 0 and "no other runs" in standing.text([alone], "run 20")


def test_the_reference_is_the_latest_runs_only():
    # eleven steady runs after an old low one: only the latest ten are the reference
    figures = [[60.0]] + [[100.0]] * stats.REFERENCE_MOST + [[80.0]]
    points = points_of(run_rows(figures))
    assert points[-1].mark() == "regression"
    assert [p.row.run for p in points[-1].against] == list(range(2, 12))
