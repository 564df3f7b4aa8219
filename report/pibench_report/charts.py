# The page's headline charts: one horizontal bar chart per headline figure of a program, a
# bar per report as the tables show it (the first plots.MOST_DRAWN, the others summed up in
# the line under the chart), with its spread over repeated runs, its ratio to the baseline
# and its marks.
import statistics
from dataclasses import dataclass

from . import plots, stats
from .compare import as_shown, better, counterpart, ratio_to_baseline
from .escaping import shown
from .figures_text import figure, ratio_3_digits
from .marks import BY_NAME, marks_of, symbols
from .output import by_program
from .parse import PROGRAMS, headline_names
from .stats import HIGHER

WAY = {HIGHER: "more is better"}
HATCHED = ("emulated", "emulation not known")  # bars of speeds that mean nothing
ON_BAR = ("machine busy", "clock reduced", "unstable", "ended early")  # outlined in colour


@dataclass
class Chart:
    """One headline chart of the page."""
    program: str  # the program whose figure it is
    figure: str  # the figure's name ("MFLOPS")
    title: str  # its caption ("linpack: MFLOPS")
    data: bytes | None  # its PNG bytes; None where it could not be drawn
    note: str = ""  # the line under it: the bars it leaves out, or why it could not be drawn


def bar_label(r, reps):
    """A bar's label: its run, and its build and precision where the program's reports of
    one run differ in them."""
    same_run = [x for x in reps if x.run is r.run]
    extra = []
    if len({x.label for x in same_run}) > 1:
        extra.append(r.label)
    if len({str(x.values.get("precision", "")) for x in same_run}) > 1:
        extra.append(str(r.values["precision"]))
    return r.run.label + (" (%s)" % ", ".join(extra) if extra else "")


def headline_charts(reports, baseline=None):
    """A Chart per headline figure of each program whose reports, as shown, have it."""
    charts = []
    with plots.styled():
        for program, reps in by_program(as_shown(reports)):
            if PROGRAMS[program].category is None:
                continue  # the monitor's readings are no speeds
            for name in headline_names(program, reps):
                bars = [r for r in reps if isinstance(r.values.get(name), (int, float))]
                if bars and better(program, name):
                    charts.append(bounded_chart(program, name, bars, reps, baseline))
    return charts


def bounded_chart(program, name, bars, reps, baseline):
    """The chart of the first bars, the line under it saying what the others come to; a
    chart that cannot be drawn named in that line instead (and on the console)."""
    title = "%s: %s" % (program, name)
    drawn, rest = plots.first_drawn(bars)
    data, failed = plots.drawn('the chart "%s"' % title, chart, program, name, drawn, reps,
                               baseline)
    note = failed or (left_out(name, drawn, rest, reps) if rest else "")
    return Chart(program, name, title, data, note)


def left_out(name, drawn, rest, reps):
    """The line under a chart of the bars it leaves out: how many, and their lowest, median
    and highest figure (with the lowest's and the highest's labels)."""
    lowest = min(rest, key=lambda r: r.values[name])
    highest = max(rest, key=lambda r: r.values[name])
    return plots.left_out_line("bars", len(drawn), len(drawn) + len(rest), "the other %d: "
                               "lowest %s (%s), median %s, highest %s (%s)" % (
                                   len(rest), figure(lowest.values[name]),
                                   bar_label(lowest, reps),
                                   figure(statistics.median(r.values[name] for r in rest)),
                                   figure(highest.values[name]), bar_label(highest, reps)))


def chart(program, name, bars, reps, baseline):
    """The PNG bytes of the chart of the bars given."""
    headline = PROGRAMS[program].headline_of(name)
    way = WAY.get(headline.better, "less is better")
    n = len(bars)
    labels = [shown(bar_label(r, reps)) for r in bars]  # control characters escaped
    # the bars keep their width beside labels of any length; the height grows with the bars
    left = 0.3 + 0.085 * max(len(label) for label in labels)
    width, height = left + 6.2, 1.2 + 0.34 * n
    fig, ax = plots.pyplot().subplots(figsize=(width, height))
    ys = list(range(n))[::-1]
    most = max(max(r.values[name], r.spread[name].high if name in r.spread else 0)
               for r in bars) or 1
    for y, r in zip(ys, bars):
        marks = marks_of(r, name, baseline)
        names = {m.name for m in marks}
        value = r.values[name]
        hatch = "///" if names & set(HATCHED) else None
        edge = next((BY_NAME[m].colour for m in ON_BAR if m in names), None)
        ax.barh(y, value, color=plots.run_colour(r.run), edgecolor="#333333", linewidth=0.6)
        if hatch:  # white stripes over the run's colour: the speed of an emulator
            ax.barh(y, value, color="none", hatch=hatch, edgecolor="white", linewidth=0)
        if edge:  # a busy or clock-reduced run's bar outlined in its mark's colour
            ax.barh(y, value, color="none", edgecolor=edge, linewidth=3)
        s = r.spread.get(name)
        if s is not None and s.runs > 1:
            ax.errorbar(value, y, xerr=[[value - s.low], [s.high - value]], fmt="none",
                        ecolor="black", capsize=3, linewidth=1)
        words = figure(value) + symbols(marks)
        x = ratio_to_baseline(r, name, baseline)
        if x is not None:
            base = counterpart(r, baseline)
            if base is (r.summary or r):
                words += "  baseline"
            else:
                noise = stats.within_noise(r.spread.get(name), base.spread.get(name))
                words += "  ratio %s%s" % (ratio_3_digits(x), " within noise" if noise else "")
        right = max(value, s.high if s is not None else value)
        ax.text(right + most * 0.01, y, words, va="center", fontsize=plots.FONT - 1)
    ax.set_yticks(ys)
    ax.set_yticklabels(labels)
    ax.set_xlim(0, most * 1.7)
    plots.plain_numbers(ax.xaxis)
    ax.set_xlabel("%s, %s" % (headline.unit, way))
    ax.set_title("%s: %s (%s)" % (program, name, way), loc="left")
    ax.grid(True, axis="x", alpha=0.3)
    # margins in inches, as tight_layout would leave them, at a fraction of its time
    fig.subplots_adjust(left=left / width, right=1 - 0.15 / width, bottom=0.72 / height,
                        top=1 - 0.35 / height)
    return plots.png(fig)
