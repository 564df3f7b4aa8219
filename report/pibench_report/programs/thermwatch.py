# thermwatch, the clock and temperature over time: its record, its parser and its plot. It
# is the run's monitor, which the run stops at its end.
import re

from ..reading import NUMBER, Printed, end_check
from . import Headline, Plot, Program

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


def draw(reps):
    reps = [r for r in reps if r.rows]
    if not reps:
        return None
    from .. import output
    fig, (a1, a2) = output.plt.subplots(2, 1, figsize=(11, 7), sharex=True)
    for r in reps:
        t = [row["seconds"] for row in r.rows]
        colour = output.run_colour(r.run)
        a1.plot(t, [row["ARM MHz"] for row in r.rows], marker=".", color=colour,
                label=r.run.label + " ARM MHz")
        a1.plot(t, [row["scaling MHz"] for row in r.rows], linestyle="--", color=colour,
                label=r.run.label + " scaling MHz")
        temps = [(row["seconds"], row["temperature C"]) for row in r.rows
                 if "temperature C" in row]
        if temps:
            a2.plot([p[0] for p in temps], [p[1] for p in temps], marker=".", color=colour,
                    label=r.run.label)
    a1.set_ylabel("clock, MHz")
    a1.set_title("thermwatch: clock and temperature over time")
    a1.legend()
    a1.grid(True, alpha=0.3)
    a2.set_ylabel("temperature, C")
    a2.set_xlabel("seconds from the first sample")
    a2.grid(True, alpha=0.3)
    if a2.lines:
        a2.legend()
    else:
        a2.text(0.5, 0.5, "no temperature readings in these reports", ha="center",
                transform=a2.transAxes)
    fig.tight_layout()
    return output.png(fig)


# the samples, and the range of the clocks and the temperature: no speeds, no ratios
PROGRAM = Program("thermwatch", ["Thermwatch.txt"], TITLE, parse,
                  [Headline("samples", "samples", None)] +
                  [Headline(r"%s (min|max)" % col, col.split()[-1], None) for col in RANGES],
                  place=place, described=False, monitor=True,
                  signed=r".*",  # readings, not speeds: a temperature may be below 0
                  plots=[Plot("thermwatch.png", "Clock and temperature (thermwatch)", 5, draw)])
