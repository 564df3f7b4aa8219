# The helpers every plot of the report tool is drawn with: matplotlib on its Agg backend,
# each run's colour, the fonts, the axes' plain number ticks, the legends' handles, the bound
# on what one chart draws and the line that says what it leaves out, the labels from outside
# escaped as the text outputs show them, the PNG bytes of a finished figure, and the guard
# that keeps a drawing's failure (and the library's warnings) from ending the run.
import functools
import io
import logging
import re
import sys
import warnings
from dataclasses import dataclass

from .escaping import shown

# one colour per run, the same in every plot and beside the run on the page
RUN_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
               "#7f7f7f", "#bcbd22", "#17becf",
               # twenty runs on a page: the lighter shades of the same ten
               "#aec7e8", "#ffbb78", "#98df8a", "#ff9896", "#c5b0d5", "#c49c94", "#f7b6d2",
               "#c7c7c7", "#dbdb8d", "#9edae5"]
FONT = 11  # axis labels, ticks and legends alike
PLOT_STYLE = {"font.size": FONT, "axes.labelsize": FONT, "axes.titlesize": FONT + 1,
              "xtick.labelsize": FONT, "ytick.labelsize": FONT, "legend.fontsize": FONT,
              "legend.title_fontsize": FONT}
DPI = 80  # the PNGs' dots per inch
# the most bars, lines or rows one chart or plot draws: the rest are said in a line under it
# (the tables have them all), so that no chart grows past what the library can draw
MOST_DRAWN = 40
DOLLAR = re.compile(r"(?<!\\)\$")  # a "$" not escaped for matplotlib's mathtext


@dataclass
class Drawn:
    """A plot of a page, as drawn or as it failed to be."""
    name: str  # its file name in the output folder ("memory.png")
    title: str  # its caption
    data: bytes | None  # its PNG bytes; None where it could not be drawn
    note: str = ""  # the line under it: what it leaves out, or why it could not be drawn


@functools.cache
def matplotlib():
    """matplotlib on the Agg backend, with the parts the plots use loaded. This is the one
    place it is imported, and only when the first plot is drawn: reading reports (./run.sh,
    the archive's import and export, --help) never needs it. ImportError where it is not
    installed."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.dates  # noqa: F401
    import matplotlib.lines  # noqa: F401
    import matplotlib.pyplot  # noqa: F401
    import matplotlib.text  # noqa: F401
    import matplotlib.ticker  # noqa: F401
    return matplotlib


def pyplot():
    return matplotlib().pyplot


def matplotlib_missing():
    """Why the plots cannot be drawn ("No module named 'matplotlib'"), or "" where they can."""
    try:
        matplotlib()
    except ImportError as e:
        return str(e)
    return ""


def styled():
    """The plots' fonts, for a with block around the drawing."""
    return pyplot().rc_context(PLOT_STYLE)


def run_colour(run):
    return RUN_COLOURS[(run.number - 1) % len(RUN_COLOURS)]


def plain_numbers(axis):
    """An axis's ticks as plain numbers ("%g"): 1024, not 10^3 on a log scale."""
    axis.set_major_formatter(matplotlib().ticker.FuncFormatter(lambda v, _: "%g" % v))


def line_handle(**style):
    """A legend's handle: a line of the style given, drawn nowhere."""
    return matplotlib().lines.Line2D([], [], **style)


def cache_line(ax, name, kb, colour, fontsize):
    """A cache's size on a size axis: a dotted line with the cache's name beside it."""
    ax.axvline(kb, color=colour, linestyle=(0, (2, 3)), linewidth=1.2)
    ax.annotate("%s %s KB" % (name, kb), (kb, 1), xycoords=("data", "axes fraction"),
                xytext=(3, -4), textcoords="offset points", rotation=90, va="top",
                fontsize=fontsize, color=colour)


def date_ticks(axis):
    """An axis of dates with ticks where they read best, each as short as it can be."""
    locator = matplotlib().dates.AutoDateLocator()
    axis.set_major_locator(locator)
    axis.set_major_formatter(matplotlib().dates.ConciseDateFormatter(locator))


def first_drawn(items):
    """The items a chart draws, the first MOST_DRAWN, and those it leaves out."""
    return items[:MOST_DRAWN], items[MOST_DRAWN:]


def left_out_line(kind, drawn, total, rest=""):
    """The line under a chart that leaves some of its items (kind: "bars", "reports") out:
    how many it draws of how many, and rest, what it says of the others, where given."""
    return "The first %d of the %d %s are drawn (at most %d a chart)%s; the tables have " \
        "them all" % (drawn, total, kind, MOST_DRAWN, "; " + rest if rest else "")


def label(text):
    """A text as a plot draws it: its control characters escaped as the text outputs show
    them, and each "$" escaped so that matplotlib draws it as it is, never as mathtext."""
    return DOLLAR.sub(r"\\$", shown(text))


def labels_escaped(fig):
    """Every text of the figure, and every tick label given as a list (or through a
    function), as label() has it: before the figure is laid out or drawn, which measure
    them. (The library sets the ticks' texts again from their formatters at each drawing.)"""
    for t in fig.findobj(matplotlib().text.Text):
        t.set_text(label(t.get_text()))
    ticker = matplotlib().ticker
    for ax in fig.axes:
        for axis in (ax.xaxis, ax.yaxis):
            for formatter in (axis.get_major_formatter(), axis.get_minor_formatter()):
                if isinstance(formatter, ticker.FixedFormatter):
                    formatter.seq = [label(str(t)) for t in formatter.seq]
                elif isinstance(formatter, ticker.FuncFormatter) and not (
                        isinstance(formatter.func, functools.partial) and
                        formatter.func.func is escaped_tick):
                    formatter.func = functools.partial(escaped_tick, formatter.func)


def escaped_tick(func, value, position):
    """A tick's label as the function given (the labels given as a list) has it, escaped."""
    return label(str(func(value, position)))


def laid_out(fig, rect=None):
    """The figure laid out tightly (within rect, a fraction of the figure, where given),
    its labels escaped first."""
    labels_escaped(fig)
    fig.tight_layout(rect=rect)


def png(fig, tight=False):
    """The PNG bytes of a figure, which is closed; its labels from outside drawn with their
    control characters escaped, as on the page (tight: laid out after they are)."""
    labels_escaped(fig)
    if tight:
        fig.tight_layout()
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=DPI)
    pyplot().close(fig)
    return buf.getvalue()


def drawn(what, draw, *args):
    """(what draw(*args) gives, "") — a plot's PNG bytes, or None where it has nothing to
    draw; where the drawing fails, (None, the line that says so), which is said on the
    console too: the tables and the other outputs are written without it. what names the
    plot in that line ('the chart "linpack: MFLOPS"'). The library's warnings and log
    messages while it draws are kept off the console."""
    before = set(pyplot().get_fignums())
    log = logging.getLogger("matplotlib")
    level = log.level
    log.setLevel(logging.CRITICAL)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return draw(*args), ""
    except Exception as e:  # whatever the library fails on, the other outputs are written
        for number in set(pyplot().get_fignums()) - before:
            pyplot().close(number)
        line = "%s could not be drawn (%s); the other outputs are written without it" % (
            what, error_text(e))
        print("report: " + shown(line), file=sys.stderr)
        return None, line
    finally:
        log.setLevel(level)


def error_text(e):
    """An exception in one line of at most 160 characters: "ValueError: Axis limits..."."""
    words = " ".join(str(e).split())
    text = "%s: %s" % (type(e).__name__, words) if words else type(e).__name__
    return text if len(text) <= 160 else text[:157] + "..."
