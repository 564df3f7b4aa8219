# The marks a figure or a ratio can carry, declared once as a table: their names, symbols,
# colours, the page's CSS classes, the legend and the test of a report that sets each. The
# page, the charts and the exports read this table; a new mark is a new entry.
from . import stats
from .compare import counterpart
from .programs import PROGRAMS


class Mark:
    """A mark: name (also its column in results.csv, true or false), symbol (shown after the
    figure, so the mark reads in grey print too), colour (the cell's background and the
    bar's outline), css (the cell's class on the page), legend (what it means, once at the
    top of the page), test(report, figure, baseline): whether it marks that figure of the
    report (figure None: any of the report's), on: "figure" for the figure's cell and bar,
    "ratio" for the ratio to the baseline, and known(report): whether the report records
    what the test reads (the exports leave the mark empty where not)."""

    def __init__(self, name, symbol, colour, css, legend, test, on="figure", known=None):
        self.name, self.symbol, self.colour, self.css = name, symbol, colour, css
        self.legend, self.test, self.on = legend, test, on
        self.known = known or (lambda rep: True)


def unstable(rep, figure):
    spreads = rep.spread.values() if figure is None else [rep.spread.get(figure)]
    return any(s is not None and s.unstable for s in spreads)


def verdict(rep):
    """The numeric check as the page names it: "non-standard (expected)" for a non-standard
    result its build is known to give."""
    if rep.verdict == "non-standard" and PROGRAMS[rep.program].expected(rep):
        return "non-standard (expected)"
    return rep.verdict


def noise(rep, figure, baseline):
    """Whether the figure's ratio to the baseline's lies within the two runs' spread."""
    base = counterpart(rep, baseline)
    if base is None or figure is None or base is (rep.summary or rep):
        return False
    return stats.within_noise(rep.spread.get(figure), base.spread.get(figure)) is True


MARKS = [
    Mark("emulated", "*", "#f3e0f3", "emu",
         "emulated: the speed of the emulator on another processor, not of the target's "
         "processor; it means nothing", lambda r, f, b: r.emulated is True),
    Mark("emulation not known", "?", "#e4e4e4", "unknown",
         "not known whether native or emulated: no machine description, and the report's "
         "note does not say", lambda r, f, b: r.emulated is None),
    Mark("machine busy", "!", "#ffd08a", "busy",
         "machine busy: " + stats.busy_rule_text(),
         lambda r, f, b: stats.busy_run(r.busy, r.during),
         known=lambda r: r.busy is not None or stats.measured_during(r.during)),
    Mark("clock reduced", "v", "#9fd3f5", "reduced",
         "clock reduced: the clock was below its maximum in more than %d %% of the samples, "
         "or the firmware reported under-voltage, capping or throttling"
         % round(stats.REDUCED_SHARE * 100), lambda r, f, b: bool(r.clock and r.clock["reduced"]),
         known=lambda r: r.clock is not None),
    Mark("unstable", "~", "#f7b6d2", "unstable",
         "unstable: the repeated runs' coefficient of variation is above %s %%"
         % stats.threshold_text(), lambda r, f, b: unstable(r, f)),
    Mark("ended early", "#", "#fde2c8", "early",
         "ended early (or impossible figures): the report is not complete",
         lambda r, f, b: not r.complete),
    Mark("non-standard", "+", "#fff3b0", "nonstd",
         "non-standard: the numeric check found results other than the reference's",
         lambda r, f, b: verdict(r) == "non-standard"),
    Mark("wrong result", "x", "#f8c4c4", "wrong",
         "wrong result: the numeric check found a wrong result",
         lambda r, f, b: verdict(r) == "wrong"),
    Mark("within noise", "=", "#dddddd", "noise",
         "within noise: " + stats.NOISE_RULE,
         lambda r, f, b: noise(r, f, b), on="ratio"),
]

BY_NAME = {m.name: m for m in MARKS}


def marks_of(rep, figure=None, baseline=None, on="figure"):
    """The marks of the table that mark the report's figure (or its ratio, on="ratio")."""
    return [m for m in MARKS if m.on == on and m.test(rep, figure, baseline)]


def symbols(marks):
    return "".join(m.symbol for m in marks)
