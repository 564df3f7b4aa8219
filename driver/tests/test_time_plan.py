"""Tests of the time plan of ./run.sh: the times measured on this machine kept and read back,
each step planned from them (or from the fixed figures where none is kept), the run's end
planned from its measured report and archive, and the time to go re-estimated from the
steps done, as the headings of the steps show it."""

import os
import re
import time
import types

import pytest

from pibench_driver import measured, plan, run, trees
from pibench_driver.load import CHECK_SECONDS

ROW = trees.ManifestRow("linpack", "linpack", "Opt 3 64 Bit", 17, [], [])


def test_measured_times_are_kept_and_read_back(tmp_path):
    assert measured.read(str(tmp_path)) == {}
    measured.keep({measured.REPORT: 0.444, measured.program_key("x86-64", "linpack"): 15.3},
                  str(tmp_path))
    measured.keep({measured.REPORT: 0.1364, measured.ARCHIVE: 0.2}, str(tmp_path))
    assert measured.read(str(tmp_path)) == {
        "report, per report": 0.136, "archive": 0.2, "run x86-64 linpack": 15.3}
    assert open(tmp_path / "build" / "measured-seconds.tsv").read() == \
        "archive\t0.200\nreport, per report\t0.136\nrun x86-64 linpack\t15.300\n"
    # nothing else is left beside it
    assert os.listdir(tmp_path / "build") == ["measured-seconds.tsv"]


def test_lines_that_do_not_read_as_times_are_left_out(tmp_path):
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "measured-seconds.tsv").write_text(
        "report\t0.5\narchive\tsoon\n\t3\nrun host a\t-1\nrun host b\t2.5\ncut short")
    assert measured.read(str(tmp_path)) == {"report": 0.5, "run host b": 2.5}


def test_a_build_folder_that_cannot_be_written_keeps_the_fixed_figures(tmp_path):
    (tmp_path / "build").write_text("a file where the folder would be\n")
    measured.keep({measured.REPORT: 1.0}, str(tmp_path))
    assert measured.read(str(tmp_path)) == {}


# (times kept, the plan of one run of ROW alone in the x86-64 tree, look included)
ALONE = [({}, 17 + CHECK_SECONDS),
         ({"run x86-64 linpack": 15.4}, 15.4),
         ({"run x86 linpack": 15.4, "run x86-64 linpacksp": 16.0}, 17 + CHECK_SECONDS)]


@pytest.mark.parametrize("times, seconds", ALONE)
def test_a_program_is_planned_at_its_measured_time(times, seconds):
    assert plan.alone_seconds(times, "x86-64", ROW) == seconds


# (times kept, copies, cores, the plan of one run of ROW's copies, look included)
COPIES = [({}, 2, 2, 17 + CHECK_SECONDS),
          ({}, 3, 2, 2 * 17 + CHECK_SECONDS),
          ({}, 4, 2, 2 * 17 + CHECK_SECONDS),
          ({}, 5, 2, 3 * 17 + CHECK_SECONDS),
          ({"run x86-64 linpack": 16.0}, 3, 2, 2 * 15.0 + CHECK_SECONDS),
          ({"run x86-64 linpack": 16.0, "copies 3 on 2 x86-64 linpack": 33.5}, 3, 2, 33.5),
          # copies measured on other cores, or as other copies, are not these
          ({"copies 3 on 4 x86-64 linpack": 20.0, "copies 2 on 2 x86-64 linpack": 20.0}, 3, 2,
           2 * 17 + CHECK_SECONDS)]


@pytest.mark.parametrize("times, n, cores, seconds", COPIES)
def test_copies_are_planned_with_their_copies(times, n, cores, seconds):
    assert plan.copies_seconds(times, "x86-64", ROW, n, cores) == seconds


# (times kept, the reports of the folder, whether the run archives, the end's plan in whole
# seconds: to the nearest, a half up, at least one)
FINISH = [({}, 3, True, 2), ({}, 20, True, 5), ({}, 20, False, 4), ({}, 0, True, 2),
          ({"report, per report": 0.14, "archive": 0.2, "start and end": 0.88}, 3, True, 2),
          ({"report, per report": 0.14, "archive": 0.2, "start and end": 0.89}, 3, True, 2),
          ({"report, per report": 0.14, "archive": 0.2, "start and end": 0.87}, 3, True, 1),
          ({"report, per report": 0.14, "archive": 0.2, "start and end": 0.08}, 3, True, 1),
          ({"report, per report": 0.1, "archive": 0.01, "start and end": 0.1}, 1, True, 1),
          ({"report, per report": 0.14, "archive": 5.0, "start and end": 0.38}, 3, False, 1),
          ({"report, per report": 0.14, "archive": 0.2, "start and end": 0.38}, 20, True, 3),
          ({"report, per report": 0.5}, 7, True, 6)]


@pytest.mark.parametrize("times, reports, archiving, seconds", FINISH)
def test_the_end_is_planned_from_its_measured_report_and_archive(times, reports, archiving,
                                                                 seconds):
    assert plan.finish_seconds(times, reports, archiving) == seconds


# (runs alone, runs of copies, copies, whether thermwatch watches: the reports)
REPORTS = [(2, 0, 1, True, 3), (2, 0, 1, False, 2), (3, 3, 2, True, 10), (1, 1, 4, True, 6)]


@pytest.mark.parametrize("runs, copies_runs, copies, monitor, reports", REPORTS)
def test_the_reports_of_a_runs_folder(runs, copies_runs, copies, monitor, reports):
    assert plan.reports(runs, copies_runs, copies, monitor) == reports


# (the rest as planned, the plan of the steps done, the time they took, the time to go)
TO_GO = [(100, 0, 0, 100), (100, 0, 5, 105), (100, 50, 50, 100), (100, 50, 40, 100 * 140 / 150),
         (100, 50, 60, 100 * 160 / 150), (0, 50, 60, 0), (0, 0, 0, 0), (30, 10, 20, 37.5),
         # one step 4 s over against ten minutes to go, and against a minute
         (580, 16, 20, 580 * 600 / 596), (60, 16, 20, 60 * 80 / 76)]


@pytest.mark.parametrize("rest, done, spent, seconds", TO_GO)
def test_the_time_to_go_is_re_estimated_from_the_steps_done(rest, done, spent, seconds):
    assert plan.to_go(rest, done, spent) == pytest.approx(seconds)


# (steps, seconds a step measured here, the build's plan in whole seconds: to the nearest,
# at least one where there are steps)
BUILDS = [(0, 0.5, 0), (10, 0.15, 2), (10, 0.149, 1), (10, 0.151, 2), (1, 0.06, 1),
          (94, 0.43, 40), (94, 0.437, 41)]


@pytest.mark.parametrize("steps, each, seconds", BUILDS)
def test_a_build_is_planned_at_its_measured_step_time(steps, each, seconds):
    assert trees.build_seconds(steps, 2, each) == seconds


# ---- The headings of the steps -------------------------------------------------------------

def planning_run(times, to_go, planned_done, spent, copies=1, finish=4):
    """A run part way through its steps: to_go seconds planned for the steps not begun,
    those done planned at planned_done and taking spent seconds."""
    now = time.monotonic()
    r = run.Run.__new__(run.Run)
    r.args = types.SimpleNamespace(repeat=1, programs=[])
    r.times, r.copies, r.allowed, r.each, r.emulated = times, copies, [6, 7], 1, {}
    r.started, r.steps_started = now - 100, now - spent
    r.step, r.runs_planned = 3, 5
    r.to_go, r.planned_done, r.in_step, r.measured = to_go, planned_done, None, {}
    r.finish_seconds = finish
    return r


HEADING = re.compile(r'\n=== \[3/5\] linpack \(x86-64, "Opt 3 64 Bit"\), about (\d+) s; '
                     r'1 min 40 s elapsed, about (.+) to go ===\n')


# (times kept, the plan of the steps not begun, of those done, the time they took, the
# heading's "about" and its time to go)
# 60 s to go of the plan, 30 s of it done: in 30 s, 1 min to go and the report's 4 s; in 15 s,
# 60 * 75 / 90 = 50 s; in 45 s, 60 * 105 / 90 = 70 s
HEADINGS = [({}, 60, 30, 30, "17", "1 min 04 s"),
            ({}, 60, 30, 15, "17", "54 s"),
            ({}, 60, 30, 45, "17", "1 min 14 s"),
            ({"run x86-64 linpack": 15.4}, 60, 0, 0, "14", "1 min 04 s"),
            ({"run x86-64 linpack": 15.6}, 60.5, 30, 30, "15", "1 min 05 s")]


@pytest.mark.parametrize("times, rest, done, spent, about, to_go", HEADINGS)
def test_a_steps_heading_shows_its_plan_and_the_time_to_go(capsys, times, rest, done, spent,
                                                          about, to_go):
    r = planning_run(times, rest, done, spent)
    entry = plan.Entry("x86-64", "x86-64", ROW)
    r.heading(entry, '%s (%s, "%s")', 1, 1)
    m = HEADING.fullmatch(capsys.readouterr().out)
    assert m and m.groups() == (about, to_go)
    # the step's plan is taken from the time to go, and counted as done when the next begins
    assert r.to_go == pytest.approx(rest - plan.alone_seconds(times, "x86-64", ROW))
    r.in_step = (r.in_step[0], r.in_step[1], time.monotonic() - 2.5)
    r.end_step()
    assert r.planned_done == pytest.approx(done + plan.alone_seconds(times, "x86-64", ROW))
    assert r.measured["run x86-64 linpack"] == pytest.approx(2.5, abs=0.1)


def test_a_step_shorter_than_its_look_is_not_kept(capsys):
    r = planning_run({}, 60, 0, 0)
    r.heading(plan.Entry("x86-64", "x86-64", ROW), '%s (%s, "%s")', 1, 1)
    r.end_step()
    assert r.measured == {} and r.planned_done == 17 + CHECK_SECONDS


def test_a_copies_heading_is_planned_with_its_copies(capsys):
    r = planning_run({"run x86-64 linpack": 16.0}, 60, 0, 0, copies=3)
    r.heading(plan.Entry("x86-64", "x86-64", ROW), '3 copies of %s (%s, "%s") at once', 1, 1,
              copied=True)
    assert '=== [3/5] 3 copies of linpack (x86-64, "Opt 3 64 Bit") at once, about 30 s; ' \
        in capsys.readouterr().out
    assert r.in_step[0] == "copies 3 on 2 x86-64 linpack" and r.to_go == 60 - 31
