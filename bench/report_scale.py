#!/usr/bin/env python3
"""Benchmark of the report tool against the size of its input: seconds and peak memory of
./report.sh on one Linpack.txt holding N reports of one run.

For each N (--reports, default 1000,10000,50000) it writes one Linpack.txt of N reports
into a folder of its own: the x86 Linpack report of the report tool's golden run
(report/tests/golden/runs/pc/Linpack.txt), appended N times as a user's results file grows
over years of runs, each with what a real run varies: its date (one run an hour), its Speed
figure (within 3 % of the golden one) and the cpuinfo block's "cpu MHz" line. The folder has
no machine.txt, so the file is one run of N reports. Then it runs, ROUNDS times each (a new
process each time, as a user runs it), `taskset -c CPU ./report.sh FOLDER -o OUT`, and
prints per N the file's size, the median, lowest and highest wall seconds, the
milliseconds a report, and the peak resident memory of the child (its own rusage from
wait4, ru_maxrss, as getrusage(RUSAGE_CHILDREN) gives it for one child), the highest of the
rounds. With --make FILE it writes one such file of the first N reports and stops.

Not a test: nothing passes or fails on the figures.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPORT_SH = os.path.join(ROOT, "report.sh")
TEMPLATE = os.path.join(ROOT, "report", "tests", "golden", "runs", "pc", "Linpack.txt")
# what the template's report says that a real run varies
SPEED, DATE, MHZ = " Speed    2816.77 MFLOPS", "Wed Dec 30 05:27:00 2026", "cpu MHz\t\t: 2445.416"
FIRST = 1798608420  # the template's date, in seconds since 1970 (UTC)


def report_text(template, number, rng):
    """The template's report as the run number (from 0) would have written it."""
    date = time.asctime(time.gmtime(FIRST + 3600 * number))
    return (template.replace(DATE, date)
            .replace(SPEED, " Speed    %.2f MFLOPS" % (2816.77 * rng.uniform(0.97, 1.03)))
            .replace(MHZ, "cpu MHz\t\t: %.3f" % rng.uniform(2400.0, 2500.0)))


def make_file(path, count, seed=39):
    """Writes a Linpack.txt of count reports at path; returns its size in bytes."""
    with open(TEMPLATE, encoding="utf-8") as f:
        template = f.read()
    for said in (SPEED, DATE, MHZ):
        if said not in template:
            sys.exit("%s no longer holds %r: the benchmark's template is out of date"
                     % (TEMPLATE, said))
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8") as f:
        for number in range(count):
            f.write(report_text(template, number, rng))
    return os.path.getsize(path)


def timed_report(cpu, folder, out):
    """(wall seconds, peak resident KB, status) of one ./report.sh of folder, pinned to cpu."""
    command = ["taskset", "-c", str(cpu), REPORT_SH, folder, "-o", out]
    started = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # taskset and report.sh exec the next program: the child's rusage is the tool's
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - started
    child.returncode = os.waitstatus_to_exitcode(status)
    said = child.stderr.read().decode("utf-8", errors="replace")
    child.stderr.close()
    return seconds, usage.ru_maxrss, child.returncode, said


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--reports", default="1000,10000,50000",
                    help="the sizes, reports in the file, comma-separated")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=4, help="the core the tool is pinned to")
    ap.add_argument("--make", metavar="FILE", help="only write a file of the first size")
    ap.add_argument("--keep", metavar="FOLDER", help="make the files and outputs here, "
                    "and keep them")
    args = ap.parse_args()
    sizes = [int(n) for n in args.reports.split(",")]
    if args.make:
        size = make_file(args.make, sizes[0])
        print("%s: %d reports, %d bytes" % (args.make, sizes[0], size))
        return
    top = args.keep or tempfile.mkdtemp(prefix="report-scale-")
    os.makedirs(top, exist_ok=True)
    print("pinned to core %d; %d rounds each; %s" % (args.cpu, args.rounds, REPORT_SH))
    print("%8s %11s %9s %9s %9s %10s %9s" % ("reports", "bytes", "median s", "min s",
                                              "max s", "ms/report", "peak MB"))
    for count in sizes:
        folder = os.path.join(top, "reports-%d" % count)
        os.makedirs(folder, exist_ok=True)
        size = make_file(os.path.join(folder, "Linpack.txt"), count)
        seconds, peaks = [], []
        for _ in range(args.rounds):
            took, peak_kb, status, said = timed_report(args.cpu, folder,
                                                       os.path.join(folder, "report"))
            if status != 0:
                sys.exit("./report.sh of %d reports ended with status %d: %s"
                         % (count, status, said[-2000:]))
            seconds.append(took)
            peaks.append(peak_kb)
        median = statistics.median(seconds)
        print("%8d %11d %9.3f %9.3f %9.3f %10.3f %9.1f" % (
            count, size, median, min(seconds), max(seconds), 1000 * median / count,
            max(peaks) / 1024))
        sys.stdout.flush()
    if not args.keep:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
