# The tidy exports, results.csv and results.json: one row per observation (a value a report
# printed, or one the tool worked out from them), its columns declared once with their
# types and meanings, and the records of the runs and reports beside them in the JSON.
import csv
import math
import re

from . import copies, stats
from .compare import as_shown, better, compared_with, counterpart, ratio_to_baseline
from .escaping import shown
from .figures_text import figure, ratio_3_digits
from .json_records import compact, object_to
from .marks import MARKS
from .parse import PROGRAMS, headline_names
from .programs.facts import CATEGORIES, split_kind
from .reading import UNKNOWN_MACHINE

SCHEMA_VERSION = 2  # of results.json; the first had no version, no observations
UNITS = re.compile(r"^(.*?)\s*(?<!\S)(MB/s|ms/file|MFLOPS|MWIPS|MOPS|VAX MIPS|FPS|MHz|C|ms|s"
                   r"|MB|seconds|per second|ns per run)$")
SUMMARY = "summary"  # the program column of the rows of a run's summary against the baseline
TRUE, FALSE = "true", "false"  # booleans in the CSV, as in the JSON


# ---- what a report's values are ----

def split_value(name):
    """A value name as test, size in KB and unit: "RAM 8192 KB MB/s" -> ("RAM", 8192, "MB/s")."""
    m = re.match(r"^(.*) (MHz|C) (min|max)$", name)
    if m:
        test, unit = "%s %s" % (m.group(1), m.group(3)), m.group(2)
    else:
        m = UNITS.match(name)
        test, unit = (m.group(1), m.group(2)) if m else (name, "")
    unit = "s" if unit == "seconds" else unit
    size = None
    s = re.search(r"(?<!\S)(\d+) (KB|MB)(?!\S)", test)
    if s:
        size = int(s.group(1)) * (1024 if s.group(2) == "MB" else 1)
        test = " ".join((test[:s.start()] + test[s.end():]).split())
    return test or name, size, unit


class Observation:
    """One row of the tidy exports: the report it is of (None for a run's summary), the run,
    the value's name among the report's values (None for a table cell) and its facts."""

    def __init__(self, report, run, name=None, test="", where="", seconds=None, size=None,
                 data_type="", unit="", value=None, kind="raw", statistic="", runs=None,
                 shown=False):
        self.r, self.run, self.name = report, run, name
        self.test, self.where, self.seconds, self.size = test, where, seconds, size
        self.data_type, self.unit, self.value = data_type, unit, value
        self.kind, self.statistic, self.runs = kind, statistic, runs
        self.shown = shown  # the figure the page's tables show: the one with the ratio
        self.baseline = None


def number_or_text(v):
    """(number, text) of a value: a number (None for an impossible figure), or a text fact."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return (None, "" if v is None else str(v))
    return (v, "")


def report_observations(r):
    """Every value a report printed, or the tool worked out from its lines (a mean), as
    observations: its values, then its table rows' cells."""
    facts = PROGRAMS[r.program]
    single = r.summary is None
    for n, v in r.values.items():
        if n == "precision":
            continue
        test, size, unit = split_value(n)
        kind = ""
        if facts.headline_column and facts.headline_of(n):
            loop, kind = split_kind(facts.headline_column)
            test = "%s %s" % (test, loop)
        yield Observation(r, r.run, n, test, size=size, data_type=kind, unit=unit, value=v,
                          kind="derived" if type(v) is float else "raw",
                          statistic="mean" if type(v) is float else "",
                          shown=single and facts.headline_of(n) is not None)
    for row in r.rows:
        prefix, where, size, columns = facts.place(row)
        seconds = row.get("seconds") if facts.monitor else None
        for c in columns:
            if facts.monitor and c == "seconds":
                continue
            loop, kind = split_kind(c)
            test, _, unit = split_value(loop)
            yield Observation(r, r.run, None, prefix + test, where.strip(), seconds,
                              size if size != "" else None, kind, unit or facts.row_unit,
                              row[c])


def spread_observations(shown_report):
    """The figures the tool works out of repeated reports: each headline figure's median
    (the figure the tables show) and coefficient of variation."""
    facts = PROGRAMS[shown_report.program]
    for n, s in shown_report.spread.items():
        test, size, unit = split_value(n)
        kind = ""
        if facts.headline_column:
            loop, kind = split_kind(facts.headline_column)
            test = "%s %s" % (test, loop)
        common = dict(test=test, size=size, data_type=kind, kind="derived", runs=s.runs)
        yield Observation(shown_report, shown_report.run, n, unit=unit, value=s.median,
                          statistic="median", shown=True, **common)
        yield Observation(shown_report, shown_report.run, n, unit="%", value=s.cv,
                          statistic="CV %", **common)


def summary_ratios(run, baseline):
    """(category, ratio) of each headline figure of the run's reports as shown against the
    baseline's, for the summary: both runs native, figures both have."""
    if baseline is None or run in compared_with(baseline) or run.emulated is not False or \
            baseline.emulated is not False:
        return []
    pairs = []
    for r in as_shown(run.reports):
        category = PROGRAMS[r.program].category
        if category is None or counterpart(r, baseline) is None:
            continue
        for n in headline_names(r.program, [r]):
            if better(r.program, n) and PROGRAMS[r.program].summed(n):
                x = ratio_to_baseline(r, n, baseline)
                if x is not None and x > 0 and math.isfinite(x):
                    pairs.append((category, x))
    return pairs


def unsummed(runs):
    """(program, [figure names], why) of each program whose headline figures in the runs'
    reports include some its record leaves out of the summary."""
    out = []
    for program in dict.fromkeys(r.program for run in runs for r in run.reports):
        names = [n for n in headline_names(program, [r for run in runs for r in run.reports
                                                     if r.program == program])
                 if not PROGRAMS[program].summed(n)]
        if names:
            out.append((program, names, PROGRAMS[program].unsummed_why))
    return out


def run_summary(run, baseline):
    """{category or "overall": (geometric mean, count)} of the run against the baseline."""
    return stats.summary(summary_ratios(run, baseline), CATEGORIES)


def observations(reports, baseline=None):
    """The tidy rows of the reports: every value of every report, the medians of repeated
    reports, and each run's summary against the baseline."""
    shown_reports = as_shown(reports)  # also gives each repeated report its spread
    runs = list(dict.fromkeys(r.run for r in reports))  # in their reports' order
    read = {id(r) for r in reports}
    for r in reports:
        found = list(report_observations(r)) or [Observation(r, r.run)]  # one row at least
        for o in found:
            o.baseline = baseline
            yield o
    for s in shown_reports:
        if s.spread and id(s) not in read:
            for o in spread_observations(s):
                o.baseline = baseline
                yield o
    for run in runs:
        for category, (mean, count) in run_summary(run, baseline).items():
            o = Observation(None, run, test=category, unit="ratio to baseline", value=mean,
                            kind="derived", statistic="geometric mean", runs=count)
            o.baseline = baseline
            yield o


# ---- the columns ----

class Column:
    """A column of the tidy rows: name, type (text, number, integer or boolean), what it
    means (the README's table says the same) and how it is taken from an Observation (None
    for an empty cell)."""

    def __init__(self, name, type, meaning, take):
        self.name, self.type, self.meaning, self.take = name, type, meaning, take


def of_report(take):
    return lambda o: take(o.r) if o.r is not None else None


def ratio_of(o):
    if not o.shown or o.r is None or not better(o.r.program, o.name):
        return None
    return ratio_to_baseline(o.r, o.name, o.baseline)


def noise_of(o):
    if ratio_of(o) is None:
        return None
    base = counterpart(o.r, o.baseline)
    if base is (o.r.summary or o.r):
        return None
    return stats.within_noise(o.r.spread.get(o.name), base.spread.get(o.name))


def mark_column(mark):
    def take(o):
        if o.r is None or not mark.known(o.r):
            return None
        if mark.on == "ratio":
            return noise_of(o) if ratio_of(o) is not None else None
        return mark.test(o.r, o.name, o.baseline)
    return Column(mark.name, "boolean", mark.legend[0].upper() + mark.legend[1:], take)


def clock_of(key):
    return of_report(lambda r: r.clock[key] if r.clock else None)


COLUMNS = [
    Column("run", "text", "the run's label (host, day, target)", lambda o: o.run.label),
    Column("run number", "integer", "the run's number in the list of runs",
           lambda o: o.run.number),
    Column("baseline", "boolean", "whether the run is the baseline", lambda o: o.run.baseline),
    Column("host", "text", "the machine's host name, where its description gives it",
           lambda o: o.run.fact("host") or None),
    Column("target", "text", "the target the program was built for",
           lambda o: (o.r.target if o.r is not None else o.run.target) or None),
    Column("program", "text", "the program, or `summary` for a run's summary against the "
           "baseline", lambda o: o.r.program if o.r is not None else SUMMARY),
    Column("build", "text", "the build's label", of_report(lambda r: r.label or None)),
    Column("precision", "text", "`single` or `double` where the report prints it",
           of_report(lambda r: r.values.get("precision"))),
    Column("test", "text", "what was measured (a summary: its category or `overall`)",
           lambda o: o.test),
    Column("where", "text", "the row's place in the program's table (`at 1280x720`, "
           "`900+ triangles`)", lambda o: o.where or None),
    Column("seconds", "number", "thermwatch's samples: the time from its first sample",
           lambda o: o.seconds),
    Column("size KB", "number", "the data size of the test", lambda o: o.size),
    Column("data type", "text", "`Dble`, `Sngl`, `Int32`, `Float` or `Int` where the table "
           "has one", lambda o: o.data_type or None),
    Column("unit", "text", "the value's unit", lambda o: o.unit or None),
    Column("direction", "text", "for a headline figure, which way it is better: `higher` or "
           "`lower`", lambda o: better(o.r.program, o.name) if o.r is not None and o.name
           else None),
    Column("headline", "boolean", "whether the value is a headline figure of its program",
           lambda o: bool(o.r is not None and o.name and
                          PROGRAMS[o.r.program].headline_of(o.name))),
    Column("kind", "text", "`raw`: as a report printed it; `derived`: worked out by the tool "
           "(rounded as the page shows it)", lambda o: o.kind),
    Column("statistic", "text", "what a derived value is: `mean`, `median`, `CV %`, "
           "`geometric mean`", lambda o: o.statistic or None),
    Column("value", "number", "the value (empty for a text fact or an impossible figure)",
           lambda o: number_or_text(o.value)[0]),
    Column("text", "text", "a fact the report printed that is no number (a path, a screen "
           "size)", lambda o: number_or_text(o.value)[1] or None),
    Column("runs", "integer", "a median or CV: the repeated reports it is of; a summary: the "
           "ratios it is made of", lambda o: o.runs),
    Column("ratio to baseline", "number", "for the headline figure the page shows, its ratio "
           "to the baseline's (above 1 faster, whichever the direction; 1 for the baseline's "
           "own)", ratio_of),
] + [mark_column(m) for m in MARKS] + [
    Column("date", "text", "the report's date", of_report(lambda r: r.date or None)),
    Column("machine", "text", "the machine of the report's cpuinfo block",
           of_report(lambda r: r.machine or UNKNOWN_MACHINE)),
    Column("numeric check", "text", "`as expected`, `non-standard` or `wrong`, for programs "
           "that check", of_report(lambda r: r.verdict or None)),
    Column("complete", "boolean", "whether the report ran to its end",
           of_report(lambda r: r.complete)),
    Column("file", "text", "the results file", of_report(lambda r: r.path)),
    Column("line", "integer", "the report's first line in it", of_report(lambda r: r.line)),
    Column("busy cores", "number", "the other work before the program, in cores, where "
           "measured", of_report(lambda r: r.busy)),
    Column("min MHz", "number", "the lowest clock while the program ran", clock_of("min MHz")),
    Column("max MHz", "number", "the highest clock while it ran", clock_of("max MHz")),
    Column("max C", "number", "the highest temperature while it ran", clock_of("max C")),
    Column("tree", "text", "from the run record: the build tree", of_report(lambda r: r.tree)),
    Column("executable", "text", "from the run record: the executable",
           of_report(lambda r: r.executable)),
    Column("emulator", "text", "from the run record: the emulator's command line",
           of_report(lambda r: r.emulator)),
    Column("emulated by", "text", "the emulation's name", of_report(lambda r: r.emulated_by)),
    Column("build as run", "text", "from the run record: the build's label as the run gave it",
           of_report(lambda r: r.build_label)),
    Column("arithmetic", "text", "`x87`, `ieee` or `fused`", of_report(lambda r: r.arithmetic)),
    Column("interrupted", "boolean", "whether the run was interrupted during the program "
           "(empty without a run record)", of_report(lambda r: r.interrupted)),
]


def readme_table():
    """The columns as the README's table documents them."""
    return "\n".join(["| Column | Type | Meaning |", "|---|---|---|"] +
                     ["| `%s` | %s | %s |" % (c.name, c.type, c.meaning) for c in COLUMNS])


def typed(column, v):
    """A value as its column's type has it (JSON): numbers as numbers, booleans as booleans."""
    if v is None or v == "":
        return None
    if column.type == "boolean":
        return bool(v)
    if column.type in ("number", "integer"):
        if isinstance(v, float) and not math.isfinite(v):
            return None
        return v
    return str(v)


def rounded(o, column, v):
    """A derived value as the page shows it: a ratio or a geometric mean to three digits,
    a CV to one decimal, another figure the tool worked out with two."""
    if v is None or column.type != "number":
        return v
    if column.name == "ratio to baseline" or (column.name == "value" and
                                              o.statistic == "geometric mean"):
        return float(ratio_3_digits(v))
    if column.name == "value" and o.statistic == "CV %":
        return float(stats.cv_text(v))
    if column.name == "value" and o.kind == "derived" and type(v) is float:
        return float(figure(v))
    return v


def row(o):
    """{column name: value} of an observation, typed and rounded."""
    return {c.name: typed(c, rounded(o, c, c.take(o))) for c in COLUMNS}


def csv_cell(o, column, v):
    """A cell of the CSV: empty for none, `true` or `false`, a raw value as its report
    printed it, a derived one as the page shows it."""
    if v is None:
        return ""
    if column.type == "boolean":
        return TRUE if v else FALSE
    if column.name == "value" and o.kind == "raw":
        return shown(str(o.value))  # 1024.0 stays 1024.0
    if column.name == "ratio to baseline" or o.statistic == "geometric mean" and \
            column.name == "value":
        return ratio_3_digits(v)  # to three digits, as the page writes it (0.500)
    if column.name == "value" and o.statistic == "CV %":
        return stats.cv_text(v)
    if column.name == "value" and o.kind == "derived":
        return figure(v)
    if isinstance(v, float):
        return repr(v)
    return shown(str(v))


def write_csv(path, reports, baseline=None):
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv_to(f, reports, baseline)


def csv_to(f, reports, baseline=None):
    """results.csv into the open text file f (opened with newline="")."""
    w = csv.writer(f)
    w.writerow([c.name for c in COLUMNS])
    for o in observations(reports, baseline):
        values = row(o)
        w.writerow([csv_cell(o, c, values[c.name]) for c in COLUMNS])


# ---- the JSON's records of the runs and reports ----

def json_value(v):
    """A value as JSON has it: JSON has no infinity, so an infinite number is null."""
    if isinstance(v, float) and not math.isfinite(v):
        return None
    if isinstance(v, dict):
        return {k: json_value(x) for k, x in v.items()}
    if isinstance(v, list):
        return [json_value(x) for x in v]
    return v


def headline_figures(r, baseline):
    """Each headline figure of the report: its unit, which way it is better, its ratio to
    the baseline (above 1 faster; null where there is none) and whether that lies within
    the noise (null where it cannot be said)."""
    figures = {}
    shown_report = r.summary or r
    base = counterpart(r, baseline)
    for name in headline_names(r.program, [r]):
        headline = PROGRAMS[r.program].headline_of(name)
        x = ratio_to_baseline(r, name, baseline) if headline.better else None
        figures[name] = {
            "unit": headline.unit, "direction": headline.better,
            "ratio to baseline": float(ratio_3_digits(x)) if x is not None else None,
            "within noise": stats.within_noise(shown_report.spread.get(name),
                                               base.spread.get(name))
            if x is not None and base is not shown_report else None}
    return figures


def report_record(r, baseline):
    """The JSON record of a report: its facts, values, rows and marks."""
    return {
        "program": r.program, "run": r.run.label, "target": r.target,
        "emulated": r.emulated, "label": r.label, "date": r.date,
        "machine": r.machine or UNKNOWN_MACHINE,
        "verdict": r.verdict or None, "complete": r.complete, "file": r.path, "line": r.line,
        "additional": r.additional, "ended": r.ended or None, "values": r.values,
        "rows": r.rows, "notes": r.notes,
        "spread": {n: s.as_dict() for n, s in r.spread.items()},
        "busy cores": r.busy, "machine busy": stats.busy_run(r.busy, r.during)
        if r.busy is not None or stats.measured_during(r.during) else None,
        "clock": r.clock, "clock reduced": bool(r.clock["reduced"]) if r.clock else None,
        "marks": [m.name for m in MARKS if m.on == "figure" and m.test(r, None, baseline)],
        "headline figures": headline_figures(r, baseline),
        "tree": r.tree, "executable": r.executable, "emulator": r.emulator,
        "emulated by": r.emulated_by, "build as run": r.build_label,
        "arithmetic": r.arithmetic, "interrupted": r.interrupted}


def write_json(path, reports, problems, runs=(), baseline=None):
    with open(path, "w", encoding="utf-8") as f:
        json_to(f, reports, problems, runs, baseline)


def json_to(f, reports, problems, runs=(), baseline=None):
    """results.json into the open text file f (JSON escapes control characters itself): its
    schema version, the columns of the observations, the runs (with their summaries), the
    reports, the observations (the CSV's rows) and the input problems, each list one record
    a line as it is made; the repeated reports' spreads, which the reports' records show,
    are worked out first."""
    as_shown(reports)
    object_to(f, json_members(reports, problems, runs, baseline), json_text)


def json_members(reports, problems, runs, baseline):
    """results.json's members, (name, value), its lists as generators."""
    yield "schema version", SCHEMA_VERSION
    yield "columns", ({"name": c.name, "type": c.type, "meaning": c.meaning} for c in COLUMNS)
    yield "runs", (dict(run.as_dict(), summary={
        k: {"geometric mean": float(ratio_3_digits(m)), "figures": n}
        for k, (m, n) in run_summary(run, baseline).items()}) for run in runs)
    yield "reports", (report_record(r, baseline) for r in reports)
    yield "observations", (row(o) for o in observations(reports, baseline))
    yield "problems", ({"file": p.path, "line": p.line, "message": p.text} for p in problems)
    copied = {}
    copies.into_json(copied, runs)  # ./run.sh --copies: their figures, where runs have some
    yield from copied.items()


def json_text(v):
    """A value as one line of JSON, an infinite number as null (JSON has no infinity)."""
    return compact(json_value(v))
