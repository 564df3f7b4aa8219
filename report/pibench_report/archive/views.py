# The command line of the report tool's views of the archive: ./report.sh --history (the
# histories' page, tables, CSV and JSON), --from-archive (runs chosen from the archive on
# the side-by-side page, with their regression marks), --standing RUN (a board model's
# standing) and --judge FOLDER (the marks of a folder's runs, as the end of ./run.sh prints
# them): their options, which one is asked for, the archive opened, the outputs written and
# the console's lines. They take the archive's --archive and selection options (cli.py) and
# the tool's -o and --baseline; what they ask of the archive is lookups.py's, the pages are
# history.py's and chosen_page.py's.
import os
import sys

from .. import options_table, runs as runs_of
from ..escaping import shown, shown_lines
from ..options_table import Option, FLAG
from ..writing import NotWritten, make_folder, write_all
from . import chosen_page, headlines, history, regression, standing, store
from .cli import RESULTS, archive_named, selection_of
from .lookups import CHOICES, choose, chosen_fields, find_run, judged_folder, marks_of
from .selecting import Refused, reports_of, select_runs


# The options of the archive's views on ./report.sh
VIEW_OPTIONS = [
    Option("--history", takes=FLAG,
           help="each headline figure over time per machine, build and target: console tables, "
                "and history.html, history.txt, history.csv and history.json in the output "
                "folder (default results/history/)"),
    Option("--from-archive", metavar="CHOICE",
           help="the side-by-side page of runs chosen from the archive (default output "
                "results/archive-report/): %s, or run numbers (\"12,15\")" % ", ".join(CHOICES)),
    Option("--standing", metavar="RUN",
           help="each headline figure of the run (its number in the archive, latest, or its "
                "results folder) beside the other runs of its board model, build and target"),
    Option("--judge", metavar="FOLDER",
           help="the regression marks of the runs imported from a results folder, one line per "
                "marked figure"),
    Option("--fail-on-regression", takes=FLAG,
           help="exit status 1 when a regression is marked (--history: in the latest run of a "
                "history; --judge and --from-archive: in a run shown)"),
]


def add_options(parser):
    group = parser.add_argument_group("the archive's history and regression marks",
                                      regression.rule_text())
    options_table.add_options(group, VIEW_OPTIONS)


def wanted(args):
    return bool(args.history or args.from_archive or args.standing or args.judge)


def run(args, say):
    """The view asked for; its status (0 done, 1 nothing matched or --fail-on-regression
    with a regression marked, 2 the archive or the options refused)."""
    asked = [n for n in ("history", "from_archive", "standing", "judge") if getattr(args, n)]
    if len(asked) > 1 or args.import_results or args.export:
        say("--history, --from-archive, --standing, --judge, --import and --export are "
            "separate commands: give one")
        return 2
    if args.results:
        say("--%s reads the archive: it takes no results folders (import them with --import)"
            % asked[0].replace("_", "-"))
        return 2
    where = archive_named(args)
    try:
        selection = selection_of(args)
        with store.open_archive(where, create=False) as archive:
            return view(args, archive, selection, say)
    except ImportError as e:  # the page's plots need matplotlib
        say("%s: install python3-matplotlib (apt-get install python3-matplotlib)" % e)
        return 3
    except (store.ArchiveError, Refused) as e:
        say(str(e))
        return 2
    except store.engine_errors() as e:
        say(store.failure(where, e, "could not be read"))
        return 2


def view(args, archive, selection, say):
    if args.history:
        return show_history(args, archive, selection, say)
    if args.from_archive:
        return show_chosen(args, archive, selection, say)
    if args.standing:
        return show_standing(args, archive, selection, say)
    return show_judged(args, archive, say)


def write(folder, outputs, say):
    try:
        make_folder(folder)
        write_all(folder, outputs)
    except NotWritten as e:
        say(str(e))
        return False
    return True


def show_history(args, archive, selection, say):
    rows = headlines.rows(archive, selection)
    if not rows:
        say("no headline figures in %s match the selection; nothing written" % archive.name)
        return 1
    folder = args.output or os.path.join(RESULTS, "history")
    series, text, outputs = history.outputs(rows, chosen_fields(selection), archive.name)
    if not write(folder, outputs, say):
        return 2
    sys.stdout.write(text)
    print(shown_lines("History page: %s" % os.path.join(folder, "history.html")))
    latest = [points[-1] for points in series.values()]
    return 1 if args.fail_on_regression and regression.regressed(latest) else 0


def end_of_run(where, folder):
    """What the end of ./run.sh prints of its folder's runs once they are imported into
    the archive where names: (lines, whether a regression is marked); ArchiveError where
    the archive cannot be read."""
    try:
        with store.open_archive(where, create=False) as archive:
            points = judged_folder(archive, folder)
    except store.engine_errors() as e:
        raise store.ArchiveError(store.failure(where, e, "could not be read"))
    if points is None:
        return ["No regression marks: the archive holds no run of %s" % folder], False
    return regression.run_summary(points), regression.regressed(points)


def show_judged(args, archive, say):
    points = judged_folder(archive, args.judge)
    if points is None:
        say("%s: no run of this folder in %s" % (args.judge, archive.name))
        return 2
    for line in regression.run_summary(points):
        print(shown(line))
    return 1 if args.fail_on_regression and regression.regressed(points) else 0


def show_standing(args, archive, selection, say):
    run = find_run(archive, args.standing, selection)
    if run is None:
        say("--standing %s names no single run of %s" % (args.standing, archive.name))
        return 2
    started, folder = archive.rows("SELECT started, folder FROM runs WHERE id = ?", (run,))[0]
    entries = standing.standing(headlines.rows(archive), run)
    sys.stdout.write(standing.text(entries, "run %d (%s, %s)" % (run, started, folder)))
    return 0


def show_chosen(args, archive, selection, say):
    chosen = choose(select_runs(archive, selection), args.from_archive)
    reports, runs, problems = reports_of(archive, chosen, selection.program, selection.build)
    for p in problems:
        say(str(p))
    if not reports:
        say("no runs of %s match the selection; nothing written" % archive.name)
        return 1
    baseline, why = runs_of.choose_baseline(runs, args.baseline)
    if baseline is None:
        say("%s; nothing written" % why)
        return 2
    marks = marks_of(archive, [run.id for run in chosen])
    judged = [p for run in chosen for p in marks.get(run.id, [])]
    whose = "this run" if len(chosen) == 1 else "the %d runs shown" % len(chosen)
    folder = args.output or os.path.join(RESULTS, "archive-report")
    inputs = ["%s (%s)" % (archive.name, args.from_archive)]
    text, lines, outputs = chosen_page.outputs(reports, problems, runs, baseline, judged,
                                               whose, inputs, chosen_fields(selection))
    if not write(folder, outputs, say):
        return 2
    sys.stdout.write(text)
    for line in lines:
        print(shown(line))
    print(shown_lines("Report page: %s" % os.path.join(folder, "report.html")))
    return 1 if args.fail_on_regression and regression.regressed(judged) else 0


