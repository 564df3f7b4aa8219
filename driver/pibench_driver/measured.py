"""The times measured on this machine that the time plan takes in place of its fixed figures:
each program's run and each run of its copies, a build step of each tree, the report, the
archive, and the run's own work around them; kept in build/measured-seconds.tsv beside the
build trees, one "what<TAB>seconds" line each, the last measurement of each kept, to the thousandth."""

import os

from . import paths

FILE_NAME = "measured-seconds.tsv"

REPORT = "report, per report"  # ./report.sh writing the run's page and tables, over its reports
ARCHIVE = "archive"            # the run imported into the archive and its marks judged
AROUND = "start and end"       # the folder, the machine's description, thermwatch started and stopped


def program_key(tree, exe):
    """One run of a program alone, its look at the machine's load included."""
    return "run %s %s" % (tree, exe)


def copies_key(tree, exe, copies, cores):
    """One run of a program's copies on so many cores, their look included."""
    return "copies %d on %d %s %s" % (copies, cores, tree, exe)


def build_step_key(tree, cores):
    """One step of a tree's build on so many cores."""
    return "build step on %d %s" % (cores, tree)


def path(root=None):
    return os.path.join(paths.build_dir(root), FILE_NAME)


def read(root=None):
    """The times kept: {what: seconds}; none where the file is missing, and a line that does
    not read as one (a file written by hand, cut short) left out."""
    times = {}
    try:
        with open(path(root), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return times
    for line in lines:
        what, _, seconds = line.rpartition("\t")
        try:
            value = float(seconds)
        except ValueError:
            continue
        if what and value >= 0:
            times[what] = value
    return times


def keep(figures, root=None):
    """The figures ({what: seconds}) kept over those of the same names, the others left as
    they are; written whole, so that a run reading the file at the same time sees the old
    file or the new one. Where build/ cannot be written the plan keeps its fixed figures."""
    if not figures:
        return
    times = read(root)
    times.update(figures)
    target = path(root)
    part = "%s.%d" % (target, os.getpid())
    try:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(part, "w", encoding="utf-8") as f:
            f.write("".join("%s\t%.3f\n" % (what, times[what]) for what in sorted(times)))
        os.replace(part, target)
    except OSError:
        try:
            os.unlink(part)
        except OSError:
            pass
