# The archive's options of ./report.sh (--archive, --import, --export and the selection of
# runs) and what they do; the report tool's command line hands them over here.
import os

from . import store
from .exporting import FORMATS, export_to, exported
from .importing import import_paths
from .selecting import Refused, Selection
from .. import options_table
from ..options_table import Option, FLAG
from ..parse import PROGRAMS
from ..writing import NotWritten, write_all

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
RESULTS = os.path.join(CHECKOUT, "results")

# The option that names the results archive, the same in ./run.sh, ./fleet.sh and ./report.sh
ARCHIVE = Option(
    "--archive", metavar="FILE|URL", missing="--archive needs a file or a URL",
    help="the results archive: an SQLite file, or a PostgreSQL server's postgresql:// URL (its "
         "password from ~/.pgpass, PGPASSFILE or PGPASSWORD)")

# The selection of runs, declared once: each option's attribute is a field of Selection
SELECTION_OPTIONS = [
    Option("--machine", metavar="HOST", help="only the runs of this host"),
    Option("--board", metavar="TEXT", help="only the runs of boards whose model holds this text "
           "(any case), as \"Pi 4\""),
    Option("--program", short="-p", metavar="NAME", help="only the reports of this program (%s)"
           % ", ".join(sorted(PROGRAMS))),
    Option("--target", short="-t", metavar="TARGET", help="only the runs of this target"),
    Option("--build", metavar="LABEL", help="only the reports of this build label, as "
           "\"Opt 3 32 Bit\""),
    Option("--since", metavar="YYYY-MM-DD", help="only the runs started on this day or later "
           "(UTC)"),
    Option("--until", metavar="YYYY-MM-DD", help="only the runs started on this day or before "
           "(UTC)"),
]

# The archive's options of ./report.sh, the selection of runs after them
ARCHIVE_OPTIONS = [
    ARCHIVE,
    Option("--import", dest="import_results", takes=FLAG,
           help="import the RESULTS folders and files into the archive (what it holds already "
                "is not added again) instead of writing a report"),
    Option("--export", metavar="FILE.csv|FILE.json",
           help="write the archive's runs (those the options below select) as the report "
                "tool's CSV or JSON"),
] + SELECTION_OPTIONS


def add_options(parser):
    """The archive's options on the report tool's parser."""
    group = parser.add_argument_group(
        "the results archive", "every run kept in one database: an SQLite file (by default "
        "%s, or the file %s names) or a PostgreSQL server (a postgresql:// URL; its password "
        "from ~/.pgpass, PGPASSFILE or PGPASSWORD)" % (os.path.join("results", store.DEFAULT_NAME),
                                                       store.SETTING))
    options_table.add_options(group, ARCHIVE_OPTIONS)


def wanted(args):
    """Whether the command line asks for the archive rather than a report."""
    return bool(args.import_results or args.export)


def selection_of(args):
    """The Selection the options give; Refused for an unknown program or a bad day."""
    if args.program is not None and args.program not in PROGRAMS:
        raise Refused("--program %s: no such program (%s)"
                      % (args.program, ", ".join(sorted(PROGRAMS))))
    return Selection(**{option.attribute(): getattr(args, option.attribute())
                        for option in SELECTION_OPTIONS})


def archive_named(args):
    return store.chosen(args.archive, RESULTS)


def run(args, say):
    """--import or --export: the status (0 done; 1 an input without reports; 2 the archive
    failed or refused, or options it cannot take). say: one line on standard error."""
    if args.import_results and args.export:
        say("--import and --export are separate commands: give one")
        return 2
    if args.import_results:
        return run_import(args, say)
    if args.results:
        say("--export writes from the archive: it takes no results folders (import them "
            "with --import)")
        return 2
    return run_export(args, say)


def run_import(args, say):
    if not args.results:
        say("--import needs the results folders or files to import")
        return 2
    missing = [p for p in args.results if not os.path.exists(p)]
    try:
        with store.open_archive(archive_named(args)) as archive:
            done = import_paths(archive, [p for p in args.results if p not in missing], say)
    except store.ArchiveError as e:
        say(str(e))
        return 2
    for p in missing:
        say("%s: no such file or folder" % p)
    print("Archive %s: %s" % (store.shown_name(archive_named(args)), done.text()))
    return 1 if missing or (done.runs == 0) else 0


def run_export(args, say):
    kind = os.path.splitext(args.export)[1].lower()
    if kind not in FORMATS:
        say("--export %s: the file's name ends in .csv or .json" % args.export)
        return 2
    try:
        selection = selection_of(args)
    except Refused as e:
        say(str(e))
        return 2
    where = archive_named(args)
    try:
        with store.open_archive(where, create=False) as archive:
            chosen = exported(archive, selection)
    except store.ArchiveError as e:
        say(str(e))
        return 2
    except store.engine_errors() as e:
        say(store.failure(where, e, "could not be read"))
        return 2
    if not chosen.reports:  # an earlier export is left as it was
        say("no reports of %s match the selection; nothing written" % store.shown_name(where))
        return 1
    folder, name = os.path.split(args.export)
    try:
        write_all(folder or ".", [(name, False, lambda f: export_to(f, chosen, kind))])
    except NotWritten as e:
        say(str(e))
        return 2
    print("%d reports of %s written to %s" % (len(chosen.reports), store.shown_name(where),
                                             args.export))
    return 0
