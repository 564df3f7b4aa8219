# Tests of reading a results folder by its run record (run.jsonl): every report's facts from
# its program line, the same runs and figures as machine.txt gives, and the record's faults.
import csv
import json
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import output, parse, runs  # noqa: E402
from pibench_report.__main__ import main  # noqa: E402
from pibench_report.archive import store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402
from pibench_report.record import NO_END, RECORD_FILE  # noqa: E402

RECORDED = os.path.join(HERE, "golden", "runs", "record")


def read(folder):
    reports, problems = parse.parse_all([str(folder)])
    found = runs.group(reports, problems)
    runs.choose_baseline(found, None)
    return reports, problems, found


def copy(tmp_path, name="run", without=()):
    folder = tmp_path / name
    shutil.copytree(RECORDED, folder, ignore=shutil.ignore_patterns(*without))
    return folder


def record_lines(folder):
    with open(folder / RECORD_FILE) as f:
        return [json.loads(l) for l in f]


def write_record(folder, lines):
    with open(folder / RECORD_FILE, "w") as f:
        f.write("".join(json.dumps(l) + "\n" if isinstance(l, dict) else l for l in lines))


def program_line(lines, target, executable):
    return next(l for l in lines if l["record"] == "program" and l["target"] == target and
                l["executable"] == executable)


def shown(reports, found):
    """What the tables make of the reports: each one's run, target, mark, headline figures,
    load and clock."""
    return [(r.program, r.line, r.run.label, r.target, output.mark(r),
             {n: str(r.values[n]) for n in parse.headline_names(r.program, [r])},
             r.busy, output.clock_mark(r)) for r in reports], \
        [(run.label, run.target, run.emulated, run.kind()) for run in found]


def test_the_record_and_machine_txt_agree(tmp_path):
    # the same folder read from its record, and with the record gone from machine.txt
    with_record = read(copy(tmp_path, "recorded"))
    without = read(copy(tmp_path, "described", without=[RECORD_FILE]))
    assert shown(*with_record[::2]) == shown(*without[::2])
    # thermwatch's report is the machine's track, joined to the folder's first run
    assert [run.how_known for run in with_record[2]] == [RECORD_FILE] * 2
    assert [run.how_known for run in without[2]] == [runs.MACHINE_FILE] * 2
    # the record's own: the interrupted program, and no run.txt read beside it
    texts = [str(p) for p in with_record[1]]
    said = "Interrupted by SIGINT at Wed Dec 30 05:28:42 2026 during streampacer (x86), " \
        "5 of 6 program runs ended"
    assert any(t.endswith("run.jsonl:13: this run was interrupted: " + said) for t in texts)
    assert not any("run.txt" in t for t in texts)
    assert any(str(p).endswith("run.txt:3: this run was interrupted: " + said)
               for p in without[1])


def measured(seconds=6.0, other_work=0.02, machine_work=0.5, cores=(3,), other_cores=3):
    """An interference object as the driver writes it, its busy times worked back."""
    own = round(seconds - 0.1, 3)
    return {"cores": list(cores), "seconds": seconds,
            "cores busy seconds": round(own + other_work * seconds, 3), "processor seconds": own,
            "other work": other_work, "other cores": other_cores,
            "other busy seconds": round(machine_work * seconds, 3),
            "machine work": machine_work}


# (the x86 dhry line's load before it and other work while it ran; its machine load cell,
# whether it is marked busy): a record of before the driver measured it is judged by the look
LOADS = [(1.9, None, "machine busy (1.9 cores)", True),
         (1.9, measured(), "quiet (0.02 on its core, 0.5 of 3 others)", False),
         (0.0, measured(other_work=0.15), "machine busy (0.15 on its core, 0.5 of 3 others)",
          True),
         (0.0, measured(other_work=0.0, machine_work=2.4),
          "machine busy (0.00 on its core, 2.4 of 3 others)", True),
         (1.9, measured(seconds=0.6), "machine busy (1.9 cores)", True),  # too short
         (1.9, measured(other_work=0.05, cores=(0, 1, 2, 3), other_cores=0),
          "quiet (0.05 on its 4 cores)", False)]


@pytest.mark.parametrize("look, interference, cell, busy", LOADS)
def test_busy_by_the_other_work_while_it_ran(tmp_path, look, interference, cell, busy):
    folder = copy(tmp_path)
    lines = record_lines(folder)
    program_line(lines, "x86", "whets")["interference"] = None  # quiet by its look
    dhry = program_line(lines, "x86", "dhry")
    dhry["busy cores"], dhry["interference"] = look, interference
    write_record(folder, lines)
    out = tmp_path / "out"
    assert main([str(folder), "-o", str(out)]) == 0
    page = open(out / "report.html", encoding="utf-8").read()
    assert "<tr><td>machine load</td><td%s>%s</td></tr>" % (' class="busy"' if busy else "",
                                                          cell) in page
    rows = [r for r in csv.DictReader(open(out / "results.csv", encoding="utf-8"))
            if r["program"] == "dhrystone"]
    assert rows and {r["machine busy"] for r in rows} == {"true" if busy else "false"}
    # the archive's run is busy by the same rule, and so no reference
    with store.open_archive(str(tmp_path / "archive.sqlite")) as archive:
        import_paths(archive, [str(folder)])
        assert archive.rows("SELECT busy FROM runs WHERE target = 'x86'") == [(int(busy),)]


# each report's facts from its program line (the monitor's from the monitor and end lines)
FACTS = [
    ("Linpack.txt", 1, ("x86", "x86", "linpack", False, None, None, "Opt 3 32 Bit", "x87",
                        0.02, False)),
    ("Linpack.txt", 44, ("armv7", "armv7", "linpack", True, "qemu",
                         "qemu-arm-static -cpu cortex-a7 -L /usr/arm-linux-gnueabihf",
                         "vfpv4 32 Bit", "fused", 0.0, False)),
    ("Dhry.txt", 1, ("x86", "x86", "dhry", False, None, None, "Opt 3 32 Bit", "x87", 1.9, False)),
    ("streampacer.txt", 1, ("x86", "x86", "streampacer", False, None, None,
                            "32 Bit Version 4", None, 0.01, True)),
    ("Thermwatch.txt", 1, ("host", "host", "thermwatch", False, None, None, None, None, None,
                           True)),
]


@pytest.mark.parametrize("name, line, facts", FACTS, ids=["%s:%d" % f[:2] for f in FACTS])
def test_each_report_takes_its_program_line(name, line, facts):
    reports, _, _ = read(RECORDED)
    [r] = [r for r in reports if os.path.basename(r.path) == name and r.line == line]
    assert (r.target, r.tree, r.executable, r.emulated, r.emulated_by, r.emulator,
            r.build_label, r.arithmetic, r.busy, r.interrupted) == facts


def test_clock_and_provenance_from_the_record(tmp_path):
    reports, _, found = read(RECORDED)
    [whets] = [r for r in reports if r.program == "whetstone" and r.target == "x86"]
    assert (whets.clock["min MHz"], whets.clock["samples below"], whets.clock["reduced"]) == \
        (1500, 9, True)
    x86 = found[0]
    p = x86.provenance()
    assert (p["suite commit"], p["suite changes"], p["governor"], p["layout"],
            p["pinning core"]) == ("54254ed", True, "performance", "fixed", 3)
    assert [(b["tree"], b["flags"]) for b in p["builds"]] == [("x86", "-O3 -m32 -march=i686")]
    assert x86.machine.caches() == [("L1d", 32), ("L1i", 32), ("L2", 512), ("L3", 32768)]
    out = tmp_path / "o"
    assert main([RECORDED, "-o", str(out)]) == 0
    data = json.load(open(out / "results.json"))
    assert data["runs"][0]["provenance"]["builds"][0]["compiler"].startswith("g++ (Debian")
    assert data["runs"][0]["machine"]["governor"] == "performance"
    page = open(out / "report.html").read()
    assert "suite 54254ed with changes; x86 tree: g++ (Debian 12.2.0-14) 12.2.0 -O3 -m32 " \
        "-march=i686; governor performance; fixed address-space layout; pinned to core 3" in page
    rows = [r for r in csv.DictReader(open(out / "results.csv")) if r["test"] == "MFLOPS"]
    assert [(r["target"], r["arithmetic"], r["emulated by"], r["interrupted"]) for r in rows] == \
        [("x86", "x87", "", "false"), ("armv7", "fused", "qemu", "false")]


# the record, not the report, decides: a record that says otherwise than the report's note
# and label is what is shown
@pytest.mark.parametrize("change, want", [
    # the armv7 Linpack build's arithmetic: fused gives the expected non-standard verdict,
    # IEEE arithmetic does not, whatever the label says
    ({"arithmetic": "ieee"}, ("armv7", True, "non-standard")),
    ({"arithmetic": "fused"}, ("armv7", True, "non-standard (expected)")),
    # not emulated, though its note says "emulated by qemu"
    ({"emulator": None, "emulated by": None}, ("armv7", False, "non-standard (expected)")),
])
def test_the_record_decides(tmp_path, change, want):
    folder = copy(tmp_path)
    lines = record_lines(folder)
    program_line(lines, "armv7", "linpack").update(change)
    write_record(folder, lines)
    reports, problems, _ = read(folder)
    [r] = [r for r in reports if r.program == "linpack" and r.line == 44]
    assert (r.target, r.emulated, output.verdict_text(r)) == want


def test_a_report_no_line_holds(tmp_path):
    # the record names none of the lines of whets.txt: nothing is guessed from the reports'
    # notes, which name their targets
    folder = copy(tmp_path)
    write_record(folder, [l for l in record_lines(folder) if l.get("executable") != "whets"])
    reports, problems, found = read(folder)
    whets = [r for r in reports if r.program == "whetstone"]
    assert [(r.target, r.emulated, output.mark(r)) for r in whets] == [(None, None, "?")] * 2
    texts = [str(p) for p in problems]
    for r in whets:
        assert "%s:%d: no line of %s holds this report: its target and emulation are not known" \
            % (r.path, r.line, folder / RECORD_FILE) in texts
    assert [run.target for run in found] == ["x86", "armv7", None]


def test_lines_that_are_not_records(tmp_path):
    # a line cut in the middle, a JSON value that is no record, a kind of line this reader
    # does not know and keys it does not know: named or passed over, the rest read
    folder = copy(tmp_path)
    lines = record_lines(folder)
    lines[6]["a newer key"] = {"nested": [1, 2]}
    lines.insert(3, '{"record": "build", "tree": "x8\n')
    lines.insert(4, "[1, 2, 3]\n")
    lines.insert(5, {"record": "power", "watts": 4.2})
    write_record(folder, lines)
    reports, problems, found = read(folder)
    texts = [str(p) for p in problems]
    record = str(folder / RECORD_FILE)
    assert record + ":4: not a line of JSON, left out" in texts
    assert record + ':5: not a record (a JSON object with its "record" kind), left out' in texts
    assert not any(":6:" in t for t in texts)
    assert [(r.label, r.how_known) for r in found] == [
        ("vm 2026-12-30 x86", RECORD_FILE), ("vm 2026-12-30 armv7 emulated", RECORD_FILE)]


# lines nested past what a JSON reader can follow, or deep enough that following them would
# end the same way, as a stranger's folder may hold: the page and the import each name them
# in one line and read the rest (the copies' lines too)
DEEP = "[" * 100000 + "\n"
DEEP_FACTS = '{"record": "machine", "firmware": {"arm_freq": %s}}\n' % ("[" * 900 + "]" * 900)


@pytest.mark.parametrize("command", [[], ["--import", "--archive", "ARCHIVE"]])
def test_a_line_nested_too_deeply(tmp_path, capsys, command):
    folder = copy(tmp_path)
    lines = record_lines(folder)
    copies_line = {"record": "copies", "target": "x86", "executable": "dhry", "copies": 2,
                   "each": [], "figures": []}
    write_record(folder, lines[:3] + [DEEP, DEEP_FACTS] + lines[3:] + [copies_line, DEEP])
    argv = [a.replace("ARCHIVE", str(tmp_path / "archive.sqlite")) for a in command] + \
        [str(folder)] + ([] if command else ["-o", str(tmp_path / "o")])
    assert main(argv) == 0
    err = capsys.readouterr().err
    record = str(folder / RECORD_FILE)
    for at in (4, 5, len(lines) + 4):
        assert "report: %s:%d: JSON nested too deeply, left out" % (record, at) \
            in err.splitlines(), err
    assert "Traceback" not in err and "RecursionError" not in err
    if not command:
        assert os.path.exists(tmp_path / "o" / "report.html")


@pytest.mark.parametrize("end, monitor_complete, problem", [
    # killed: no end line, so the monitor's report stays ended early
    (None, False, NO_END),
    # an end that stopped the monitor when the last program ended, without interruption
    ({"record": "end", "interrupted": None, "failed": [],
      "monitor stopped": "when the last program ended"}, True, None),
    # an end line without the monitor stopped: its report ended early as it is
    ({"record": "end", "interrupted": None, "failed": [], "monitor stopped": None}, False,
     None),
])
def test_the_end_line(tmp_path, capsys, end, monitor_complete, problem):
    folder = copy(tmp_path)
    lines = [l for l in record_lines(folder) if l["record"] != "end"] + ([end] if end else [])
    write_record(folder, lines)
    reports, problems, _ = read(folder)
    [therm] = [r for r in reports if r.program == "thermwatch"]
    assert therm.complete == monitor_complete
    assert ("thermwatch stopped by ./run.sh when the last program ended" in therm.notes) == \
        monitor_complete
    record_problems = [p.text for p in problems if p.path.endswith(RECORD_FILE)]
    assert record_problems == ([problem] if problem else [])
    # the page names it
    assert main([str(folder), "-o", str(tmp_path / "o")]) == 0
    page = open(tmp_path / "o" / "report.html").read()
    assert (NO_END in page) == (problem == NO_END)


@pytest.mark.parametrize("clock", [
    {"min MHz": 600, "max MHz": 1500, "max C": None, "samples below": 3, "samples": 0},
    {"min MHz": 600, "max MHz": 1500, "max C": 50.0, "samples below": 4, "samples": 3},
    {"min MHz": "fast", "max MHz": 1500, "max C": 50.0, "samples below": 0, "samples": 3},
    {"max MHz": 1500},
])
def test_a_bad_clock_is_left_out(tmp_path, clock):
    folder = copy(tmp_path)
    lines = record_lines(folder)
    program_line(lines, "x86", "whets")["clock"] = clock
    write_record(folder, lines)
    reports, problems, _ = read(folder)
    [whets] = [r for r in reports if r.program == "whetstone" and r.target == "x86"]
    assert whets.clock is None and whets.busy == 0.01
    assert "%s:%d: its program line's clock or throttled flags in %s are not of their form, " \
        "left out" % (whets.path, whets.line, folder / RECORD_FILE) in [str(p) for p in problems]


def test_throttled_flags_from_the_record(tmp_path):
    folder = copy(tmp_path)
    lines = record_lines(folder)
    program_line(lines, "x86", "dhry")["throttled"] = {"before": "0x0", "after": "0x50005"}
    write_record(folder, lines)
    reports, _, _ = read(folder)
    [dhry] = [r for r in reports if r.program == "dhrystone"]
    assert output.clock_mark(dhry) == "clock reduced (under-voltage, throttled)"
