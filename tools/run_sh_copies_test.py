"""Tests of ./run.sh --copies on the stand-in suite of run_sh_test.py: copies of a Dhrystone
stand-in started at one moment, each in its own folder; a copy that fails, hangs or is
stopped by Ctrl-C, marked and counted; the figures of the record, the console, the CSV and
the JSON worked out again from the copies' own reports. THERMWATCH names thermwatch."""

import csv
import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import time

import pytest

from run_sh_test import (STREAM_FIXTURE, processes_of, results_folder, run_record, suite,  # noqa: F401
                         thermwatch_running, write)

# A Dhrystone stand-in for copies: notes its start (monotonic clock), its folder and its pid,
# then writes a report rated as rating-<folder> beside it says (100.00 without one), and
# behaves as behave-<folder> (behave-alone for the run alone) says: "wrong" (a wrong numeric result), "cut" (its report ends
# early), "fail" (status 3), "hang" (it never ends), "slow" (it takes 60 s).
DHRY = r"""#!/bin/bash
here=$(dirname "$0")
name=$(basename "$PWD")
echo "start $name $$ $(cat /proc/uptime | cut -d' ' -f1) $(date +%s.%N)" >>"$here/../../../copies.log"
read -r note
rating=$(cat "$here/rating-$name" 2>/dev/null || echo 100.00)
behave=$(cat "$here/behave-$name" 2>/dev/null)
case $name in copy-*) ;; *) behave=$(cat "$here/behave-alone" 2>/dev/null) ;; esac
[ "$behave" = slow ] && sleep 60
check=" Numeric results were correct"
[ "$behave" = wrong ] && check=" Wrong result for Int_Glob"
{
echo
echo " Dhrystone Benchmark 2.1 Stand-in, Wed Dec 30 17:59:08 2026"
echo " VAX MIPS rating =  $rating"
echo "$check"
if [ "$behave" != cut ]; then
  printf 'From File /proc/cpuinfo\nmodel name\t: Stand-in\n\nFrom File /proc/version\nLinux version stand-in\n \n\n'
  echo "Additional information - $note"
fi
} >>Dhry.txt
[ "$behave" = hang ] && exec sleep 1000
sleep 1
[ "$behave" = fail ] && exit 3
exit 0
"""

# copies counted as started together: their starts lie within this many seconds (a start one
# after another waits for each copy's second of work)
TOGETHER = 0.8


@pytest.fixture
def dhry(suite):  # noqa: F811
    """The stand-in suite with dhry (program dhrystone); returns (root, env, set) where
    set(folder, rating=None, behave=None) says how the copy of that folder runs."""
    root, env = suite
    tree = root / "build" / "host"
    with open(tree / "programs.tsv", "a") as f:
        f.write("dhry\tdhrystone\tLabel D\t1\t-\t-\n")
    write(tree / "bin" / "dhry", DHRY, 0o755)

    def setting(folder, rating=None, behave=None):
        if rating:
            write(tree / "bin" / ("rating-" + folder), rating + "\n")
        if behave:
            write(tree / "bin" / ("behave-" + folder), behave + "\n")
    return root, env, setting


def run_sh(root, env, *options, timeout=120, cores=None):
    return subprocess.run([str(root / "run.sh"), "--target", "host"] + list(options), cwd=root,
                          env=env, capture_output=True, text=True, timeout=timeout,
                          preexec_fn=(lambda: os.sched_setaffinity(0, cores)) if cores else None)


def starts(root):
    """(folder name, pid, uptime seconds) of each start the stand-in noted."""
    path = root / "copies.log"
    lines = open(path).read().splitlines() if os.path.exists(path) else []
    return [(w[1], int(w[2]), float(w[3])) for w in (l.split() for l in lines)]


def copies_lines(folder):
    return [l for l in run_record(folder) if l["record"] == "copies"]


def ratings(path):
    return [float(l.split()[-1]) for l in open(path) if l.startswith(" VAX MIPS")]


def test_copies_start_together_each_in_its_folder_and_add_up(dhry):
    root, env, setting = dhry
    for k, rating in ((1, "99.00"), (2, "96.00"), (3, "120.00")):
        setting("copy-%d" % k, rating)
    setting("copy-3", behave="wrong")
    run = run_sh(root, env, "--program", "dhry", "--copies", "3")
    # a copy that failed its numeric check fails the run
    assert run.returncode == 1, run.stdout + run.stderr
    folder = results_folder(root)
    # each copy appended its own report to its own results file, in its own folder
    copies_dir = folder / "copies-host-dhry"
    assert sorted(os.listdir(copies_dir)) == ["copy-1", "copy-2", "copy-3"]
    for k, rating in ((1, 99.0), (2, 96.0), (3, 120.0)):
        assert ratings(copies_dir / ("copy-%d" % k) / "Dhry.txt") == [rating]
    assert ratings(folder / "Dhry.txt") == [100.0]
    # the three started at one moment, after the run alone had ended
    copy_starts = [s for s in starts(root) if s[0].startswith("copy-")]
    assert sorted(s[0] for s in copy_starts) == ["copy-1", "copy-2", "copy-3"]
    times = [s[2] for s in copy_starts]
    assert max(times) - min(times) < TOGETHER, copy_starts
    [line] = copies_lines(folder)
    assert line["start spread ms"] is not None and line["start spread ms"] < TOGETHER * 1000
    # on cores of their own, from the last the run may use downwards
    allowed = sorted(os.sched_getaffinity(0), reverse=True)
    if len(allowed) >= 3:
        assert [c["core"] for c in line["each"]] == allowed[:3]
        assert line["sharing cores"] is False
    # the wrong copy is marked and left out of the sums; the aggregate says of how many
    assert [(c["copy"], c["outcome"], c["numeric check"]) for c in line["each"]] == [
        (1, "ok", "as expected"), (2, "ok", "as expected"), (3, "failed", "wrong")]
    assert "differs from the run alone's" in line["each"][2]["why"]
    assert (line["counted"], line["failed copies"], line["outcome"]) == (2, 1, "failed")
    assert line["single"]["figures"] == {"VAX MIPS": 100.0}
    [vax] = [f for f in line["figures"] if f["figure"] == "VAX MIPS"]
    # the sums worked out again from the copies' own reports
    counted = ratings(copies_dir / "copy-1" / "Dhry.txt") + ratings(copies_dir / "copy-2" / "Dhry.txt")
    aggregate = sum(counted)
    assert vax["aggregate"] == pytest.approx(aggregate) == pytest.approx(195.0)
    assert (vax["counted"], vax["copies"]) == (2, 3)
    assert (vax["min"], vax["median"], vax["max"]) == (96.0, statistics.median(counted), 99.0)
    assert vax["scaling"] == pytest.approx(aggregate / 100.0)
    assert vax["efficiency"] == pytest.approx(aggregate / 100.0 / 2)
    # the console: the copies' end line and the table at the end
    out = run.stdout
    assert "copy 3 of dhry: its numeric check, wrong, differs from the run alone's, as expected" \
        in out
    # (on fewer than three cores the copies share them, and the end line says so)
    shared = "" if len(allowed) >= 3 else ", sharing %d core%s" % (
        len(allowed), "" if len(allowed) == 1 else "s")
    assert re.search(r"=== 3 copies of dhry: 1 FAILED, 2 counted, after \d+ s, started within "
                     r"[\d.]+ ms%s; VAX MIPS 195\.00 of 2 copies, scaling 1\.95, efficiency "
                     r"0\.97 ===" % shared, out), out
    table = out[out.index("Copies at once ("):]
    assert "MARKED: copy 3: its numeric check, wrong, differs" in table
    # the stand-in's time source is not listed: the copies' ratings count as reported
    assert re.search(r"VAX MIPS\s+100\.00\s+195\.00\s+195\.00\s+2 of 3\s+96\.00\s+97\.50\s+"
                     r"99\.00\s+1\.95\s+0\.97", table), table
    assert "1 program run failed: dhry (host) copy 3 of 3" in run.stderr
    # the report: the CSV row and the JSON figure, the page's section with its chart
    [row] = [r for r in csv.DictReader(open(folder / "report" / "copies.csv"))
             if r["figure"] == "VAX MIPS"]
    assert (row["single"], row["aggregate"], row["counted"], row["copies"], row["scaling"],
            row["efficiency"]) == ("100.00", "195.00", "2", "3", "1.9500", "0.9750")
    assert row["failed copies"].startswith("copy 3: its numeric check")
    [entry] = json.load(open(folder / "report" / "results.json"))["copies"]
    [figure] = [f for f in entry["figures"] if f["figure"] == "VAX MIPS"]
    assert (figure["aggregate"], figure["counted"], figure["scaling"]) == (195.0, [2], 1.95)
    page = open(folder / "report" / "report.html").read()
    assert "Copies at once: aggregate and scaling" in page
    assert 'alt="Scaling of copies run at once" src="data:image/png;base64,' in page
    # the copies' reports are not the run's own: the page's tables hold the run alone
    assert "2 reports (0 ended early)" in out  # dhry's and thermwatch's


# (how the second copy behaves, what its entry says, its outcome)
FAILURES = [
    ("cut", "its report ended early", "failed"),
    ("fail", "it ended with status 3 (its normal end is 0)", "failed"),
    ("hang", "it hung: ended after the limit of", "hung"),
]


@pytest.mark.parametrize("behave, why, outcome", FAILURES)
def test_a_failed_copy_is_marked_and_counted(dhry, behave, why, outcome):
    root, env, setting = dhry
    setting("copy-2", behave=behave)
    run = run_sh(root, env, "--program", "dhry", "--copies", "2")
    assert run.returncode == 1, run.stdout + run.stderr
    folder = results_folder(root)
    [line] = copies_lines(folder)
    assert [c["outcome"] for c in line["each"]] == ["ok", outcome]
    assert line["each"][1]["why"].startswith(why), line["each"][1]
    [vax] = [f for f in line["figures"] if f["figure"] == "VAX MIPS"]
    assert (vax["aggregate"], vax["counted"], vax["copies"]) == (100.0, 1, 2)
    if behave == "hang":
        # ended after the limit the run alone sets, and nothing of it left running
        assert line["limit seconds"] >= 5
        assert not any(s[0] == "copy-2" and os.path.exists("/proc/%d" % s[1])
                       and open("/proc/%d/stat" % s[1]).read().split()[2] != "Z"
                       for s in starts(root))
    assert "1 program run failed: dhry (host) copy 2 of 2" in run.stderr


def test_copies_of_a_failed_run_alone_are_skipped(dhry):
    root, env, setting = dhry
    setting("alone", behave="fail")
    run = run_sh(root, env, "--program", "dhry", "--copies", "2")
    assert run.returncode == 1, run.stdout + run.stderr
    assert "=== 2 copies of dhry skipped: its run alone failed, so there is nothing to " \
        "compare them with ===" in run.stdout
    assert not [s for s in starts(root) if s[0].startswith("copy-")]
    [line] = copies_lines(results_folder(root))
    assert (line["outcome"], line["single"], line["each"]) == ("skipped", None, [])
    assert "MARKED: skipped: the run alone failed" in run.stdout
    assert "1 program run failed: dhry (host)" in run.stderr


def test_ctrl_c_stops_every_copy_and_keeps_the_finished_reports(dhry):
    root, env, setting = dhry
    for k in (2, 3):
        setting("copy-%d" % k, behave="slow")
    proc = subprocess.Popen([str(root / "run.sh"), "--target", "host", "--program", "dhry",
                             "--copies", "3"], cwd=root, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    deadline = time.time() + 60
    # the first copy has written its report and the two slow ones run
    while not (len([s for s in starts(root) if s[0].startswith("copy-")]) == 3 and
               os.path.exists(results_folder(root) / "copies-host-dhry" / "copy-1" / "Dhry.txt")
               and ratings(results_folder(root) / "copies-host-dhry" / "copy-1" / "Dhry.txt")):
        assert time.time() < deadline and proc.poll() is None, proc.communicate()[0]
        time.sleep(0.1)
    time.sleep(1.2)  # the first copy's second of work after its report
    proc.send_signal(signal.SIGINT)
    out = proc.communicate(timeout=60)[0]
    assert proc.returncode == 130, out
    assert processes_of(root) == [] and not thermwatch_running(root)
    folder = results_folder(root)
    assert "=== Interrupted by SIGINT during 3 copies of dhry (host): stopping ===" in out
    marks = [l for l in open(folder / "run.txt") if l.startswith("Interrupted")]
    assert len(marks) == 1 and "during 3 copies of dhry (host), 1 of 2 program runs ended" \
        in marks[0], marks
    [line] = copies_lines(folder)
    assert (line["outcome"], line["interrupted"]) == ("interrupted", True)
    assert [c["outcome"] for c in line["each"]] == ["ok", "interrupted", "interrupted"]
    assert ratings(folder / "copies-host-dhry" / "copy-1" / "Dhry.txt") == [100.0]
    end = run_record(folder)[-1]
    assert end["record"] == "end" and end["interrupted"]["during"] == "3 copies of dhry (host)"


# --repeat's value, the runs made: copies after each (auto: three runs of equal ratings)
@pytest.mark.parametrize("repeat, runs", [("2", 2), ("auto", 3)])
def test_the_aggregate_spreads_over_repeats(dhry, repeat, runs):
    root, env, setting = dhry
    run = run_sh(root, env, "--program", "dhry", "--copies", "2", "--repeat", repeat)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    lines = copies_lines(folder)
    assert [(l["run"], l["of runs"], l["step"]) for l in lines] == [
        (k, runs, 2 * k) for k in range(1, runs + 1)]
    # each copy's file holds its report of each repeat
    assert ratings(folder / "copies-host-dhry" / "copy-2" / "Dhry.txt") == [100.0] * runs
    rows = [r for r in csv.DictReader(open(folder / "report" / "copies.csv"))
            if r["figure"] == "VAX MIPS"]
    assert [(r["repeat"], r["repeats"], r["aggregate"], r["aggregate median"], r["CV %"])
            for r in rows] == [(str(k), str(runs), "200.00", "200.00", "0.00")
                               for k in range(1, runs + 1)]
    assert "[%d/%d] 2 copies of dhry" % (2 * runs, 2 * runs) in run.stdout


def test_streampacer_copies_add_up_per_size(suite):  # noqa: F811
    root, env = suite
    tree = root / "build" / "host"
    write(tree / "bin" / "streampacer", "#!/bin/bash\nread -r note\ncat \"$(dirname \"$0\")"
          "/streampacer.fixture\" >>streampacer.txt\nexit 1\n", 0o755)
    shutil.copy(STREAM_FIXTURE, tree / "bin" / "streampacer.fixture")
    with open(tree / "programs.tsv", "a") as f:
        f.write("streampacer\tstreampacer\tLabel S\t1\t-\t-\n")
    run = run_sh(root, env, "--program", "streampacer", "--copies", "2")
    assert run.returncode == 0, run.stdout + run.stderr
    [line] = copies_lines(results_folder(root))
    sizes = [f for f in line["figures"] if f["size KB"] is not None]
    single = {int(k): v for k, v in line["single"]["sizes"].items()}
    assert len(sizes) == len(single) > 10
    for f in sizes:
        assert f["figure"] == "x[m]=x[m]+s*y[m] Dble"
        assert f["aggregate"] == pytest.approx(2 * single[f["size KB"]])
        assert (f["scaling"], f["efficiency"]) == (pytest.approx(2.0), pytest.approx(1.0))


# (options, the refusal on standard error)
REFUSALS = [
    (["--copies", "0"], '--copies takes a number of copies from 1 to 256, or all, not "0"'),
    (["--copies", "two"], '--copies takes a number of copies from 1 to 256, or all, not "two"'),
    (["--copies", "257"], '--copies takes a number of copies from 1 to 256, or all, not "257"'),
    (["--copies"], "--copies needs a number of copies, or all"),
    (["--copies", "2", "--program", "thermwatch"],
     "thermwatch does not run as copies (--copies): it is the run's monitor, which watches "
     "the clock and temperature in the background"),
]


@pytest.mark.parametrize("options, message", REFUSALS)
def test_bad_copies_are_refused(dhry, tmp_path, options, message):
    root, env, _ = dhry
    run = run_sh(root, env, *options, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (2, "", message + "\n")
    assert not os.path.exists(root / "results")


def test_more_copies_than_cores_share_them(dhry):
    root, env, _ = dhry
    cores = sorted(os.sched_getaffinity(0))[:2]
    if len(cores) < 2:
        pytest.skip("one core")
    run = run_sh(root, env, "--program", "dhry", "--copies", "3", cores=set(cores))
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Note: 3 copies on 2 cores: copies share cores" in run.stdout
    [line] = copies_lines(results_folder(root))
    assert [c["core"] for c in line["each"]] == [cores[1], cores[0], cores[1]]
    assert line["sharing cores"] is True


# A Dhrystone stand-in timed by its processor time, as the PC builds are: a fixed amount of
# work, rated as that work over the processor seconds it took, so that sharing its core with
# other copies leaves its own rating as it was
PROCESSOR_TIMED = r"""#!/usr/bin/python3
import sys
import time
sys.stdin.readline()
start = time.process_time()
total = 0
for k in range(8000000):
    total += k
rating = 8.0 / (time.process_time() - start)
with open("Dhry.txt", "a") as f:
    f.write("\n Dhrystone Benchmark 2.1 Stand-in, Wed Dec 30 17:59:08 2026\n"
            " VAX MIPS rating =  %.2f\n Numeric results were correct\n"
            "From File /proc/cpuinfo\nmodel name\t: Stand-in\n\nFrom File /proc/version\n"
            "Linux version stand-in\n \n\nAdditional information - note\n" % rating)
"""


@pytest.mark.parametrize("copies", ["4", "all"])
def test_copies_on_one_core_share_it_and_scale_by_the_wall_clock(suite, copies):  # noqa: F811
    root, env = suite
    tree = root / "build" / "host"
    write(tree / "bin" / "cpudhry", PROCESSOR_TIMED, 0o755)
    with open(tree / "programs.tsv", "a") as f:
        f.write("cpudhry\tdhrystone\tLabel C\t1\t-\t-\t-\t-\tcpu\n")
    n = 4 if copies == "4" else os.sysconf("SC_NPROCESSORS_ONLN")
    run = run_sh(root, env, "--program", "cpudhry", "--copies", copies,
                 cores={max(os.sched_getaffinity(0))})
    assert run.returncode == 0, run.stdout + run.stderr
    out = run.stdout
    assert "Note: %d copies on 1 core: copies share cores" % n in out
    said = re.search(r"=== %d copies of cpudhry ended as they should after \d+ s, started "
                     r"within [\d.]+ ms, sharing 1 core; VAX MIPS ([\d.]+) of %d copies, "
                     r"scaling ([\d.]+), efficiency ([\d.]+) ===" % (n, n), out)
    assert said, out
    [line] = copies_lines(results_folder(root))
    assert (line["timed by"], line["run cores"], line["sharing cores"]) == ("cpu", 1, True)
    # each copy's own report as it wrote it: about the rating of the run alone, whose
    # processor time it had
    folder = results_folder(root)
    for c in line["each"]:
        assert ratings(folder / c["folder"] / "Dhry.txt") == [c["figures"]["VAX MIPS"]]
    # the aggregate worked out again from the record: each copy's rating times its processor
    # seconds over its seconds on the wall clock, which sharing one core made n times as long
    rates = [c["figures"]["VAX MIPS"] * min(1.0, c["processor seconds"] / c["seconds"])
             for c in line["each"]]
    aggregate = math.fsum(rates)
    single = line["single"]["figures"]["VAX MIPS"]
    assert said.groups() == ("%.2f" % aggregate, "%.2f" % (aggregate / single),
                             "%.2f" % (aggregate / single / n))
    # one core's work, not n cores': the scaling is no more than half the copies
    assert float(said.group(2)) <= n / 2
    table = out[out.index("Copies at once ("):]
    assert "MARKED: copies shared cores (%d copies on 1 core)" % n in table
    assert "the wall clock" in table[:table.index("\n")]
