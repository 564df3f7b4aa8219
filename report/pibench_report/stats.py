# The statistics and thresholds of the suite, defined once: which way a figure is better and
# the ratio that respects it, the spread of repeated runs and when it is unstable (with the
# coefficient of variation's texts), when a ratio lies within the noise of two repeated
# runs, the summary of a run's ratios per category, when --repeat auto runs a program again,
# when other work made a program's run busy, when its clock was reduced, and when a run's
# figure is a regression or an improvement against the same machine's earlier runs. ./run.sh
# and ./report.sh both call them, so that the console's decision and the page's mark always
# agree.
import math
import statistics
import sys
from argparse import REMAINDER

from .options_table import Option, UsageError, parse_or_refuse

HIGHER, LOWER = "higher", "lower"  # which way a figure is better (a headline's direction)

# a figure of repeated runs whose coefficient of variation (per cent) is above this is
# unstable; --repeat auto runs a program again while its figure's is above it
UNSTABLE_CV = 3.0
# --repeat auto: this many runs first, then one more at a time up to the most
AUTO_FIRST = 3
AUTO_MOST = 10
# a program ran busy where other work on its own cores (their busy time in /proc/stat from
# its start to its end, less its own processor time) took more than BUSY_CORES cores' worth
# on average over its run, or where the machine's other cores (which share its caches, its
# memory and its clock) were busy more than BUSY_OTHER_SHARE of their time on average over
# it. A run shorter than MEASURED_LEAST_SECONDS (the counters count in hundredths of a
# second) and a record made before the driver measured this are judged by the look of the
# second before the program: more than BUSY_CORES cores' worth of other work on the machine.
BUSY_CORES = 0.1
BUSY_OTHER_SHARE = 0.75
MEASURED_LEAST_SECONDS = 1.0
# the clock held: reduced where more than this share of the clock samples found it below
# the machine's maximum, or where the firmware's get_throttled flags say so: bits 0-3 now
# (before or after the program), or bits 16-19 ("has occurred") set while it ran
REDUCED_SHARE = 0.1
BELOW_MAXIMUM = 0.99  # a sample more than 1 % under the maximum is below it
THROTTLE_REASONS = ("under-voltage", "arm frequency capped", "throttled",
                    "soft temperature limit")


# regression marks: a run's headline figure (the median of its repeated reports) is judged
# against the same figure of the same machine's latest earlier runs of the same build and
# target, at most REFERENCE_MOST of them and at least REFERENCE_LEAST (fewer: not judged).
# Emulated runs, and runs busy or with a reduced clock, are never among them. The figure is
# a regression (or an improvement) when it lies outside the lowest to highest of theirs,
# widened on each side by REFERENCE_NOISE per cent of their median: a figure that moves by
# less than repeated runs of one build may spread (UNSTABLE_CV) is never marked, and one at
# an edge is inside.
REFERENCE_MOST = 10
REFERENCE_LEAST = 3
REFERENCE_NOISE = UNSTABLE_CV
REGRESSION, IMPROVEMENT = "regression", "improvement"


class Spread:
    """The spread of one figure over repeated runs: median, lowest, highest, the number of
    runs and the coefficient of variation (per cent, of the sample deviation; 0 for one run,
    for equal figures and where the mean is not above 0)."""

    def __init__(self, figures):
        figures = list(figures)
        if not figures:
            raise ValueError("no figures")
        self.median = statistics.median(figures)
        self.low, self.high, self.runs = min(figures), max(figures), len(figures)
        self.cv = coefficient_of_variation(figures)
        self.unstable = unstable(self.cv)

    def as_dict(self):
        return {"median": self.median, "min": self.low, "max": self.high, "runs": self.runs,
                "cv": round(self.cv, 2), "unstable": self.unstable}


def coefficient_of_variation(figures):
    """Per cent: the sample standard deviation over the mean."""
    figures = list(figures)
    if len(figures) < 2:
        return 0.0
    mean = statistics.fmean(figures)
    if not mean > 0 or not math.isfinite(mean):
        return 0.0
    return statistics.stdev(figures) / mean * 100


def unstable(cv):
    return cv > UNSTABLE_CV


def cv_text(cv):
    """The coefficient of variation as the console and the page show it: one decimal, or as
    many more as it takes for the text not to read as the threshold itself when it is not
    (3.04 is "3.04", never "3.0" beside "above 3 %")."""
    for decimals in range(1, 7):
        text = "%.*f" % (decimals, cv)
        if float(text) != UNSTABLE_CV or cv == UNSTABLE_CV:
            return text
    return "%.6f" % cv


def cv_one_decimal(cv):
    """The coefficient of variation as history.csv writes it."""
    return "%.1f" % cv


def cv_two_decimals(cv):
    """The coefficient of variation as copies.csv writes it."""
    return "%.2f" % cv


def threshold_text():
    return "%g" % UNSTABLE_CV


def directed_ratio(value, reference, better):
    """A figure against a reference figure, above 1 where it is the better whichever way
    the figure is better (HIGHER: value / reference; LOWER, a time: reference / value);
    None where it is better neither way or the divisor is 0."""
    if better == HIGHER:
        return value / reference if reference != 0 else None
    if better == LOWER:
        return reference / value if value != 0 else None
    return None


def repeat_decision(figures):
    """--repeat auto after the runs so far: "more" (run it again), "settled" (the spread is
    not above the threshold) or "stopped" (the most runs made, the spread still above it);
    "more" also while fewer than the first runs were made."""
    figures = list(figures)
    if len(figures) < AUTO_FIRST:
        return "more"
    if not unstable(coefficient_of_variation(figures)):
        return "settled"
    return "stopped" if len(figures) >= AUTO_MOST else "more"


# two runs' figures differ within the noise where both were repeated and their ranges (the
# lowest to the highest figure of each) overlap, touching included: the median of either
# could then have been a figure of the other
NOISE_RULE = ("a ratio is within noise where both runs were repeated and the range of one "
              "run's figures (lowest to highest) overlaps the other's, touching included")


def within_noise(run, baseline):
    """Whether two figures' difference lies within their runs' spread: run and baseline are
    each a Spread (or None for a figure measured once). None where it cannot be said (either
    was measured once), else True or False."""
    if run is None or baseline is None or run.runs < 2 or baseline.runs < 2:
        return None
    return run.low <= baseline.high and baseline.low <= run.high


# a run's summary against the baseline: per category and over all, the geometric mean of the
# ratios of the headline figures both runs have, of native runs only
SUMMARY_RULE = ("each summary is the geometric mean of the ratios to the baseline of the "
                "headline figures that both the run and the baseline have, per category and "
                "over all, counting only runs that ran natively (as did the baseline); the "
                "count says how many ratios it is made of")


def geometric_mean(ratios):
    """The geometric mean of ratios above 0, or None for none."""
    ratios = [x for x in ratios if x is not None]
    if not ratios:
        return None
    if any(not x > 0 or not math.isfinite(x) for x in ratios):
        raise ValueError("a ratio that is not above 0: %r" % ratios)
    return math.exp(math.fsum(math.log(x) for x in ratios) / len(ratios))


def summary(ratios, categories):
    """ratios: (category, ratio) of each headline figure of a run against the baseline (None
    where there is none to compare). {category or "overall": (geometric mean, count)} for
    each category of categories, in their order, that has a ratio, then "overall"."""
    out = {}
    kept = [(c, x) for c, x in ratios if x is not None]
    for category in categories:
        of = [x for c, x in kept if c == category]
        if of:
            out[category] = (geometric_mean(of), len(of))
    if kept:
        out["overall"] = (geometric_mean([x for _, x in kept]), len(kept))
    return out


def busy(cores):
    """Whether this many cores' worth of other work (None: not measured) in the look before
    a program makes it busy."""
    return cores is not None and cores > BUSY_CORES


def measured_during(during):
    """Whether the other work while a program ran was measured over a run long enough to
    judge it by: during is its run_record.Interference, or None."""
    return during is not None and None not in (
        during.seconds, during.other_work, during.machine_work, during.other_cores) and \
        during.seconds >= MEASURED_LEAST_SECONDS


def busy_beside(machine_work, other_cores):
    """Whether the work on the machine's other cores (cores' worth, of other_cores) makes
    a program's run busy."""
    return other_cores > 0 and machine_work > BUSY_OTHER_SHARE * other_cores


def busy_run(look, during):
    """Whether a program ran busy: by the other work while it ran (during, its
    run_record.Interference) where that was measured over a run long enough, else by the
    look before it (look: cores' worth, None where not measured)."""
    if measured_during(during):
        return during.other_work > BUSY_CORES or \
            busy_beside(during.machine_work, during.other_cores)
    return busy(look)


def during_text(during):
    """The other work a measured run_record.Interference found, in words: "0.45 cores of
    other work on its core and 3.2 on the machine's 14 other cores"."""
    count = len(during.cores or ())
    own = "its core" if count == 1 else "its %d cores" % count
    beside = " and %.1f on the machine's %d other core%s" % (
        during.machine_work, during.other_cores, "" if during.other_cores == 1 else "s") \
        if during.other_cores else ""
    return "%.2f cores of other work on %s%s" % (during.other_work, own, beside)


def busy_rule_text():
    """The busy rule in words, as the page's legend and the regression lines' remedies
    say it."""
    return ("other work on the program's own core took more than %g of a core on average "
            "while it ran, or the machine's other cores were busy more than %g %% of the "
            "time (runs under %g s, and records that did not measure it: more than %g of a "
            "core of other work on the machine in the second before the program)"
            % (BUSY_CORES, BUSY_OTHER_SHARE * 100, MEASURED_LEAST_SECONDS, BUSY_CORES))


def below_maximum(khz, most_khz):
    """Whether one clock sample is below the machine's maximum."""
    return khz < most_khz * BELOW_MAXIMUM


def clock_held(clock, throttled):
    """What a program's clock summary and firmware flags say (either may be None): a dict of
    the lowest and highest clock (MHz), the highest temperature (C), the samples, the
    firmware's flags and whether the clock was reduced, with why; None where neither.
    clock: (min MHz, max MHz, max C or None, samples below, samples);
    throttled: (flags before, flags after), as integers."""
    if clock is None and throttled is None:
        return None
    held = {"min MHz": None, "max MHz": None, "max C": None, "samples below": None,
            "samples": None, "throttled before": None, "throttled after": None,
            "reduced": False, "why": []}
    if clock:
        low, high, temp, below, samples = clock
        held.update({"min MHz": low, "max MHz": high, "max C": temp, "samples below": below,
                     "samples": samples})
        if below > REDUCED_SHARE * samples:
            held["reduced"] = True
            held["why"].append("below the maximum in %d of %d samples" % (below, samples))
    if throttled:
        before, after = throttled
        held.update({"throttled before": "0x%x" % before, "throttled after": "0x%x" % after})
        flags = (before | after) & 0xF | ((before ^ after) >> 16) & 0xF
        reasons = [r for bit, r in enumerate(THROTTLE_REASONS) if flags >> bit & 1]
        if reasons:
            held["reduced"] = True
            held["why"] += reasons
    return held


def reference_band(reference):
    """(lowest, highest) a figure may take against the reference figures and be unmarked:
    their range widened by REFERENCE_NOISE per cent of their median on each side."""
    reference = list(reference)
    noise = abs(statistics.median(reference)) * REFERENCE_NOISE / 100
    return min(reference) - noise, max(reference) + noise


class Judgement:
    """A figure judged against the reference figures of earlier runs: mark (REGRESSION,
    IMPROVEMENT, None inside the band, or None with why where it was not judged), change
    (per cent against the reference median, above 0 better whichever way the figure is
    better; None where not judged), the band and the reference's size."""

    def __init__(self, mark, change, band, reference, why=""):
        self.mark, self.change, self.band = mark, change, band
        self.reference, self.why = reference, why

    @property
    def judged(self):
        return self.band is not None

    def change_text(self):
        return "" if self.change is None else "%+.1f %%" % self.change


def judge(value, reference, better):
    """The judgement of a figure (better: HIGHER or LOWER, which way it is better)
    against the figures of the earlier runs of reference (the latest REFERENCE_MOST of them
    are used: give them oldest first)."""
    reference = list(reference)[-REFERENCE_MOST:]
    if len(reference) < REFERENCE_LEAST:
        return Judgement(None, None, None, len(reference),
                         "%d earlier run%s to judge it against, %d needed"
                         % (len(reference), "" if len(reference) == 1 else "s",
                            REFERENCE_LEAST))
    if better not in (HIGHER, LOWER):
        return Judgement(None, None, None, len(reference), "not a speed")
    low, high = reference_band(reference)
    median = statistics.median(reference)
    change = None
    if median > 0 and (value > 0 or better == HIGHER):
        change = (directed_ratio(value, median, better) - 1) * 100
    mark = None
    if value < low:
        mark = REGRESSION if better == HIGHER else IMPROVEMENT
    elif value > high:
        mark = IMPROVEMENT if better == HIGHER else REGRESSION
    return Judgement(mark, change, (low, high), len(reference))


def reference_kept(emulated, busy_run, clock_reduced):
    """Whether a run may serve as a reference: never emulated, busy or clock-reduced."""
    return not (emulated or busy_run or clock_reduced)


OPTIONS = [Option("question", choices=("repeat",), help="what to work out: repeat, the "
                  "--repeat auto decision"),
           Option("figures", metavar="FIGURE", nargs=REMAINDER, help="the figures so far")]
USAGE = "usage: python3 -m pibench_report.stats repeat FIGURE..."


def main(argv):
    """python3 -m pibench_report.stats repeat FIGURE...: the --repeat auto decision on the
    figures so far and their spread as shown, on one line ("more 3.04")."""
    try:
        args = parse_or_refuse(OPTIONS, argv)
    except UsageError:
        args = None
    if args is None or not args.figures:
        print(USAGE, file=sys.stderr)
        return 2
    try:
        figures = [float(f) for f in args.figures]
    except ValueError:
        print("not a number among %s" % " ".join(args.figures), file=sys.stderr)
        return 2
    print(repeat_decision(figures), cv_text(coefficient_of_variation(figures)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
