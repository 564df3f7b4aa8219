# The display rules each written once: a figure as printed or as worked out, the two ratio
# rules the outputs keep apart (three digits to the baseline, two decimals of the copies'
# scaling), and the ratio that respects direction, the same for the tables, the standing and
# the regression judgement.
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from pibench_report import figures_text as shown, stats  # noqa: E402
from pibench_report.reading import Printed  # noqa: E402

# (function, value, text)
TEXTS = [
    (shown.figure, Printed("1024.0"), "1024.0"),  # as the report printed it
    (shown.figure, 1024, "1024"),
    (shown.figure, 1234.5678, "1234.57"),         # worked out: two decimals
    (shown.figure, 0.0123456, "0.0123"),          # below 1: three significant digits
    (shown.figure, 0.0, "0.00"),
    (shown.figure, float("inf"), "inf"),          # of a damaged file
    (shown.figure, "1280x720", "1280x720"),
    (shown.figure_or_dash, None, "-"),
    (shown.figure_or_dash, 0.5, "0.5"),
    (shown.ratio_3_digits, 0.5, "0.500"),
    (shown.ratio_3_digits, 1.0, "1.00"),
    (shown.ratio_3_digits, 12.345, "12.3"),
    (shown.ratio_3_digits, 1234.4, "1234"),       # no exponent
    (shown.ratio_2_decimals, 0.5, "0.50"),
    (shown.ratio_2_decimals, 3.987, "3.99"),
    (shown.ratio_2_decimals, None, "-"),
]


@pytest.mark.parametrize("function, value, text", TEXTS)
def test_the_texts(function, value, text):
    assert function(value) == text


def test_the_spread():
    assert shown.spread_text(None) == ""
    assert shown.spread_text(stats.Spread([99.0, 100.0, 101.0])) == \
        "3 runs, min 99.00, max 101.00, CV 1.0 %"
    assert shown.spread_text(stats.Spread([90.0, 100.0, 110.0])).endswith(
        "CV 10.0 %, UNSTABLE")


# (value, reference, which way is better, the ratio: above 1 better)
RATIOS = [
    (80.0, 100.0, stats.HIGHER, 0.8), (120.0, 100.0, stats.HIGHER, 1.2),
    (125.0, 100.0, stats.LOWER, 0.8), (50.0, 100.0, stats.LOWER, 2.0),
    (80.0, 0.0, stats.HIGHER, None), (0.0, 100.0, stats.LOWER, None),
    (80.0, 100.0, None, None),
]


@pytest.mark.parametrize("value, reference, better, ratio", RATIOS)
def test_the_ratio_respects_direction(value, reference, better, ratio):
    assert stats.directed_ratio(value, reference, better) == pytest.approx(ratio)
    # the regression judgement's change is the same ratio, against the reference's median
    change = stats.judge(value, [reference] * 3, better).change
    if ratio is None or reference == 0:
        assert change is None
    else:
        assert change == pytest.approx((ratio - 1) * 100)
