# What every program's parser shares: the report as read (Report, Problem, Printed) and the
# helpers that take dates, numbers and table rows out of a report's lines.
import re

DATE = re.compile(r"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct"
                  r"|Nov|Dec) [ \d]\d \d\d:\d\d:\d\d \d{4}")
HASHES = re.compile(r"^\s*#{20,}\s*$")
NUMBER = r"[-+]?\d+(?:\.\d+)?(?:e[-+]?\d+)?"


class Printed(float):
    """A number as its report printed it: arithmetic on its value, its text kept for the
    tables and exports ("1024.0" stays "1024.0")."""

    def __new__(cls, text):
        number = float.__new__(cls, text)
        number.text = text
        return number

    def __str__(self):
        return self.text

    __repr__ = __str__


class Report:
    """One report: where it is, whose it is, its values and whether it ran to its end."""

    def __init__(self, program, path, line):
        self.program = program
        self.path = path
        self.line = line          # first line of the report in its file, from 1
        self.date = ""
        self.label = ""
        self.machine = "unknown machine"
        self.cpuinfo = ""         # the report's /proc/cpuinfo block
        self.additional = ""
        self.complete = True
        self.ended = ""           # why the report ended early
        self.verdict = ""         # as expected / non-standard / wrong, when the program checks
        self.values = {}          # name -> number or text: the headline figures and the rest
        self.rows = []            # table rows: dicts of the columns of the program's table
        self.notes = []           # verdict lines and error messages, as the report says them
        self.target = None        # set with the runs (runs.py): the target, where known
        self.emulated = None      # True, False, or None where nothing says
        self.run = None
        self.busy = None          # cores of other work before it ran, where known
        self.clock = None         # the clock held while it ran (stats.clock_held), where known
        self.spread = {}          # headline name -> Spread, for a report run more than once
        self.summary = None       # the report shown for its repeated runs, where it has some
        # from the run record (run.jsonl), where its folder has one: its program line
        self.record = None        # the RunRecord of its folder
        self.tree = None
        self.executable = None
        self.emulator = None      # the emulator's command line
        self.emulated_by = None
        self.build_label = None   # the build's label as the run gave it
        self.arithmetic = None    # "x87", "ieee", "fused" or None
        self.interrupted = None   # True where the run was interrupted during it

    def early(self, why):
        self.complete = False
        if not self.ended:
            self.ended = why

    def run_name(self):
        return "%s %s" % (self.date or "no date", self.label)


class Problem:
    """A message about the input: a file and line that could not be read as a report."""

    def __init__(self, path, line, text):
        self.path, self.line, self.text = path, line, text

    def __str__(self):
        return "%s:%s: %s" % (self.path, self.line, self.text) if self.line else \
            "%s: %s" % (self.path, self.text)


def numbers(text):
    return [Printed(x) for x in re.findall(NUMBER, text)]


def table_rows(lines, names, first_int=True, min_values=None):
    """Rows of numbers with a size first: a dict per row, named columns."""
    rows = []
    for line in lines:
        s = line.strip()
        if not re.match(r"^\d+\+?\s", s):
            continue
        vals = numbers(s.replace("+", " "))
        need = min_values if min_values is not None else len(names)
        if len(vals) < need or len(vals) > len(names):
            continue
        rows.append({n: (int(v) if first_int and i == 0 else v)
                     for i, (n, v) in enumerate(zip(names, vals))})
    return rows


def has(lines, pattern):
    rx = re.compile(pattern)
    return any(rx.search(l) for l in lines)


def end_check(rep, lines, pattern, what):
    if not has(lines, pattern):
        rep.early("no %s line" % what)


def label_from_title(rep, lines, title):
    """The build label: group 1 of the report's title line, stripped."""
    for line in lines:
        mm = title.match(line)
        if mm:
            rep.label = mm.group(1).strip()
