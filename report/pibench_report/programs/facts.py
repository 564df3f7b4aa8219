# What the report tool knows of one program, the types every program's module builds its
# record from: Program, its Headline figures and its Plots, the categories of the page's
# summary, the choices of ./run.sh --copies, the ways a program's reports begin and the data
# types a table column may name.
import re

from ..reading import HASHES

# what the programs measure, in the order of the page's summary
CATEGORIES = ("CPU", "memory", "files", "graphics")
# whether ./run.sh --copies runs a program as copies: by default, only when it is named with
# --program, or never (the run's monitor)
COPIES_BY_DEFAULT, COPIES_WHEN_NAMED = "by default", "when named"
# what a program may need ./run.sh to give it, as its build's row of programs.tsv says too: a
# display to draw on, a drive for its data files, the monitor's place in the background
NEEDS = ("display", "drive", "monitor")


class Headline:
    """A headline figure, or a family of them: the value names it takes (a pattern the whole
    name matches), their unit and which way is better (stats.HIGHER, stats.LOWER, or None
    for a figure that is no speed, which has no ratio to the baseline)."""

    def __init__(self, names, unit, better):
        self.names, self.unit, self.better = re.compile(names), unit, better

    def takes(self, name):
        return bool(self.names.fullmatch(name))


class Plot:
    """A plot of the page: its file name, title, place among the plots (rank), whether it
    takes the page's width, and the function that draws it, draw(reports, programs), from
    the reports of the programs that name it and those programs' records by name (PNG
    bytes, or None where they hold none of its data)."""

    def __init__(self, name, title, rank, draw, wide=False):
        self.name, self.title, self.rank, self.draw, self.wide = name, title, rank, draw, wide


def starts_at_title(program, lines):
    """Indexes of the lines where the program's reports begin: each title line, with the
    line of '#' and the empty lines above it."""
    starts = []
    for i, line in enumerate(lines):
        if program.title.match(line):
            j = i
            while j > 0 and (not lines[j - 1].strip() or HASHES.match(lines[j - 1])) and \
                    (j - 1) not in starts and (starts == [] or j - 1 > starts[-1]):
                j -= 1
                if HASHES.match(lines[j]):
                    break
            starts.append(j)
    return starts


def starts_at_hashes(program, lines):
    """Indexes of the lines of '#' that begin the program's reports (its only such line)."""
    return [i for i, line in enumerate(lines) if HASHES.match(line)]


def keep_chunk(path, chunk, start, end, reports, problems):
    return chunk


def place_in_table(row):
    """A table row's place for the CSV: (test prefix, where, size KB, value columns); a
    size first in KB, or the first column a name the row goes by."""
    keys = list(row)
    if keys and keys[0] == "KB":
        return "", "", row["KB"], keys[1:]
    return "", "", "", keys[1:]


class Program:
    """What the tool knows of one program, each fact declared here once (the README's
    tables, the C++ sources' results file names and the builds' needs are checked against it):
    name, files: its results files (the names its C++ sources write, or its builds'
    RESULTS); title: the title line of its reports (group 1 its build label where it has
    one); starts: where its reports begin (starts_at_title, starts_at_hashes or its own);
    parser(rep, lines): reads one report; headlines: its Headline figures in the tables'
    order, note: a line on what they are; row_unit: the unit of its table rows, place: a
    row's place for the CSV, headline_column: the table column its headline figures come
    from; expected(rep): why a non-standard verdict is what its build gives ("" where it is
    not); arithmetic(rep): the build's arithmetic from its label, for reports without a run
    record; normal_status: the exit status of its normal, complete run; described: whether
    its reports end with the system description; split: cuts off what follows a report that
    is no part of it; too_short: why lines before its first report hold no rating; needs:
    what ./run.sh must give it, some of NEEDS (its builds say the same with
    suite_run_needs); monitor: whether it is the run's monitor, which the run stops (the
    program that needs "monitor"); plots: its Plots; bar_hatch: its bars' hatch in a plot
    shared with another program; signed: the values that may be negative (a pattern the
    whole name matches); category: the part of the machine its speeds measure (one of
    CATEGORIES; None for the monitor, whose figures are no speeds); copies: whether
    ./run.sh --copies runs it as copies (COPIES_BY_DEFAULT, COPIES_WHEN_NAMED, or None for
    never); unsummed: the headline figures shown but left out of the page's summary (a
    pattern the whole name matches), unsummed_why: why, as the page says it."""

    def __init__(self, name, files, title, parser, headlines, note="", starts=starts_at_title,
                 row_unit="", place=place_in_table, headline_column="", expected=None,
                 arithmetic=None, normal_status=0, described=True, split=keep_chunk,
                 too_short="", needs=(), plots=(), bar_hatch=None, signed=None,
                 category=None, copies=None, unsummed=None, unsummed_why=""):
        self.name, self.files, self.title, self.parser = name, files, title, parser
        self.headlines, self.note, self.starts = headlines, note, starts
        self.row_unit, self.place, self.headline_column = row_unit, place, headline_column
        self.expected = expected or (lambda rep: "")
        self.arithmetic = arithmetic or (lambda rep: None)
        self.normal_status, self.described, self.split = normal_status, described, split
        self.too_short, self.plots = too_short, list(plots)
        if not set(needs) <= set(NEEDS):
            raise ValueError("%s: needs %r are not all of %s" % (name, needs, NEEDS))
        self.needs = tuple(needs)
        self.monitor = "monitor" in self.needs
        self.bar_hatch = bar_hatch
        self.signed_names = re.compile(signed) if signed else None
        if category is not None and category not in CATEGORIES:
            raise ValueError("%s: category %r is none of %s" % (name, category, CATEGORIES))
        self.category = category
        self.copies = copies
        self.unsummed = re.compile(unsummed) if unsummed else None
        self.unsummed_why = unsummed_why

    def summed(self, name):
        """Whether the value name, where it is a headline figure, counts in the summary."""
        return not (self.unsummed and self.unsummed.fullmatch(name))

    def signed(self, name):
        """Whether the value name may be negative (all the others are speeds, times, sizes
        or counts, which cannot)."""
        return bool(self.signed_names and self.signed_names.fullmatch(name))

    def report_starts(self, lines):
        return self.starts(self, lines)

    def headline_of(self, name):
        """The Headline that takes the value name, or None where it is no headline figure."""
        return next((h for h in self.headlines if h.takes(name)), None)


# the data types a column of a program's table may end in ("x[m]=y[m] Int32")
DATA_TYPES = ("Dble", "Sngl", "Int32", "Float", "Int")


def split_kind(column):
    """A table column as loop kind and data type: "x[m]=y[m] Int32" -> ("x[m]=y[m]", "Int32")."""
    words = column.split()
    kind = next((w for w in words if w in DATA_TYPES), "")
    rest = list(words)
    if kind:
        rest.remove(kind)
    return " ".join(rest), kind
