# Regression marks over the archive's headline figures: each run's figure judged against
# the same machine's earlier runs of the same build and target (the rule and its thresholds
# are stats.judge's), the one-line texts of the marks with why each figure has its mark or
# none, and the marks of one run as the end of ./run.sh prints them: what was judged, or
# why nothing was and what to do about it.
import datetime
import statistics

from .. import stats
from ..figures_text import worked_out

# why a run never serves as a reference, in the order the marks name them
CAVEATS = ("emulated", "busy", "clock reduced")
# what makes runs that do serve as one, for each of those
REMEDIES = {
    "emulated": "run the target natively",
    "busy": "keep other work off the programs' core and the machine's other cores under "
            "%g %% busy (more than %g of a core of other work on the programs' core on "
            "average makes a run busy)" % (stats.BUSY_OTHER_SHARE * 100, stats.BUSY_CORES),
    "clock reduced": "keep the clock at its maximum (a cool board on a sufficient power "
                     "supply)",
}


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
    runs (against: the points judged against, oldest first; earlier: how many runs of the
    series came before it; refused: of those, the ones that may not serve as a reference,
    by caveat)."""

    def __init__(self, row):
        self.row = row
        self.spread = stats.Spread(row.values)
        self.judgement = None
        self.against = []
        self.earlier = 0
        self.refused = {}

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
    refused = {}
    for n, p in enumerate(points):
        p.against = kept[-stats.REFERENCE_MOST:]
        p.earlier, p.refused = n, dict(refused)
        p.judgement = stats.judge(p.value, [q.value for q in p.against], p.row.better)
        if p.reference():
            kept.append(p)
        for caveat in p.caveats():
            refused[caveat] = refused.get(caveat, 0) + 1
    return points


def judged_series(rows):
    series = series_of(rows)
    for points in series.values():
        judge_points(points)
    return series


def day(started):
    return started[:10]


def why_not_judged(point):
    """Why a point was not judged, with the counts: too few earlier runs, and how many of
    them may not serve as a reference and why ("5 earlier runs of this build and target,
    all busy; none may serve as a reference"); "" where it was judged."""
    j = point.judgement
    if j is None:
        return "no judgement"
    if j.judged:
        return ""
    refused = point.earlier - len(point.against)  # all the references: fewer than needed
    if j.reference >= stats.REFERENCE_LEAST or not refused:
        return j.why
    kinds = " or ".join(c for c in CAVEATS if point.refused.get(c))
    runs = "%d earlier run%s of this build and target" % (
        point.earlier, "" if point.earlier == 1 else "s")
    if refused == point.earlier:
        return "%s, %s%s; none may serve as a reference" % (
            runs, "all " if point.earlier > 1 else "", kinds)
    return "%s, %d of them %s; %d may serve as a reference, %d needed" % (
        runs, refused, kinds, j.reference, stats.REFERENCE_LEAST)


def mark_text(point):
    """The mark of a point in a few words, with why it has it or none: "regression -20.0 %
    against 5 runs", "unmarked: +0.4 % against 5 runs, inside 95.00 to 105.00", or "not
    judged: " and why; with its caveats."""
    j = point.judgement
    caveats = point.caveats()
    if j is None or not j.judged:
        said = "not judged: " + why_not_judged(point)
    elif j.mark:
        said = "%s %s against %d runs" % (j.mark, j.change_text(), j.reference)
    else:
        said = "unmarked: %sagainst %d runs, inside %s to %s" % (
            j.change_text() + " " if j.change is not None else "", j.reference,
            worked_out(j.band[0]), worked_out(j.band[1]))
    if caveats:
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
    """The lines the end of ./run.sh prints for its run's points: one per marked figure;
    where none was marked, one saying how many were judged, or, where none was, why not
    and what to do about it; whose: the runs they are of, as the lines name them."""
    marked = [p for p in points if p.mark()]
    lines = [console_line(p) for p in marked]
    judged = sum(1 for p in points if p.judgement and p.judgement.judged)
    machines = "this machine's" if whose == "this run" else "their machines'"
    caveats = []
    for p in points:
        caveats += [c for c in p.caveats() if c not in caveats]
    if not marked and judged:
        unjudged = len(points) - judged
        lines.append("No regression: %d headline figure%s of %s judged against %s "
                     "earlier runs, none outside their spread%s" % (
                         judged, "" if judged == 1 else "s", whose, machines,
                         "; %d not judged (fewer than %d earlier runs of their build and "
                         "target that may serve as reference)" % (unjudged,
                                                                  stats.REFERENCE_LEAST)
                         if unjudged else ""))
    elif not points:
        lines.append("Not judged: %s no headline speed to judge" % (
            "this run has" if whose == "this run" else "%s have" % whose))
    elif not judged:
        lines += not_judged_lines(points, whose, machines, caveats)
    if caveats and whose == "this run":
        lines.append("This run was %s: its figures are never a reference for later runs; "
                     "for runs that are, %s" % (" and ".join(caveats), remedy(caveats)))
    return lines


def remedy(caveats):
    return "; ".join(REMEDIES[c] for c in CAVEATS if c in caveats)


def not_judged_lines(points, whose, machines, caveats):
    """The lines of points none of which was judged: why, with the counts (the figures of
    each reason), and what would have them judged."""
    reasons = {}
    for p in points:
        reasons.setdefault(why_not_judged(p), []).append(p)
    head = "Not judged: no headline figure of %s (%d in all) was judged against %s earlier " \
        "runs" % (whose, len(points), machines)
    if len(reasons) == 1:
        lines = ["%s: %s" % (head, next(iter(reasons)))]
    else:
        lines = [head + ":"] + ["  %d of them: %s" % (len(ps), why)
                                for why, ps in reasons.items()]
    # the runs still needed: this run counts for the next where it may serve as a reference
    needed = max(stats.REFERENCE_LEAST - len(p.against) - (1 if p.reference() else 0)
                 for p in points)
    # what made the earlier runs no reference (and this run's, where no line says it)
    wanted = [c for c in CAVEATS if any(p.refused.get(c) for p in points) or
              (c in caveats and whose != "this run")]
    lines.append("To have %s judged: %s%s" % ("it" if len(points) == 1 else "them",
        "run them again: the next run is judged against this one and those before it"
        if needed <= 0 else
        "%d more run%s of the same builds and targets on this machine that may serve as a "
        "reference; the run after that is judged" % (
            needed, "" if needed == 1 else "s"),
        "; " + remedy(wanted) if wanted else ""))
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
            "not judged": why_not_judged(point),
            "not a reference": point.caveats(),
            "reason": mark_text(point)}


def parse_started(text):
    """An ISO 8601 UTC start as a datetime (None where it is not one)."""
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
    except (TypeError, ValueError):
        return None
