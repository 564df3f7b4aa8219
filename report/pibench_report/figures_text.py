# How the report tool writes its figures on the console, the page and in the exports: a value
# as its report printed it or as the tool worked it out, a ratio to the baseline (three
# significant digits) and the copies' scaling (two decimals), and the spread of repeated
# runs. The coefficient of variation's texts are stats' (beside the threshold they must not
# contradict), the escaping of outside text escaping.py's.
import math

from . import stats


def worked_out(v):
    """A figure the tool worked out (a median, a mean, a sum): two decimals, or three
    significant digits below 1 ("0.125")."""
    return "%.2f" % v if abs(v) >= 1 or v == 0 else "%.3g" % v


def figure(v):
    """A value as its report printed it (a whole number, a figure as printed, a text); one
    the tool worked out (a float) as worked_out writes it, an infinite one (of a damaged
    file) as Python does."""
    if isinstance(v, float) and not math.isfinite(v):
        return str(v)
    if isinstance(v, float) and type(v) is float:
        return worked_out(v)
    return str(v)


def figure_or_dash(v):
    """A figure the tool worked out, "-" for none (the copies' tables)."""
    return "-" if v is None else worked_out(v)


def ratio_3_digits(x):
    """A ratio to the baseline, or a summary's geometric mean: three significant digits
    ("0.500", "1.00", "12.3"), and a ratio of 1000 or more in whole numbers."""
    text = "%#.3g" % x
    return "%.0f" % x if "e" in text else text


def ratio_2_decimals(x):
    """The copies' scaling or efficiency: two decimals, "-" for none."""
    return "-" if x is None else "%.2f" % x


def spread_text(spread):
    """A stats.Spread as the tables say it ("3 runs, min 99.00, max 101.00, CV 1.0 %", and
    ", UNSTABLE" where it is), "" for none."""
    if spread is None:
        return ""
    return "%d runs, min %s, max %s, CV %s %%%s" % (
        spread.runs, figure(spread.low), figure(spread.high), stats.cv_text(spread.cv),
        ", UNSTABLE" if spread.unstable else "")
