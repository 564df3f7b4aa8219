# What the three memory programs share: their table of speeds against data size, read with
# the program's own columns, the headline figures taken from one of its columns, and the
# plot of its speeds against size.
from .. import plots
from ..reading import end_check, label_from_title, table_rows
from ..stats import HIGHER
from .facts import Headline, Plot, split_kind

# headline sizes: a first-level cache, a second-level cache, main memory (the last row)
L1_KB, L2_KB = 16, 256
# one line style and marker per loop kind or data type of a plot
KIND_STYLES = [("-", "o"), ("--", "s"), (":", "^"), ("-.", "D"), ((0, (5, 1, 1, 1)), "v"),
               ((0, (1, 1)), "x")]
HEADLINES = [Headline(r"%s \d+ KB MB/s" % name, "MB/s", HIGHER) for name in ("L1", "L2", "RAM")]


def read_table(rep, lines, program, columns):
    """The build label from the title, the table's rows in the columns given and the
    headline figures of the program's headline column."""
    label_from_title(rep, lines, program.title)
    rep.rows = table_rows(lines, columns)
    column = program.headline_column
    by_kb = {r["KB"]: r for r in rep.rows}
    for name, kb in (("L1", L1_KB), ("L2", L2_KB)):
        if kb in by_kb and column in by_kb[kb]:
            rep.values["%s %d KB MB/s" % (name, kb)] = by_kb[kb][column]
    if rep.rows and column in rep.rows[-1]:
        rep.values["RAM %d KB MB/s" % rep.rows[-1]["KB"]] = rep.rows[-1][column]


def end_of_test(rep, lines):
    end_check(rep, lines, r"End of test", "End of test")


def size_plot(name, title, rank, heading, panels):
    """The program's plot of speed against data size: one panel per (name, columns)."""
    def draw(reports, programs):
        if not any(r.rows for r in reports):
            return None
        return draw_sizes(heading, reports, panels)
    return Plot(name, title, rank, draw, wide=True)


def mark_caches(ax, reps):
    """The cache sizes of the runs' machines where their descriptions give them, as dotted
    lines on the size axis (in the run's colour where the machines differ)."""
    seen = {}
    for r in reps:
        if r.run.machine:
            for name, kb in r.run.machine.caches():
                if name != "L1i":
                    seen.setdefault((name, kb), []).append(r.run)
    runs_with = {run.number for users in seen.values() for run in users}
    for (name, kb), users in sorted(seen.items(), key=lambda x: x[0][1]):
        colour = "#555555" if len(runs_with) <= 1 or {u.number for u in users} == runs_with \
            else plots.run_colour(users[0])
        plots.cache_line(ax, name, kb, colour, plots.FONT - 1)


def legends(fig, reps, kinds, rows_below):
    """Two legends under the plots: colour for the run, line style for the kind."""
    runs = []
    for r in reps:
        if r.run not in [x for x, _ in runs]:
            runs.append((r.run, r))
    run_handles = [plots.line_handle(color=plots.run_colour(run), linewidth=3) for run, _ in runs]
    run_labels = [run.label for run, _ in runs]
    kind_handles = [plots.line_handle(color="black", linestyle=KIND_STYLES[k % 6][0],
                           marker=KIND_STYLES[k % 6][1]) for k in range(len(kinds))]
    fig.legend(run_handles, run_labels, loc="lower left", title="run (colour)",
               bbox_to_anchor=(0.01, 0.0))
    if kinds:
        fig.legend(kind_handles, kinds, loc="lower right", title="line style",
                   bbox_to_anchor=(0.99, 0.0), ncol=2 if len(kinds) > 3 else 1)
    plots.laid_out(fig, rect=(0, rows_below, 1, 1))


def draw_sizes(title, reps, panels, ylabel="MB/second"):
    """Speed against data size, one panel per (name, columns): colour by run, line style by
    loop kind, the machines' cache sizes marked."""
    kinds = []
    for _, cols in panels:
        for c in cols:
            kind = split_kind(c)[0] or c
            if kind not in kinds:
                kinds.append(kind)
    runs = len({r.run.number for r in reps})
    below = max(runs + 1, (len(kinds) + 1) // (2 if len(kinds) > 3 else 1) + 1)
    height = 4.8 + 0.27 * below
    fig, axes = plots.pyplot().subplots(1, len(panels), squeeze=False,
                       figsize=(11 if len(panels) == 1 else 15, height))
    for ax, (name, cols) in zip(axes[0], panels):
        for r in reps:
            for c in cols:
                pts = [(row["KB"], row[c]) for row in r.rows if c in row]
                if pts:
                    style, marker = KIND_STYLES[kinds.index(split_kind(c)[0] or c) % 6]
                    ax.plot([p[0] for p in pts], [p[1] for p in pts], color=plots.run_colour(r.run),
                            linestyle=style, marker=marker, markersize=4)
        ax.set_xscale("log", base=2)
        plots.plain_numbers(ax.xaxis)
        ax.set_xlabel("data size, KB (log scale)")
        ax.set_ylabel(ylabel)
        ax.set_title(name)
        ax.grid(True, which="both", alpha=0.3)
        mark_caches(ax, reps)
    fig.suptitle(title, fontsize=plots.FONT + 2)
    legends(fig, reps, kinds, 0.06 * below * 4.8 / height)
    return plots.png(fig)
