# Command line of the report tool: python3 -m pibench_report RESULTS... [-o FOLDER]
# [--baseline RUN] [--fleet-hosts FILE]
import argparse
import os
import sys

from . import parse, runs as runs_of

try:
    from . import output
except ImportError as e:  # matplotlib missing
    output = None
    MISSING = str(e)

OUTPUTS = ["report.html", "headline.txt", "results.csv", "results.json"]


def default_folder(paths):
    """The report/ subfolder of the first results folder (or of the first file's folder)."""
    for p in paths:
        if os.path.isdir(p):
            return os.path.join(p, "report")
    return os.path.join(os.path.dirname(paths[0]) or ".", "report")


def failed_hosts(path):
    """(host, reason) of each host that failed in a fleet run's table of its hosts (hosts.tsv
    of ./fleet.sh: host, ok or failed, results folder, ./run.sh's time, reason)."""
    failed = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 5 and fields[1] == "failed":
                failed.append((fields[0], fields[4]))
    return failed


def main(argv=None):
    ap = argparse.ArgumentParser(
        prog="report.sh", description="Tables, plots and one HTML page from the results "
        "files of the suite's programs (results folders of ./run.sh, or single files).")
    ap.add_argument("results", nargs="+", help="results folders and results files")
    ap.add_argument("-o", "--output", help="output folder (default: report/ in the first "
                    "results folder)")
    ap.add_argument("--baseline", metavar="RUN", help="the run the others are compared with: "
                    "its label, its number or a part of its label only it has (default: "
                    "the first run)")
    ap.add_argument("--fleet-hosts", metavar="FILE", help="the table of a fleet run's hosts "
                    "(hosts.tsv of ./fleet.sh): the hosts that failed are listed with why")
    args = ap.parse_args(argv)
    if output is None:
        print("report: %s: install python3-matplotlib (apt-get install python3-matplotlib)"
              % MISSING, file=sys.stderr)
        return 3

    hosts = []
    if args.fleet_hosts:
        try:
            hosts = failed_hosts(args.fleet_hosts)
        except OSError as e:
            print("report: cannot read %s: %s" % (args.fleet_hosts, e.strerror), file=sys.stderr)
            return 2
    for host, reason in hosts:
        print("report: host %s failed: %s" % (host, reason), file=sys.stderr)
    reports, problems = parse.parse_all(args.results)
    runs = runs_of.group(reports, problems)
    for p in problems:
        print("report: " + str(p), file=sys.stderr)
    if not reports:
        print("report: no reports found; nothing written", file=sys.stderr)
        return 1
    baseline, why = runs_of.choose_baseline(runs, args.baseline)
    if baseline is None:
        print("report: %s; nothing written" % why, file=sys.stderr)
        return 2

    folder = args.output or default_folder(args.results)
    inputs = {os.path.realpath(r.path) for r in reports}
    plots = output.make_plots(reports)
    targets = OUTPUTS + [name for name, _, _ in plots]
    clash = [t for t in targets if os.path.realpath(os.path.join(folder, t)) in inputs]
    if clash or os.path.realpath(folder) in inputs:
        print("report: the output would write over an input (%s); choose another folder "
              "with -o" % os.path.join(folder, (clash or [""])[0]), file=sys.stderr)
        return 2
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        print("report: cannot make the output folder %s: %s" % (folder, e.strerror),
              file=sys.stderr)
        return 2
    text = output.text_tables(reports, problems, runs, baseline)
    with open(os.path.join(folder, "headline.txt"), "w") as f:
        f.write(text)
    output.write_csv(os.path.join(folder, "results.csv"), reports, baseline)
    output.write_json(os.path.join(folder, "results.json"), reports, problems, runs, baseline)
    for name, _, data in plots:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    page = os.path.join(folder, "report.html")
    output.write_html(page, reports, problems, plots, args.results, runs, baseline, hosts)
    sys.stdout.write(text)
    early = sum(not r.complete for r in reports)
    print("%d reports (%d ended early), %d input problems" % (len(reports), early,
                                                              len(problems)))
    print("Report page: %s" % page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
