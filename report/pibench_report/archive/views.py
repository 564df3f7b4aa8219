# The report tool's views of the archive: ./report.sh --history (the histories' page,
# tables, CSV and JSON), --from-archive (runs chosen from the archive on the side-by-side
# page, with their regression marks), --standing RUN (a board model's standing) and
# --judge FOLDER (the marks of a folder's runs, as the end of ./run.sh prints them).
import argparse
import io
import os
import sys

from .. import output, runs as runs_of, stats
from ..escaping import shown, shown_lines
from ..writing import NotWritten, write_all
from . import headlines, history, regression, reopen, standing, store

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
RESULTS = os.path.join(ROOT, "results")  # ./run.sh's results folders and the default archive
VIEWS = ("--history", "--from-archive", "--standing", "--judge")


def wanted(argv):
    """Whether the command line asks for one of these views."""
    return any(a == v or a.startswith(v + "=") for a in argv for v in VIEWS)


def say(text):
    print("report: " + shown(text), file=sys.stderr)


def parser():
    ap = argparse.ArgumentParser(
        prog="report.sh", description="The archive's history, runs chosen from it for the "
        "side-by-side page, a board model's standing and regression marks.")
    view = ap.add_mutually_exclusive_group(required=True)
    view.add_argument("--history", action="store_true", help="each headline figure over "
                      "time per machine, build and target: console tables, and history.html, "
                      "history.txt, history.csv and history.json in the output folder")
    view.add_argument("--from-archive", metavar="CHOICE", help="the side-by-side page of "
                      "runs chosen from the archive: latest-per-machine, latest, all, or run "
                      "numbers (\"12,15\")")
    view.add_argument("--standing", metavar="RUN", help="each headline figure of the run "
                      "(its number in the archive, latest, or its results folder) beside "
                      "the other runs of its board model, build and target")
    view.add_argument("--judge", metavar="FOLDER", help="the regression marks of the runs "
                      "imported from a results folder, one line per marked figure")
    ap.add_argument("--archive", metavar="FILE_OR_URL", help="the archive (default: "
                    "$%s, else results/%s)" % (store.SETTING, store.DEFAULT_NAME))
    for name in headlines.NARROWING:
        ap.add_argument("--" + name, action="append", metavar="NAME", help="only this %s "
                        "(may be repeated)" % name)
    ap.add_argument("--since", metavar="YYYY-MM-DD", help="only runs started on or after")
    ap.add_argument("--until", metavar="YYYY-MM-DD", help="only runs started on or before")
    ap.add_argument("-o", "--output", help="output folder (default: results/history/ or "
                    "results/archive-report/)")
    ap.add_argument("--baseline", metavar="RUN", help="with --from-archive: the run the "
                    "others are compared with, as for folders")
    ap.add_argument("--fail-on-regression", action="store_true", help="exit status 1 when "
                    "a regression is marked (--history: the latest run of a history; "
                    "--judge and --from-archive: a run shown)")
    return ap


def selection_of(args):
    chosen = {name: getattr(args, name) for name in headlines.NARROWING}
    chosen.update(since=args.since, until=args.until)
    return {k: v for k, v in chosen.items() if v}


def main(argv):
    args = parser().parse_args(argv)
    where = store.chosen(args.archive, RESULTS)
    try:
        with store.open_archive(where, create=False) as archive:
            return view(args, archive)
    except store.ArchiveError as e:
        say(str(e))
        return 2
    except headlines.BadDate as e:
        say(str(e))
        return 2
    except store.engine_errors() as e:
        say(store.one_line("%s: %s" % (store.shown_name(where), e), store.password_of(where)))
        return 2


def view(args, archive):
    selection = selection_of(args)
    headlines.where(selection)  # a date that is none is refused before anything is read
    if args.history:
        return show_history(args, archive, selection)
    if args.from_archive:
        return show_chosen(args, archive, selection)
    if args.standing:
        return show_standing(args, archive, selection)
    return show_judged(args, archive)


def write(folder, outputs):
    try:
        os.makedirs(folder, exist_ok=True)
        write_all(folder, outputs)
    except OSError as e:
        say("cannot make the output folder %s: %s" % (folder, e.strerror))
        return False
    except NotWritten as e:
        say(str(e))
        return False
    return True


def show_history(args, archive, selection):
    rows = headlines.rows(archive, selection)
    if not rows:
        say("no headline figures in %s match the selection; nothing written" % archive.name)
        return 1
    folder = args.output or os.path.join(RESULTS, "history")
    series, text, outputs = history.outputs(rows, selection, archive.name)
    if not write(folder, outputs):
        return 2
    sys.stdout.write(text)
    print(shown_lines("History page: %s" % os.path.join(folder, "history.html")))
    latest = [points[-1] for points in series.values()]
    return 1 if args.fail_on_regression and regression.regressed(latest) else 0


def marks_of(archive, run_ids):
    """The judged points of each run, by run id."""
    machines = sorted({m for (m,) in archive.rows(
        "SELECT DISTINCT machine_id FROM runs WHERE id IN (%s)" % ", ".join("?" * len(run_ids)),
        list(run_ids))}) if run_ids else []
    rows = headlines.rows(archive, machines=machines) if machines else []
    series = regression.judged_series(rows)
    marks = {}
    for points in series.values():
        for p in points:
            if p.row.run in run_ids:
                marks.setdefault(p.row.run, []).append(p)
    return marks


def show_judged(args, archive):
    folder = os.path.realpath(args.judge)
    runs = headlines.runs_of_folder(archive, folder)
    if not runs:
        say("%s: no run of this folder in %s" % (args.judge, archive.name))
        return 2
    marks = marks_of(archive, [r for r, _ in runs])
    points = [p for r, _ in runs for p in marks.get(r, [])]
    for line in regression.run_summary(points):
        print(shown(line))
    return 1 if args.fail_on_regression and regression.regressed(points) else 0


def show_standing(args, archive, selection):
    run = find_run(archive, args.standing, selection)
    if run is None:
        say("--standing %s names no run of %s" % (args.standing, archive.name))
        return 2
    started, folder = archive.rows("SELECT started, folder FROM runs WHERE id = ?", (run,))[0]
    rows = headlines.rows(archive, {k: v for k, v in selection.items()
                                    if k in ("program", "build", "target")})
    entries = standing.standing(rows, run)
    sys.stdout.write(standing.text(entries, "run %d (%s, %s)" % (run, started, folder)))
    return 0


def find_run(archive, name, selection):
    """A run's archive id by its number, "latest" (among the selection), or its folder."""
    if name.isdigit():
        found = archive.rows("SELECT id FROM runs WHERE id = ?", (int(name),))
        return found[0][0] if found else None
    if name == "latest":
        chosen = reopen.choose(archive, "latest", selection, headlines.where)
        return chosen[0] if chosen else None
    found = headlines.runs_of_folder(archive, os.path.realpath(name))
    return found[0][0] if len(found) == 1 else None


def show_chosen(args, archive, selection):
    try:
        run_ids = reopen.choose(archive, args.from_archive, selection, headlines.where)
    except ValueError as e:
        say(str(e))
        return 2
    problems = []
    reports, runs = reopen.reports_of(archive, run_ids, problems)
    for p in problems:
        say(str(p))
    if not reports:
        say("no runs of %s match the selection; nothing written" % archive.name)
        return 1
    baseline, why = runs_of.choose_baseline(runs, args.baseline)
    if baseline is None:
        say("%s; nothing written" % why)
        return 2
    marks = marks_of(archive, run_ids)
    folder = args.output or os.path.join(RESULTS, "archive-report")
    plots = output.make_plots(reports)
    inputs = ["%s (%s)" % (archive.name, args.from_archive)]
    text = output.text_tables(reports, problems, runs, baseline)
    judged = [p for points in marks.values() for p in points]
    lines = regression.run_summary(judged)
    chosen = {}
    for p in judged:
        chosen.setdefault(p.row.series(), []).append(p)
    outputs = [
        ("headline.txt", False, lambda f: f.write(text + "\n".join(lines) + "\n")),
        ("results.csv", False, lambda f: output.csv_to(f, reports, baseline)),
        ("results.json", False, lambda f: output.json_to(f, reports, problems, runs,
                                                         baseline)),
        ("marks.csv", False, lambda f: history.csv_to(f, chosen)),
        ("marks.json", False, lambda f: history.json_to(f, chosen, selection))] + \
        [(name, True, lambda f, data=data: f.write(data)) for name, _, data in plots] + \
        [("report.html", False, lambda f: f.write(with_marks(page_of(
            reports, problems, plots, inputs, runs, baseline), judged)))]
    if not write(folder, outputs):
        return 2
    sys.stdout.write(text)
    for line in lines:
        print(shown(line))
    print(shown_lines("Report page: %s" % os.path.join(folder, "report.html")))
    return 1 if args.fail_on_regression and regression.regressed(judged) else 0


def page_of(reports, problems, plots, inputs, runs, baseline):
    f = io.StringIO()
    output.html_to(f, reports, problems, plots, inputs, runs, baseline)
    return f.getvalue()


MARKS_SECTION = "<h2>Regression marks</h2>"


def marks_html(points):
    """The page's section of marks: one line per marked figure, or one saying none."""
    esc = output.esc
    lines = regression.run_summary(points)
    marked = {regression.console_line(p): p.mark() for p in points if p.mark()}
    items = "".join("<li class=\"%s\">%s</li>" % (marked.get(line, ""), esc(line))
                    for line in lines)
    return ("%s<p>Each run's headline figure against the same machine's latest %d earlier "
            "runs of its build and target (at least %d), their range widened by %s %% of "
            "their median.</p><ul>%s</ul>" % (MARKS_SECTION, stats.REFERENCE_MOST,
                                             stats.REFERENCE_LEAST,
                                             "%g" % stats.REFERENCE_NOISE, items))


def with_marks(page, points):
    """The page with its section of marks before the headline figures."""
    style = "<style>li.regression{background:#f8c4c4}li.improvement{background:#d4f0d4}" \
        "</style>"
    at = page.find("<h2>Headline figures</h2>")
    section = style + marks_html(points)
    return page[:at] + section + page[at:] if at >= 0 else page + section
