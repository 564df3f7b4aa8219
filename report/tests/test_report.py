# Tests of the report tool on results files the suite's programs wrote (see fixtures/README.md).
import csv
import hashlib
import html
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import output, parse, plots, runs, tidy  # noqa: E402
from pibench_report.__main__ import main  # noqa: E402

FIX = os.path.join(HERE, "fixtures")
VM, PI, PI64, BAD = (os.path.join(FIX, d) for d in ("vm", "pi", "pi64", "bad"))
PC = "AMD EPYC"
RPI = "ARMv6-compatible processor rev 7 (v6l), BCM2835 rev 000e"
# a 64-bit board whose first 1024 bytes of cpuinfo end within its Model line
RPI5 = "Raspberry Pi 5 Mod..., ARM Cortex-A76 rev d04170"


@pytest.fixture(scope="module")
def parsed():
    return parse.parse_all([VM, PI, PI64])


def find(reports, program, folder):
    return [r for r in reports if r.program == program and in_folder(r, folder)]


def in_folder(report, folder):
    return report.path.startswith(folder + os.sep)


# program, folder, then per report: (complete, verdict, one value name, its value, label)
CASES = [
    ("linpack", VM, [(True, "as expected", "MFLOPS", 2816.77, "Opt 3 32 Bit")]),
    ("linpack", PI, [(True, "as expected", "MFLOPS", 264.53, "Opt 3 32 Bit"),
                     (True, "as expected", "MFLOPS", 214.18, "Opt 3 32 Bit")]),
    ("linpack", PI64, [(True, "as expected", "MFLOPS", 192.49, "Opt 3 64 Bit"),
                       (True, "as expected", "MFLOPS", 300.84, "Using NEON Intrinsics 64 Bit")]),
    ("whetstone", PI64, [(True, "as expected", "MWIPS", 794.010, "Opt 3 64 Bit")]),
    ("livermore", VM, [(True, "non-standard", "Average MFLOPS", 1297.7, "Opt 3 32 Bit")]),
    ("livermore", PI, [(True, "as expected", "Geomean MFLOPS", 146.4, "Opt 3 32 Bit")]),
    ("whetstone", VM, [(True, "as expected", "MWIPS", 1951.889, "Opt 3 32 Bit")]),
    ("whetstone", PI, [(True, "as expected", "N4 MOPS", None, "Opt 3 32 Bit")]),
    ("dhrystone", VM, [(True, "as expected", "VAX MIPS", 13784.58, "Opt 3 32 Bit"),
                       (False, "", None, None, "")]),
    ("dhrystone", PI, [(True, "as expected", "Dhrystones per second", 3357717, "Opt 3 32 Bit")]),
    ("streampacer", VM, [(True, "", "RAM 8192 KB MB/s", 24040, "32 Bit Version 4")]),
    ("stridepacer", PI, [(True, "as expected", "L1 16 KB MB/s", 4738, "32 Bit V1.1")]),
    ("vectorpacer", PI, [(True, "as expected", "RAM 65536 KB MB/s", 878, "V 1.0")]),
    ("platterpacer", PI, [(True, "", "read cached 8 MB MB/s", None, "RasPi 1.1")]),
    ("sharepacer", VM, [(True, "", "delete 200 files s", 0.004, "Intel 1.0")]),
    ("sharepacer", PI, [(True, "", "write 16 MB MB/s", None, "RasPi 1.0"),
                        (False, "", None, None, "RasPi 1.0")]),
    ("kitchenview", VM, [(True, "", "Texture Kitchen FPS", 45.7, "32 Bit Version 1")]),
    ("cubeflight", VM, [(True, "", "36000+ Textured FPS", 34.33,
                         "Raspberry Pi OpenGL ES Benchmark 1.2")]),
    ("thermwatch", VM, [(True, "", "temperature C max", 57.3, "thermwatch"),
                        (False, "", "samples", 2, "thermwatch")]),
]


@pytest.mark.parametrize("program,folder,want", CASES,
                         ids=["%s-%s" % (c[0], os.path.basename(c[1])) for c in CASES])
def test_every_report_is_read(parsed, program, folder, want):
    reports = find(parsed[0], program, folder)
    assert len(reports) == len(want)
    for r, (complete, verdict, name, value, label) in zip(reports, want):
        assert r.complete == complete, r.ended
        assert r.verdict == verdict
        assert r.label == label
        if name:
            assert name in r.values
        if value is not None:
            assert r.values[name] == pytest.approx(value)


def test_machines_dates_and_notes(parsed):
    reports = parsed[0]
    assert {r.machine for r in reports if in_folder(r, VM)} == {PC}
    assert {r.machine for r in reports if in_folder(r, PI)} == {RPI}
    assert {r.machine for r in reports if in_folder(r, PI64)} == {RPI5}
    lin = find(reports, "linpack", PI)
    assert [r.date for r in lin] == ["Wed Dec 30 05:35:06 2026", "Wed Dec 30 05:36:58 2026"]
    assert [r.values["precision"] for r in lin] == ["single", "double"]
    assert lin[1].line == 35
    assert find(reports, "whetstone", VM)[0].additional == \
        'x86 target, whetstone build "Opt 3 32 Bit"'
    # thermwatch has no system description: it takes the machine of its folder
    assert all(r.machine == PC for r in find(reports, "thermwatch", VM))


def cpuinfo_block(text, cut=False):
    """Report lines of a cpuinfo block as the frame writes it: the text and " " on a line of
    its own, or, where the 1024 bytes end within a line, " " after that line's text."""
    lines = ["From File /proc/cpuinfo"] + text.splitlines()
    if cut:
        lines[-1] += " "
    else:
        lines.append(" ")
    return lines + ["", "From File /proc/version", "Linux version 6.6.51+rpt-rpi-2712", " "]


def arm64_cores(part, count, first=0):
    return "".join("processor\t: %d\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n"
                   "CPU architecture: 8\nCPU part\t: %s\nCPU revision\t: 1\n\n" % (first + n, part)
                   for n in range(count))


# 64-bit ARM kernels write no "model name": the processor is named by its part number, and
# the board's Model line, at the end of the file, may lie past the 1024 bytes kept or be cut
@pytest.mark.parametrize("text, cut, name", [
    (arm64_cores("0xd05", 4) + arm64_cores("0xd0b", 4, 4), False, "ARM Cortex-A55, ARM Cortex-A76"),
    (arm64_cores("0xd08", 4) + "Hardware\t: BCM2835\nRevision\t: c03111\n"
     "Model\t\t: Raspberry Pi 4 Model B Rev 1.1\n", False,
     "Raspberry Pi 4 Model B Rev 1.1, BCM2835 rev c03111"),
    (arm64_cores("0xd08", 4) + "Model\t\t: Raspberry Pi 4 Mo", True, "Raspberry Pi 4 Mo..., ARM Cortex-A72"),
    (arm64_cores("0xd08", 2).replace("0x41", "0x51"), False, "Qualcomm part 0xd08"),
    ("processor\t: 0\nBogoMIPS\t: 48.00\n", False, None),
], ids=["big-little", "model-complete", "model-cut", "other-maker", "nothing"])
def test_arm64_machine_names(text, cut, name):
    assert parse.machine_of(cpuinfo_block(text, cut)) == name


def test_tables_rows(parsed):
    reports = parsed[0]
    stream = find(reports, "streampacer", PI)[0]
    assert [row["KB"] for row in stream.rows] == [8 * 2 ** k for k in range(11)]
    assert len(stream.rows[0]) == 10
    stride = find(reports, "stridepacer", VM)[0]
    assert [row["KB"] for row in stride.rows][-1] == 65536 and len(stride.rows) == 10
    therm = find(reports, "thermwatch", VM)[0]
    assert [row["seconds"] for row in therm.rows][:3] == [0.0, 1.0, 2.0]
    assert [row["temperature C"] for row in therm.rows][-1] == 56.1
    platter = find(reports, "platterpacer", PI)[0]
    assert [row["MB"] for row in platter.rows] == ["8", "16", "cached 8"]
    assert platter.values["random write 16 MB ms"] > 0
    lloops = find(reports, "livermore", PI)[0]
    assert sum(n.startswith("loop ") for n in lloops.values) == 24


def test_early_ended_reports_are_named(parsed):
    problems = [str(p) for p in parsed[1]]
    assert problems == [
        VM + "/Dhry.txt:44: dhrystone run without a report: no rating: the run was too short"
        " to rate",
        VM + "/Thermwatch.txt:20: thermwatch report of Wed Dec 30 05:37:30 2026 ended early:"
        " no End at line (its last line is line 32)",
        PI + "/sharepacer.txt:50: sharepacer report of Wed Dec 30 05:36:43 2026 ended early:"
        " Error writing file (its last line is line 62)",
    ]
    cut = find(parsed[0], "sharepacer", PI)[1]
    assert cut.rows == [{"MB": "32", "Write1": 1385.20, "Write2": 1406.60}]
    assert cut.notes == ["Error writing file"]
    short = find(parsed[0], "dhrystone", VM)[1]
    assert short.additional.endswith("a run too short to rate")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return str(path)


def edited(tmp_path, src, name, old, new):
    text = open(src).read()
    assert old in text
    return write(tmp_path / name, text.replace(old, new, 1))


# the numeric checks: a changed line of a real report changes the verdict
VERDICTS = [
    (os.path.join(PI, "Dhry.txt"), "Dhry.txt", " Numeric results were correct",
     " Wrong result Int_Glob Was 4 Should be 5", "wrong"),
    (os.path.join(PI, "vectorpacer.txt"), "vectorpacer.txt", "   6535\n",
     "   6535\n 3 errors detected\n", "wrong"),
    (os.path.join(PI, "stridepacer.txt"), "stridepacer.txt",
     "     128   4930   5177   5632   8253   8647   4621",
     " Wrong result Expected 0x55555555 Was 0x55555554 at 128 KB", "wrong"),
    (os.path.join(PI, "whets.txt"), "whets.txt", "12.00000000000000000",
     "11.00000000000000000", "non-standard"),
    (os.path.join(VM, "Linpack.txt"), "Linpack.txt", " Numeric results were as expected",
     " Variable norm. resid Non-standard result was 1.6 instead of 1.7", "non-standard"),
    (os.path.join(PI, "LLloops.txt"), "LLloops.txt", " Numeric results were as expected",
     " ERRORS - maximum of 5 reported per loop", "wrong"),
]


@pytest.mark.parametrize("src,name,old,new,verdict", VERDICTS,
                         ids=[v[1] + "-" + v[4] for v in VERDICTS])
def test_verdicts(tmp_path, src, name, old, new, verdict):
    path = edited(tmp_path, src, name, old, new)
    reports, _ = parse.parse_all([path])
    assert [r.verdict for r in reports] == [verdict]


def test_bad_inputs(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    blank = write(tmp_path / "Linpack.txt", "\n\n")
    reports, problems = parse.parse_all([
        os.path.join(BAD, "truncated"), os.path.join(BAD, "other"),
        os.path.join(BAD, "binary"), str(empty), blank, str(tmp_path / "none"), VM])
    text = [str(p) for p in problems]
    assert BAD + "/truncated/LLloops.txt:1: livermore report of Wed Dec 30 05:27:00 2026 " \
        "ended early: no Overall Ratings (its last line is line 9)" in text
    assert BAD + "/other/whets.txt:3: holds dhrystone reports, not whetstone ones: read " \
        "as dhrystone" in text
    assert BAD + "/binary/Linpack.txt:1: binary data (a NUL byte), not a results file" in text
    assert str(empty) + ": no results files in this folder" in text
    assert blank + ": empty file, no reports" in text
    assert str(tmp_path / "none") + ": no such file or folder" in text
    # the cut report is still there, the other program's report is read, the rest too
    cut = [r for r in reports if r.path.endswith("truncated/LLloops.txt")]
    assert len(cut) == 1 and not cut[0].complete and "loop 24 MFLOPS" in cut[0].values
    assert [r.program for r in reports if "/other/" in r.path] == ["dhrystone"]
    assert not [r for r in reports if "/binary/" in r.path]
    assert len([r for r in reports if r.path.startswith(VM)]) == 12


def test_unknown_text_file(tmp_path):
    path = write(tmp_path / "notes.txt", "some words\nmore words\n")
    reports, problems = parse.parse_all([path])
    assert reports == []
    assert [str(p) for p in problems] == [path + ":1: not a results file of the suite "
                                                 "(no report title)"]


def digests(folder):
    return {n: hashlib.sha256(open(os.path.join(folder, n), "rb").read()).hexdigest()
            for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))}


def test_outputs(tmp_path, capsys):
    vm = tmp_path / "vm"
    shutil.copytree(VM, vm)
    before = digests(vm)
    assert main([str(vm), PI]) == 0
    out = capsys.readouterr().out
    # two folders compared: a folder of their own beside the first, never vm/report
    [folder] = [tmp_path / n for n in os.listdir(tmp_path) if n.startswith("compare-")]
    assert re.fullmatch(r"compare-\d{8}-\d{6}", folder.name)
    assert out.startswith("Comparison of 2 folders: %s\n" % folder)
    assert "Report page: %s" % (folder / "report.html") in out
    assert not os.path.exists(vm / "report")
    assert digests(vm) == before  # the inputs are as they were
    names = sorted(os.listdir(folder))
    assert names == ["files.png", "headline.txt", "memory.png", "report.html", "results.csv",
                     "results.json", "strided.png", "thermwatch.png", "vector.png"]
    data = json.load(open(folder / "results.json"))
    assert len(data["reports"]) == 23
    assert sum(not r["complete"] for r in data["reports"]) == 3
    assert len(data["problems"]) == 3
    rows = list(csv.DictReader(open(folder / "results.csv")))
    assert {(r["program"], r["line"]) for r in rows if r["program"] != "summary"} == \
        {(r["program"], str(r["line"])) for r in data["reports"]}
    mflops = [r for r in rows if r["test"] == "MFLOPS"]
    assert [(r["machine"], r["value"]) for r in mflops] == \
        [(PC, "2816.77"), (RPI, "264.53"), (RPI, "214.18")]
    assert any((r["test"], r["size KB"], r["data type"], r["unit"]) ==
               ("x[m]=y[m]", "8192", "Int32", "MB/s") for r in rows)
    page = open(folder / "report.html").read()
    assert page.count('<figure class="wide"><img alt=') + \
        page.count('<figure><img alt=') == 5  # the plots; then a chart per headline figure
    assert page.count('<img class="chart"') > 20
    assert "http:" not in page and "https:" not in page
    assert "ENDED EARLY: Error writing file" in page and "non-standard" in page
    table = open(folder / "headline.txt").read()
    assert re.search(r"^MWIPS +1951\.889 ", table, re.M)
    for name in ("memory.png", "strided.png", "files.png", "thermwatch.png"):
        assert open(folder / name, "rb").read(8) == b"\x89PNG\r\n\x1a\n"


def no_constant(word):
    raise ValueError("%s is not JSON" % word)


# A damaged number too large for a double reads as infinity (found by parse_fuzz.py), and
# so does a mean of such numbers: results.json has null there, not the Infinity that JSON
# readers other than Python's refuse.
@pytest.mark.parametrize("old,new,name", [
    (" 46.39 ", " 1e999 ", "small write 4 KB MB/s"),
    ("   8   560.03   559.97", "   8   1e308   1e308", "write 8 MB MB/s"),
    ("0.043    0.043", "-1e999    0.043", "random read 4 MB ms"),
])
def test_results_json_without_infinity(tmp_path, capsys, old, new, name):
    path = edited(tmp_path, os.path.join(PI, "platterpacer.txt"), "platterpacer.txt", old, new)
    assert main([path, "-o", str(tmp_path / "out")]) == 0
    data = json.loads(open(tmp_path / "out" / "results.json").read(), parse_constant=no_constant)
    values = data["reports"][0]["values"]
    assert values[name] is None
    assert values["read 16 MB MB/s"] == pytest.approx((925.45 + 963.86 + 903.41) / 3)


def test_never_writes_over_an_input(tmp_path, capsys):
    # a Linpack report kept under one of the output names, in the output folder
    out = tmp_path / "out"
    out.mkdir()
    shutil.copy(os.path.join(VM, "Linpack.txt"), out / "results.csv")
    before = digests(out)
    assert main([str(out / "results.csv"), "-o", str(out)]) == 2
    assert "would write over an input" in capsys.readouterr().err
    assert digests(out) == before


def test_nothing_to_report(tmp_path, capsys):
    empty = tmp_path / "empty"
    empty.mkdir()
    assert main([str(empty)]) == 1
    err = capsys.readouterr().err
    assert "%s: no results files in this folder" % empty in err
    assert "nothing written" in err
    assert os.listdir(empty) == []


def test_report_sh(tmp_path):
    root = os.path.dirname(os.path.dirname(HERE))
    run = subprocess.run([os.path.join(root, "report.sh"), os.path.join(BAD, "binary"),
                          os.path.join(VM, "Linpack.txt"), "-o", str(tmp_path / "o")],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "binary/Linpack.txt:1: binary data" in run.stderr
    assert "Report page: %s" % (tmp_path / "o" / "report.html") in run.stdout


def test_kitchenview_rows_without_heading_join_their_report(tmp_path):
    # a row appended with NoHeading NoEnd, then one with NoHeading: the table of sizes
    text = open(os.path.join(VM, "kitchenview.txt")).read()
    end = text.index("\n                   End at")
    text = text[:end] + "\n   640   480    892.3    681.9    556.2    192.2    114.3     55.0" + \
        text[end:]
    path = write(tmp_path / "kitchenview.txt", text +
                 "   320   240   1413.8    704.0    616.9    234.3    122.1     55.0\n\n"
                 "                   End at Wed Dec 30 05:07:20 2026\n\n")
    reports, problems = parse.parse_all([path])
    assert problems == []
    assert len(reports) == 1 and reports[0].complete
    assert [(r["Wide"], r["High"]) for r in reports[0].rows] == [(1280, 1024), (640, 480),
                                                                 (320, 240)]


# a report cut after its first lines: file, lines kept, why it is shown as ended early
CUTS = [("vm/Linpack.txt", 5, "no Speed line"), ("vm/whets.txt", 12, "no MWIPS line"),
        ("vm/Dhry.txt", 4, "no rating"), ("vm/streampacer.txt", 14, "no End of test line"),
        ("vm/stridepacer.txt", 1, "no End of test line"),
        ("pi/vectorpacer.txt", 12, "no End of test line"),
        ("pi/platterpacer.txt", 12, "no End of test line"),
        ("vm/kitchenview.txt", 30, "no frame-rate row"),
        ("vm/Cubeflight.txt", 5, "no frame-rate table"), ("vm/Thermwatch.txt", 12, "no End at"),
        ("pi/LLloops.txt", 5, "no Overall Ratings")]


@pytest.mark.parametrize("name,keep,why", CUTS, ids=[c[0] for c in CUTS])
def test_cut_reports_are_kept(tmp_path, name, keep, why):
    lines = open(os.path.join(FIX, name)).read().split("\n")[:keep]
    path = write(tmp_path / os.path.basename(name), "\n".join(lines) + "\n")
    reports, problems = parse.parse_all([path])
    assert len(reports) == 1
    assert not reports[0].complete and why in reports[0].ended
    assert len(problems) == 1 and str(problems[0]).startswith(path + ":")


# the record ./run.sh keeps in its folder: thermwatch stopped at the end of the run, and an
# interrupted run
STOPPED = "thermwatch stopped by ./run.sh when the last program ended, Wed Dec 30 05:37:40 2026"
INTERRUPTED = ("Interrupted by SIGTERM at Wed Dec 30 05:37:41 2026 during lloops (x86), 2 of 9"
               " program runs ended")


@pytest.mark.parametrize("record, complete, problem", [
    ([], False, "ended early: no End at line"),
    (["./run.sh run started Wed Dec 30 05:37:29 2026, targets: x86 host", STOPPED], True, None),
    ([STOPPED, INTERRUPTED], True, "run.txt:2: this run was interrupted: " + INTERRUPTED),
])
def test_run_record(tmp_path, record, complete, problem):
    shutil.copy(os.path.join(VM, "Thermwatch.txt"), tmp_path)
    if record:
        write(tmp_path / "run.txt", "\n".join(record) + "\n")
    reports, problems = parse.parse_all([str(tmp_path)])
    first, stopped = reports
    assert first.complete  # the earlier run of the file kept its end line
    assert stopped.complete == complete
    assert (STOPPED in stopped.notes) == complete
    texts = [str(p) for p in problems]
    if problem is None:
        assert texts == []
    else:
        assert len(texts) == 1 and problem in texts[0]
    # the page says it too
    assert main([str(tmp_path), "-o", str(tmp_path / "o")]) == 0
    page = open(tmp_path / "o" / "report.html").read()
    assert ("this run was interrupted" in page) == (INTERRUPTED in record)


def test_report_sh_without_python(tmp_path):
    # a machine without python3: /usr/bin/python3 hidden in a private mount namespace, and
    # a PATH of the few commands report.sh needs
    if shutil.which("unshare") is None:
        pytest.skip("no unshare")
    root = os.path.dirname(os.path.dirname(HERE))
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for tool in ("bash", "dirname"):
        os.symlink(shutil.which(tool), bin_dir / tool)
    script = ('for p in /usr/bin/python3 /usr/bin/python3.*[0-9]; do mount --bind /dev/null "$p"'
              ' || exit 99; done; PATH=%s exec %s %s' % (bin_dir, os.path.join(root, "report.sh"),
                                                       VM))
    flags = ["--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    run = subprocess.run(["unshare"] + flags + ["sh", "-c", script], capture_output=True,
                         text=True, timeout=60)
    if run.returncode == 99 or run.stderr.startswith("unshare:"):
        pytest.skip("no private mount namespace here: " + run.stderr.strip())
    assert run.returncode == 3
    assert run.stdout == ""
    assert run.stderr == ("report: python3 is not installed (Debian packages python3 and "
                          "python3-matplotlib)\n")


# ---- runs, machines and comparisons: three runs of one PC, each with its machine.txt ----
# native x86, armv6 under qemu with the default notes, armv7 under qemu with a --note text
# (so only the machine description says it was emulated)
THREE = [os.path.join(FIX, "three", t) for t in ("x86", "armv6", "armv7")]
LABELS = ["vm 2026-12-30 x86", "vm 2026-12-30 armv6 emulated", "vm 2026-12-30 armv7 emulated"]


def three_runs(paths=THREE, baseline=None):
    reports, problems = parse.parse_all(paths)
    found = runs.group(reports, problems)
    runs.choose_baseline(found, baseline)
    return reports, problems, found


def test_three_runs_are_told_apart():
    reports, problems, found = three_runs()
    assert problems == []
    assert [r.label for r in found] == LABELS
    assert [(r.target, r.emulated, r.emulated_by, r.how_known) for r in found] == [
        ("x86", False, "", "machine.txt"), ("armv6", True, "qemu", "machine.txt"),
        ("armv7", True, "qemu", "machine.txt")]
    assert [len(r.reports) for r in found] == [6, 5, 5]
    for run in found:
        assert {(r.target, r.emulated) for r in run.reports} == {(run.target, run.emulated)}
    assert found[0].baseline and not found[1].baseline
    assert found[2].fact("note") == "bench B, second try"
    assert found[0].machine.caches() == [("L1d", 32), ("L1i", 32), ("L2", 512), ("L3", 32768)]


def loose_copy(tmp_path, folder, name):
    """The results files of a fixture folder without its machine description."""
    copy = tmp_path / name
    shutil.copytree(folder, copy, ignore=shutil.ignore_patterns(runs.MACHINE_FILE))
    return str(copy)


def test_loose_files_say_what_they_can(tmp_path):
    # without machine.txt: the default note names the target (and the emulator); the armv7
    # builds' labels beside the PC's processor can only be emulated; an x86 label with a
    # note of the user's own could be either
    x86 = loose_copy(tmp_path, THREE[0], "x86")
    mine = edited(tmp_path, os.path.join(THREE[0], "whets.txt"), "whets.txt",
                  'x86 target, whetstone build "Opt 3 32 Bit"', "on the desk")
    os.mkdir(tmp_path / "mine")
    shutil.move(mine, tmp_path / "mine" / "whets.txt")
    paths = [x86, loose_copy(tmp_path, THREE[1], "armv6"), loose_copy(tmp_path, THREE[2], "armv7"),
             str(tmp_path / "mine")]
    reports, problems, found = three_runs(paths)
    assert problems == []
    assert [(r.label, r.target, r.emulated, r.how_known) for r in found] == [
        ("AMD EPYC 2026-12-30 x86", "x86", False, "the report's note"),
        ("AMD EPYC 2026-12-30 armv6 emulated", "armv6", True, "the report's note"),
        ("AMD EPYC 2026-12-30 emulated", None, True, "an ARM build on an x86 processor"),
        ("AMD EPYC 2026-12-30", None, None, "")]
    marks = {r.run.number: output.mark(r) for r in reports}
    assert marks == {1: "", 2: "*", 3: "*", 4: "?"}


def headline(folder):
    return open(os.path.join(folder, "headline.txt")).read().splitlines()


def row(lines, program, name):
    """The cells of a row of a program's headline table, split where two spaces are."""
    start = lines.index(next(l for l in lines if l.startswith("== " + program)))
    line = next(l for l in lines[start + 1:] if l.startswith(name + " "))
    return [c.strip() for c in re.split(r"\s{2,}", line[len(name):].strip())]


def test_three_run_tables_and_ratios(tmp_path, capsys):
    assert main(THREE + ["-o", str(tmp_path)]) == 0
    lines = headline(tmp_path)
    assert capsys.readouterr().out.splitlines()[:len(lines)] == lines
    assert row(lines, "linpack", "run") == [LABELS[0] + " (baseline)"] + LABELS[1:]
    assert row(lines, "linpack", "native or emulated") == ["native", "emulated by qemu",
                                                           "emulated by qemu"]
    assert row(lines, "linpack", "build") == ["Opt 3 32 Bit", "Opt 3 32 Bit", "vfpv4 32 Bit"]
    assert row(lines, "linpack", "precision") == ["double"] * 3
    mflops = row(lines, "linpack", "MFLOPS")
    assert not mflops[0].endswith("*") and all(m.endswith("*") for m in mflops[1:])
    values = [float(m.rstrip("*")) for m in mflops]
    assert row(lines, "linpack", "  ratio to baseline") == \
        ["baseline"] + ["%#.3g*" % (v / values[0]) for v in values[1:]]
    # every figure of the tables, emulated ones marked, with its ratio row below it
    for program in ("whetstone", "dhrystone", "streampacer", "stridepacer"):
        start = lines.index(next(l for l in lines if l.startswith("== " + program)))
        end = lines.index("", start)
        table = lines[start:end]
        figures = [k for k, l in enumerate(table) if re.match(r"^\S.*\d\*$", l)]
        assert figures and all(re.match(r"^  ratio to baseline +baseline +\d", table[k + 1])
                               for k in figures), table
    assert "* emulated: the speed of the emulator on another processor" in "\n".join(lines)
    # the expected non-standard verdicts say why
    assert row(lines, "linpack", "numeric check") == ["as expected", "as expected",
                                                      "non-standard (expected)"]
    assert row(lines, "livermore", "numeric check") == ["non-standard (expected)"]
    text = "\n".join(lines)
    assert "expected non-standard: vm 2026-12-30 armv7 emulated, vfpv4 32 Bit: expected of " \
        "this build: fused multiply-add" in text
    assert "expected of the x86 build: it reproduces 71 of the 72 x87 values" in text
    page = open(tmp_path / "report.html").read()
    assert page.count("Expected non-standard verdict: ") == 2
    # on the page the emulated speeds are hatched, the native ones plain
    for value in mflops[1:]:
        assert re.search(r'<td class="emu"[^>]*>%s</td>' % re.escape(value), page)
    assert "<td>%s</td>" % mflops[0] in page
    for label in LABELS:
        assert html.escape(label) in page


def test_another_baseline(tmp_path, capsys):
    assert main(THREE + ["-o", str(tmp_path), "--baseline", "armv6"]) == 0
    lines = headline(tmp_path)
    assert row(lines, "linpack", "run")[1] == LABELS[1] + " (baseline)"
    values = [float(m.rstrip("*")) for m in row(lines, "linpack", "MFLOPS")]
    assert row(lines, "linpack", "  ratio to baseline") == \
        ["%#.3g*" % (values[0] / values[1]), "baseline", "%#.3g*" % (values[2] / values[1])]
    # the x86 Livermore run has no armv6 report to be compared with
    assert not any(l.startswith("  ratio") for l in
                   lines[lines.index(next(l for l in lines if l.startswith("== livermore"))):
                         lines.index(next(l for l in lines if l.startswith("== whetstone")))])
    capsys.readouterr()
    for wanted, why in (("nowhere", "names none of the runs"),
                        ("emulated", "names 2 runs (2: %s; 3: %s); give one of their numbers"
                         % (LABELS[1], LABELS[2]))):
        out = tmp_path / wanted
        assert main(THREE + ["-o", str(out), "--baseline", wanted]) == 2
        assert why in capsys.readouterr().err
        assert not os.path.exists(out)


def test_numbers_keep_their_decimals(tmp_path):
    # a Livermore average of 1024.0 beside 1297.7: each as its report printed it
    path = edited(tmp_path, os.path.join(VM, "LLloops.txt"), "LLloops.txt", "3419.0", "1024.0")
    assert main([path, os.path.join(PI, "LLloops.txt"), "-o", str(tmp_path / "o")]) == 0
    lines = headline(tmp_path / "o")
    assert row(lines, "livermore", "Maximum MFLOPS") == ["1024.0", "247.7?"]
    rows = list(csv.DictReader(open(tmp_path / "o" / "results.csv")))
    assert [r["value"] for r in rows if r["test"] == "Maximum"] == ["1024.0", "247.7"]


def test_csv_columns(tmp_path):
    assert main(THREE + ["-o", str(tmp_path)]) == 0
    with open(tmp_path / "results.csv") as f:
        header = next(csv.reader(f))
    assert header == [c.name for c in tidy.COLUMNS] and len(set(header)) == len(header)
    rows = list(csv.DictReader(open(tmp_path / "results.csv")))
    picked = {(r["program"], r["target"], r["test"], r["size KB"], r["data type"], r["unit"]): r
              for r in rows}
    cases = [  # program, target, test, size, data type -> run, emulated, build, precision, unit
        (("linpack", "armv7", "MFLOPS", "", ""), (LABELS[2], "true", "vfpv4 32 Bit", "double",
                                                  "MFLOPS")),
        (("streampacer", "x86", "x[m]=x[m]+s*y[m]", "16", "Sngl"),
         (LABELS[0], "false", "32 Bit Version 4", "", "MB/s")),
        (("streampacer", "armv6", "L1 x[m]=x[m]+s*y[m]", "16", "Dble"),
         (LABELS[1], "true", "32 Bit Version 4", "", "MB/s")),
        (("stridepacer", "armv7", "Read All", "65536", ""),
         (LABELS[2], "true", "vfpv4 32b V1", "", "MB/s")),
        (("whetstone", "x86", "N3", "", ""), (LABELS[0], "false", "Opt 3 32 Bit", "single",
                                              "MOPS")),
        (("dhrystone", "armv6", "VAX MIPS", "", ""), (LABELS[1], "true", "Opt 3 32 Bit", "",
                                                      "VAX MIPS")),
    ]
    for key, (run, emulated, build, precision, unit) in cases:
        r = picked[key + (unit,)]
        assert (r["run"], r["emulated"], r["build"], r["precision"], r["unit"]) == \
            (run, emulated, build, precision, unit), key
        float(r["value"])
    # the data sizes of a memory table are numbers of their own column
    sizes = [int(r["size KB"]) for r in rows if r["program"] == "stridepacer" and
             r["target"] == "x86" and r["test"] == "Inc32"]
    assert sizes == sorted(sizes) and sizes[-1] == 65536 and len(sizes) >= 10
    # one spelling of booleans, numbers alone in the value column
    for c in tidy.COLUMNS:
        cells = {r[c.name] for r in rows} - {""}
        if c.type == "boolean":
            assert cells <= {"true", "false"}, c.name
        elif c.type in ("number", "integer"):
            for cell in cells:
                float(cell)


def test_json_machines(tmp_path):
    assert main(THREE + ["-o", str(tmp_path)]) == 0
    data = json.load(open(tmp_path / "results.json"))
    assert [(r["label"], r["target"], r["emulated"], r["baseline"]) for r in data["runs"]] == \
        [(LABELS[0], "x86", False, True), (LABELS[1], "armv6", True, False),
         (LABELS[2], "armv7", True, False)]
    machine = data["runs"][2]["machine"]
    assert machine["host"] == "vm" and machine["processor"] == "AMD EPYC"
    assert machine["emulated"] == "armv7" and machine["note"] == "bench B, second try"
    assert machine["caches"] == "L1d 32 KB, L1i 32 KB, L2 512 KB, L3 32768 KB"
    linpack = [r for r in data["reports"] if r["program"] == "linpack"]
    assert [(r["run"], r["target"], r["emulated"]) for r in linpack] == \
        [(LABELS[0], "x86", False), (LABELS[1], "armv6", True), (LABELS[2], "armv7", True)]
    assert [r["values"]["MFLOPS"] for r in linpack] == \
        [float(r["values"]["MFLOPS"]) for r in linpack]


def test_machine_description_read(tmp_path):
    # which target wrote which part of a file: two targets in one Linpack.txt, a line that
    # is no key, a results line of another form, a file no results line names
    folder = tmp_path / "run"
    folder.mkdir()
    first = open(os.path.join(THREE[0], "Linpack.txt")).read()
    second = open(os.path.join(THREE[1], "Linpack.txt")).read()
    write(folder / "Linpack.txt", first + second)
    shutil.copy(os.path.join(THREE[1], "whets.txt"), folder)
    write(folder / runs.MACHINE_FILE, "# a comment\nhost: bench\nboard: Raspberry Pi 4 Model B "
          "Rev 1.4\ntargets: x86 armv6\nemulated: armv6\nemulator armv6: qemu\nno colon here\n"
          "results: x86 Linpack.txt 1\nresults: armv6 Linpack.txt %d\nresults: armv6\n"
          % (first.count("\n") + 1))
    reports, problems, found = three_runs([str(folder)])
    machine = str(folder / runs.MACHINE_FILE)
    assert [str(p) for p in problems] == [
        machine + ':7: not a "key: value" line, left out',
        machine + ':10: a results line is "results: TARGET FILE LINE", left out']
    assert [(r.program, r.target, r.emulated) for r in reports] == [
        ("linpack", "x86", False), ("linpack", "armv6", True), ("whetstone", "armv6", True)]
    # whets.txt, named by no results line, goes by its
    # note, a run of its own: labels told apart by the time of day
    assert [(r.target, r.emulated, r.how_known) for r in found] == [
        ("x86", False, "machine.txt"), ("armv6", True, "machine.txt"),
        ("armv6", True, "the report's note")]
    # the host names the runs (the board's model is in the run's description)
    assert found[0].label == "bench 2026-12-30 x86"
    # the two armv6 runs started in the same minute: told apart by their notes
    assert [run.label for run in found[1:]] == [
        "bench 2026-12-30 armv6 (armv6 target, linpack...) emulated",
        "bench 2026-12-30 armv6 (armv6 target, whetsto...) emulated"]
    assert found[1].label != found[2].label


def test_plots_people_read(monkeypatch):
    # the figures as drawn: legend text no smaller than the axis labels, one colour per run
    # in every plot, one line style per loop kind, the machine's caches on the size axis
    figures = {}

    def keep(fig):
        figures[fig.texts[0].get_text() if fig.texts else fig.axes[0].get_title()] = fig
        return b""
    monkeypatch.setattr(plots, "png", keep)
    reports, problems, found = three_runs()
    output.make_plots(reports)
    memory = figures["streampacer: memory reading speed against data size"]
    strided = figures["stridepacer: strided reading speed against region size"]
    for fig in (memory, strided):
        label = max(t.get_size() for ax in fig.axes for t in (ax.xaxis.label, ax.yaxis.label))
        legend_texts = [t for legend in fig.legends for t in legend.get_texts()]
        assert legend_texts and min(t.get_size() for t in legend_texts) >= label
        run_legend = fig.legends[0]
        assert [t.get_text() for t in run_legend.get_texts()] == LABELS
        colours = [h.get_color() for h in run_legend.legendHandles]
        assert colours == plots.RUN_COLOURS[:3]
        for ax in fig.axes:
            curves = [l for l in ax.lines if len(l.get_xdata()) > 2]
            assert {l.get_color() for l in curves} == set(colours)
            # each run's curves differ by their style alone
            for colour in colours:
                styles = [(l.get_linestyle(), l.get_marker()) for l in curves
                          if l.get_color() == colour]
                assert len(styles) == len(set(styles)) > 1
            caches = sorted(l.get_xdata()[0] for l in ax.lines if len(l.get_xdata()) == 2)
            assert caches == [32, 512, 32768]
            assert ax.get_xscale() == "log"
    assert [t.get_text() for t in memory.legends[1].get_texts()] == \
        ["x[m]=x[m]+s*y[m]", "x[m]=x[m]+y[m]", "x[m]=y[m]"]


# The table of a fleet run's hosts (./fleet.sh): the hosts that failed listed at the top of the
# page and on standard error with their reasons, also one that still gave results, and the
# hosts that ran not at all.
def test_fleet_hosts(tmp_path, capsys):
    table = tmp_path / "hosts.tsv"
    table.write_text("board1\tok\tboard1/vm-20261230-052645\t0:01:02.5\t-\n"
                     "board2\tfailed\t-\t-\tunreachable: ssh: connect to host board2 port 22: "
                     "No route to host\n"
                     "board3\tfailed\tboard3/pi\t0:00:07.1\trunning ./run.sh: status 143: "
                     "<interrupted> & stopped\n")
    out = tmp_path / "out"
    assert main([VM, PI, "-o", str(out), "--fleet-hosts", str(table)]) == 0
    err = capsys.readouterr().err.splitlines()
    assert [l for l in err if l.startswith("report: host ")] == [
        "report: host board2 failed: unreachable: ssh: connect to host board2 port 22: No route "
        "to host",
        "report: host board3 failed: running ./run.sh: status 143: <interrupted> & stopped"]
    page = open(out / "report.html").read()
    listed = page[page.index("<h2>Hosts that failed</h2>"):page.index("<h2>Input problems</h2>")]
    assert listed.count("<li>") == 2 and "board1" not in listed
    assert "<li>board3: running ./run.sh: status 143: &lt;interrupted&gt; &amp; stopped</li>" in listed
    # without the table, no such list
    assert main([VM, "-o", str(tmp_path / "plain")]) == 0
    assert "Hosts that failed" not in open(tmp_path / "plain" / "report.html").read()
    assert main([VM, "-o", str(tmp_path / "none"), "--fleet-hosts", str(tmp_path / "missing")]) == 2
    assert "cannot read %s" % (tmp_path / "missing") in capsys.readouterr().err


# The headline figure of a file's last report, as ./run.sh --repeat auto reads it: the last of
# two runs, the first of several headlines, a rate the tool works out, and no figure where the
# last report ended early or the file holds no report
HEADLINES = [
    (os.path.join(PI, "Linpack.txt"), 0, "214.18\n", ""),
    (os.path.join(VM, "Dhry.txt"), 1, "", "its last report ended early: no rating: the run "
     "was too short to rate"),
    (os.path.join(VM, "LLloops.txt"), 0, "3419.0\n", ""),
    (os.path.join(PI, "sharepacer.txt"), 1, "", "its last report ended early: Error writing file"),
    (os.path.join(VM, "sharepacerx86Lin.txt"), 0, "3428.17\n", ""),
    (os.path.join(BAD, "truncated", "LLloops.txt"), 1, "", "ended early: no Overall Ratings"),
    (os.path.join(FIX, "README.md"), 1, "", "not a results file of the suite (no report title)"),
    (os.path.join(FIX, "missing.txt"), 1, "", "cannot be read: No such file or directory"),
]


@pytest.mark.parametrize("path, status, out, err", HEADLINES)
def test_last_headline(path, status, out, err):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(HERE))
    run = subprocess.run([sys.executable, "-m", "pibench_report.headline", path], env=env,
                         capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout) == (status, out)
    if err:
        assert run.stderr.startswith(path + ": ") and err in run.stderr, run.stderr
    else:
        assert run.stderr == ""


# ---- Repeated runs and the machine's load ----

def repeated(folder, ratings, loads=None, host="pi", held=None):
    """A results folder with one Dhrystone report of the armv6 build per rating in Dhry.txt;
    with loads, a machine description with each report's results line and, for a load given,
    its busy line before it; held gives each report's clock and throttled lines after it."""
    os.makedirs(folder, exist_ok=True)
    report = open(os.path.join(PI, "Dhry.txt")).read()
    text, lines = "", []
    for k, (rating, load) in enumerate(zip(ratings, loads or [None] * len(ratings))):
        if load is not None:
            lines.append("busy: armv6 dhry %s" % load)
        lines += held[k] if held else []
        lines.append("results: armv6 Dhry.txt %d" % (text.count("\n") + 1))
        text += report.replace("1911.05", rating)
    write(os.path.join(folder, "Dhry.txt"), text)
    if loads:
        write(os.path.join(folder, "machine.txt"), "host: %s\ntargets: armv6\nemulated:\n%s\n"
              % (host, "\n".join(lines)))
    return str(folder)


def spread_of(ratings):
    values = [float(v) for v in ratings]
    return statistics.stdev(values) / statistics.mean(values) * 100


# (the ratings, the loads, the median shown, whether unstable, the machine load row)
REPEATS = [
    (["1911.05", "1900.00", "1950.10"], ["0.02", "0.03", "0.05"], "1911.05", False, "quiet"),
    (["1911.05", "1700.00", "2100.00", "1800.00"], ["0.00", "1.90", "0.00", "0.00"], "1855.53",
     True, "machine busy (1.9 cores)"),
    # loose files, without any record: still one run, still their spread
    (["1911.05", "1905.00"], None, "1908.03", False, None),
]


@pytest.mark.parametrize("ratings, loads, median, unstable, load", REPEATS)
def test_repeated_reports(tmp_path, ratings, loads, median, unstable, load):
    folder = repeated(tmp_path / "run", ratings, loads)
    out = tmp_path / "o"
    assert main([folder, "-o", str(out)]) == 0
    cv = spread_of(ratings)
    said = "%d runs, min %s, max %s, CV %.1f %%%s" % (
        len(ratings), min(ratings, key=float), max(ratings, key=float), cv,
        ", UNSTABLE" if unstable else "")
    lines = headline(out)
    assert row(lines, "dhrystone", "VAX MIPS") == [median + ("" if loads else "?")]
    assert row(lines, "dhrystone", "  median of") == [said]
    if load:
        assert row(lines, "dhrystone", "machine load") == [load]
    else:
        assert not any(l.startswith("machine load") for l in lines)
    assert said in open(out / "report.html").read()
    # every report in the CSV and JSON, and the median and spread worked out of them, as
    # rows of their own
    rows = [r for r in csv.DictReader(open(out / "results.csv")) if r["test"] == "VAX MIPS"]
    raw = [r for r in rows if r["kind"] == "raw"]
    assert [(r["value"], r["statistic"], r["unstable"]) for r in raw] == \
        [(x, "", "true" if unstable else "false") for x in ratings]
    derived = {r["statistic"]: r for r in rows if r["kind"] == "derived"}
    assert sorted(derived) == ["CV %", "median"]
    assert (derived["median"]["value"], derived["median"]["runs"]) == (median, str(len(ratings)))
    assert float(derived["median"]["value"]) == pytest.approx(
        statistics.median(float(x) for x in ratings), abs=0.005)
    assert float(derived["CV %"]["value"]) == pytest.approx(cv, abs=0.05)
    busy = [("" if not loads else "true" if float(x) > 0.1 else "false")
            for x in loads or ratings]
    assert [r["machine busy"] for r in raw] == busy
    data = json.load(open(out / "results.json"))["reports"]
    assert len(data) == len(ratings)
    for r, x in zip(data, busy):
        spread = r["spread"]["VAX MIPS"]
        assert (spread["runs"], spread["unstable"]) == (len(ratings), unstable)
        assert spread["median"] == pytest.approx(float(median), abs=0.005)
        assert spread["cv"] == pytest.approx(cv, abs=0.01)
        assert r["machine busy"] == (None if x == "" else x == "true")


def test_ratios_use_medians(tmp_path):
    # the baseline's median is 200: the single run beside it is twice it, not four times
    base = repeated(tmp_path / "a", ["100.00", "300.00", "200.00"], ["0.00"] * 3, host="pia")
    other = repeated(tmp_path / "b", ["400.00"], ["0.00"], host="pib")
    assert main([base, other, "-o", str(tmp_path / "o")]) == 0
    lines = headline(tmp_path / "o")
    assert row(lines, "dhrystone", "VAX MIPS") == ["200.00", "400.00"]
    assert row(lines, "dhrystone", "  ratio to baseline") == ["baseline", "2.00"]
    # a single run has no spread to show
    assert row(lines, "dhrystone", "  median of") == ["3 runs, min 100.00, max 300.00, CV 50.0 %, "
                                                    "UNSTABLE"]


def test_a_bad_busy_line(tmp_path, capsys):
    folder = repeated(tmp_path / "run", ["1911.05"], ["0.00"])
    with open(os.path.join(folder, "machine.txt"), "a") as f:
        f.write("busy: armv6 dhry lots\n")
    assert main([folder, "-o", str(tmp_path / "o")]) == 0
    assert "machine.txt:6: a busy line is \"busy: TARGET EXE CORES\", left out" in \
        capsys.readouterr().err


# ---- The clock held ----

STEADY = "clock: armv6 dhry 1000 1000 52.0 0 20"
# (each run's clock and throttled lines, the clock and temperature row, the clock held row)
CLOCKS = [
    ([["clock: armv6 dhry 600 1000 71.3 15 20"]], "600-1000 MHz, up to 71.3 C",
     "clock reduced (600 MHz)"),
    ([[STEADY]], "1000 MHz, up to 52.0 C", "held"),
    # a tenth of the samples below the maximum is still held; more is not
    ([["clock: armv6 dhry 900 1000 52.0 2 20"]], "900-1000 MHz, up to 52.0 C", "held"),
    ([["clock: armv6 dhry 900 1000 - 3 20"]], "900-1000 MHz", "clock reduced (900 MHz)"),
    # the firmware's flags: under-voltage and throttling now and newly occurred; capping
    # that occurred during the run; old sticky bits alone are no reduction
    ([[STEADY, "throttled: armv6 dhry 0x0 0x50005"]],
     "1000 MHz, up to 52.0 C, throttled 0x0 before, 0x50005 after",
     "clock reduced (1000 MHz; under-voltage, throttled)"),
    ([[STEADY, "throttled: armv6 dhry 0x0 0x20000"]],
     "1000 MHz, up to 52.0 C, throttled 0x0 before, 0x20000 after",
     "clock reduced (1000 MHz; arm frequency capped)"),
    ([[STEADY, "throttled: armv6 dhry 0x50000 0x50000"]],
     "1000 MHz, up to 52.0 C, throttled 0x50000 before, 0x50000 after", "held"),
    # flags alone, where there is no cpufreq
    ([["throttled: armv6 dhry 0x8 0x8"]], "throttled 0x8 before, 0x8 after",
     "clock reduced (soft temperature limit)"),
    # repeated runs: the range of all of them, reduced where any was
    ([[STEADY], ["clock: armv6 dhry 700 1000 80.5 12 20"], [STEADY]],
     "700-1000 MHz, up to 80.5 C", "clock reduced (700 MHz)"),
    ([[STEADY], [STEADY], [STEADY]], "1000 MHz, up to 52.0 C", "held"),
]


@pytest.mark.parametrize("held, shown, mark", CLOCKS)
def test_the_clock_held(tmp_path, held, shown, mark):
    ratings = ["1911.05", "1905.00", "1908.03"][:len(held)]
    folder = repeated(tmp_path / "run", ratings, ["0.00"] * len(held), held=held)
    out = tmp_path / "o"
    assert main([folder, "-o", str(out)]) == 0
    lines = headline(out)
    assert row(lines, "dhrystone", "clock and temperature") == [shown]
    assert row(lines, "dhrystone", "clock held") == [mark]
    page = open(out / "report.html").read()
    assert html.escape(mark) in page and html.escape(shown) in page
    reduced = mark.startswith("clock reduced")
    # each report in the CSV and JSON with its own run's clock
    rows = [r for r in csv.DictReader(open(out / "results.csv"))
            if r["test"] == "VAX MIPS" and r["kind"] == "raw"]
    data = json.load(open(out / "results.json"))["reports"]
    assert len(rows) == len(data) == len(held)
    for r, d, lines_of in zip(rows, data, held):
        clock = next((l.split() for l in lines_of if l.startswith("clock: ")), None)
        own = [clock[3], clock[4], clock[5] if clock[5] != "-" else ""] if clock else ["", "", ""]
        assert [r["min MHz"], r["max MHz"], r["max C"]] == own
        # empty (CSV) and null (JSON) alike where nothing was recorded
        assert {"true": True, "false": False, "": None}[r["clock reduced"]] == \
            d["clock reduced"]
        assert d["clock"]["min MHz"] == (int(clock[3]) if clock else None)
    assert any(r["clock reduced"] == "true" for r in rows) == reduced
    assert any(d["clock reduced"] for d in data) == reduced


def test_no_clock_recorded(tmp_path):
    # a description without clock lines, and loose files without one: no clock rows, the
    # CSV's clock cells empty
    for folder, loads in (("described", ["0.00"]), ("loose", None)):
        path = repeated(tmp_path / folder, ["1911.05"], loads)
        out = tmp_path / ("o-" + folder)
        assert main([path, "-o", str(out)]) == 0
        lines = headline(out)
        assert not any(l.startswith(("clock and temperature", "clock held")) for l in lines)
        assert row(lines, "dhrystone", "VAX MIPS")[0].startswith("1911.05")
        [r] = [r for r in csv.DictReader(open(out / "results.csv")) if r["test"] == "VAX MIPS"]
        assert [r["min MHz"], r["max MHz"], r["max C"], r["clock reduced"]] == ["", "", "", ""]
        [d] = json.load(open(out / "results.json"))["reports"]
        assert (d["clock"], d["clock reduced"]) == (None, None)


@pytest.mark.parametrize("line, message", [
    ("clock: armv6 dhry 600 1000 hot 1 2", "a clock line is \"clock: TARGET EXE MINMHZ MAXMHZ "
                                           "MAXTEMP BELOW SAMPLES\", left out"),
    ("clock: armv6 dhry 600 1000 50.0 3 2", "a clock line is"),
    ("clock: armv6 dhry 600 1000 50.0 0 0", "a clock line is"),
    ("throttled: armv6 dhry 5 0x0", "a throttled line is \"throttled: TARGET EXE BEFORE "
                                    "AFTER\", left out"),
])
def test_bad_clock_lines(tmp_path, capsys, line, message):
    folder = repeated(tmp_path / "run", ["1911.05"], ["0.00"], held=[[line]])
    assert main([folder, "-o", str(tmp_path / "o")]) == 0
    assert "machine.txt:5: " + message in capsys.readouterr().err
    assert not any(l.startswith("clock held") for l in headline(tmp_path / "o"))
