#!/usr/bin/env python3
"""Benchmark of the archive's history: the history page of one machine with many runs, and
the regression judgement of one new run against them, in seconds.

Makes RUNS results folders of one machine (a Linpack and a Dhrystone report each, one run a
day, the figures varied by a few per cent), imports them into a new SQLite archive, then
times, ROUNDS times each, the commands as a user runs them (each a new process):
  history   ./report.sh --history --machine bench -o FOLDER: the query, the judgement of
            every run, the plots, the page, the tables, the CSV and the JSON
  import    ./report.sh --import FOLDER of one new run whose figures are a fifth lower
            (the first round imports it; the later ones find it known), where the archive's
            import is there, else the import function in this process
  judge     ./report.sh --judge FOLDER: that run judged against the machine's earlier runs
It prints each one's median, lowest and highest seconds, the archive's size, and the lines
the judgement printed. Pin it to the cores you mean: taskset -c 0,1 python3 bench/...

Not a test: nothing passes or fails on the figures.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "report"))
sys.path.insert(0, os.path.join(ROOT, "report", "tests"))

from archive_runs import make_run  # noqa: E402
from pibench_report.archive import store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

REPORT_SH = os.path.join(ROOT, "report.sh")


def timed(command, env=None):
    started = time.monotonic()
    run = subprocess.run(command, capture_output=True, text=True, env=env)
    return time.monotonic() - started, run


def summary(name, seconds):
    return "%-8s median %.3f s, min %.3f s, max %.3f s over %d rounds" % (
        name, statistics.median(seconds), min(seconds), max(seconds), len(seconds))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--keep", help="make the folders and the archive here, and keep them")
    args = ap.parse_args()
    top = args.keep or tempfile.mkdtemp(prefix="archive-history-")
    os.makedirs(top, exist_ok=True)
    archive_path = os.path.join(top, "archive.sqlite")
    random.seed(30)
    started = time.monotonic()
    folders = [make_run(top, "run%04d" % n, 2600 * random.uniform(0.97, 1.03), n - args.runs,
                        host="bench", vax_mips=9000 * random.uniform(0.97, 1.03))
               for n in range(1, args.runs + 1)]
    made = time.monotonic() - started
    started = time.monotonic()
    with store.open_archive(archive_path) as archive:
        done = import_paths(archive, folders)
    imported = time.monotonic() - started
    print("cores: %s (taskset's affinity of this process)" % len(os.sched_getaffinity(0)))
    print("%d folders made in %.1f s; imported in %.1f s (%s), %.1f runs/s; archive %d bytes, "
          "%d bytes a run" % (args.runs, made, imported, done.text(), args.runs / imported,
                              os.path.getsize(archive_path),
                              os.path.getsize(archive_path) // args.runs))

    out = os.path.join(top, "history")
    history = []
    for _ in range(args.rounds):
        seconds, run = timed([REPORT_SH, "--history", "--machine", "bench", "--archive",
                              archive_path, "-o", out])
        if run.returncode != 0:
            sys.exit("--history failed with status %d: %s" % (run.returncode, run.stderr))
        history.append(seconds)
    print(summary("history", history))
    print("  the page: %s (%d bytes)" % (os.path.join(out, "history.html"),
                                         os.path.getsize(os.path.join(out, "history.html"))))

    new = make_run(top, "new", 2080.0, 1, host="bench", vax_mips=7200.0)
    imports, judges, lines = [], [], ""
    has_import = "--import" in subprocess.run([REPORT_SH, "--help"], capture_output=True,
                                              text=True).stdout
    for _ in range(args.rounds):
        if has_import:
            seconds, run = timed([REPORT_SH, "--import", new, "--archive", archive_path])
            if run.returncode != 0:
                sys.exit("--import failed with status %d: %s" % (run.returncode, run.stderr))
        else:
            begun = time.monotonic()
            with store.open_archive(archive_path) as archive:
                import_paths(archive, [new])
            seconds = time.monotonic() - begun
        imports.append(seconds)
        seconds, run = timed([REPORT_SH, "--judge", new, "--archive", archive_path])
        judges.append(seconds)
        lines = run.stdout
    print(summary("import", imports) + (" (./report.sh --import)" if has_import else
                                        " (in this process)"))
    print(summary("judge", judges))
    print("  " + lines.rstrip().replace("\n", "\n  "))
    if not args.keep:
        import shutil
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
