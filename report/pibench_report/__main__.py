# Command line of the report tool: python3 -m pibench_report RESULTS... [-o FOLDER]
# [--baseline RUN] [--fleet-hosts FILE], and the archive's options (archive/cli.py)
import errno
import os
import sys
import time
from dataclasses import dataclass

from . import copies, options_table, output, parse, runs as runs_of, tidy
from .archive import cli as archive_cli, views as archive_views
from .escaping import shown, shown_lines
from .options_table import Option
from .page import html_to
from .plots import matplotlib_missing
from .reading import Unreadable, text_lines
from .writing import NotWritten, make_folder, write_all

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


# The report tool's own options; the archive's (archive/cli.py) and its views'
# (archive/views.py) follow them
OPTIONS = [
    Option("results", nargs="*", help="results folders and results files"),
    Option("--output", short="-o", help="output folder (default: report/ in the results "
           "folder; for several folders a new compare-<date-time>/ beside the first)"),
    Option("--baseline", metavar="RUN", help="the run the others are compared with: its "
           "number, its label, its target, its host or a part of its label (default: the "
           "first run of the first CPU target in the suite's order)"),
    Option("--fleet-hosts", metavar="FILE", help="the table of a fleet run's hosts (hosts.tsv "
           "of ./fleet.sh): the hosts that failed are listed with why"),
    options_table.VERSION_OPTION,
]


@dataclass
class Reading:
    """The inputs read, what the outputs are written from."""
    results: list  # the results folders and files named on the command line
    reports: list  # every report read from them
    problems: list  # the problems of the inputs, each said once
    runs: list  # the runs the reports make up
    baseline: object  # the run the others are compared with
    hosts: list  # (host, reason) of each host of a fleet run that did not run


def parser():
    ap = options_table.SuggestingParser(
        prog="./report.sh", description="Tables, plots and one HTML page from the results "
        "files of the suite's programs (results folders of ./run.sh, or single files).")
    options_table.add_options(ap, OPTIONS)
    archive_cli.add_options(ap)
    archive_views.add_options(ap)
    return ap


def report(argv):
    ap = parser()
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
    reading, status = read_inputs(args)
    if reading is None:
        return status
    return write_outputs(args.output, reading)


def read_inputs(args):
    """The inputs read, each problem said: (Reading, None), or (None, the status) where
    nothing can be written."""
    hosts = []
    if args.fleet_hosts:
        try:
            hosts = failed_hosts(args.fleet_hosts)
        except Unreadable as e:
            say("cannot read %s: %s" % (args.fleet_hosts, e))
            return None, 2
    for host, reason in hosts:
        say("host %s failed: %s" % (host, reason))
    reports, problems = parse.parse_all(args.results)
    runs = runs_of.group(reports, problems)
    for p in problems:
        say(str(p))
    if not reports:
        say("no reports found; nothing written")
        return None, 1
    baseline, why = runs_of.choose_baseline(runs, args.baseline)
    if baseline is None:
        say("%s; nothing written" % why)
        return None, 2
    return Reading(args.results, reports, problems, runs, baseline, hosts), None


def over_an_input(folder, names, reports):
    """The output of those named that would write over an input (the file it is, or the
    name it was given by), else None."""
    paths = {r.path for r in reports}  # each file's once, however many reports it holds
    inputs = {os.path.realpath(p) for p in paths} | \
        {os.path.join(os.path.realpath(os.path.dirname(p) or "."), os.path.basename(p))
         for p in paths}
    clash = [name for name in names if os.path.join(os.path.realpath(folder), name) in inputs]
    if clash or os.path.realpath(folder) in inputs:
        return os.path.join(folder, (clash or [""])[0])
    return None


def write_outputs(chosen, reading):
    """Every output written into the folder chosen with -o (None: the default one); the
    status."""
    folder, comparison = (chosen, False) if chosen else default_folder(reading.results)
    plots = output.make_plots(reading.reports)
    copied = copies.of_runs(reading.runs)  # ./run.sh --copies: copies.csv, where runs have copies
    names = OUTPUTS + [p.name for p in plots if p.data] + ([copies.CSV_FILE] if copied else [])
    clash = over_an_input(folder, names, reading.reports)
    if clash is not None:
        say("the output would write over an input (%s); choose another folder with -o" % clash)
        return 2
    try:
        if comparison:
            folder = new_folder(folder)
            print(shown_lines("Comparison of %d folders: %s" % (
                len({os.path.realpath(folder_of(p)) for p in reading.results}), folder)))
        else:
            make_folder(folder)
    except OSError as e:
        say("cannot make the output folder %s: %s" % (folder, e.strerror))
        return 2
    except NotWritten as e:
        say(str(e))
        return 2
    text = output.text_tables(reading.reports, reading.problems, reading.runs, reading.baseline)
    try:
        write_files(folder, reading, text, plots, copied)
    except NotWritten as e:
        say(str(e))
        if comparison:
            try:
                os.rmdir(folder)  # the new folder, empty again
            except OSError:
                pass
        return 2
    sys.stdout.write(text)
    reports = reading.reports
    early = sum(not r.complete and not r.damaged for r in reports)
    damaged = sum(r.damaged for r in reports)
    print("%d reports (%d ended early%s), %d input problems" % (
        len(reports), early, ", %d with impossible figures" % damaged if damaged else "",
        len(reading.problems)))
    print(shown_lines("Report page: %s" % os.path.join(folder, "report.html")))
    return 0


def write_files(folder, reading, text, plots, copied):
    """The tables, the plots, copies.csv where runs have copies, and the page, each whole or
    not at all (NotWritten)."""
    reports, problems, runs, baseline = reading.reports, reading.problems, reading.runs, \
        reading.baseline
    write_all(folder, [
        ("headline.txt", False, lambda f: f.write(text)),
        ("results.csv", False, lambda f: tidy.csv_to(f, reports, baseline)),
        ("results.json", False, lambda f: tidy.json_to(f, reports, problems, runs, baseline))] +
        output.plot_outputs(plots) +
        [(copies.CSV_FILE, False, lambda f: copies.csv_to(f, copied))] * bool(copied) +
        [("report.html", False, lambda f: html_to(
            f, reports, problems, plots, reading.results, runs, baseline, reading.hosts))])


if __name__ == "__main__":
    sys.exit(main())
