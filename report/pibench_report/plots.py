# The helpers every plot of the report tool is drawn with: matplotlib on its Agg backend,
# each run's colour, the fonts, the axes' plain number ticks, the legends' handles and the
# PNG bytes of a finished figure with the labels from outside escaped.
import functools
import io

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


def png(fig, tight=False):
    """The PNG bytes of a figure, which is closed; its labels from outside drawn with their
    control characters escaped, as on the page (tight: laid out after they are)."""
    for t in fig.findobj(matplotlib().text.Text):
        t.set_text(shown(t.get_text()))
    if tight:
        fig.tight_layout()
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=80)
    pyplot().close(fig)
    return buf.getvalue()
