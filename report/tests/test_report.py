# Tests of the report tool on results files the suite's programs wrote (see fixtures/README.md).
import csv
import hashlib
import json
import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse  # noqa: E402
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
    ("processor\t: 0\nBogoMIPS\t: 48.00\n", False, "unknown machine"),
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
    folder = vm / "report"
    assert "Report page: %s" % (folder / "report.html") in out
    assert digests(vm) == before  # the inputs are as they were
    names = sorted(os.listdir(folder))
    assert names == ["files.png", "headline.txt", "memory.png", "report.html", "results.csv",
                     "results.json", "strided.png", "thermwatch.png", "vector.png"]
    data = json.load(open(folder / "results.json"))
    assert len(data["reports"]) == 23
    assert sum(not r["complete"] for r in data["reports"]) == 3
    assert len(data["problems"]) == 3
    rows = list(csv.DictReader(open(folder / "results.csv")))
    assert {(r["program"], r["line"]) for r in rows} == \
        {(r["program"], str(r["line"])) for r in data["reports"]}
    mflops = [r for r in rows if r["name"] == "MFLOPS"]
    assert [(r["machine"], r["value"]) for r in mflops] == \
        [(PC, "2816.77"), (RPI, "264.53"), (RPI, "214.18")]
    assert any(r["name"] == "x[m]=y[m] Int32 at KB 8192" for r in rows)
    page = open(folder / "report.html").read()
    assert page.count('src="data:image/png;base64,') == 5
    assert "http:" not in page and "https:" not in page
    assert "ENDED EARLY: Error writing file" in page and "non-standard" in page
    table = open(folder / "headline.txt").read()
    assert "MWIPS          1951.89" in table
    for name in ("memory.png", "strided.png", "files.png", "thermwatch.png"):
        assert open(folder / name, "rb").read(8) == b"\x89PNG\r\n\x1a\n"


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
