# The suite's statistics and thresholds: the spread of repeated runs, --repeat auto's
# decision, the busy machine and the clock held, each at its edges; the decision the console
# makes and the mark the page shows always agree.
import os
import statistics
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from pibench_report import run_record, stats  # noqa: E402
from pibench_report.compare import Spread  # noqa: E402


def around(cv):
    """Three figures about 100 whose coefficient of variation is cv per cent."""
    return [100 - cv, 100.0, 100 + cv]


# (figures, the coefficient of variation, the decision, its text)
SPREADS = [
    (around(2.99), 2.99, "settled", "2.99"),   # just under: "3.0" would read as the threshold
    (around(3.0), 3.0, "settled", "3.0"),      # at: not above, so settled
    (around(3.0001), 3.0001, "more", "3.0001"),  # just over
    (around(3.04), 3.04, "more", "3.04"),
    ([5.0, 5.0, 5.0], 0.0, "settled", "0.0"),  # equal figures
    ([0.0, 0.0, 0.0], 0.0, "settled", "0.0"),  # zero figures: no spread to speak of
    ([0.0, 10.0, 20.0], 100.0, "more", "100.0"),  # a zero figure among others
]


@pytest.mark.parametrize("figures, cv, decision, text", SPREADS)
def test_the_spread_and_the_decision_agree(figures, cv, decision, text):
    assert stats.coefficient_of_variation(figures) == pytest.approx(cv, abs=1e-9)
    assert stats.repeat_decision(figures) == decision
    spread = Spread(figures)
    assert spread.unstable == (decision != "settled")
    assert spread.median == statistics.median(figures)
    assert (spread.low, spread.high, spread.runs) == (min(figures), max(figures), 3)
    shown = spread.text()
    assert ("CV %s %%" % text) in shown
    assert shown.endswith(", UNSTABLE") == spread.unstable
    # the driver's command gives the same decision and text
    out = subprocess.run([sys.executable, "-m", "pibench_report.stats", "repeat"] +
                         [repr(f) for f in figures], cwd=os.path.dirname(HERE),
                         capture_output=True, text=True, check=True).stdout
    assert out == "%s %s\n" % (decision, text)


def test_the_runs_of_repeat_auto():
    # fewer than the first runs: more, whatever the spread; at the most: stopped
    assert stats.repeat_decision([100.0]) == "more"
    assert stats.repeat_decision([100.0, 100.0]) == "more"
    wide = [100.0, 120.0] * 5
    assert stats.repeat_decision(wide[:9]) == "more"
    assert stats.repeat_decision(wide) == "stopped"
    assert stats.repeat_decision(wide + [100.0]) == "stopped"


def test_one_run():
    spread = Spread([42.0])
    assert (spread.runs, spread.cv, spread.unstable, spread.median) == (1, 0.0, False, 42.0)
    with pytest.raises(ValueError):
        stats.Spread([])


@pytest.mark.parametrize("cores, busy", [(None, False), (0.0, False), (0.09, False),
                                         (0.1, False), (0.11, True), (1.9, True)])
def test_the_busy_machine(cores, busy):
    assert stats.busy(cores) is busy


def during(seconds=10.0, other_work=0.0, machine_work=0.0, other_cores=3):
    return run_record.Interference(cores=[3], seconds=seconds, other_work=other_work,
                                   machine_work=machine_work, other_cores=other_cores)


# (the look before it, the other work while it ran; busy): the other work on its core above
# a tenth of a core, the other cores above 75 % of 3, a run of at least a second measured
RULES = [(0.0, during(other_work=0.1), False), (0.0, during(other_work=0.101), True),
         (1.9, during(other_work=0.099), False),
         (0.0, during(machine_work=2.25), False), (0.0, during(machine_work=2.251), True),
         (0.0, during(machine_work=1.0, other_cores=1), True),
         (0.0, during(machine_work=0.75, other_cores=1), False),
         (0.0, during(machine_work=5.0, other_cores=0), False),
         (0.0, during(seconds=1.0, other_work=0.2), True),
         # under a second, or a record without the measurement: the look before it
         (0.0, during(seconds=0.999, other_work=0.5), False),
         (1.9, during(seconds=0.999), True), (0.11, None, True), (0.1, None, False),
         (None, None, False), (1.9, run_record.Interference(), True)]


@pytest.mark.parametrize("look, measured, busy", RULES)
def test_busy_while_it_ran(look, measured, busy):
    assert stats.busy_run(look, measured) is busy


# (clock summary, firmware flags, reduced, why)
CLOCKS = [
    ((600, 1500, 61.2, 11, 100), None, True, ["below the maximum in 11 of 100 samples"]),
    ((600, 1500, 61.2, 10, 100), None, False, []),  # exactly a tenth: held
    ((1500, 1500, None, 0, 4), None, False, []),
    (None, (0x0, 0x50005), True, ["under-voltage", "throttled"]),
    (None, (0x50000, 0x50000), False, []),  # old sticky bits: held
    (None, (0x0, 0x20000), True, ["arm frequency capped"]),  # newly occurred
]


@pytest.mark.parametrize("clock, throttled, reduced, why", CLOCKS)
def test_the_clock_held(clock, throttled, reduced, why):
    held = stats.clock_held(clock, throttled)
    assert (held["reduced"], held["why"]) == (reduced, why)


def test_no_clock_no_mark():
    assert stats.clock_held(None, None) is None


@pytest.mark.parametrize("khz, below", [(1485000, False), (1484999, True), (1500000, False)])
def test_a_sample_below_the_maximum(khz, below):
    assert stats.below_maximum(khz, 1500000) is below


# the regression rule: the reference's range, 98 to 102 about a median of 100, widened by
# the noise floor (3 % of the median) to 95 to 105; at an edge is inside
REFERENCE = [100.0, 102.0, 98.0, 101.0, 99.0]
EDGES = [
    # (figure, direction, mark)
    (95.0, "higher", None), (95.0001, "higher", None), (94.9999, "higher", "regression"),
    (105.0, "higher", None), (104.9999, "higher", None), (105.0001, "higher", "improvement"),
    (95.0, "lower", None), (94.9999, "lower", "improvement"),
    (105.0, "lower", None), (105.0001, "lower", "regression"),
    (100.0, "higher", None),
]


@pytest.mark.parametrize("figure, better, mark", EDGES)
def test_the_regression_band_at_its_edges(figure, better, mark):
    assert stats.reference_band(REFERENCE) == (95.0, 105.0)
    judged = stats.judge(figure, REFERENCE, better)
    assert judged.judged and judged.reference == 5
    assert judged.mark == mark


@pytest.mark.parametrize("figure, better, change, text", [
    (80.0, "higher", -20.0, "-20.0 %"),     # a fifth slower
    (125.0, "lower", -20.0, "-20.0 %"),     # a time a quarter longer: 0.8 of the speed
    (120.0, "higher", 20.0, "+20.0 %"),
    (50.0, "lower", 100.0, "+100.0 %"),     # half the time: twice as fast
])
def test_the_size_of_the_change(figure, better, change, text):
    judged = stats.judge(figure, REFERENCE, better)
    assert judged.change == pytest.approx(change)
    assert judged.change_text() == text
    assert judged.mark == ("regression" if change < 0 else "improvement")


def test_how_many_earlier_runs():
    # fewer than the least: not judged, and why; at the least: judged
    two = stats.judge(50.0, [100.0, 100.0], "higher")
    assert (two.judged, two.mark, two.change, two.why) == (
        False, None, None, "2 earlier runs to judge it against, 3 needed")
    assert stats.judge(50.0, [100.0, 100.0, 100.0], "higher").mark == "regression"
    # beyond the most, only the latest count: an old low figure no longer widens the band
    old = [60.0] + [100.0] * stats.REFERENCE_MOST
    judged = stats.judge(80.0, old, "higher")
    assert (judged.reference, judged.mark) == (stats.REFERENCE_MOST, "regression")
    judged = stats.judge(80.0, old[:stats.REFERENCE_MOST], "higher")
    assert (judged.reference, judged.mark) == (stats.REFERENCE_MOST, None)
    # a figure that is no speed is not judged
    assert stats.judge(1.0, REFERENCE, None).judged is False


@pytest.mark.parametrize("emulated, busy, reduced, kept", [
    (False, False, False, True), (True, False, False, False), (False, True, False, False),
    (False, False, True, False)])
def test_which_runs_serve_as_reference(emulated, busy, reduced, kept):
    assert stats.reference_kept(emulated, busy, reduced) is kept


# within the noise: the run's figures against the baseline's [100, 110]; ranges that
# overlap, touch or miss it, and runs measured once
NOISE = [
    ([110.01, 120.0], [100.0, 110.0], False),   # just outside, above
    ([110.0, 120.0], [100.0, 110.0], True),     # touching: on the edge
    ([109.99, 120.0], [100.0, 110.0], True),    # just inside
    ([90.0, 99.99], [100.0, 110.0], False),     # just outside, below
    ([90.0, 100.0], [100.0, 110.0], True),      # touching from below
    ([101.0, 109.0], [100.0, 110.0], True),     # within it
    ([105.0], [100.0, 110.0], None),            # measured once: nothing to say
    ([105.0, 106.0], [104.0], None),
]


@pytest.mark.parametrize("run, base, within", NOISE)
def test_within_noise(run, base, within):
    def spread(figures):
        return Spread(figures) if len(figures) > 1 else None
    assert stats.within_noise(spread(run), spread(base)) is within
    if within is not None:  # the rule is the same both ways round
        assert stats.within_noise(spread(base), spread(run)) is within


def test_summary_per_category():
    ratios = [("CPU", 2.0), ("CPU", 0.5), ("CPU", 4.0), ("memory", 0.25), ("files", None),
              ("graphics", 1.0)]
    summary = stats.summary(ratios, ("CPU", "memory", "files", "graphics"))
    # files had no figure to compare: no entry; the count is the ratios it is made of
    assert list(summary) == ["CPU", "memory", "graphics", "overall"]
    assert summary["CPU"] == (pytest.approx((2.0 * 0.5 * 4.0) ** (1 / 3)), 3)
    assert summary["memory"] == (pytest.approx(0.25), 1)
    assert summary["overall"] == (pytest.approx((2.0 * 0.5 * 4.0 * 0.25 * 1.0) ** (1 / 5)), 5)
    assert stats.summary([], ("CPU",)) == {}
    with pytest.raises(ValueError):
        stats.geometric_mean([1.0, 0.0])
