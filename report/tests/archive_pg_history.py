# The archive's history and regression marks over a real PostgreSQL server that the test
# starts itself (pgserver.py): the same runs imported into it and into an SQLite file give
# the same history.csv, the same end-of-run judgement and the same side-by-side page's
# marks, through ./report.sh as a user runs it. Exit 77 ("SKIP: why") where no server can
# be started; 1 with the differences where anything differs.
import csv
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

import pgserver  # noqa: E402
from archive_runs import make_run  # noqa: E402

REPORT_SH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report.sh")
STEADY = [2600.0, 2640.0, 2580.0, 2620.0, 2610.0]


def report(*args):
    return subprocess.run([REPORT_SH] + list(args), capture_output=True, text=True)


def history_rows(where, out):
    run = report("--history", "--archive", where, "--machine", "pi4", "-o", out)
    if run.returncode != 0:
        raise AssertionError("--history on %s: status %d: %s" % (where, run.returncode,
                                                                 run.stderr))
    with open(os.path.join(out, "history.csv"), encoding="utf-8") as f:
        # the run numbers are each archive's own; the rest is the same
        return [{k: v for k, v in row.items() if k not in ("run", "judged against")}
                for row in csv.DictReader(f)]


def check(server, top):
    failures = []
    folders = [make_run(top, "steady%d" % n, mflops, n + 1, repeats=2)
               for n, mflops in enumerate(STEADY)]
    folders.append(make_run(top, "busy", 1000.0, 6, busy=1.9))
    worse = make_run(top, "worse", 2088.0, 7)
    repeat = make_run(top, "repeat", 2615.0, 8)
    folders += [worse, repeat]
    url = server.database("history")
    sqlite = os.path.join(top, "archive.sqlite")
    for where in (url, sqlite):
        run = report("--import", "--archive", where, *folders)
        if run.returncode != 0:
            return ["--import into %s: status %d: %s" % (where, run.returncode, run.stderr)]
    on_server = history_rows(url, os.path.join(top, "pg"))
    on_file = history_rows(sqlite, os.path.join(top, "file"))
    if on_server != on_file:
        failures.append("history.csv differs between PostgreSQL and SQLite:\n%s\n%s"
                        % (on_server, on_file))
    marks = [r["mark"] for r in on_server]
    if marks != [""] * 5 + ["regression"] * 2 + [""]:
        failures.append("the marks over PostgreSQL: %s" % marks)
    for folder, status, start in ((worse, 1, "Regression: linpack MFLOPS (x86, "),
                                  (repeat, 0, "No regression: 1 headline figure")):
        judged = [report("--judge", folder, "--archive", where, "--fail-on-regression")
                  for where in (url, sqlite)]
        if [j.returncode for j in judged] != [status, status] or \
                judged[0].stdout != judged[1].stdout or not judged[0].stdout.startswith(start):
            failures.append("--judge %s: %s" % (folder, [(j.returncode, j.stdout, j.stderr)
                                                         for j in judged]))
    page = report("--from-archive", "latest-per-machine", "--archive", url, "-o",
                  os.path.join(top, "chosen"))
    if page.returncode != 0 or "No regression: 1 headline figure" not in page.stdout:
        failures.append("--from-archive over PostgreSQL: status %d: %s%s" % (
            page.returncode, page.stdout[-400:], page.stderr))
    # a server that refuses: one line naming it, status 2
    refused = report("--history", "--archive", server.url_of("no_such_database"))
    if refused.returncode != 2 or refused.stderr.count("\n") != 1 or \
            "no_such_database" not in refused.stderr or "Traceback" in refused.stderr:
        failures.append("an archive the server refuses: status %d: %s" % (
            refused.returncode, refused.stderr))
    return failures


def main():
    with tempfile.TemporaryDirectory(prefix="archive-pg-history.") as top:
        try:
            with pgserver.postgres_server() as server:
                failures = check(server, top)
        except pgserver.Unavailable as e:
            pgserver.skip_if_unavailable(e)
    for f in failures:
        print("FAILED: " + f)
    if not failures:
        print("PostgreSQL history: the same histories, marks and judgements as SQLite")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
