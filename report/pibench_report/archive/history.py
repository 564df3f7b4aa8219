# The history of the archive's headline figures: for each machine, build and target, each
# figure over time with each run's spread and its regression mark, as console tables, plots
# of the figure against the date (matplotlib, as the report tool draws), one self-contained
# page and tidy CSV and JSON.
import csv

from .. import output, page, plots, stats
from ..escaping import esc, shown, shown_lines
from ..figures_text import figure
from ..json_records import object_to
from ..parse import PROGRAMS
from .regression import as_dict, judged_series, mark_text, parse_started, rule_text

OUTPUTS = ("history.html", "history.txt", "history.csv", "history.json")
CONSOLE_ROWS = 12  # the latest runs of each history on the console; the page has them all
MARK_COLOURS = {stats.REGRESSION: "#d62728", stats.IMPROVEMENT: "#2ca02c"}

# the columns of history.csv, one row per run of each history; "reason" says why the row
# has its mark or none, as the history's mark column does
CSV_COLUMNS = ["machine", "host", "board", "build", "target", "program", "test", "unit",
               "direction", "started", "folder", "run", "value", "runs", "min", "max", "CV %",
               "unstable", "emulated", "machine busy", "clock reduced", "mark", "change %",
               "judged against", "not judged", "reason"]


def program_order(key):
    """Histories in the report tool's order of programs, then by figure, machine, build."""
    machine, build, target, program, test = key
    rank = list(PROGRAMS).index(program) if program in PROGRAMS else len(PROGRAMS)
    return (rank, program, test, machine, build or "", target or "")


def ordered(series):
    return [(key, series[key]) for key in sorted(series, key=program_order)]


def title(key, points):
    machine, build, target, program, test = key
    unit = points[0].row.unit
    return "%s %s%s: %s, build \"%s\", %s" % (
        program, test, " (%s)" % unit if unit and unit not in test else "",
        points[0].row.machine_name, build, target or "target not known")


def point_cells(p):
    s = p.spread
    return [p.row.started.replace("T", " ").rstrip("Z"), figure(p.value), "%d" % s.runs,
            figure(s.low), figure(s.high), stats.cv_text(s.cv) if s.runs > 1 else "",
            ", ".join(p.caveats()), mark_text(p)]


HEAD = ["started (UTC)", "figure", "runs", "min", "max", "CV %", "not a reference", "mark"]


def text_tables(series, rows_shown=CONSOLE_ROWS):
    """The histories as console tables: each one's latest runs (all of them on the page)."""
    out = []
    for key, points in ordered(series):
        days = [p.row.started[:10] for p in points if p.row.started]
        span = "%s to %s" % (days[0], days[-1]) if days else "no date known"
        out.append("== %s: %d run%s, %s" % (title(key, points), len(points),
                                            "" if len(points) == 1 else "s", span))
        kept = points[-rows_shown:]
        if len(points) > len(kept):
            out.append("  (the latest %d; the page has all %d)" % (len(kept), len(points)))
        rows = [HEAD] + [point_cells(p) for p in kept]
        rows = [[shown(c) for c in row] for row in rows]
        widths = [max(len(r[c]) for r in rows) for c in range(len(HEAD))]
        for row in rows:
            out.append("  " + "  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
        out.append("")
    if not out:
        out.append("No headline figures in the archive match the selection")
    return shown_lines("\n".join(out)) + "\n"


def csv_to(f, series):
    w = csv.writer(f)
    w.writerow(CSV_COLUMNS)
    for key, points in ordered(series):
        for p in points:
            r, s, j = p.row, p.spread, as_dict(p)
            w.writerow([shown(str(c)) if isinstance(c, str) else c for c in [
                r.machine_name, r.host, r.board, r.build, r.target or "", r.program, r.test,
                r.unit, r.better or "", r.started, r.folder, r.run, figure(p.value),
                s.runs, figure(s.low), figure(s.high), stats.cv_one_decimal(s.cv),
                "yes" if s.unstable else "no", yes_no(r.emulated), yes_no(r.busy),
                yes_no(r.clock_reduced), j["mark"] or "",
                "" if j["change %"] is None else "%.1f" % j["change %"],
                " ".join(str(q["run"]) for q in j["judged against"]), j["not judged"],
                j["reason"]]])


def yes_no(v):
    return "yes" if v else "no"


def json_to(f, series, selection):
    """history.json: the selection and the histories, one history a line."""
    object_to(f, [("selection", selection),
                  ("histories", (history_record(points) for _, points in ordered(series)))])


def history_record(points):
    """The JSON record of one history: its machine, build, target and figure, and its runs."""
    r = points[0].row
    return {
        "machine": r.machine_name, "machine key": r.machine, "host": r.host,
        "board": r.board, "build": r.build, "target": r.target, "program": r.program,
        "test": r.test, "unit": r.unit, "direction": r.better,
        "runs": [dict({"run": p.row.run, "started": p.row.started,
                       "folder": p.row.folder, "value": p.value,
                       "spread": p.spread.as_dict(), "emulated": p.row.emulated,
                       "machine busy": p.row.busy, "clock reduced": p.row.clock_reduced},
                      **as_dict(p)) for p in points]}


# ---- plots ----

def history_plots(series):
    """The plots.Drawn of one plot per program and figure: the figure against the date, one
    line per machine, build and target (the first plots.MOST_DRAWN of them; the line under
    it says so where there are more), each run's min to max as its bar; the marked runs
    ringed in their mark's colour, the runs that may not be a reference hollow."""
    figures = {}
    for key, points in ordered(series):
        figures.setdefault(key[3:], []).append((key, points))
    made = []
    with plots.styled():
        for (program, test), histories in figures.items():
            caption = "%s %s over time" % (program, test)
            drawn, rest = plots.first_drawn(histories)
            data, failed = plots.drawn('the plot "%s"' % caption, plot, program, test, drawn)
            made.append(plots.Drawn("history-%d.png" % (len(made) + 1), caption, data,
                                    failed or (plots.left_out_line(
                                        "histories (machine, build and target)", len(drawn),
                                        len(histories)) if rest else "")))
    return made


def plot(program, test, histories):
    fig, ax = plots.pyplot().subplots(figsize=(12, 5.2 + 0.3 * len(histories)))
    handles, labels = [], []
    unit = histories[0][1][0].row.unit
    for n, (key, points) in enumerate(histories):
        colour = plots.RUN_COLOURS[n % len(plots.RUN_COLOURS)]
        points = [p for p in points if parse_started(p.row.started)]  # runs of no known date
        if not points:
            continue
        dates = [parse_started(p.row.started) for p in points]
        values = [p.value for p in points]
        low = [p.value - p.spread.low for p in points]
        high = [p.spread.high - p.value for p in points]
        ax.errorbar(dates, values, yerr=[low, high], color=colour, linewidth=1.2,
                    elinewidth=1, capsize=2, marker="", zorder=2)
        solid = [(d, v) for d, v, p in zip(dates, values, points) if p.reference()]
        hollow = [(d, v) for d, v, p in zip(dates, values, points) if not p.reference()]
        for pts, face in ((solid, colour), (hollow, "white")):
            if pts:
                ax.plot([d for d, _ in pts], [v for _, v in pts], linestyle="", marker="o",
                        markersize=4, color=colour, markerfacecolor=face, zorder=3)
        for mark, ring in MARK_COLOURS.items():
            pts = [(d, v) for d, v, p in zip(dates, values, points) if p.mark() == mark]
            if pts:
                ax.plot([d for d, _ in pts], [v for _, v in pts], linestyle="", marker="o",
                        markersize=11, markerfacecolor="none", markeredgecolor=ring,
                        markeredgewidth=2, zorder=4)
        handles.append(plots.line_handle(color=colour, linewidth=3))
        labels.append("%s, \"%s\", %s" % (points[0].row.machine_name, key[1], key[2]))
    for mark, ring in MARK_COLOURS.items():
        handles.append(plots.line_handle(linestyle="", marker="o", markersize=10,
                              markerfacecolor="none", markeredgecolor=ring, markeredgewidth=2))
        labels.append(mark)
    handles.append(plots.line_handle(linestyle="", marker="o", color="black",
                          markerfacecolor="white"))
    labels.append("emulated, busy or clock reduced (not a reference)")
    plots.date_ticks(ax.xaxis)
    ax.set_xlabel("date the run started (UTC)")
    ax.set_ylabel(unit or test)
    ax.set_title("%s %s (%s is better)" % (program, test, histories[0][1][0].row.better
                                           or "neither way"))
    ax.grid(True, alpha=0.3)
    fig.legend(handles, labels, loc="lower left", bbox_to_anchor=(0.01, 0.0), ncol=2)
    rows_below = (len(labels) + 1) // 2
    plots.laid_out(fig, rect=(0, min(0.6, 0.055 * rows_below + 0.02), 1, 1))
    return plots.png(fig)


# ---- the page ----

CSS = page.CSS + """
.regression{background:#f8c4c4}.improvement{background:#d4f0d4}
.notref{color:#777}.caveat{font-size:12px}"""


def row_class(p):
    mark = p.mark()
    if mark:
        return ' class="%s"' % mark
    return ' class="notref"' if not p.reference() else ""


def html_to(f, series, made, selection, archive):
    rule = rule_text()
    marked = sum(1 for points in series.values() for p in points if p.mark())
    runs = len({p.row.run for points in series.values() for p in points})
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\">",
             "<title>Benchmark history</title><style>%s</style></head><body>" % CSS,
             "<h1>Benchmark history</h1>",
             "<p>%d headline figures of %d runs from %s%s; %d marked.</p>" % (
                 len(series), runs, esc(archive),
                 (", selected by " + esc(selection_text(selection))) if selection else "",
                 marked),
             "<p>Each run's figure is the median of its repeated reports, with their lowest "
             "and highest. %s; emulated runs and runs that were busy or had a reduced "
             "clock are never a reference (grey rows, hollow points) and are named when "
             "they are judged. The change is against the reference's median, above 0 "
             "better whichever way the figure is better.</p>"
             % (rule[0].upper() + rule[1:])]
    if made:
        parts.append("<h2>Plots</h2><div class=\"plots\">")
        parts += [page.figure_html(p.title, p.data, p.note, "wide") for p in made]
        parts.append("</div>")
    parts.append("<h2>Histories</h2>")
    for key, points in ordered(series):
        parts.append("<h3>%s</h3>" % esc(title(key, points)))
        parts.append("<table><tr>%s</tr>" % "".join("<th>%s</th>" % esc(h) for h in HEAD))
        for p in reversed(points):
            parts.append("<tr%s>%s</tr>" % (row_class(p), "".join(
                "<td>%s</td>" % esc(c) for c in point_cells(p))))
        parts.append("</table>")
    if not series:
        parts.append("<p>No headline figures in the archive match the selection.</p>")
    parts.append("</body></html>\n")
    page.write_lines(f, parts)


def selection_text(selection):
    return ", ".join("%s %s" % (k, v) for k, v in selection.items() if v)


def outputs(rows, selection, archive):
    """The histories of the rows and the writers of each output file: (series, text,
    [(name, binary, writer)])."""
    series = judged_series(rows)
    made = history_plots(series)
    text = text_tables(series)
    return series, text, [
        ("history.txt", False, lambda f: f.write(text)),
        ("history.csv", False, lambda f: csv_to(f, series)),
        ("history.json", False, lambda f: json_to(f, series, selection))] + \
        output.plot_outputs(made) + \
        [("history.html", False, lambda f: html_to(f, series, made, selection, archive))]
