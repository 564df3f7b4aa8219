"""What a run builds and runs: the programs each target has (from cmake/builds.cmake, or a
configured tree's manifest), the names --program takes and why one is refused, and the time
plan's figures: each step's from the times measured on this machine where there are
some, and the time to go re-estimated from the steps done."""

import collections
import math
import os
import re

from pibench_report.options_table import near_miss
from pibench_report.programs import PROGRAMS
from pibench_report.programs.facts import COPIES_BY_DEFAULT

from . import copies, measured, text
from .load import CHECK_SECONDS

# The run's end where this checkout has measured none of it yet: the report (its time grows
# with the reports it reads: 0.57 s for 3 and 2.8 s for 20 on a PC), the archive, and the
# run's own work around the programs (its folder, thermwatch started and stopped); each
# measured time replaces its figure from then on.
DEFAULT_SECONDS = {measured.REPORT: 0.15, measured.ARCHIVE: 1, measured.AROUND: 1}
BUILD_ROW = re.compile(r"^\s*suite_build\(\s*(\S+)\s+(\S+)\s+(\S+)", re.M)

Entry = collections.namedtuple("Entry", ["target", "tree", "row"])


def builds_table(root):
    """(program, target, executable) of every row of cmake/builds.cmake."""
    try:
        with open(os.path.join(root, "cmake", "builds.cmake"), encoding="utf-8") as f:
            source = f.read()
    except OSError:
        return []
    source = re.sub(r"#.*", "", source)
    return [m.groups() for m in BUILD_ROW.finditer(source)]


def unique(items):
    return list(collections.OrderedDict.fromkeys(items))


def names_of(rows, monitor_only=False):
    """The names --program takes for manifest rows: each executable's and program's."""
    out = []
    for row in rows:
        if monitor_only and "monitor" not in row.needs:
            continue
        out += [row.exe, row.program]
    return out


def table_names(table, target):
    return [n for program, t, exe in table if t == target for n in (exe, program)]


def monitor_names(table, target):
    """The names --program takes for the target's monitor in the builds table: the builds of
    the programs whose record says they are the run's monitor."""
    return [n for program, t, exe in table if t == target and program in PROGRAMS
            and PROGRAMS[program].monitor for n in (exe, program)]


def refusal(name, valid, table, chosen):
    """Why --program NAME is refused, where valid (the names of the chosen targets) does not
    hold it: the targets that have it, or the names there are; None where it is valid."""
    if name in valid:
        return None
    elsewhere = unique(t for program, t, exe in table if name in (program, exe)
                       and t not in chosen)
    if elsewhere:
        return "%s has no build for %s (it has for %s)" % (
            name, " or ".join(chosen), text.said(elsewhere))
    shown = ", ".join(unique(valid)) or "no programs can run here"
    return "Unknown program: %s%s (%s)" % (name, near_miss(name, unique(valid)), shown)


# the file programs' folders for their data files: the option of ./run.sh that names each
# (its default: the results folder, where each program runs)
FOLDER_OPTIONS = {"platterpacer": "--data-dir", "sharepacer": "--share-dir"}

# the programs a run takes by default only where the folder they measure is named: why they
# are left out without it
NAMED_FOLDER_ONLY = {"sharepacer": "it measures a network share, and none was named (name a "
                                   "folder on one with --share-dir DIR)"}


def left_out(row, names, share):
    """Why a run that named no programs leaves a manifest row out, or None: sharepacer
    without a share (share: --share-dir, or None)."""
    if names or row.program not in NAMED_FOLDER_ONLY or share is not None:
        return None
    return "%s left out: %s" % (row.exe, NAMED_FOLDER_ONLY[row.program])


def chosen(row, names, share=None):
    """Whether --program chose a manifest row (every row when none was given, but one left
    out without the share it measures)."""
    if not names:
        return left_out(row, names, share) is None
    return row.exe in names or row.program in names


def copies_support(program):
    """Whether ./run.sh --copies runs the program as copies: by default, when named, or
    None for never, as its record in the report tool says (a program the tool does not know
    takes part when named)."""
    if program in PROGRAMS:
        return PROGRAMS[program].copies
    return "when named"


def with_copies(row, names):
    """Whether --copies runs this manifest row as copies, --program having named names."""
    support = copies_support(row.program)
    if support == COPIES_BY_DEFAULT:
        return True
    return support is not None and (row.exe in names or row.program in names)


def copies_refusal(names, table):
    """Why --copies cannot take the --program names given (a program never run as copies,
    as the run's monitor), or None."""
    for name in names:
        programs = unique(p for p, t, exe in table if name in (p, exe)) or [name]
        for program in programs:
            if program in PROGRAMS and PROGRAMS[program].copies is None:
                return "%s does not run as copies (--copies): %s" % (
                    name, "it is the run's monitor, which watches the clock and temperature "
                    "in the background" if PROGRAMS[program].monitor else
                    "its record in the report tool says so")
    return None


def alone_seconds(times, tree, row):
    """The plan of one run of a manifest row's program alone, its look at the machine's
    load included: as measured here, else the manifest's seconds."""
    return times.get(measured.program_key(tree, row.exe), row.seconds + CHECK_SECONDS)


def copies_seconds(times, tree, row, n, cores):
    """The plan of one run of n copies of a program on so many cores, their look included:
    as measured here, else its run alone (measured, else the manifest's) as many times over
    as copies share a core."""
    key = measured.copies_key(tree, row.exe, n, cores)
    if key in times:
        return times[key]
    alone = alone_seconds(times, tree, row) - CHECK_SECONDS
    return alone * copies.sharing(n, cores) + CHECK_SECONDS


def reports(runs, copies_runs, copies, monitor):
    """The reports a run's folder holds: one a run alone, one a copy, thermwatch's."""
    return runs + copies_runs * copies + (1 if monitor else 0)


def finish_seconds(times, report_count, archiving=True):
    """The plan of what follows the programs, and the work around them (the report's
    figure), for a folder of so many reports: whole seconds, at least one; without the
    archive where the run does not archive."""
    seconds = times.get(measured.REPORT, DEFAULT_SECONDS[measured.REPORT]) * report_count
    for part in [measured.AROUND] + ([measured.ARCHIVE] if archiving else []):
        seconds += times.get(part, DEFAULT_SECONDS[part])
    return max(1, whole_seconds(seconds))


def to_go(rest, planned_done, spent_done):
    """The time still to go of steps planned at rest seconds, where the steps done, planned
    at planned_done, took spent_done: the rest as many times over as all steps take of
    their plan, the rest counted as taking its plan. So one step that ran long moves the
    estimate of a long rest little, and the steps done weigh the more the less is left."""
    if planned_done + rest <= 0:
        return rest
    return rest * (spent_done + rest) / (planned_done + rest)


def whole_seconds(seconds):
    """Planned seconds in whole seconds, as the plan shows and records them: to the nearest
    (a half up), so that a plan of many parts is not rounded up part by part."""
    return math.floor(round(seconds, 2) + 0.5)
