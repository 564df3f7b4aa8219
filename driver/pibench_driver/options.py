"""The options of ./run.sh, declared once: the parser, its help text and its refusals."""

import argparse
import os
import re
import sys

from pibench_report import stats
from pibench_report.archive.cli import ARCHIVE
from pibench_report.options_table import (Option, Parser, UsageError, VALUES, FLAG, HELP,
                                          VERSION_OPTION, add_options, named, near_miss,
                                          option_names)

from . import plan
from .copies import online_cores

MOST_REPEATS = 100  # --repeat N takes 1 to this many runs
MOST_COPIES = 256   # --copies N takes 1 to this many copies


class Refused(Exception):
    """An option the run cannot take: its message and exit status 2."""


# The options of ./run.sh in the order --help lists them; "{targets}" is filled with the
# targets --target takes. Each option that takes a value says what is missing without it.
OPTIONS = [
    Option("--note", metavar='"TEXT"', missing="--note needs a text",
           help="the additional information line for every report (default: one naming the "
                "target and the build)"),
    Option("--target", short="-t", dest="targets", metavar="TARGET", takes=VALUES, default=(),
           missing="--target needs a target",
           help="run this target instead: {targets}; may be given more than once. A target "
                "whose processor this machine is not runs under its emulator (the ARM targets "
                "under qemu on a PC, or on a 64-bit ARM processor without 32-bit ARM "
                "execution): its reports are marked as emulated and their speeds mean nothing."),
    Option("--program", short="-p", dest="programs", metavar="NAME", takes=VALUES, default=(),
           missing="--program needs a name",
           help='run only this program (its name, as "dhrystone", or its executable\'s, as '
                '"dhry"); may be given more than once. Only the programs chosen are built.'),
    Option("--repeat", short="-r", metavar="N|auto", default="1",
           missing="--repeat needs a number of runs, or auto",
           help="run each program N times in a row (1 to %d, default 1), each run appending its "
                "report to the same results file; auto: run each program %d times, then again "
                "while its headline figure spreads by more than %s %% (coefficient of "
                "variation), up to %d runs" % (MOST_REPEATS, stats.AUTO_FIRST,
                                               stats.threshold_text(), stats.AUTO_MOST)),
    Option("--copies", metavar="N|all", missing="--copies needs a number of copies, or all",
           help="after each run of a program, run N copies of it at one moment (all: one per "
                "online core), each in its own folder copies-<tree>-<exe>/copy-<k>/ and on its "
                "own core where there are enough, and report their aggregate, its scaling over "
                "the run alone and the efficiency (1 to %d, default 1: no copies). The CPU and "
                "memory programs take part; the file and drawing programs only when named with "
                "--program" % MOST_COPIES),
    Option("--results", metavar="DIR", missing="--results needs a folder",
           help="make the run's folder <host>-<date-time> in DIR instead of results/ of the "
                "checkout"),
    Option("--data-dir", metavar="DIR", missing="--data-dir needs a folder",
           help="make platterpacer's data files in DIR, to measure the drive it lies on "
                "(default: the results folder, so the results folder's drive)"),
    Option("--share-dir", metavar="DIR", missing="--share-dir needs a folder",
           help="make sharepacer's data files in DIR, a folder on the network share to "
                "measure; sharepacer runs by default only where a share is named (else when "
                "named with --program, in the results folder)"),
    Option("--layout", metavar="fixed|random", default="fixed",
           missing="--layout needs fixed or random",
           help="the address-space layout of every program: fixed (the default: the same in "
                "every run, which steadies the figures) or random (the kernel's randomisation)"),
    ARCHIVE.defaulting_to("the PIBENCH_ARCHIVE setting, else archive.sqlite beside the results "
                          "folders"),
    Option("--no-archive", takes=FLAG,
           help="do not import the run into the results archive"),
    Option("--fail-on-regression", takes=FLAG,
           help="end with status 1 when a headline figure of the run is marked a regression "
                "against the archive's earlier runs of this machine"),
    Option("--no-pin", takes=FLAG,
           help="leave the programs free to run on any core (by default, on a machine of "
                "several cores, every program runs on one core chosen for the run)"),
    Option("--dry-run", short="-n", takes=FLAG,
           help="show the plan, the builds and the program runs, and end: nothing is built or "
                "run and no results folder is made (the build trees needed are configured, "
                "to read their programs)"),
    Option("--list", takes=FLAG,
           help="list the programs and the targets, with the builds each target has, and end"),
    VERSION_OPTION,
    Option("--help", short="-h", takes=HELP, help="show this text"),
]
# the address-space layouts --layout takes
LAYOUTS = ("fixed", "random")

DESCRIPTION = """\
Builds and runs every benchmark program of the targets that suit this machine
({defaults} here), each in turn, in a new folder results/<host>-<date-time>/, where
each program appends its report to its own results file. Nothing is asked: the
programs' "additional information" prompt is answered with the --note text.
Programs that draw use the display of $DISPLAY, or a private Xvfb started for the
run when none answers."""


def refusal(message):
    """The run's own one-line refusal of what argparse refused with this message."""
    m = re.match(r"argument (?:-\w/)?(--[\w-]+)(?:/[-\w]+)*: expected one argument", message)
    option = named(OPTIONS, m.group(1)) if m else None
    if option is not None:
        return option.missing
    return "%s (see ./run.sh --help)" % message


def unknown_option(word):
    """The refusal of a word that is no option of ./run.sh, with the near miss."""
    suggestion = near_miss(word, option_names(OPTIONS)) if word.startswith("-") else ""
    return "Unknown option: %s%s (see ./run.sh --help)" % (word, suggestion)


def folder_refusal(option, path):
    """Why a folder for a file program's data files is refused, or None: it must be a folder
    (a link to one is followed) where files can be made, its path without the spaces at which
    the programs end a folder's name."""
    if not os.path.exists(path):
        return "%s %s: no such folder" % (option, path)
    if not os.path.isdir(path):
        return "%s %s: not a folder" % (option, path)
    if re.search(r"\s", path):
        return "%s %s: the file programs take a folder whose path has no spaces" % (option, path)
    if not os.access(path, os.W_OK | os.X_OK):
        return "%s %s: cannot make files there" % (option, path)
    return None


def parser(targets, defaults):
    """The parser of ./run.sh, with the targets --target takes and those run by default."""
    p = Parser(prog="./run.sh", allow_abbrev=False, add_help=False,
               formatter_class=argparse.RawDescriptionHelpFormatter,
               description=DESCRIPTION.format(defaults=", ".join(defaults)))
    add_options(p, OPTIONS, targets=", ".join(targets))
    return p


def repeat_valid(text):
    """Whether the text is a number of runs for --repeat, or auto."""
    return text == "auto" or bool(re.fullmatch(r"[1-9][0-9]{0,2}", text)) and \
        int(text) <= MOST_REPEATS


def copies_of(text, online=None):
    """The number of copies --copies asks for (1 where it is not given); all is the
    machine's online cores. Refused: anything but 1 to MOST_COPIES or all."""
    if text is None:
        return 1
    if text == "all":
        if online is None:
            online = online_cores()
        return min(online, MOST_COPIES)
    if re.fullmatch(r"[1-9][0-9]{0,2}", text) and int(text) <= MOST_COPIES:
        return int(text)
    raise Refused('--copies takes a number of copies from 1 to %d, or all, not "%s"'
                  % (MOST_COPIES, text))


def parse(argv, targets, defaults):
    """The options given: a namespace with note, targets, programs, repeat (an int or
    "auto"), copies (an int), results, data_dir and share_dir (absolute paths, or None),
    layout, pin, archive, no_archive, fail_on_regression, dry_run and list. Raises Refused
    with the message of a refusal."""
    p = parser(targets, defaults)
    # a word that looks like an option after one that takes a value is that value, as the
    # shell script took it ("--note --fast")
    try:
        args, unknown = p.parse_known_args(argv)
    except UsageError as e:
        raise Refused(refusal(str(e)))
    if unknown:
        raise Refused(unknown_option(unknown[0]))
    if not repeat_valid(args.repeat):
        raise Refused('--repeat takes a number of runs from 1 to %d, or auto, not "%s"'
                      % (MOST_REPEATS, args.repeat))
    args.repeat = "auto" if args.repeat == "auto" else int(args.repeat)
    args.copies = copies_of(args.copies)
    if args.layout not in LAYOUTS:
        raise Refused('--layout takes fixed or random, not "%s"' % args.layout)
    args.pin = not args.no_pin
    if args.no_archive and args.archive is not None:
        raise Refused("--archive and --no-archive: give one of them")
    for name in args.targets:
        if name not in targets:
            raise Refused('Unknown target: %s%s (%s)' % (name if name else '""',
                                                         near_miss(name, targets),
                                                         ", ".join(targets)))
    for option in plan.FOLDER_OPTIONS.values():
        attribute = named(OPTIONS, option).attribute()
        path = getattr(args, attribute)
        if path is not None:
            path = os.path.abspath(path)
            why = folder_refusal(option, path)
            if why:
                raise Refused(why)
            setattr(args, attribute, path)
    return args


def data_folders(args):
    """{program: folder} of the file programs whose folder --data-dir or --share-dir named."""
    found = {}
    for program, option in plan.FOLDER_OPTIONS.items():
        path = getattr(args, named(OPTIONS, option).attribute(), None)
        if path is not None:
            found[program] = path
    return found


def help_text(targets, defaults):
    return parser(targets, defaults).format_help()


if __name__ == "__main__":
    sys.stdout.write(help_text(["x86", "host"], ["x86", "host"]))
