"""The options of ./run.sh, declared once: the parser, its help text and its refusals."""

import argparse
import re
import sys

from pibench_report import stats

MOST_REPEATS = 100  # --repeat N takes 1 to this many runs
MOST_COPIES = 256   # --copies N takes 1 to this many copies


class Refused(Exception):
    """An option the run cannot take: its message and exit status 2."""


# (flags, destination, metavar, help, what it says when its value is missing, repeated)
OPTIONS = [
    ("--note", "note", '"TEXT"', "the additional information line for every report "
     "(default: one naming the target and the build)", "--note needs a text", False),
    ("--target", "targets", "TARGET", "run this target instead: {targets}; may be given more "
     "than once. A target whose processor this machine is not runs under its emulator (the "
     "ARM targets under qemu on a PC, or on a 64-bit ARM processor without 32-bit ARM "
     "execution): its reports are marked as emulated and their speeds mean nothing.",
     "--target needs a target", True),
    ("--program", "programs", "NAME", 'run only this program (its name, as "dhrystone", or its '
     'executable\'s, as "dhry"); may be given more than once. Only the programs chosen are '
     "built.", "--program needs a name", True),
    ("--repeat", "repeat", "N|auto", "run each program N times in a row (1 to %d, default 1), "
     "each run appending its report to the same results file; auto: run each program %d "
     "times, then again while its headline figure spreads by more than %s %% (coefficient "
     "of variation), up to %d runs" % (MOST_REPEATS, stats.AUTO_FIRST, stats.threshold_text(),
                                       stats.AUTO_MOST),
     "--repeat needs a number of runs, or auto", False),
    ("--copies", "copies", "N|all", "after each run of a program, run N copies of it at "
     "one moment (all: one per online core), each in its own folder copies-<tree>-<exe>/"
     "copy-<k>/ and on its own core where there are enough, and report their aggregate, "
     "its scaling over the run alone and the efficiency (1 to %d, default 1: no copies). "
     "The CPU and memory programs take part; the file and drawing programs only when "
     "named with --program" % MOST_COPIES, "--copies needs a number of copies, or all",
     False),
    ("--results", "results", "DIR", "make the run's folder <host>-<date-time> in DIR "
     "instead of results/ of the checkout", "--results needs a folder", False),
    ("--layout", "layout", "fixed|random", "the address-space layout of every program: "
     "fixed (the default: the same in every run, which steadies the figures) or random "
     "(the kernel's randomisation)", "--layout needs fixed or random", False),
    ("--archive", "archive", "FILE|URL", "import the run into this results archive at its end: "
     "an SQLite file, or a PostgreSQL server's postgresql:// URL (its password from "
     "~/.pgpass, PGPASSFILE or PGPASSWORD); default: the PIBENCH_ARCHIVE setting, else "
     "archive.sqlite beside the results folders", "--archive needs a file or a URL", False),
    ("--no-archive", "no_archive", None, "do not import the run into the results archive",
     None, False),
    ("--fail-on-regression", "fail_on_regression", None, "end with status 1 when a headline "
     "figure of the run is marked a regression against the archive's earlier runs of this "
     "machine", None, False),
    ("--no-pin", "no_pin", None, "leave the programs free to run on any core (by default, "
     "on a machine of several cores, every program runs on one core chosen for the run)",
     None, False),
]

DESCRIPTION = """\
Builds and runs every benchmark program of the targets that suit this machine
({defaults} here), each in turn, in a new folder results/<host>-<date-time>/, where
each program appends its report to its own results file. Nothing is asked: the
programs' "additional information" prompt is answered with the --note text.
Programs that draw use the display of $DISPLAY, or a private Xvfb started for the
run when none answers."""


class Parser(argparse.ArgumentParser):
    """argparse with the run's own refusals: one line each, exit status 2."""

    def error(self, message):
        m = re.match(r"argument (--[\w-]+)(?:/[-\w]+)*: expected one argument", message)
        if m:
            for flags, _, _, _, missing, _ in OPTIONS:
                if flags == m.group(1):
                    raise Refused(missing)
        raise Refused("%s (see ./run.sh --help)" % message)


def parser(targets, defaults):
    """The parser of ./run.sh, with the targets --target takes and those run by default."""
    p = Parser(prog="./run.sh", allow_abbrev=False, add_help=False,
               formatter_class=argparse.RawDescriptionHelpFormatter,
               description=DESCRIPTION.format(defaults=", ".join(defaults)))
    for flags, dest, metavar, text, _, repeated in OPTIONS:
        text = text.format(targets=", ".join(targets)).replace("%", "%%")
        if metavar is None:
            p.add_argument(flags, dest=dest, action="store_true", help=text)
        elif repeated:
            p.add_argument(flags, dest=dest, metavar=metavar, action="append", default=[],
                           help=text)
        else:
            p.add_argument(flags, dest=dest, metavar=metavar, help=text)
    p.add_argument("-h", "--help", action="help", help="show this text")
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
            from .copies import online_cores
            online = online_cores()
        return min(online, MOST_COPIES)
    if re.fullmatch(r"[1-9][0-9]{0,2}", text) and int(text) <= MOST_COPIES:
        return int(text)
    raise Refused('--copies takes a number of copies from 1 to %d, or all, not "%s"'
                  % (MOST_COPIES, text))


def parse(argv, targets, defaults):
    """The options given: a namespace with note, targets, programs, repeat (an int or
    "auto"), copies (an int), results, layout, pin, archive, no_archive and
    fail_on_regression. Raises Refused with the message of a refusal."""
    p = parser(targets, defaults)
    # a word that looks like an option after one that takes a value is that value, as the
    # shell script took it ("--note --fast")
    args, unknown = p.parse_known_args(argv)
    if unknown:
        raise Refused("Unknown option: %s (see ./run.sh --help)" % unknown[0])
    if args.repeat is None:
        args.repeat = "1"
    if not repeat_valid(args.repeat):
        raise Refused('--repeat takes a number of runs from 1 to %d, or auto, not "%s"'
                      % (MOST_REPEATS, args.repeat))
    args.repeat = "auto" if args.repeat == "auto" else int(args.repeat)
    args.copies = copies_of(args.copies)
    if args.layout is None:
        args.layout = "fixed"
    if args.layout not in ("fixed", "random"):
        raise Refused('--layout takes fixed or random, not "%s"' % args.layout)
    args.pin = not args.no_pin
    if args.no_archive and args.archive is not None:
        raise Refused("--archive and --no-archive: give one of them")
    for name in args.targets:
        if name not in targets:
            raise Refused('Unknown target: %s (%s)' % (name if name else '""', ", ".join(targets)))
    return args


def help_text(targets, defaults):
    return parser(targets, defaults).format_help()


if __name__ == "__main__":
    sys.stdout.write(help_text(["x86", "host"], ["x86", "host"]))
