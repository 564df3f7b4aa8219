# What the report tool writes: the runs and their machines, the side-by-side tables with
# each run's ratio to the baseline, the verdicts, CSV and JSON of every value, the plots
# (matplotlib, Agg) and the one self-contained HTML page.
import base64
import copy
import csv
import html
import io
import json
import math
import os
import re

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.text import Text  # noqa: E402
from matplotlib.ticker import FuncFormatter  # noqa: E402

from . import copies, stats  # noqa: E402
from .escaping import shown, shown_lines  # noqa: E402
from .parse import PROGRAMS, headline_names  # noqa: E402
from .programs import HIGHER, LOWER  # noqa: E402

# one colour per run, the same in every plot and beside the run on the page
RUN_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
               "#7f7f7f", "#bcbd22", "#17becf"]
# one line style and marker per loop kind or data type of a plot
KIND_STYLES = [("-", "o"), ("--", "s"), (":", "^"), ("-.", "D"), ((0, (5, 1, 1, 1)), "v"),
               ((0, (1, 1)), "x")]
FONT = 11  # axis labels, ticks and legends alike

EMULATED_MARK, UNKNOWN_MARK = "*", "?"
MARKS_SAID = [
    (EMULATED_MARK, "emulated: the speed of the emulator on another processor, not of the "
                    "target's processor; it means nothing"),
    (UNKNOWN_MARK, "not known whether native or emulated: no machine description, and the "
                   "report's note does not say"),
]
DATA_TYPES = ("Dble", "Sngl", "Int32", "Float", "Int")
UNITS = re.compile(r"^(.*?)\s*(?<!\S)(MB/s|ms/file|MFLOPS|MWIPS|MOPS|VAX MIPS|FPS|MHz|C|ms|s"
                   r"|MB|seconds|per second|ns per run)$")


def mark(rep):
    """What follows each speed of the report: emulated, not known, or nothing for native."""
    if rep.emulated:
        return EMULATED_MARK
    return UNKNOWN_MARK if rep.emulated is None else ""


def kind(rep):
    """Native, emulated (by what) or not known, for one report."""
    if rep.emulated:
        return "emulated" + (" by " + rep.run.emulated_by if rep.run.emulated_by else "")
    return "native" if rep.emulated is False else "not known"


class Spread(stats.Spread):
    """The headline figure of a program run more than once, as the tables show it."""

    def text(self):
        return "%d runs, min %s, max %s, CV %s %%%s" % (
            self.runs, fmt(self.low), fmt(self.high), stats.cv_text(self.cv),
            ", UNSTABLE" if self.unstable else "")


def busy(rep):
    """Whether other work kept the machine busy before the report's program (or any of its
    repeated runs) ran."""
    return stats.busy(rep.busy)


def clock_reduced(rep):
    """Whether the report's program (or any of its repeated runs) ran with a reduced clock."""
    return bool(rep.clock and rep.clock["reduced"])


def merged_clock(clocks):
    """The clock held over repeated runs: the lowest and highest clock and temperature of
    any, reduced where any run's was (the firmware's flags are each run's own)."""
    clocks = [c for c in clocks if c]
    if not clocks:
        return None
    def most(key, pick):
        known = [c[key] for c in clocks if c[key] is not None]
        return pick(known) if known else None
    why = []
    for c in clocks:
        why += [w for w in c["why"] if w not in why]
    return {"min MHz": most("min MHz", min), "max MHz": most("max MHz", max),
            "max C": most("max C", max),
            "samples below": most("samples below", sum), "samples": most("samples", sum),
            "throttled before": None, "throttled after": None,
            "reduced": any(c["reduced"] for c in clocks), "why": why}


def clock_range(rep):
    """The clock and temperature range of the report's program: "600-1500 MHz, up to
    61.2 C", "1500 MHz", with the firmware's flags where known."""
    c = rep.clock
    if not c:
        return ""
    parts = []
    if c["min MHz"] is not None:
        parts.append("%d MHz" % c["min MHz"] if c["min MHz"] == c["max MHz"] else
                     "%d-%d MHz" % (c["min MHz"], c["max MHz"]))
    if c["max C"] is not None:
        parts.append("up to %.1f C" % c["max C"])
    if c["throttled before"] is not None:
        parts.append("throttled %s before, %s after" % (c["throttled before"], c["throttled after"]))
    return ", ".join(parts)


def clock_mark(rep):
    """"clock reduced (600 MHz)", with the firmware's reasons where it gave some, or "held"."""
    c = rep.clock
    if not c:
        return ""
    if not c["reduced"]:
        return "held"
    reasons = [w for w in c["why"] if not w.startswith("below the maximum")]
    inside = "; ".join(x for x in ("%d MHz" % c["min MHz"] if c["min MHz"] is not None else "",
                                   ", ".join(reasons)) if x)
    return "clock reduced (%s)" % inside


def group_key(r):
    return (id(r.run), r.program, r.path, r.label, str(r.values.get("precision", "")))


def as_shown(reports):
    """The reports as the tables show them: the complete reports of one program and build
    that one run appended to one file, more than one, become one report whose headline
    figures are their medians (each of them gets its spread and that report); the others
    are shown as they are."""
    groups = {}
    for r in reports:
        if r.complete:
            groups.setdefault(group_key(r), []).append(r)
    out = []
    for r in reports:
        group = groups.get(group_key(r), []) if r.complete else []
        if len(group) < 2:
            out.append(r)
            continue
        if r is not group[0]:
            continue
        summary = copy.copy(r)
        summary.values = dict(r.values)
        summary.spread = {}
        for name in headline_names(r.program, group):
            figures = [g.values.get(name) for g in group]
            if all(isinstance(f, (int, float)) and math.isfinite(f) for f in figures):
                summary.spread[name] = Spread(figures)
                summary.values[name] = summary.spread[name].median
        loads = [g.busy for g in group if g.busy is not None]
        summary.busy = max(loads) if loads else None
        summary.clock = merged_clock([g.clock for g in group])
        for g in group:
            g.spread, g.summary = summary.spread, summary
        out.append(summary)
    return out


def fmt(v):
    """A value as its report printed it; a value the tool worked out with two decimals."""
    if isinstance(v, float) and not math.isfinite(v):  # too large for a double: a damaged file
        return str(v)
    if isinstance(v, float) and type(v) is float:
        return "%.2f" % v if abs(v) >= 1 or v == 0 else "%.3g" % v
    return str(v)


def fmt_ratio(x):
    text = "%#.3g" % x
    return "%.0f" % x if "e" in text else text


def status(r):
    if r.complete:
        return "complete"
    if r.damaged:
        return "IMPOSSIBLE FIGURES: " + r.ended
    return "ENDED EARLY: " + r.ended + ("; the run was interrupted" if r.interrupted else "")


def counterpart(rep, baseline):
    """The baseline run's report that rep is compared with: the first of the same program
    (and of the same precision, where the report prints one), or None."""
    if baseline is None:
        return None
    key = (rep.program, rep.values["precision"]) if "precision" in rep.values else \
        (rep.program, None)
    base = first_reports(baseline).get(key)
    return base.summary or base if base else None


def first_reports(baseline):
    """The baseline run's first report of each program, (program, None), and of each
    program and precision: found once for all the reports compared with it."""
    kept = getattr(baseline, "first_reports", None)
    if kept is None or kept[0] != len(baseline.reports):
        firsts = {}
        for r in baseline.reports:
            firsts.setdefault((r.program, None), r)
            if "precision" in r.values:
                firsts.setdefault((r.program, r.values["precision"]), r)
        kept = baseline.first_reports = (len(baseline.reports), firsts)
    return kept[1]


def better(program, name):
    """Which way the program's figure is better: HIGHER, LOWER or None (no speed)."""
    headline = PROGRAMS[program].headline_of(name)
    return headline.better if headline else None


def ratio(rep, base, name):
    """The figure of rep against that of base, above 1 faster whichever way the figure is
    better (the baseline's time over rep's for a time), or None where there is none."""
    way = better(rep.program, name)
    v, b = rep.values.get(name), base.values.get(name)
    if way is None or not isinstance(v, (int, float)) or not isinstance(b, (int, float)):
        return None
    if way == HIGHER:
        return v / b if b != 0 else None
    return b / v if v != 0 else None


def ratio_to_baseline(rep, name, baseline):
    """The ratio of the figure as shown (the median of repeated runs) to its counterpart's
    in the baseline run: 1.0 for the baseline's own, None where there is none."""
    base = counterpart(rep, baseline)
    if base is None:
        return None
    shown = rep.summary or rep
    return 1.0 if base is shown and name in shown.values else ratio(shown, base, name)


def ratio_cell(rep, name, baseline, words=False):
    """A cell of the ratio rows: the ratio, marked like its figures, with "faster" or
    "slower" after it where words are asked for (and it is not 1.00); "baseline" for the
    baseline's own."""
    base = counterpart(rep, baseline)
    if base is None or name not in rep.values or name not in base.values:
        return ""
    if base is rep:
        return "baseline"
    x = ratio(rep, base, name)
    if x is None:
        return ""
    text = fmt_ratio(x) + (mark(rep) or mark(base))
    if words and fmt_ratio(x) != fmt_ratio(1.0):
        text += " faster" if x > 1 else " slower"
    return text


def verdict_text(r):
    if not r.verdict:
        return "-"
    if r.verdict == "non-standard" and PROGRAMS[r.program].expected(r):
        return "non-standard (expected)"
    return r.verdict


def side_by_side(program, reports, baseline=None, words=False):
    """Rows of a table whose columns are the reports: headers first, then one row per
    figure, each speed followed by the reports' ratios to the baseline's (with "faster" or
    "slower" where words are asked for)."""
    head = [["run"] + [r.run.label + (" (baseline)" if r.run.baseline else "") for r in reports],
            ["build"] + [r.label for r in reports]]
    if any("precision" in r.values for r in reports):
        head.append(["precision"] + [str(r.values.get("precision", "")) for r in reports])
    head += [["native or emulated"] + [kind(r) for r in reports],
             ["note"] + [r.additional for r in reports],
             ["date"] + [r.date for r in reports],
             ["machine"] + [r.machine for r in reports],
             ["where"] + ["%s:%d" % (r.path, r.line) for r in reports]]
    body = []
    compared = baseline is not None and any(r.run is not baseline for r in reports) and \
        any(counterpart(r, baseline) for r in reports)
    for n in headline_names(program, reports):
        body.append([n] + [figure_cell(r, n) for r in reports])
        if any(n in r.spread for r in reports):
            body.append(["  median of"] + [r.spread[n].text() if n in r.spread else ""
                                           for r in reports])
        if compared and better(program, n):
            body.append(["  ratio to baseline"] + [ratio_cell(r, n, baseline, words)
                                                   for r in reports])
    tail = [["report"] + [status(r) for r in reports]]
    if any(r.busy is not None for r in reports):
        tail.append(["machine load"] + [
            "" if r.busy is None else "machine busy (%.1f cores)" % r.busy if busy(r) else
            "quiet" for r in reports])
    if any(r.clock for r in reports):
        tail.append(["clock and temperature"] + [clock_range(r) for r in reports])
        tail.append(["clock held"] + [clock_mark(r) for r in reports])
    if any(r.verdict for r in reports):
        tail.append(["numeric check"] + [verdict_text(r) for r in reports])
    return head, body, tail


def figure_cell(r, name):
    """A figure as the tables show it, marked; "impossible" where the report's was left out."""
    if name not in r.values:
        return ""
    return "impossible" if r.values[name] is None else fmt(r.values[name]) + mark(r)


def by_program(reports):
    groups = {}
    for r in reports:
        groups.setdefault(r.program, []).append(r)
    return [(p, groups[p]) for p in PROGRAMS if p in groups]


def expected_notes(reports):
    """Why each expected non-standard verdict of the reports is what its build gives."""
    return ["%s, %s: %s" % (r.run.label, r.label, PROGRAMS[r.program].expected(r))
            for r in reports if verdict_text(r) == "non-standard (expected)"]


def marks_used(reports):
    used = {mark(r) for r in reports}
    return [(m, said) for m, said in MARKS_SAID if m in used]


def run_note(run):
    """The note of a run: the --note of its description, or the notes of its reports."""
    if run.fact("note"):
        return run.fact("note")
    if run.machine:
        return "(the default: its target and build)"
    notes = []
    for r in run.reports:
        if r.additional and r.additional not in notes:
            notes.append(r.additional)
    return "; ".join(notes[:2]) + (" (and %d more)" % (len(notes) - 2) if len(notes) > 2 else "")


def run_machine(run):
    """The machine of a run in one line: host, board, processor, cores, memory, system."""
    if not run.machine:
        return next((r.machine for r in run.reports if r.machine != "unknown machine"),
                    "unknown machine") + " (from the reports' cpuinfo)"
    f = run.fact
    parts = [f("host"), f("board"), f("processor"),
             "%s cores" % f("cores") if f("cores") else "",
             "%s-%s MHz" % (f("min MHz"), f("max MHz")) if f("max MHz") else "",
             "%s MB" % f("memory MB") if f("memory MB") else "", f("os"),
             " ".join(x for x in (f("architecture"), f("kernel")) if x)]
    return ", ".join(p for p in parts if p)


def provenance_text(run):
    """The run record's provenance of a run in one line: the suite's commit, each tree's
    compiler and flags, the governor, the firmware's settings, the layout, the pinning."""
    p = run.provenance()
    if p is None:
        return ""
    parts = []
    if p["suite commit"]:
        parts.append("suite %s%s" % (p["suite commit"], {True: " with changes",
                                                         False: ""}.get(p["suite changes"],
                                                                        ", changes not known")))
    for b in p["builds"]:
        parts.append("%s tree: %s %s" % (b["tree"], b["compiler"] or "compiler not known",
                                         b["flags"] or ""))
    if p["governor"]:
        parts.append("governor %s" % p["governor"])
    if isinstance(p["firmware"], dict) and p["firmware"]:
        parts.append("firmware " + ", ".join("%s=%s" % kv for kv in p["firmware"].items()))
    if p["layout"]:
        parts.append("%s address-space layout" % p["layout"])
    parts.append("pinned to core %s" % p["pinning core"] if p["pinning core"] is not None
                 else "not pinned")
    return "; ".join(" ".join(x.split()) for x in parts)


def run_rows(runs):
    """The runs and their machines: a header and one row per run (with the provenance of
    the runs that have a run record, where any has)."""
    recorded = any(run.provenance() is not None for run in runs)
    rows = [["#", "run", "target", "native or emulated", "builds", "note", "machine",
             "caches", "folder", "target known from"] + (["provenance"] if recorded else [])]
    for run in runs:
        builds = []
        for r in run.reports:
            if r.label and r.label not in builds:
                builds.append(r.label)
        rows.append(["%d" % run.number, run.label + (" (baseline)" if run.baseline else ""),
                     run.target or "not known", run.kind(), "; ".join(builds), run_note(run),
                     run_machine(run), run.fact("caches"),
                     os.path.dirname(run.reports[0].path),
                     run.how_known or "nothing: no machine description, no note"] +
                    ([provenance_text(run)] if recorded else []))
    return rows


def short(text, width=36):
    return text if len(text) <= width else text[:width - 3] + "..."


def text_tables(reports, problems, runs=(), baseline=None):
    reports = as_shown(reports)
    out = []
    if runs:
        out.append("== runs")
        for run in runs:
            out.append("  %d  %s%s: %s, %d reports, %s" % (
                run.number, run.label, " (baseline)" if run.baseline else "", run.kind(),
                len(run.reports), run.folder))
        out.append("")
    for program, reps in by_program(reports):
        head, body, tail = side_by_side(program, reps, baseline)
        kept = ("run", "build", "precision", "native or emulated", "note")
        rows = [[h[0]] + [short(c) for c in h[1:]] if h[0] == "note" else h
                for h in head if h[0] in kept] + body + tail
        rows = [[escaped(c) for c in row] for row in rows]
        widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
        note = PROGRAMS[program].note
        out.append("== %s%s" % (program, " (%s)" % note if note else ""))
        for row in rows:
            out.append("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
        out += ["  expected non-standard: " + n for n in expected_notes(reps)]
        out.append("")
    used = marks_used(reports)
    if used:
        out += ["%s %s" % (m, said) for m, said in used] + [""]
    if problems:
        out.append("== input problems")
        out += [str(p) for p in problems]
    return shown_lines("\n".join(out)) + "\n"


def escaped(cell):
    return shown(cell) if isinstance(cell, str) else cell


def verdict_rows(reports):
    return [[r.program, r.run.label, r.date, r.label, verdict_text(r), status(r),
             "%s:%d" % (r.path, r.line), "; ".join(
                 ([PROGRAMS[r.program].expected(r)] if verdict_text(r).endswith("(expected)")
                  else []) + r.notes[:3]) +
             (" (and %d more)" % (len(r.notes) - 3) if len(r.notes) > 3 else "")]
            for r in reports]


# ---- exports ----

def split_kind(column):
    """A table column as loop kind and data type: "x[m]=y[m] Int32" -> ("x[m]=y[m]", "Int32")."""
    words = column.split()
    kind = next((w for w in words if w in DATA_TYPES), "")
    rest = list(words)
    if kind:
        rest.remove(kind)
    return " ".join(rest), kind


def split_value(name):
    """A value name as test, size in KB and unit: "RAM 8192 KB MB/s" -> ("RAM", 8192, "MB/s")."""
    m = re.match(r"^(.*) (MHz|C) (min|max)$", name)
    if m:
        test, unit = "%s %s" % (m.group(1), m.group(3)), m.group(2)
    else:
        m = UNITS.match(name)
        test, unit = (m.group(1), m.group(2)) if m else (name, "")
    unit = "s" if unit == "seconds" else unit
    size = ""
    s = re.search(r"(?<!\S)(\d+) (KB|MB)(?!\S)", test)
    if s:
        size = int(s.group(1)) * (1024 if s.group(2) == "MB" else 1)
        test = " ".join((test[:s.start()] + test[s.end():]).split())
    return test or name, size, unit


class Entry:
    """One value of a report as the CSV has it: its test, size in KB, data type, unit, the
    value, and its name among the report's values (None for a table cell)."""

    def __init__(self, test, size, kind, unit, value, name):
        self.test, self.size, self.kind, self.unit = test, size, kind, unit
        self.value, self.name = value, name


def entries(r):
    """Every value of a report as an Entry: its values, then its table rows' cells."""
    facts = PROGRAMS[r.program]
    for n, v in r.values.items():
        if n == "precision":
            continue
        test, size, unit = split_value(n)
        kind = ""
        if facts.headline_column and facts.headline_of(n):
            loop, kind = split_kind(facts.headline_column)
            test = "%s %s" % (test, loop)
        yield Entry(test, size, kind, unit, v, n)
    for row in r.rows:
        prefix, where, size, columns = facts.place(row)
        for c in columns:
            loop, kind = split_kind(c)
            test, _, unit = split_value(loop)
            yield Entry(prefix + test + where, size, kind, unit or facts.row_unit, row[c], None)


class Exported:
    """What a column's value is taken from: the report, one of its values (entry, None for
    the report as a whole) and the baseline run."""

    def __init__(self, report, entry, baseline):
        self.r, self.e, self.baseline = report, entry, baseline

    def spread(self):
        return self.r.spread.get(self.e.name) if self.e and self.e.name else None

    def clock(self, key):
        return self.r.clock[key] if self.r.clock else None

    def better(self):
        return better(self.r.program, self.e.name) if self.e and self.e.name else None

    def ratio(self):
        if not (self.e and self.e.name and self.better()):
            return None
        return ratio_to_baseline(self.r, self.e.name, self.baseline)


def yes_no(value):
    return "" if value is None else "yes" if value else "no"


class Column:
    """A column of the CSV and a field of each report in the JSON (either name None where
    it is in only one): how its value is taken, and how the CSV writes it (cell: the value
    as it is, None written empty, unless given)."""

    def __init__(self, csv_name, json_name, take, cell=None):
        self.csv, self.json, self.take = csv_name, json_name, take
        self.cell = cell or (lambda value, x: value)


def entry_field(name):
    return lambda x: getattr(x.e, name) if x.e else ""


def spread_field(take):
    return lambda x: take(x.spread()) if x.spread() else ""


# the columns of results.csv in their order, and the fields of each report in results.json
COLUMNS = [
    Column("program", "program", lambda x: x.r.program),
    Column("run", "run", lambda x: x.r.run.label),
    Column("target", "target", lambda x: x.r.target, lambda v, x: v or ""),
    Column("emulated", "emulated", lambda x: x.r.emulated,
           lambda v, x: {True: "yes", False: "no"}.get(v, "not known")),
    Column("build", "label", lambda x: x.r.label),
    Column("precision", None, lambda x: x.r.values.get("precision", "")),
    Column("test", None, entry_field("test")),
    Column("size KB", None, entry_field("size")),
    Column("data type", None, entry_field("kind")),
    Column("unit", None, entry_field("unit")),
    Column("value", None, entry_field("value")),
    Column("date", "date", lambda x: x.r.date),
    Column("machine", "machine", lambda x: x.r.machine),
    Column("numeric check", "verdict", lambda x: x.r.verdict),
    Column("complete", "complete", lambda x: x.r.complete),
    Column("file", "file", lambda x: x.r.path),
    Column("line", "line", lambda x: x.r.line),
    Column(None, "additional", lambda x: x.r.additional),
    Column(None, "ended", lambda x: x.r.ended),
    Column(None, "values", lambda x: x.r.values),
    Column(None, "rows", lambda x: x.r.rows),
    Column(None, "notes", lambda x: x.r.notes),
    Column("runs", None, spread_field(lambda s: s.runs)),
    Column("median", None, spread_field(lambda s: fmt(s.median))),
    Column("min", None, spread_field(lambda s: fmt(s.low))),
    Column("max", None, spread_field(lambda s: fmt(s.high))),
    Column("CV %", None, spread_field(lambda s: "%.1f" % s.cv)),
    Column("unstable", None, spread_field(lambda s: yes_no(s.unstable))),
    Column(None, "spread", lambda x: {n: s.as_dict() for n, s in x.r.spread.items()}),
    Column(None, "busy cores", lambda x: x.r.busy),
    Column("machine busy", "machine busy", lambda x: busy(x.r),
           lambda v, x: "" if x.r.busy is None else yes_no(v)),
    Column(None, "clock", lambda x: x.r.clock),
    Column("min MHz", None, lambda x: x.clock("min MHz")),
    Column("max MHz", None, lambda x: x.clock("max MHz")),
    Column("max C", None, lambda x: x.clock("max C")),
    Column("clock reduced", "clock reduced", lambda x: clock_reduced(x.r),
           lambda v, x: yes_no(v) if x.r.clock else ""),
    Column("direction", None, lambda x: x.better()),
    Column("ratio to baseline", None, lambda x: x.ratio(),
           lambda v, x: "" if v is None else fmt_ratio(v)),
    Column(None, "headline figures", lambda x: headline_figures(x.r, x.baseline)),
    Column("tree", "tree", lambda x: x.r.tree),
    Column("executable", "executable", lambda x: x.r.executable),
    Column("emulator", "emulator", lambda x: x.r.emulator),
    Column("emulated by", "emulated by", lambda x: x.r.emulated_by),
    Column("build as run", "build as run", lambda x: x.r.build_label),
    Column("arithmetic", "arithmetic", lambda x: x.r.arithmetic),
    Column("interrupted", "interrupted", lambda x: x.r.interrupted, lambda v, x: yes_no(v)),
]


def headline_figures(r, baseline):
    """Each headline figure of the report: its unit, which way it is better and its ratio
    to the baseline (above 1 faster; null where there is none)."""
    figures = {}
    for name in headline_names(r.program, [r]):
        headline = PROGRAMS[r.program].headline_of(name)
        figures[name] = {"unit": headline.unit, "direction": headline.better,
                         "ratio to baseline": ratio_to_baseline(r, name, baseline)
                         if headline.better else None}
    return figures


def csv_row(r, entry, baseline):
    x = Exported(r, entry, baseline)
    cells = []
    for c in COLUMNS:
        if c.csv:
            value = c.cell(c.take(x), x)
            cells.append("" if value is None else value)
    return cells


def write_csv(path, reports, baseline=None):
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv_to(f, reports, baseline)


def csv_to(f, reports, baseline=None):
    """results.csv into the open text file f (opened with newline="")."""
    as_shown(reports)  # the spread of each repeated report
    w = csv.writer(f)
    w.writerow([c.csv for c in COLUMNS if c.csv])
    for r in reports:
        rows = list(entries(r))
        for e in rows or [None]:
            w.writerow([escaped(c) for c in csv_row(r, e, baseline)])


def json_value(v):
    """A value as JSON has it: JSON has no infinity, so an infinite number is null."""
    if isinstance(v, float) and not math.isfinite(v):
        return None
    if isinstance(v, dict):
        return {k: json_value(x) for k, x in v.items()}
    if isinstance(v, list):
        return [json_value(x) for x in v]
    return v


def json_report(r, baseline):
    x = Exported(r, None, baseline)
    return {c.json: json_value(c.take(x)) for c in COLUMNS if c.json}


def write_json(path, reports, problems, runs=(), baseline=None):
    with open(path, "w", encoding="utf-8") as f:
        json_to(f, reports, problems, runs, baseline)


def json_to(f, reports, problems, runs=(), baseline=None):
    """results.json into the open text file f (JSON escapes control characters itself)."""
    as_shown(reports)  # the spread of each repeated report
    exported = {"runs": [json_value(run.as_dict()) for run in runs],
                "reports": [json_report(r, baseline) for r in reports],
                "problems": [{"file": p.path, "line": p.line, "message": p.text}
                             for p in problems]}
    copies.into_json(exported, runs)  # ./run.sh --copies: their figures, where runs have some
    json.dump(exported, f, indent=1, allow_nan=False)
    f.write("\n")


# ---- plots ----

def run_colour(run):
    return RUN_COLOURS[(run.number - 1) % len(RUN_COLOURS)]


def run_name(r):
    return r.run.label + (" " + r.label if r.label else "")


def png(fig):
    # labels from outside drawn with their control characters escaped, as on the page
    for t in fig.findobj(Text):
        t.set_text(shown(t.get_text()))
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=80)
    plt.close(fig)
    return buf.getvalue()


PLOT_STYLE = {"font.size": FONT, "axes.labelsize": FONT, "axes.titlesize": FONT + 1,
              "xtick.labelsize": FONT, "ytick.labelsize": FONT, "legend.fontsize": FONT,
              "legend.title_fontsize": FONT}


def mark_caches(ax, reps):
    """The cache sizes of the runs' machines where their descriptions give them, as dotted
    lines on the size axis (in the run's colour where the machines differ)."""
    seen = {}
    for r in reps:
        if r.run.machine:
            for name, kb in r.run.machine.caches():
                if name != "L1i":
                    seen.setdefault((name, kb), []).append(r.run)
    runs_with = {run.number for users in seen.values() for run in users}
    for (name, kb), users in sorted(seen.items(), key=lambda x: x[0][1]):
        colour = "#555555" if len(runs_with) <= 1 or {u.number for u in users} == runs_with \
            else run_colour(users[0])
        ax.axvline(kb, color=colour, linestyle=(0, (2, 3)), linewidth=1.2)
        ax.annotate("%s %s KB" % (name, kb), (kb, 1), xycoords=("data", "axes fraction"),
                    xytext=(3, -4), textcoords="offset points", rotation=90, va="top",
                    fontsize=FONT - 1, color=colour)


def legends(fig, reps, kinds, rows_below):
    """Two legends under the plots: colour for the run, line style for the kind."""
    runs = []
    for r in reps:
        if r.run not in [x for x, _ in runs]:
            runs.append((r.run, r))
    run_handles = [Line2D([], [], color=run_colour(run), linewidth=3) for run, _ in runs]
    run_labels = [run.label for run, _ in runs]
    kind_handles = [Line2D([], [], color="black", linestyle=KIND_STYLES[k % 6][0],
                           marker=KIND_STYLES[k % 6][1]) for k in range(len(kinds))]
    fig.legend(run_handles, run_labels, loc="lower left", title="run (colour)",
               bbox_to_anchor=(0.01, 0.0))
    if kinds:
        fig.legend(kind_handles, kinds, loc="lower right", title="line style",
                   bbox_to_anchor=(0.99, 0.0), ncol=2 if len(kinds) > 3 else 1)
    fig.tight_layout(rect=(0, rows_below, 1, 1))


def size_plot(title, reps, panels, ylabel="MB/second"):
    """Speed against data size, one panel per (name, columns): colour by run, line style by
    loop kind, the machines' cache sizes marked."""
    kinds = []
    for _, cols in panels:
        for c in cols:
            kind = split_kind(c)[0] or c
            if kind not in kinds:
                kinds.append(kind)
    runs = len({r.run.number for r in reps})
    below = max(runs + 1, (len(kinds) + 1) // (2 if len(kinds) > 3 else 1) + 1)
    height = 4.8 + 0.27 * below
    fig, axes = plt.subplots(1, len(panels), squeeze=False,
                       figsize=(11 if len(panels) == 1 else 15, height))
    for ax, (name, cols) in zip(axes[0], panels):
        for r in reps:
            for c in cols:
                pts = [(row["KB"], row[c]) for row in r.rows if c in row]
                if pts:
                    style, marker = KIND_STYLES[kinds.index(split_kind(c)[0] or c) % 6]
                    ax.plot([p[0] for p in pts], [p[1] for p in pts], color=run_colour(r.run),
                            linestyle=style, marker=marker, markersize=4)
        ax.set_xscale("log", base=2)
        ax.xaxis.set_major_formatter(FuncFormatter(lambda x, _: "%g" % x))
        ax.set_xlabel("data size, KB (log scale)")
        ax.set_ylabel(ylabel)
        ax.set_title(name)
        ax.grid(True, which="both", alpha=0.3)
        mark_caches(ax, reps)
    fig.suptitle(title, fontsize=FONT + 2)
    legends(fig, reps, kinds, 0.06 * below * 4.8 / height)
    return png(fig)


def make_plots(reports):
    """(file name, title, PNG bytes) of each plot the reports have data for."""
    with plt.rc_context(PLOT_STYLE):
        return plots_of(dict(by_program(reports)))


def plots_of(groups):
    """The plots the programs' records name, in their order on the page, each drawn once from
    the reports of every program that names it."""
    named = {}
    for program in PROGRAMS.values():
        for plot in program.plots:
            named.setdefault(plot.name, (plot, []))[1].append(program.name)
    plots = []
    for plot, programs in sorted(named.values(), key=lambda x: x[0].rank):
        reps = [r for p in programs for r in groups.get(p, [])]
        data = plot.draw(reps) if reps else None
        if data is not None:
            plots.append((plot.name, plot.title, data))
    return plots


# ---- the HTML page ----

CSS = """body{font-family:sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse;margin:0.5em 0 1.5em}
td,th{border:1px solid #bbb;padding:2px 8px;font-size:13px;text-align:right}
td:first-child,th:first-child{text-align:left}
th{background:#e8eef6}.early{background:#fde2c8}.wrong{background:#f8c4c4}
.nonstd{background:#fff3b0}.expected{background:#e6f2c8}.ok{background:#d4f0d4}
.emu{background:repeating-linear-gradient(45deg,#fff,#fff 4px,#f3e0f3 4px,#f3e0f3 8px)}
.unknown{background:#eeeeee}.ratio td{color:#555;font-size:12px}
.swatch{display:inline-block;width:1.6em;height:0.9em;margin-right:0.4em;vertical-align:middle}
img{max-width:100%;border:1px solid #ccc}
.problems li{font-family:monospace}.why{font-size:13px;margin:-1em 0 1.5em}
.plots{display:flex;flex-wrap:wrap;gap:1%}figure{width:49%;margin:0 0 1em}
figure.wide{width:99%}
figcaption{font-size:13px;text-align:center}
table.runs td{text-align:left;vertical-align:top}"""


def esc(text):
    """Outside text on the page: its control characters escaped, then its markup."""
    return html.escape(shown(text))


def cell_class(text):
    if text.startswith(("ENDED EARLY", "IMPOSSIBLE FIGURES")):
        return ' class="early"'
    return {"wrong": ' class="wrong"', "non-standard": ' class="nonstd"',
            "non-standard (expected)": ' class="expected"',
            "as expected": ' class="ok"'}.get(text, "")


RATIO_WORDS = re.compile(r" (faster|slower)$")


def html_cell(tag, text, extra=""):
    cls = cell_class(text)
    bare = RATIO_WORDS.sub("", text)  # a ratio's mark stands before its word
    if tag == "th":
        pass  # labels and notes, whatever they end with
    elif not cls and bare.endswith(EMULATED_MARK) and bare[:-1].strip():
        cls = ' class="emu" title="emulated: this speed means nothing"'
    elif not cls and bare.endswith(UNKNOWN_MARK) and bare[:-1].strip():
        cls = ' class="unknown" title="not known whether native or emulated"'
    return "<%s%s>%s%s</%s>" % (tag, cls, extra, esc(text), tag)


def html_table(rows, header_rows=1, swatches=None, kind=""):
    """A table; swatches: the colour put before the first cell of each body row."""
    out = ["<table%s>" % (' class="%s"' % kind if kind else "")]
    for k, row in enumerate(rows):
        tag = "th" if k < header_rows else "td"
        ratio = ' class="ratio"' if row[0].startswith("  ratio") else ""
        cells = []
        for c, text in enumerate(row):
            extra = ""
            if swatches and c == 0 and k >= header_rows:
                extra = '<span class="swatch" style="background:%s"></span>' % \
                    swatches[k - header_rows]
            cells.append(html_cell(tag, text, extra))
        out.append("<tr%s>%s</tr>" % (ratio, "".join(cells)))
    out.append("</table>")
    return "\n".join(out)


def write_html(path, reports, problems, plots, inputs, runs=(), baseline=None, failed_hosts=()):
    with open(path, "w", encoding="utf-8") as f:
        html_to(f, reports, problems, plots, inputs, runs, baseline, failed_hosts)


def html_to(f, reports, problems, plots, inputs, runs=(), baseline=None, failed_hosts=()):
    """report.html into the open text file f."""
    wide = {p.name for program in PROGRAMS.values() for p in program.plots if p.wide}
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\">",
             "<title>Benchmark results</title><style>%s</style></head><body>" % CSS,
             "<h1>Benchmark results</h1>",
             "<p>%d reports of %d runs from %s.%s</p>" % (
                 len(reports), len(runs), esc(", ".join(inputs)),
                 " Ratios are to the baseline, %s: above 1 is faster than it, below 1 "
                 "slower, for every figure (for a time, the baseline's time over the run's)."
                 % esc(baseline.label)
                 if baseline and len(runs) > 1 else "")]
    if runs:
        parts.append("<h2>Runs</h2>")
        parts.append(html_table(run_rows(runs), swatches=[run_colour(r) for r in runs],
                                kind="runs"))
    used = marks_used(reports)
    if used:
        parts.append("<ul>%s</ul>" % "".join("<li><b>%s</b> %s</li>" % (esc(m),
                                                                          esc(said))
                                             for m, said in used))
    early = sum(not r.complete and not r.damaged for r in reports)
    if early:
        parts.append("<p>%d of the reports ended early; they are marked in the tables.</p>"
                     % early)
    if failed_hosts:
        parts.append("<h2>Hosts that failed</h2><ul class=\"problems\">")
        parts += ["<li>%s: %s</li>" % (esc(host), esc(reason))
                  for host, reason in failed_hosts]
        parts.append("</ul>")
    if problems:
        parts.append("<h2>Input problems</h2><ul class=\"problems\">")
        parts += ["<li>%s</li>" % esc(str(p)) for p in problems]
        parts.append("</ul>")
    if plots:
        parts.append("<h2>Plots</h2><div class=\"plots\">")
        for name, title, data in plots:
            parts.append("<figure%s><img alt=\"%s\" src=\"data:image/png;base64,%s\">"
                         "<figcaption>%s</figcaption></figure>"
                         % (' class="wide"' if name in wide else "",
                            esc(title), base64.b64encode(data).decode("ascii"),
                            esc(title)))
        parts.append("</div>")
    parts.append("<h2>Headline figures</h2>")
    for program, reps in by_program(as_shown(reports)):
        head, body, tail = side_by_side(program, reps, baseline, words=True)
        parts.append("<h3>%s</h3>" % program)
        if PROGRAMS[program].note:
            parts.append("<p>%s</p>" % esc(PROGRAMS[program].note))
        parts.append(html_table(head + body + tail, header_rows=len(head)))
        why = expected_notes(reps)
        if why:
            parts.append("<p class=\"why\">%s</p>" % "<br>".join(
                "Expected non-standard verdict: " + esc(w) for w in why))
    parts += copies.page_parts(runs)  # ./run.sh --copies: their section, where runs have some
    parts.append("<h2>Numeric checks and report status</h2>")
    parts.append(html_table([["program", "run", "date", "build", "numeric check",
                              "report", "where", "notes"]] + verdict_rows(reports)))
    parts.append("</body></html>\n")
    f.write("\n".join(parts))
