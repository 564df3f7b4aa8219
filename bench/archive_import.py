#!/usr/bin/env python3
"""Benchmark of the results archive's import: N results folders made from the report tool's
golden run with its run record (report/tests/golden/runs/record: x86 Linpack, Whetstone,
Dhrystone and a cut streampacer, armv7 Linpack and Whetstone under qemu, thermwatch), each
started six hours after the one before (every date of its run record and reports moved) and
every decimal figure of its reports (not of their title lines) scaled by a factor of its own (0.9 to 1.1), imported one
folder at a time, as ./run.sh imports its run (each folder one transaction), into a new
SQLite file and into a new database of a private PostgreSQL server (report/tests/pgserver.py).

Prints per engine: the folders (./run.sh runs) and archive runs (one per target of a folder)
imported, the seconds, folders per second, the seconds of the slowest import, and the
archive's size per folder: the SQLite file's bytes, or the PostgreSQL database's
(pg_database_size, after VACUUM) less that of the empty archive. The folders are made in
batches beforehand, outside the timed imports.

    python3 bench/archive_import.py [--runs 10000] [--engines sqlite,postgresql]
                                    [--keep FILE]

--keep FILE: the SQLite archive is made at FILE (which must not exist yet) and kept, for the
views of a large archive (./report.sh --archive FILE --from-archive all, --history).
"""
import argparse
import datetime
import os
import random
import re
import shutil
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "report"), os.path.join(ROOT, "report", "tests")]
from pibench_report.archive import store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

GOLDEN = os.path.join(ROOT, "report", "tests", "golden", "runs", "record")
RESULTS = [n for n in sorted(os.listdir(GOLDEN)) if n.endswith(".txt") and n != "run.txt"]
EVERY = datetime.timedelta(hours=6)
BATCH = 250  # folders made at a time
REPORT_DATE = re.compile(r"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|"
                         r"Aug|Sep|Oct|Nov|Dec) [ \d]\d \d\d:\d\d:\d\d \d{4}")
ISO_DATE = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00")
FIGURE = re.compile(r"(?<![\w.])(\d+)\.(\d+)(?![\w.])")
# lines whose numbers name the program and its build, not figures
TITLE_WORDS = re.compile(r"Benchmark|Version|Revision|Opt \d")


def read(name):
    with open(os.path.join(GOLDEN, name), encoding="utf-8") as f:
        return f.read()


SOURCE = {name: read(name) for name in RESULTS + ["run.jsonl", "machine.txt", "run.txt"]}


def moved_report_date(match, by):
    when = datetime.datetime.strptime(match.group(0), "%a %b %d %H:%M:%S %Y") + by
    return when.strftime("%a %b ") + "%2d" % when.day + when.strftime(" %H:%M:%S %Y")


def moved_iso(match, by):
    return (datetime.datetime.fromisoformat(match.group(0)) + by).isoformat()


def scaled(match, factor):
    decimals = len(match.group(2))
    return "%.*f" % (decimals, float(match.group(0)) * factor)


def make_run(parent, n, rng):
    """Results folder n: the golden run moved n times six hours on, its figures scaled."""
    by = EVERY * n
    started = datetime.datetime(2026, 12, 30, 5, 26, 45) + by
    folder = os.path.join(parent, "vm-%s" % started.strftime("%Y%m%d-%H%M%S"))
    os.mkdir(folder)
    factor = rng.uniform(0.9, 1.1)
    for name, text in SOURCE.items():
        text = REPORT_DATE.sub(lambda m: moved_report_date(m, by), text)
        if name == "run.jsonl":
            text = ISO_DATE.sub(lambda m: moved_iso(m, by), text)
        elif name in RESULTS:
            text = "\n".join(line if TITLE_WORDS.search(line) else
                             FIGURE.sub(lambda m: scaled(m, factor), line)
                             for line in text.split("\n"))
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    return folder


def database_bytes(archive):
    if archive.engine == "sqlite":
        return os.path.getsize(archive.where)
    archive.connection.execute("VACUUM")
    return archive.rows("SELECT pg_database_size(current_database())")[0][0]


def bench(archive, runs, scratch, seed):
    rng = random.Random(seed)
    empty = database_bytes(archive) if archive.engine == "postgresql" else 0
    seconds, slowest, archived = 0.0, 0.0, 0
    for first in range(0, runs, BATCH):
        batch = os.path.join(scratch, "batch")
        os.mkdir(batch)
        folders = [make_run(batch, n, rng) for n in range(first, min(runs, first + BATCH))]
        for folder in folders:
            began = time.perf_counter()
            done = import_paths(archive, [folder])
            took = time.perf_counter() - began
            seconds += took
            slowest = max(slowest, took)
            archived += done.new_runs
        shutil.rmtree(batch)
    size = database_bytes(archive) - empty
    reports = archive.rows("SELECT COUNT(*) FROM reports")[0][0]
    figures = archive.rows("SELECT COUNT(*) FROM figures")[0][0]
    print("%s: %d folders (%d archive runs, %d reports, %d figures) imported in %.1f s: "
          "%.1f folders per second, slowest import %.3f s; %d bytes, %.0f bytes per folder"
          % (archive.engine, runs, archived, reports, figures, seconds, runs / seconds,
             slowest, size, size / runs), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=10000)
    ap.add_argument("--engines", default="sqlite,postgresql")
    ap.add_argument("--seed", type=int, default=30)
    ap.add_argument("--keep", metavar="FILE", help="make the SQLite archive here and keep it")
    args = ap.parse_args()
    if args.keep and os.path.lexists(args.keep):
        ap.error("--keep %s: it exists already" % args.keep)
    scratch = tempfile.mkdtemp(prefix="archive-bench.")
    try:
        for engine in args.engines.split(","):
            if engine == "sqlite":
                path = args.keep or os.path.join(scratch, "archive.sqlite")
                with store.open_archive(path) as archive:
                    bench(archive, args.runs, scratch, args.seed)
            elif engine == "postgresql":
                import pgserver
                try:
                    with pgserver.postgres_server() as server:
                        with store.open_archive(server.database("bench")) as archive:
                            bench(archive, args.runs, scratch, args.seed)
                except pgserver.Unavailable as e:
                    print("postgresql: not measured: %s" % e)
            else:
                ap.error("unknown engine %s" % engine)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
