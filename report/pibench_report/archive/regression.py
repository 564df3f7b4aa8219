# Regression marks over the archive's headline figures: each run's figure judged against
# the same machine's earlier runs of the same build and target (the rule and its thresholds
# are stats.judge's), the one-line texts of the marks, and the marks of one run as the end
# of ./run.sh prints them.
import datetime
import statistics

from .. import stats
from ..figures_text import worked_out

# why a run never serves as a reference, in the order the marks name them
CAVEATS = ("emulated", "busy", "clock reduced")


class Row:
    """One headline figure of one run, as the archive holds it: the machine (key and shown
    name), build label, target, program, test (the figure's name), start of the run (ISO
    8601 UTC text), its figures (one per repeated report), unit, which way it is better
    ("higher", "lower" or None), the run (its id in the archive) and why the run cannot be
    a reference (emulated, busy, clock reduced)."""

    __slots__ = ("machine", "build", "target", "program", "test", "started", "values",
                 "unit", "better", "run", "machine_name", "emulated", "busy",
                 "clock_reduced", "host", "board", "folder")

    def __init__(self, machine, build, target, program, test, started, values, unit="",
                 better=None, run=None, machine_name=None, emulated=False, busy=False,
                 clock_reduced=False, host="", board="", folder=""):
        self.machine, self.build, self.target = machine, build, target
        self.program, self.test, self.started = program, test, started
        self.values, self.unit, self.better, self.run = list(values), unit, better, run
        self.machine_name = machine_name or machine
        self.emulated, self.busy, self.clock_reduced = emulated, busy, clock_reduced
        self.host, self.board, self.folder = host, board, folder

    def series(self):
        """What the rows of one history share: machine, build, target, program and test."""
        return (self.machine, self.build, self.target, self.program, self.test)


class Point:
    """One run of a series: its row, its spread and its judgement against the earlier
    runs (against: the points judged against, oldest first)."""

    def __init__(self, row):
        self.row = row
        self.spread = stats.Spread(row.values)
        self.judgement = None
        self.against = []

    @property
    def value(self):
        return self.spread.median

    def caveats(self):
        r = self.row
        return [c for c, on in zip(CAVEATS, (r.emulated, r.busy, r.clock_reduced)) if on]

    def reference(self):
        r = self.row
        return stats.reference_kept(r.emulated, r.busy, r.clock_reduced)

    def mark(self):
        return self.judgement.mark if self.judgement else None


def rule_text():
    """The regression rule in words, as the history page and the page of runs from the
    archive say it (and ./report.sh --help, in the same words)."""
    return ("a run's headline figure is marked a regression or an improvement where it lies "
            "outside the range of the same machine's latest %d earlier runs (at least %d) of "
            "its build and target, widened by %g %% of their median"
            % (stats.REFERENCE_MOST, stats.REFERENCE_LEAST, stats.REFERENCE_NOISE))


def series_of(rows):
    """The rows as histories: series key -> its points, oldest first (rows without a
    figure left out; equal starts kept in the order given)."""
    found = {}
    for row in rows:
        if row.values:
            found.setdefault(row.series(), []).append(row)
    return {key: [Point(r) for r in sorted(rs, key=lambda r: r.started)]
            for key, rs in found.items()}


def judge_points(points):
    """Judges each point of one series against the latest earlier points that may serve
    as a reference (never the emulated, busy or clock-reduced ones)."""
    kept = []
    for p in points:
        p.against = kept[-stats.REFERENCE_MOST:]
        p.judgement = stats.judge(p.value, [q.value for q in p.against], p.row.better)
        if p.reference():
            kept.append(p)
    return points


def judged_series(rows):
    series = series_of(rows)
    for points in series.values():
        judge_points(points)
    return series


def day(started):
    return started[:10]


def mark_text(point):
    """The mark of a point in a few words: "regression -20.0 % against 5 runs", with its
    caveats; "" where it is inside the band, why where it was not judged."""
    j = point.judgement
    caveats = point.caveats()
    said = ""
    if j is None or not j.judged:
        said = "not judged: " + (j.why if j else "no judgement")
    elif j.mark:
        said = "%s %s against %d runs" % (j.mark, j.change_text(), j.reference)
    if caveats and said:
        said += " (%s: not a reference)" % ", ".join(caveats)
    return said


def console_line(point):
    """The line of one marked figure, as the end of ./run.sh prints it."""
    r, j = point.row, point.judgement
    first, last = day(point.against[0].row.started), day(point.against[-1].row.started)
    median = statistics.median([q.value for q in point.against])
    caveat = " (%s run: its figure may show it)" % ", ".join(point.caveats()) \
        if point.caveats() else ""
    return ("%s%s: %s %s (%s, \"%s\") %s %s, %s against the median %s of %d earlier runs "
            "(%s to %s; unmarked from %s to %s)" % (
                j.mark.capitalize(), caveat, r.program, r.test, r.target, r.build,
                worked_out(point.value), r.unit, j.change_text(), worked_out(median),
                j.reference, first, last, worked_out(j.band[0]), worked_out(j.band[1])))


def run_marks(rows, run):
    """The points of one run (its archive id) judged against their series' earlier runs,
    in the rows' order of programs and tests."""
    points = []
    for key, series in judged_series(rows).items():
        points += [p for p in series if p.row.run == run]
    return points


def run_summary(points, whose="this run"):
    """The lines the end of ./run.sh prints for its run's points: one per marked figure, or
    one saying that nothing was marked (and how many were judged); whose: the runs they are
    of, as the lines name them."""
    marked = [p for p in points if p.mark()]
    lines = [console_line(p) for p in marked]
    judged = sum(1 for p in points if p.judgement and p.judgement.judged)
    if not marked:
        unjudged = len(points) - judged
        lines.append("No regression: %d headline figure%s of %s judged against %s "
                     "earlier runs, none outside their spread%s" % (
                         judged, "" if judged == 1 else "s", whose,
                         "this machine's" if whose == "this run" else "their machines'",
                         "; %d not judged (fewer than %d earlier runs of their build and "
                         "target that may serve as reference)" % (unjudged,
                                                                  stats.REFERENCE_LEAST)
                         if unjudged else ""))
    caveats = []
    for p in points:
        caveats += [c for c in p.caveats() if c not in caveats]
    if caveats and whose == "this run":
        lines.append("This run was %s: its figures are never a reference for later runs"
                     % " and ".join(caveats))
    return lines


def regressed(points):
    return any(p.mark() == stats.REGRESSION for p in points)


def as_dict(point):
    """A point's mark as the CSV and JSON carry it."""
    j = point.judgement
    return {"mark": j.mark if j else None,
            "change %": None if not j or j.change is None else round(j.change, 2),
            "judged against": [{"run": q.row.run, "started": q.row.started,
                                "value": q.value} for q in point.against]
            if j and j.judged else [],
            "band": list(j.band) if j and j.band else None,
            "not judged": (j.why if j else "") if not (j and j.judged) else "",
            "not a reference": point.caveats()}


def parse_started(text):
    """An ISO 8601 UTC start as a datetime (None where it is not one)."""
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
    except (TypeError, ValueError):
        return None
