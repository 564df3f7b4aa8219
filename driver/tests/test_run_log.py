"""Tests of the run log (runlog.py): what a program's outcome and a run of copies' outcome
leave in run.jsonl, run.txt and machine.txt and say on the console, for a step that ended,
one an interrupt stopped and one skipped."""

import json

import pytest

from pibench_report import copies as copies_figures, run_record
from pibench_driver import (folder as folders, outcome as outcomes, plan, program_step,  # noqa: E402
                            runlog, setting, trees)

ROW = trees.ManifestRow("dhry", "dhrystone", "gcc -O3", 12, [], [], None, None)
ENTRY = plan.Entry("x86", "x86", ROW)
CLOCK = run_record.Clock(min_MHz=600, max_MHz=1500, max_C=61.0, samples_below=3, samples=30)


@pytest.fixture
def log(tmp_path):
    path, fd = folders.make(str(tmp_path), "host")
    return runlog.RunLog(folders.Folder(path, fd))


def read(log, name):
    try:
        with open("%s/%s" % (log.folder.path, name), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def program_outcome(log, outcome, status, grown, seconds, held=None, throttled=None):
    frame = setting.Setting(root="/suite", folder=log.folder, log=log, counts=None,
                            watchdog=None, tool=None, core=3, layout="fixed", emulated={},
                            note=None, copies=1, allowed=[0, 1, 2, 3])
    line = program_step.skipped_line(frame, ENTRY, 4, 1, 2)
    program_step.with_report(line, grown)
    line.outcome, line.status, line.clock, line.throttled = outcome, status, held, throttled
    line.seconds = None if seconds is None else round(seconds, 1)
    return outcomes.ProgramOutcome(entry=ENTRY, line=line, grown=grown, seconds=seconds,
                                       ok=outcome == "ok")


@pytest.mark.parametrize("outcome, status, grown, seconds, said, noted, facts, failed", [
    ("ok", 0, [("Dhry.txt", 1, 40)], 2.96, ["=== dhry ended with status 0 after 2 s ==="],
     ["dhry (x86) ended with status 0 after 2.9 s, planned 12 s"],
     ["clock: x86 dhry 600 1500 61.0 3 30", "throttled: x86 dhry 0x0 0x50005",
      "results: x86 Dhry.txt 1"], []),
    ("failed", 0, [], 75.0, ["=== dhry FAILED with status 0 after 1 min 15 s: it wrote no "
                             "report ==="],
     ["dhry (x86) ended with status 0 after 75.0 s, planned 12 s"],
     ["clock: x86 dhry 600 1500 61.0 3 30", "throttled: x86 dhry 0x0 0x50005"],
     ["dhry (x86)"]),
    ("failed", 139, [("Dhry.txt", 41, 50)], 1.0,
     ["=== dhry FAILED with status 139 after 1 s ==="],
     ["dhry (x86) ended with status 139 after 1.0 s, planned 12 s"],
     ["clock: x86 dhry 600 1500 61.0 3 30", "throttled: x86 dhry 0x0 0x50005",
      "results: x86 Dhry.txt 41"], ["dhry (x86)"]),
    # stopped by an interrupt: the report it left so far, nothing said of its end
    ("interrupted", None, [("Dhry.txt", 1, 9)], None, [], [], ["results: x86 Dhry.txt 1"], []),
    ("skipped", None, [], None, [], [], [], []),
])
def test_a_programs_outcome_is_written_once(log, capsys, outcome, status, grown, seconds,
                                            said, noted, facts, failed):
    ended = outcome in ("ok", "failed")
    result = program_outcome(log, outcome, status, grown, seconds,
                             CLOCK if ended else None,
                             run_record.Throttled("0x0", "0x50005") if ended else None)
    log.program(result)
    assert capsys.readouterr().out.splitlines() == said
    assert read(log, "run.txt") == noted
    assert read(log, "machine.txt") == facts
    assert log.failed == failed
    (line,) = [json.loads(l) for l in read(log, "run.jsonl")]
    assert list(line) == ["record"] + run_record.keys_of(run_record.ProgramLine)
    assert (line["record"], line["outcome"], line["status"], line["core"]) == (
        "program", outcome, status, 3)
    assert (line["results file"], line["first line"]) == (grown[0][:2] if grown else
                                                          (None, None))
    assert line["clock"] == (run_record.plain(CLOCK) if ended else None)


def copies_outcome(outcome, each, took):
    line = run_record.CopiesLine(
        executable="dhry", target="x86", copies=len(each), outcome=outcome, each=each,
        counted=sum(c.outcome == "ok" for c in each), start_spread_ms=0.4,
        figures=[{"figure": "VAX MIPS", "size KB": None, "aggregate": 180.5, "counted": 2,
                  "scaling": 1.9, "efficiency": 0.95}])
    return outcomes.CopiesOutcome(entry=ENTRY, line=line, took=took)


OK = run_record.CopyOutcome(copy=1, outcome="ok")
HUNG = run_record.CopyOutcome(copy=2, outcome="hung", why="it hung: ended after the limit of 53 s")


@pytest.mark.parametrize("outcome, each, took, said, noted, failed", [
    ("ok", [OK, OK], 3.27, ["=== 2 copies of dhry ended as they should after 3 s, started "
                            "within 0.4 ms; VAX MIPS 180.50 of 2 copies, scaling 1.90, "
                            "efficiency 0.95 ==="],
     ["2 copies of dhry (x86) ended after 3.2 s: 2 counted, 0 failed, started within 0.4 ms"],
     []),
    ("failed", [OK, HUNG], 53.0,
     ["    copy 2 of dhry: it hung: ended after the limit of 53 s",
      "=== 2 copies of dhry: 1 FAILED, 1 counted, after 53 s, started within 0.4 ms; "
      "VAX MIPS 180.50 of 2 copies, scaling 1.90, efficiency 0.95 ==="],
     ["2 copies of dhry (x86) ended after 53.0 s: 1 counted, 1 failed, started within 0.4 ms"],
     ["dhry (x86) copy 2 of 2"]),
    ("interrupted", [OK, HUNG], None, [], [], []),
    ("skipped", [], None, ["=== 0 copies of dhry skipped: its run alone failed, so there is "
                           "nothing to compare them with ==="], [], []),
])
def test_a_run_of_copies_outcome_is_written_once(log, capsys, outcome, each, took, said,
                                                 noted, failed):
    log.copies(copies_outcome(outcome, each, took))
    assert capsys.readouterr().out.splitlines() == said
    assert read(log, "run.txt") == noted
    assert log.failed == failed
    (line,) = [json.loads(l) for l in read(log, "run.jsonl")]
    assert (line["record"], line["outcome"]) == ("copies", outcome)
    assert [c["copy"] for c in line["each"]] == [c.copy for c in each]
    assert len(log.copies_lines) == 1


# (cores the run may use, the efficiency of the first figure: what the end line says after
# the start spread): sharing cores said, and an efficiency over 1.03 never shown as a gain
@pytest.mark.parametrize("cores, efficiency, said", [
    (1, 0.25, ", sharing 1 core; VAX MIPS 180.50 of 2 copies, scaling 0.50, efficiency 0.25"),
    (3, 1.03, "; VAX MIPS 180.50 of 2 copies, scaling 2.06, efficiency 1.03"),
    (3, 1.0301, "; VAX MIPS 180.50 of 2 copies, the run alone disturbed: efficiency 1.03 "
                "above 1.03"),
])
def test_the_end_of_copies_says_a_shared_core_and_a_disturbed_run_alone(log, capsys, cores,
                                                                         efficiency, said):
    outcome = copies_outcome("ok", [OK, OK], 3.27)
    outcome.line.run_cores, outcome.line.sharing_cores = cores, cores < 2
    outcome.line.figures[0].update(scaling=2 * efficiency, efficiency=efficiency,
                                   **{"alone disturbed": copies_figures.disturbed(efficiency)})
    log.copies(outcome)
    assert capsys.readouterr().out.splitlines() == [
        "=== 2 copies of dhry ended as they should after 3 s, started within 0.4 ms%s ==="
        % said]
