# thermwatch, the clock and temperature over time: its record, its parser and its plot. It
# is the run's monitor, which the run stops at its end.
import datetime
import re

from .. import plots
from ..escaping import shown
from ..reading import NUMBER, Printed, end_check
from .facts import Headline, Plot, Program

TITLE = re.compile(r"^ Temperature and CPU MHz Measurement")
RANGES = ("ARM MHz", "scaling MHz", "temperature C")


def parse(rep, lines):
    rep.label = "thermwatch"
    for line in lines:
        mm = re.match(r"^\s*(" + NUMBER + r")\s+(-?\d+) scaling MHz,\s+(-?\d+) ARM MHz,(.*)$", line)
        if mm:
            row = {"seconds": Printed(mm.group(1)), "scaling MHz": int(mm.group(2)),
                   "ARM MHz": int(mm.group(3))}
            t = re.search(r"temp=(" + NUMBER + ")", mm.group(4))
            if t:
                row["temperature C"] = Printed(t.group(1))
            rep.rows.append(row)
        mm = re.match(r"^ Using (\d+) samples at (\d+) second intervals", line)
        if mm:
            rep.values["samples planned"] = int(mm.group(1)) + 1
            rep.values["interval s"] = int(mm.group(2))
    rep.values["samples"] = len(rep.rows)
    for col in RANGES:
        vals = [r[col] for r in rep.rows if col in r]
        if vals:
            rep.values["%s min" % col] = min(vals)
            rep.values["%s max" % col] = max(vals)
    end_check(rep, lines, r"End at", "End at")
    planned = rep.values.get("samples planned")
    if planned and len(rep.rows) < planned:
        rep.early("%d of %d samples" % (len(rep.rows), planned))


def place(row):
    return "", " at %s s" % row["seconds"], "", list(row)[1:]


def started(rep):
    """When the report's sampling began (its Start at line), or None."""
    try:
        return datetime.datetime.strptime(" ".join(rep.date.split()), "%a %b %d %H:%M:%S %Y")
    except ValueError:
        return None


def spans(rep):
    """(program, target, start, seconds) of each program the run record says ran while the
    report sampled, start in seconds from its first sample; none without a record."""
    since = started(rep)
    if rep.record is None or since is None:
        return []
    return rep.record.spans(since)


def missing(reps):
    """The readings none of the reports has (all zero or absent), said in one line each."""
    said = []
    for col, what in (("ARM MHz", "no clock readings (the ARM MHz column is 0)"),
                      ("scaling MHz", "no cpufreq on this machine (scaling MHz is 0)"),
                      ("temperature C", "no temperature readings on this machine")):
        if not any(row.get(col) for r in reps for row in r.rows):
            said.append(what)
    return said


def draw(reps, programs):
    """The machine's track: its clock and temperature against time, each program's span
    shaded and named (from the run record), one row of spans per track below; a reading
    this machine does not have is said in a line, not drawn as a line at 0."""
    reps = [r for r in reps if r.rows]
    if not reps:
        return None
    absent = missing(reps)
    kinds = [(c, style) for c, style in (("ARM MHz", "-"), ("scaling MHz", "--"))
             if not any(c in a for a in absent)]
    temperature = not any("temperature" in a for a in absent)
    panels = [p for p, on in (("clock", bool(kinds)), ("temperature", temperature)) if on]
    timed = [r for r in reps if spans(r)]
    heights = [3] * len(panels) + ([0.35 * len(timed) + 0.3] if timed else [])
    legend_rows = (len(reps) * max(1, len(kinds)) + 1) // 2
    fig = plots.pyplot().figure(figsize=(13, 1.2 + sum(heights) + 0.3 * legend_rows +
                                   0.3 * len(absent)))
    if not heights:
        heights = [1]
    grid = fig.add_gridspec(len(heights), 1, height_ratios=heights)
    axes = [fig.add_subplot(grid[k]) for k in range(len(heights))]
    for ax in axes[1:]:
        ax.sharex(axes[0])
    handles, labels = draw_readings(axes, panels, kinds, reps)
    if len(timed) == 1:  # one track: its programs shaded on the readings too
        for k, (name, target, start, seconds) in enumerate(spans(timed[0])):
            for ax in axes[:len(panels)]:
                ax.axvspan(start, start + seconds, color="#888888" if k % 2 else "#bbbbbb",
                           alpha=0.18, linewidth=0)
    if timed:
        draw_spans(axes[-1], timed)
    for name, ax in zip(panels, axes):
        ax.set_ylabel("clock, MHz" if name == "clock" else "temperature, C")
        ax.grid(True, alpha=0.3)
    axes[0].set_title("thermwatch: the machine's clock and temperature over time", loc="left")
    axes[-1].set_xlabel("seconds from the first sample")
    note = "; ".join(absent)
    if note:
        fig.text(0.01, 0.995, "Not drawn: " + note, va="top", fontsize=plots.FONT - 1)
    if handles:
        fig.legend(handles, labels, loc="lower center", ncol=2, fontsize=plots.FONT - 1,
                   bbox_to_anchor=(0.5, 0.0))
    bottom = (0.3 * legend_rows + 0.15) / fig.get_figheight() if handles else 0
    top = 1 - (0.3 * len(absent) + 0.1) / fig.get_figheight() if absent else 1
    plots.laid_out(fig, rect=(0, bottom, 1, top))
    return plots.png(fig)


def draw_readings(axes, panels, kinds, reps):
    """Each report's clock readings (kinds: (column, line style)) and temperatures on their
    panels, in its run's colour; the legend's (handles, labels)."""
    handles, labels = [], []
    for r in reps:
        t = [row["seconds"] for row in r.rows]
        colour = plots.run_colour(r.run)
        if "clock" in panels:
            ax = axes[panels.index("clock")]
            for col, style in kinds:
                line, = ax.plot(t, [row[col] for row in r.rows], linestyle=style,
                                marker="." if style == "-" else None, color=colour)
                handles.append(line)
                labels.append(shown("%s %s" % (r.run.label, col)))
        if "temperature" in panels:
            temps = [(row["seconds"], row["temperature C"]) for row in r.rows
                     if "temperature C" in row]
            if temps:
                line, = axes[panels.index("temperature")].plot(
                    [p[0] for p in temps], [p[1] for p in temps], marker=".", color=colour)
                if "clock" not in panels:
                    handles.append(line)
                    labels.append(shown("%s temperature" % r.run.label))
    return handles, labels


def draw_spans(ax, timed):
    """One row per track of the programs that ran while it sampled, each span named where
    the name fits."""
    end = max(start + seconds for r in timed for _, _, start, seconds in spans(r)) or 1
    for row, r in enumerate(timed):
        colour = plots.run_colour(r.run)
        for k, (name, target, start, seconds) in enumerate(spans(r)):
            ax.broken_barh([(start, seconds)], (row - 0.4, 0.8), facecolors=colour,
                           alpha=0.55 if k % 2 else 0.85, edgecolor="white")
            # the name where it fits in the span (about 0.7 % of the axis a letter)
            for words in ("%s (%s)" % (name, target), name):
                if seconds / end > 0.007 * len(words):
                    ax.text(start + seconds / 2, row, words, ha="center", va="center",
                            fontsize=plots.FONT - 3, clip_on=True)
                    break
    ax.set_yticks(range(len(timed)))
    ax.set_yticklabels([shown(r.run.label) for r in timed], fontsize=plots.FONT - 2)
    ax.set_ylim(-0.6, len(timed) - 0.4)
    ax.invert_yaxis()
    ax.set_title("programs run", fontsize=plots.FONT, loc="left")


# the samples, and the range of the clocks and the temperature: no speeds, no ratios
PROGRAM = Program("thermwatch", ["Thermwatch.txt"], TITLE, parse,
                  [Headline("samples", "samples", None)] +
                  [Headline(r"%s (min|max)" % col, col.split()[-1], None) for col in RANGES],
                  place=place, described=False, needs=["monitor"],
                  signed=r".*",  # readings, not speeds: a temperature may be below 0
                  plots=[Plot("thermwatch.png", "Clock and temperature (thermwatch)", 5, draw,
                              wide=True)])
