# The figures of ./run.sh --copies: N copies of a program run at one moment beside its run
# alone. The sums are worked out here, once, for the driver's record and console and for the
# report's table, CSV, JSON and chart: a copy's rates (its headline figures where higher is
# better, and the memory programs' headline column at each size) over the wall clock, the
# aggregate (the sum of the rates of the copies that count), each copy's lowest, median and
# highest rate, the scaling (aggregate / the run alone) and the efficiency (scaling / the
# copies added up), and whether the run alone was disturbed; over repeated runs, the
# aggregate's spread (stats.Spread).
import base64
import csv
import math
import statistics

from . import plots, stats
from .escaping import esc, shown
from .figures_text import figure_or_dash, ratio_2_decimals, spread_text
from .programs import PROGRAMS
from .run_record import CopiesLine, clock_values, read_as
from .stats import HIGHER

CSV_FILE = "copies.csv"
CHART_TITLE = "Scaling of copies run at once"
CSV_COLUMNS = ["program", "run", "target", "tree", "executable", "build", "figure", "size KB",
               "unit", "copies", "counted", "repeat", "repeats", "single", "aggregate",
               "copy min", "copy median", "copy max", "scaling", "efficiency",
               "aggregate median", "aggregate min", "aggregate max", "CV %", "unstable",
               "failed copies", "clock reduced", "machine busy", "interrupted",
               "reported aggregate", "alone disturbed", "timed by"]

# The rates over the wall clock. A build that times itself by the processor time of its
# process (TIME cpu in cmake/builds.cmake, the time source its copies line carries) reports
# the same rate whether or not it had its core to itself, so a
# copy of it counts its figure times its share of a processor: its processor seconds over
# its seconds on the wall clock, from its release to its end (at most 1). A build timed by
# the wall clock counts its figure as it is. The run alone is counted as its report gives
# it: for a build timed by processor time, its rate with a processor to itself.
PROCESSOR = "cpu"  # the time source of a build timed by processor time, as its TIME names it
# the noise of these figures, a share of 1: that of the repeated runs of one build
NOISE = stats.UNSTABLE_CV / 100
# an efficiency above this marks the run alone it is measured against as disturbed (copies
# cannot do more than a core each): never shown as a gain
DISTURBED_EFFICIENCY = 1 + NOISE
# a process of a build timed by processor time that had a processor less than this share of
# its time is marked: other work shared its core
SHARED_BELOW = 1 - NOISE
RULE = ("aggregate = the sum of the rates of the copies that count over the wall clock (a "
        "build timed by processor time counts its figure times the copy's processor seconds "
        "over its wall seconds); scaling = aggregate / the run alone; efficiency = scaling / "
        "the copies added up, above %.2f the run alone was disturbed" % DISTURBED_EFFICIENCY)


# ---- the arithmetic ----

def finite_rate(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and \
        math.isfinite(value) and value >= 0


def rates_of(rep):
    """The figures of one report that copies add up: ({headline name: rate} of its headline
    figures where higher is better, in the program's order; {KB: rate} of the program's
    headline column at each size, for the programs with one, the memory programs)."""
    program = PROGRAMS.get(rep.program)
    if program is None:
        return {}, {}
    figures = {}
    for headline in program.headlines:
        if headline.better != HIGHER:
            continue
        for name, value in rep.values.items():
            if headline.takes(name) and finite_rate(value):
                figures[name] = float(value)
    sizes = {}
    if program.headline_column:
        for row in rep.rows:
            kb, value = row.get("KB"), row.get(program.headline_column)
            if isinstance(kb, int) and finite_rate(value):
                sizes[kb] = float(value)
    return figures, sizes


def unit_of(program, name):
    """The unit of a figure of the program (a headline name, or its headline column)."""
    facts = PROGRAMS.get(program)
    if facts is None:
        return ""
    headline = facts.headline_of(name)
    return headline.unit if headline else facts.row_unit


def disturbed(efficiency):
    """Whether an efficiency (or None) is above 1 by more than the noise: the run alone it
    was worked out against ran slower than it could (compared to a millionth)."""
    return efficiency is not None and round(efficiency, 6) > round(DISTURBED_EFFICIENCY, 6)


def figure_row(single, values, asked, reported=None):
    """One figure of one run of the copies: the run alone's value (or None), the rates of the
    copies that count, the copies started, and the copies' figures as their reports give
    them (the rates, where not given)."""
    aggregate = math.fsum(values) if values else None
    scaling = aggregate / single if aggregate is not None and single else None
    efficiency = scaling / len(values) if scaling is not None else None
    reported = values if reported is None else reported
    return {"single": single, "aggregate": aggregate, "counted": len(values), "copies": asked,
            "min": min(values) if values else None,
            "median": statistics.median(values) if values else None,
            "max": max(values) if values else None, "scaling": scaling,
            "efficiency": efficiency, "reported": math.fsum(reported) if reported else None,
            "alone disturbed": disturbed(efficiency)}


def combine(program, single, counted, asked, reported=None):
    """The figures of one run of the copies, one row a figure (and a size): single is the
    (figures, sizes) of the run alone, counted the rates of each copy that counts, reported
    those copies' (figures, sizes) as their reports give them (the rates, where not given)."""
    reported = counted if reported is None else reported
    rows = []
    names = list(single[0]) + [n for f, _ in counted for n in f if n not in single[0]]
    for name in dict.fromkeys(names):
        row = {"figure": name, "size KB": None, "unit": unit_of(program, name)}
        row.update(figure_row(single[0].get(name), [f[name] for f, _ in counted if name in f],
                              asked, [f[name] for f, _ in reported if name in f]))
        rows.append(row)
    column = PROGRAMS[program].headline_column if program in PROGRAMS else ""
    sizes = sorted(set(single[1]) | {kb for _, s in counted for kb in s})
    for kb in sizes:
        row = {"figure": column, "size KB": kb, "unit": unit_of(program, column)}
        row.update(figure_row(single[1].get(kb), [s[kb] for _, s in counted if kb in s],
                              asked, [s[kb] for _, s in reported if kb in s]))
        rows.append(row)
    return rows


def share_of(processor, seconds):
    """The share of its seconds on the wall clock a process had a processor: its processor
    seconds over them, at most 1; None where either is not known."""
    if not (finite_rate(processor) and finite_rate(seconds)) or seconds <= 0:
        return None
    return min(1.0, processor / seconds)


def on_the_wall_clock(rates, timed_by, share):
    """The (figures, sizes) of a copy as rates over the wall clock: for a build timed by
    processor time, each times the copy's share of a processor; as they are otherwise, and
    where the share is not known."""
    if timed_by != PROCESSOR or share is None:
        return rates
    figures, sizes = rates
    return ({k: v * share for k, v in figures.items()}, {kb: v * share for kb, v in sizes.items()})


def line_rows(line):
    """The figures of a copies line (a run_record.CopiesLine), combine's rows: the copies
    that count, over the wall clock, against the run alone."""
    counted = [c for c in line.each or [] if c.outcome == "ok"]
    reported = [entry_rates(c) for c in counted]
    rates = [on_the_wall_clock(r, line.timed_by, share_of(c.processor_seconds, c.seconds))
             for r, c in zip(reported, counted)]
    return combine(line.program or "", entry_rates(line.single), rates, line.copies or 0,
                   reported)


def rates_as_record(rates):
    """(figures, sizes) as a record line keeps them: JSON keys are text."""
    figures, sizes = rates
    return {"figures": figures, "sizes": {str(kb): v for kb, v in sizes.items()}}


def entry_rates(entry):
    """(figures, sizes) of a copy or single entry read (run_record.CopyOutcome or Single, or
    None)."""
    return rates_of_tables(entry.figures, entry.sizes) if entry else ({}, {})


def rates_of_tables(figures, sizes):
    """(figures, sizes) of the tables of a copy or single entry; values of another form left
    out."""
    figures = {k: float(v) for k, v in (figures if isinstance(figures, dict) else {}).items()
               if finite_rate(v)}
    sizes_in = sizes if isinstance(sizes, dict) else {}
    sizes = {}
    for k, v in sizes_in.items():
        if k.isdigit() and finite_rate(v):
            sizes[int(k)] = float(v)
    return figures, sizes


# ---- one run of the copies, and the runs of one program's copies ----

class Copies:
    """One run of a program's copies as its record line (its JSON object, read as a
    run_record.CopiesLine) says it: its figures worked out again from the run alone's and
    each counted copy's rates."""

    def __init__(self, obj):
        self.line = line = read_as(CopiesLine, obj)
        self.program = line.program or ""
        self.executable = line.executable or ""
        self.target, self.tree = line.target, line.tree
        self.build = line.label or ""
        self.asked = line.copies or 0
        self.run_number = line.run or 1
        self.runs = line.of_runs or 1
        self.outcome = line.outcome or ""
        self.each = line.each or []
        self.counted = [c for c in self.each if c.outcome == "ok"]
        self.single = entry_rates(line.single)
        self.timed_by = line.timed_by
        self.rows = line_rows(line)
        clock, flags, _ = clock_values(line.clock, line.throttled)
        self.held = stats.clock_held(clock, flags)
        self.busy = float(line.busy_cores) if line.busy_cores is not None else None
        self.interrupted = line.interrupted is True or self.outcome == "interrupted"

    def failures(self):
        """Each copy that does not count, as its row says it: "copy 3: its report ended early"."""
        return ["copy %s: %s" % (c.copy, c.why or c.outcome or "?")
                for c in self.each if c.outcome != "ok"]

    def clock_reduced(self):
        return bool(self.held and self.held["reduced"])

    def shared(self):
        """Where the build is timed by processor time, the processes that had a processor
        less than SHARED_BELOW of their time: ["copy 2 52 %"] ("the run alone 50 %")."""
        if self.timed_by != PROCESSOR:
            return []
        out = []
        single = self.line.single
        for name, entry in ([("the run alone", single)] if single else []) + \
                [("copy %s" % c.copy, c) for c in self.counted]:
            share = share_of(entry.processor_seconds, entry.seconds)
            if share is not None and share < SHARED_BELOW:
                # in whole per cent, rounded down: never said to be at the edge it is under
                out.append("%s %d %%" % (name, math.floor(round(share * 100, 6))))
        return out

    def disturbed_figures(self):
        """The figures whose efficiency says the run alone was disturbed: ["VAX MIPS
        (1.22)"]."""
        return ["%s (%s)" % (figure_name((r["figure"], r["size KB"])),
                             ratio_2_decimals(r["efficiency"]))
                for r in self.rows if r["alone disturbed"]]


class Program:
    """The runs of one program's copies in one run of the suite (one per repeat): the rows
    of their figures with the aggregate's spread over the repeats."""

    def __init__(self, label, run, runs):
        self.label, self.run, self.repeats = label, run, runs
        first = runs[0]
        self.program, self.executable = first.program, first.executable
        self.target, self.tree, self.build, self.asked = first.target, first.tree, \
            first.build, first.asked

    def name(self):
        return "%s (%s)" % (self.executable, self.target)

    def figures(self):
        """One row per figure (and size), its repeats' rows in order: (key, [row or None])."""
        keys = []
        for c in self.repeats:
            keys += [(r["figure"], r["size KB"]) for r in c.rows]
        out = []
        for key in dict.fromkeys(keys):
            out.append((key, [next((r for r in c.rows if (r["figure"], r["size KB"]) == key),
                                   None) for c in self.repeats]))
        return out

    def summary(self, rows):
        """The figure over the repeats: the medians of the run alone and of the aggregates,
        each counted copy's lowest, median and highest, the scaling of the medians, its
        efficiency over the median count of copies, and the aggregate's spread."""
        made = [r for r in rows if r is not None]
        aggregates = [r["aggregate"] for r in made if r["aggregate"] is not None]
        singles = [r["single"] for r in made if r["single"] is not None]
        lows = [r["min"] for r in made if r["min"] is not None]
        highs = [r["max"] for r in made if r["max"] is not None]
        medians = [r["median"] for r in made if r["median"] is not None]
        counts = [r["counted"] for r in made if r["aggregate"] is not None]
        reported = [r["reported"] for r in made if r.get("reported") is not None]
        single = statistics.median(singles) if singles else None
        aggregate = statistics.median(aggregates) if aggregates else None
        scaling = aggregate / single if aggregate is not None and single else None
        counted = statistics.median(counts) if counts else 0
        efficiency = scaling / counted if scaling is not None and counted else None
        return {"single": single, "aggregate": aggregate,
                "counted": [r["counted"] for r in made], "copies": self.asked,
                "min": min(lows) if lows else None,
                "median": statistics.median(medians) if medians else None,
                "max": max(highs) if highs else None, "scaling": scaling,
                "efficiency": efficiency,
                "reported": statistics.median(reported) if reported else None,
                "alone disturbed": disturbed(efficiency),
                "spread": stats.Spread(aggregates) if len(aggregates) > 1 else None}

    def marks(self):
        """What the program's row must say: the copies that did not count, a reduced clock,
        a busy machine, an interrupted run, copies sharing cores, processes that had a
        processor less than their time, a disturbed run alone (each run's, and under
        --repeat that of the median of the runs alone)."""
        out = []
        for c in self.repeats:
            where = "run %d: " % c.run_number if len(self.repeats) > 1 else ""
            if c.outcome == "skipped":
                out.append(where + "skipped: the run alone failed")
            out += [where + f for f in c.failures()]
            if c.clock_reduced():
                out.append(where + "clock reduced (%s MHz%s)" % (
                    c.held["min MHz"] if c.held["min MHz"] is not None else "?",
                    "; " + ", ".join(w for w in c.held["why"] if not w.startswith("below"))
                    if any(not w.startswith("below") for w in c.held["why"]) else ""))
            if stats.busy(c.busy):
                out.append(where + "machine busy before them (%.1f cores)" % c.busy)
            if c.interrupted:
                out.append(where + "interrupted")
            if c.line.sharing_cores is True:
                out.append(where + "copies shared cores" + (
                    " (%d copies on %d core%s)" % (c.asked, c.line.run_cores,
                                                  "" if c.line.run_cores == 1 else "s")
                    if c.line.run_cores else ""))
            if c.shared():
                out.append(where + "on a processor less than %.0f %% of the time: %s" % (
                    SHARED_BELOW * 100, ", ".join(c.shared())))
            if c.disturbed_figures():
                out.append(where + "the run alone disturbed: efficiency above %.2f at %s" % (
                    DISTURBED_EFFICIENCY, ", ".join(c.disturbed_figures())))
        if len(self.repeats) > 1:
            summaries = [(key, self.summary(rows)) for key, rows in self.figures()]
            above = ["%s (%s)" % (figure_name(key), ratio_2_decimals(s["efficiency"]))
                     for key, s in summaries if s["alone disturbed"]]
            if above:
                out.append("the runs alone disturbed: efficiency against their median above "
                           "%.2f at %s" % (DISTURBED_EFFICIENCY, ", ".join(above)))
        return list(dict.fromkeys(out))


def group(labelled):
    """Programs of the copies lines given as (label, run, Copies), in their order: one per
    run of the suite, tree, executable and number of copies."""
    grouped = {}
    for label, run, c in labelled:
        key = (label, c.tree, c.executable, c.asked)
        grouped.setdefault(key, (label, run, []))[2].append(c)
    return [Program(label, run, lines) for label, run, lines in grouped.values()]


def of_runs(runs):
    """The Programs of the copies recorded in the runs' folders, each with its run's label."""
    labelled = []
    for run in runs:
        record = run.machine.record if run.machine else None
        if record is None:
            continue
        for line in record.copies:
            if line.get("target") == run.target:
                labelled.append((run.label, run, Copies(line)))
    return group(labelled)


# ---- as shown ----

def counted_text(counts, asked):
    """"4 of 4" (each repeat's where they differ: "4, 3 of 4")."""
    shown_counts = list(dict.fromkeys(counts)) if counts else [0]
    return "%s of %d" % (", ".join(str(c) for c in shown_counts), asked)


def figure_name(key):
    name, kb = key
    return name if kb is None else "%s at %d KB" % (name, kb)


def scaling_texts(summary):
    """The scaling and efficiency of a figure as the tables show them: never as a gain where
    the run alone was disturbed (the marks give the figures)."""
    if summary["alone disturbed"]:
        return "disturbed", "disturbed"
    return ratio_2_decimals(summary["scaling"]), ratio_2_decimals(summary["efficiency"])


def text_lines(programs):
    """The copies' figures as the console shows them at the end of ./run.sh."""
    out = []
    for p in programs:
        out.append("%s, %d copies at once beside one alone%s:" % (
            p.name(), p.asked, " (%s)" % p.label if p.label else ""))
        for mark in p.marks():
            out.append("  MARKED: " + mark)
        rows = [["figure", "alone", "aggregate", "as reported", "of copies", "each min",
                 "median", "max", "scaling", "efficiency", "spread"]]
        for key, repeats in p.figures():
            s = p.summary(repeats)
            rows.append([figure_name(key), figure_or_dash(s["single"]),
                         figure_or_dash(s["aggregate"]), figure_or_dash(s["reported"]),
                         counted_text(s["counted"], s["copies"]),
                         figure_or_dash(s["min"]), figure_or_dash(s["median"]),
                         figure_or_dash(s["max"])] + list(scaling_texts(s)) +
                        [spread_text(s["spread"])])
        widths = [max(len(r[c]) for r in rows) for c in range(len(rows[0]))]
        for r in rows:
            out.append("  " + "  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                        for i, (c, w) in enumerate(zip(r, widths))).rstrip())
    return [shown(line) for line in out]


def csv_rows(programs):
    """The CSV's rows: one per figure (and size) and repeat."""
    rows = []
    for p in programs:
        for key, repeats in p.figures():
            s = p.summary(repeats)
            spread = s["spread"]
            for c, r in zip(p.repeats, repeats):
                if r is None:
                    continue
                rows.append([p.program, p.label, p.target, p.tree, p.executable, p.build,
                             key[0], "" if key[1] is None else key[1], r["unit"], p.asked,
                             r["counted"], c.run_number, len(p.repeats), csv_number(r["single"]),
                             csv_number(r["aggregate"]), csv_number(r["min"]),
                             csv_number(r["median"]), csv_number(r["max"]),
                             csv_number(r["scaling"], 4), csv_number(r["efficiency"], 4),
                             csv_number(spread.median if spread else None),
                             csv_number(spread.low if spread else None),
                             csv_number(spread.high if spread else None),
                             stats.cv_two_decimals(spread.cv) if spread else "",
                             ("yes" if spread.unstable else "no") if spread else "",
                             "; ".join(c.failures()), "yes" if c.clock_reduced() else "no",
                             "" if c.busy is None else "yes" if stats.busy(c.busy) else "no",
                             "yes" if c.interrupted else "no", csv_number(r.get("reported")),
                             "yes" if r.get("alone disturbed") else "no", c.timed_by or ""])
    return rows


def csv_number(value, decimals=2):
    return "" if value is None else "%.*f" % (decimals, value)


def csv_to(f, programs):
    """copies.csv into the open text file f (opened with newline="")."""
    w = csv.writer(f)
    w.writerow(CSV_COLUMNS)
    for row in csv_rows(programs):
        w.writerow([shown(c) if isinstance(c, str) else c for c in row])


def json_rows(programs):
    """The copies' figures for results.json: one object per program's copies."""
    out = []
    for p in programs:
        figures = []
        for key, repeats in p.figures():
            s = p.summary(repeats)
            spread = s.pop("spread")
            s.update({"figure": key[0], "size KB": key[1],
                      "unit": next(r["unit"] for r in repeats if r),
                      "spread": spread.as_dict() if spread else None,
                      "repeats": [None if r is None else {k: v for k, v in r.items()
                                                         if k not in ("figure", "size KB",
                                                                      "unit")}
                                  for r in repeats]})
            figures.append(s)
        out.append({"run": p.label, "program": p.program, "target": p.target, "tree": p.tree,
                    "executable": p.executable, "build": p.build, "copies": p.asked,
                    "marks": p.marks(), "figures": figures,
                    "runs": [{"run": c.run_number, "outcome": c.outcome,
                              "failed copies": c.failures(), "clock": c.held,
                              "busy cores": c.busy, "interrupted": c.interrupted,
                              "start spread ms": c.line.start_spread_ms,
                              "timed by": c.timed_by}
                             for c in p.repeats]})
    return out


def scaling_chart(programs):
    """(PNG bytes of the scaling chart, the line under it): the scaling of each program's
    headline figures, and for the memory programs the scaling at each size, with the copies'
    count and 1 drawn and the runs' caches marked; the first plots.MOST_DRAWN bars and lines,
    the line saying so where there are more. A scaling against a disturbed run alone is
    never drawn (the line says how many). (None, "") where nothing scaled; (None, why) where
    it could not be drawn."""
    left_out = 0
    bars = []
    lines = []
    for p in programs:
        points = []
        for key, repeats in p.figures():
            s = p.summary(repeats)
            if s["scaling"] is None:
                continue
            if s["alone disturbed"]:
                left_out += 1
            elif key[1] is None:
                bars.append((p, key, s["scaling"]))
            else:
                points.append((key[1], s["scaling"]))
        if points:
            lines.append((p, points))
    disturbed_note = "%d scaling%s against a disturbed run alone not drawn" % (
        left_out, "" if left_out == 1 else "s") if left_out else ""
    if not bars and not lines:
        return None, disturbed_note
    drawn_bars, more_bars = plots.first_drawn(bars)
    drawn_lines, more_lines = plots.first_drawn(lines)
    data, failed = plots.drawn('the chart "%s"' % CHART_TITLE, chart, programs, drawn_bars,
                               drawn_lines)
    notes = [plots.left_out_line(kind, len(drawn), len(drawn) + len(more))
             for kind, drawn, more in (("bars", drawn_bars, more_bars),
                                       ("lines", drawn_lines, more_lines)) if more]
    return data, failed or "; ".join(notes + ([disturbed_note] if disturbed_note else []))


def chart(programs, bars, lines):
    """PNG bytes of the scaling chart of the bars and lines given (of programs)."""
    panels = (1 if bars else 0) + (1 if lines else 0)
    fig, axes = plots.pyplot().subplots(1, panels, squeeze=False, figsize=(7 * panels + 1, 5.6))
    axes = list(axes[0])
    most = max(p.asked for p in programs)
    if bars:
        ax = axes.pop(0)
        labels = ["%s, %d copies\n%s" % (p.name(), p.asked, key[0]) for p, key, _ in bars]
        ax.bar(range(len(bars)), [s for _, _, s in bars], color="#1f77b4")
        for x, (p, _, s) in enumerate(bars):
            ax.annotate(ratio_2_decimals(s), (x, s), xytext=(0, 3), textcoords="offset points",
                        ha="center", fontsize=9)
            ax.hlines(p.asked, x - 0.4, x + 0.4, colors="#d62728", linestyles="dashed")
        ax.set_xticks(range(len(bars)))
        ax.set_xticklabels(labels, rotation=35, ha="right", fontsize=8)
        ax.axhline(1, color="#555555", linewidth=0.8)
        ax.set_ylabel("scaling: aggregate / one copy alone")
        ax.set_title("Headline figures (red dashes: the copies run)")
        ax.set_ylim(0, max([s for _, _, s in bars] + [most]) * 1.15)
        ax.grid(True, axis="y", alpha=0.3)
    if lines:
        ax = axes.pop(0)
        styles = ["-o", "--s", ":^", "-.D"]
        for k, (p, points) in enumerate(lines):
            ax.plot([kb for kb, _ in points], [s for _, s in points], styles[k % 4],
                    markersize=4, label="%s, %d copies" % (p.name(), p.asked))
        for n in sorted({p.asked for p, _ in lines}):
            ax.axhline(n, color="#d62728", linestyle="dashed", linewidth=1)
        ax.axhline(1, color="#555555", linewidth=0.8)
        marked = set()
        for p, _ in lines:
            machine = p.run.machine if p.run is not None else None
            for name, kb in (machine.caches() if machine else []):
                if name == "L1i" or (name, kb) in marked:
                    continue
                marked.add((name, kb))
                plots.cache_line(ax, name, kb, "#555555", 9)
        ax.set_xscale("log", base=2)
        plots.plain_numbers(ax.xaxis)
        ax.set_xlabel("data size, KB (log scale)")
        ax.set_ylabel("scaling: aggregate / one copy alone")
        ax.set_title("Memory programs by size (red dashes: the copies run)")
        ax.set_ylim(0, max([s for _, pts in lines for _, s in pts] + [most]) * 1.15)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=9, loc="lower left")
    fig.suptitle(CHART_TITLE, fontsize=13)
    return plots.png(fig, tight=True)


def html_section(programs):
    """The page's section of the copies' figures ("" where the runs have none): the chart
    and one table row per program's figure (and size)."""
    if not programs:
        return ""
    parts = ["<h2 id=\"copies\">Copies at once: aggregate and scaling</h2>",
             "<p>With <code>./run.sh --copies N</code> each program ran alone and then as N "
             "copies started at one moment, each on its own core where there were enough. "
             "Aggregate: the sum of the rates of the copies that count over the wall clock; "
             "scaling: aggregate / the run alone; efficiency: scaling / the copies added up. "
             "A build timed by the processor time of its process (TIME cpu in the builds "
             "table) reports the same rate whether or not it had its core to itself, so each "
             "of its copies counts its figure times its processor seconds over its seconds "
             "on the wall clock, from its release to its end (at most 1): a copy that shared "
             "its core counts for the share it had. A build timed by the wall clock counts "
             "its figure as it is, and the run alone counts as its report gives it. The "
             "copies' own reports are unchanged: <em>as reported</em> is the sum of their "
             "own figures. An efficiency above %.2f (1 and the noise of repeated runs, %.0f "
             "%%) says the run alone ran slower than it could: it is marked disturbed, never "
             "shown as a gain, and under <code>--repeat</code> the median of the runs alone "
             "is the reference. A copy whose numeric "
             "check differs from the run alone's, whose report ended early, whose exit "
             "failed or that hung does not count, and its row says so.</p>"
             % (DISTURBED_EFFICIENCY, NOISE * 100)]
    data, note = scaling_chart(programs)
    line = '<p class="rule">%s</p>' % esc(note[:1].upper() + note[1:]) if note else ""
    if data:
        parts.append("<figure class=\"wide\"><img alt=\"%s\" src=\"data:image/png;base64,%s\">"
                     "<figcaption>%s</figcaption>%s</figure>" % (
                         CHART_TITLE, base64.b64encode(data).decode("ascii"), CHART_TITLE, line))
    elif note:
        parts.append("<figure class=\"wide\">%s<figcaption>%s</figcaption></figure>"
                     % (line, CHART_TITLE))
    header = ["run", "program", "build", "copies", "figure", "alone", "aggregate",
              "as reported", "of copies", "each min", "each median", "each max", "scaling",
              "efficiency", "spread of the aggregate"]
    rows = ["<table class=\"copies\"><tr>%s</tr>" % "".join("<th>%s</th>" % esc(h)
                                                            for h in header)]
    marked = []
    for p in programs:
        for key, repeats in p.figures():
            s = p.summary(repeats)
            cells = [p.label, p.name(), p.build, str(p.asked), figure_name(key),
                     figure_or_dash(s["single"]), figure_or_dash(s["aggregate"]),
                     figure_or_dash(s["reported"]),
                     counted_text(s["counted"], s["copies"]), figure_or_dash(s["min"]),
                     figure_or_dash(s["median"]), figure_or_dash(s["max"])] + \
                list(scaling_texts(s)) + [spread_text(s["spread"])]
            short = min(s["counted"] or [0]) < p.asked  # some copy does not count
            wrong = {8} if short else set()
            wrong |= {12, 13} if s["alone disturbed"] else set()
            rows.append("<tr>%s</tr>" % "".join(
                "<td%s>%s</td>" % (' class="wrong"' if i in wrong else
                                   ' style="text-align:left"' if i < 5 else "", esc(c))
                for i, c in enumerate(cells)))
        if p.marks():
            marked.append("<li>%s, %d copies (%s): %s</li>" % (
                esc(p.name()), p.asked, esc(p.label), esc("; ".join(p.marks()))))
    rows.append("</table>")
    parts.append("\n".join(rows))
    if marked:
        parts.append("<p>Marked:</p><ul>%s</ul>" % "".join(marked))
    return "\n".join(parts)


def into_json(exported, runs):
    """results.json's "copies", where the runs have copies' figures (else nothing is added)."""
    programs = of_runs(runs)
    if programs:
        exported["copies"] = json_rows(programs)


def page_parts(runs):
    """The page's parts of the copies' figures: none where the runs have none."""
    programs = of_runs(runs)
    return [html_section(programs)] if programs else []
