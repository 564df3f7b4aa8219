# Command line of the report tool: python3 -m pibench_report RESULTS... [-o FOLDER]
# [--baseline RUN] [--fleet-hosts FILE], and the archive's options (archive/cli.py)
import argparse
import errno
import os
import sys
import time

from . import copies, output, parse, runs as runs_of, tidy
from .archive import cli as archive_cli, views as archive_views
from .escaping import shown, shown_lines
from .page import html_to
from .plots import matplotlib_missing
from .reading import Unreadable, text_lines
from .writing import NotWritten, write_all

OUTPUTS = ["report.html", "headline.txt", "results.csv", "results.json"]


COMPARISON = "compare-%Y%m%d-%H%M%S"  # the folder of a comparison of several folders


def folder_of(path):
    return path if os.path.isdir(path) else os.path.dirname(path) or "."


def default_folder(paths):
    """Where the outputs go without -o, and whether it is a new comparison folder: the
    report/ subfolder of the one folder the inputs lie in (a results folder, or the folder
    of the files); for inputs of several folders, a new folder compare-<date-time>/ beside
    the first, so that no run's own page is replaced by a comparison."""
    folders = {os.path.realpath(folder_of(p)) for p in paths}
    first = folder_of(paths[0])
    if len(folders) == 1:
        return os.path.join(first, "report"), False
    parent = os.path.dirname(os.path.normpath(first)) or "."
    return os.path.join(parent, time.strftime(COMPARISON)), True


def new_folder(path):
    """Makes the comparison folder: path, or path-2, path-3, ... where it is taken (another
    comparison in the same second); returns the one made."""
    for n in range(1, 1000):
        made = path if n == 1 else "%s-%d" % (path, n)
        try:
            os.mkdir(made)
            return made
        except FileExistsError:
            continue
    raise FileExistsError(errno.EEXIST, "taken, and %s-2 to -999 too" % path, path)


def failed_hosts(path):
    """(host, reason) of each host that did not run in a fleet run's table of its hosts
    (hosts.tsv of ./fleet.sh: host, ok, failed or interrupted, results folder, ./run.sh's
    time, reason)."""
    failed = []
    for line in text_lines(path):
        fields = line.split("\t")
        if len(fields) == 5 and fields[1] in ("failed", "interrupted"):
            failed.append((fields[0], fields[4]))
    return failed


def say(text):
    """One line on standard error, its outside text escaped."""
    print("report: " + shown(text), file=sys.stderr)


def main(argv=None):
    """The command line; whatever the inputs and the file systems, one line says what went
    wrong, never a traceback (an error of a file system the tool did not see coming too)."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.reconfigure(errors="backslashreplace")
        except (AttributeError, ValueError):
            pass  # a stream of the tests
    try:
        return report(argv)
    except OSError as e:
        say("%s: %s" % (e.filename or "a file", e.strerror or e))
        return 2
    except MemoryError:
        say("out of memory; nothing written")
        return 2


def report(argv):
    ap = argparse.ArgumentParser(
        prog="report.sh", description="Tables, plots and one HTML page from the results "
        "files of the suite's programs (results folders of ./run.sh, or single files).")
    ap.add_argument("results", nargs="*", help="results folders and results files")
    ap.add_argument("-o", "--output", help="output folder (default: report/ in the results "
                    "folder; for several folders a new compare-<date-time>/ beside the first)")
    ap.add_argument("--baseline", metavar="RUN", help="the run the others are compared with: "
                    "its number, its label, its target, its host or a part of its label "
                    "(default: the first run of the first CPU target in the suite's order)")
    ap.add_argument("--fleet-hosts", metavar="FILE", help="the table of a fleet run's hosts "
                    "(hosts.tsv of ./fleet.sh): the hosts that failed are listed with why")
    archive_cli.add_options(ap)
    archive_views.add_options(ap)
    args = ap.parse_args(argv)
    if archive_cli.wanted(args):
        return archive_cli.run(args, say)
    if archive_views.wanted(args):
        return archive_views.run(args, say)
    if not args.results:
        ap.error("the following arguments are required: results")
    missing = matplotlib_missing()
    if missing:
        say("%s: install python3-matplotlib (apt-get install python3-matplotlib)" % missing)
        return 3

    hosts = []
    if args.fleet_hosts:
        try:
            hosts = failed_hosts(args.fleet_hosts)
        except Unreadable as e:
            say("cannot read %s: %s" % (args.fleet_hosts, e))
            return 2
    for host, reason in hosts:
        say("host %s failed: %s" % (host, reason))
    reports, problems = parse.parse_all(args.results)
    runs = runs_of.group(reports, problems)
    for p in problems:
        say(str(p))
    if not reports:
        say("no reports found; nothing written")
        return 1
    baseline, why = runs_of.choose_baseline(runs, args.baseline)
    if baseline is None:
        say("%s; nothing written" % why)
        return 2

    folder, comparison = (args.output, False) if args.output else default_folder(args.results)
    # an input where an output goes: the file it is, and the name it was given by
    inputs = {os.path.realpath(r.path) for r in reports} | \
        {os.path.join(os.path.realpath(os.path.dirname(r.path) or "."), os.path.basename(r.path))
         for r in reports}
    plots = output.make_plots(reports)
    copied = copies.of_runs(runs)  # ./run.sh --copies: copies.csv, where runs have copies
    targets = OUTPUTS + [name for name, _, _ in plots] + ([copies.CSV_FILE] if copied else [])
    clash = [t for t in targets
             if os.path.join(os.path.realpath(folder), t) in inputs]
    if clash or os.path.realpath(folder) in inputs:
        say("the output would write over an input (%s); choose another folder with -o"
            % os.path.join(folder, (clash or [""])[0]))
        return 2
    try:
        if comparison:
            folder = new_folder(folder)
            print(shown_lines("Comparison of %d folders: %s" % (
                len({os.path.realpath(folder_of(p)) for p in args.results}), folder)))
        else:
            os.makedirs(folder, exist_ok=True)
    except OSError as e:
        say("cannot make the output folder %s: %s" % (folder, e.strerror))
        return 2
    text = output.text_tables(reports, problems, runs, baseline)
    page = os.path.join(folder, "report.html")
    try:
        write_all(folder, [
            ("headline.txt", False, lambda f: f.write(text)),
            ("results.csv", False, lambda f: tidy.csv_to(f, reports, baseline)),
            ("results.json", False,
             lambda f: tidy.json_to(f, reports, problems, runs, baseline))] +
            [(name, True, lambda f, data=data: f.write(data)) for name, _, data in plots] +
            [(copies.CSV_FILE, False, lambda f: copies.csv_to(f, copied))] * bool(copied) +
            [("report.html", False, lambda f: html_to(
                f, reports, problems, plots, args.results, runs, baseline, hosts))])
    except NotWritten as e:
        say(str(e))
        if comparison:
            try:
                os.rmdir(folder)  # the new folder, empty again
            except OSError:
                pass
        return 2
    sys.stdout.write(text)
    early = sum(not r.complete and not r.damaged for r in reports)
    damaged = sum(r.damaged for r in reports)
    print("%d reports (%d ended early%s), %d input problems" % (
        len(reports), early, ", %d with impossible figures" % damaged if damaged else "",
        len(problems)))
    print(shown_lines("Report page: %s" % page))
    return 0


if __name__ == "__main__":
    sys.exit(main())
