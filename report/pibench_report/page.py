# The one self-contained HTML page: the legend of the marks, the input problems, the summary
# per category against the baseline, sections other parts of the tool add, the headline
# charts, the runs, the plots, the headline tables (runs as rows where they would be wider than the page) and
# the numeric checks.
import base64
import re

from . import copies, output, stats
from .charts import headline_charts
from .compare import as_shown, compared_with
from .escaping import esc
from .figures_text import ratio_3_digits
from .marks import MARKS, marks_of, symbols
from .parse import PROGRAMS, headline_names
from .plots import run_colour
from .programs.facts import CATEGORIES
from .programs.file_rates import data_folder
from .tidy import run_summary, summary_ratios, unsummed

# a table whose columns would need more characters than this is shown with runs as rows
PAGE_CHARACTERS = 160
CELL_CHARACTERS = 28  # the widest a cell is counted: longer text wraps

CSS = """body{font-family:sans-serif;margin:1.5em;color:#222;max-width:1500px}
table{border-collapse:collapse;margin:0.5em 0 1.5em}
td,th{border:1px solid #bbb;padding:2px 8px;font-size:13px;text-align:right;
max-width:22em;overflow-wrap:anywhere}
td:first-child,th:first-child{text-align:left}
th{background:#e8eef6}.early{background:#fde2c8}.wrong{background:#f8c4c4}
.nonstd{background:#fff3b0}.expected{background:#e6f2c8}.ok{background:#d4f0d4}
.emu{background:repeating-linear-gradient(45deg,#fff,#fff 4px,#f3e0f3 4px,#f3e0f3 8px)}
.unknown{background:#e4e4e4}.busy{background:#ffd08a;font-weight:bold}
.reduced{background:#9fd3f5;font-weight:bold}.unstable{background:#f7b6d2}
.noise{background:#dddddd;font-style:italic}
.ratio td{color:#555;font-size:12px}
.swatch{display:inline-block;width:1.6em;height:0.9em;margin-right:0.4em;vertical-align:middle}
img{max-width:100%;border:1px solid #ccc}
.problems li{font-family:monospace}.why{font-size:13px;margin:-1em 0 1.5em}
.plots,.charts{display:flex;flex-wrap:wrap;gap:1%}figure{width:49%;margin:0 0 1em}
figure.wide{width:99%}
figcaption{font-size:13px;text-align:center}
.legend{display:flex;flex-wrap:wrap;gap:0.3em 1.5em;font-size:13px;padding:0.5em;
border:1px solid #bbb;margin-bottom:1em}
.legend span.key{display:inline-block;min-width:1.6em;text-align:center;border:1px solid #999;
margin-right:0.4em;font-weight:bold}
.wrap{overflow-x:auto}.rule{font-size:13px}
table.runs td{text-align:left;vertical-align:top}"""


class Cell:
    """A table cell: its text, the CSS classes and the title (a tooltip) it carries."""

    def __init__(self, text, classes=(), title=""):
        self.text, self.classes, self.title = text, list(classes), title


def cell_class(text):
    if text.startswith(("ENDED EARLY", "IMPOSSIBLE FIGURES")):
        return ["early"]
    if text.startswith("machine busy"):
        return ["busy"]
    if text.startswith("clock reduced"):
        return ["reduced"]
    return {"wrong": ["wrong"], "non-standard": ["nonstd"],
            "non-standard (expected)": ["expected"], "as expected": ["ok"]}.get(text, [])


def html_cell(tag, cell, extra=""):
    if not isinstance(cell, Cell):
        cell = Cell(cell, [] if tag == "th" else cell_class(cell))
    attrs = ""
    if cell.classes:
        attrs += ' class="%s"' % " ".join(cell.classes)
    if cell.title:
        attrs += ' title="%s"' % esc(cell.title)
    return "<%s%s>%s%s</%s>" % (tag, attrs, extra, esc(cell.text), tag)


def text_of(cell):
    return cell.text if isinstance(cell, Cell) else cell


def html_table(rows, header_rows=1, swatches=None, kind="", header_column=False):
    """A table; swatches: the colour put before the first cell of each body row."""
    out = ['<div class="wrap"><table%s>' % (' class="%s"' % kind if kind else "")]
    for k, row in enumerate(rows):
        tag = "th" if k < header_rows else "td"
        ratio = ' class="ratio"' if text_of(row[0]).startswith("  ratio") else ""
        cells = []
        for c, cell in enumerate(row):
            extra = ""
            if swatches and c == 0 and k >= header_rows:
                extra = '<span class="swatch" style="background:%s"></span>' % \
                    swatches[k - header_rows]
            cells.append(html_cell("th" if header_column and c == 0 else tag, cell, extra))
        out.append("<tr%s>%s</tr>" % (ratio, "".join(cells)))
    out.append("</table></div>")
    return "\n".join(out)


def too_wide(rows):
    """Whether a table of these rows would be wider than the page."""
    columns = max(len(r) for r in rows)
    return sum(min(CELL_CHARACTERS, max(len(text_of(r[c])) for r in rows if c < len(r))) + 2
               for c in range(columns)) > PAGE_CHARACTERS


def transposed(rows):
    return [list(column) for column in zip(*rows)]


def ratio_text(x_text, noise):
    """A ratio cell on the page: "within noise" in place of faster or slower."""
    if noise:
        return re.sub(r" (faster|slower)$", "", x_text) + " within noise"
    return x_text


def marked_rows(program, reps, baseline):
    """The rows of a program's headline table with the cells of the figures and ratios
    carrying their marks (classes and symbols) and the load and clock cells theirs."""
    head, body, tail = output.side_by_side(program, reps, baseline, words=True)
    names = headline_names(program, reps)
    figure = None
    marked = []
    for row in body:
        label = row[0]
        if label in names:
            figure = label
            cells = [label]
            for r, text in zip(reps, row[1:]):
                marks = marks_of(r, figure, baseline) if text and text != "impossible" else []
                extra = symbols(m for m in marks if m.symbol not in text)
                cells.append(Cell(text + extra, [m.css for m in marks],
                                  "; ".join(m.name for m in marks)))
            marked.append(cells)
        elif label.startswith("  ratio"):
            cells = [label]
            for r, text in zip(reps, row[1:]):
                noisy = bool(text and text != "baseline" and
                             marks_of(r, figure, baseline, on="ratio"))
                classes = [m.css for m in marks_of(r, figure, baseline, on="ratio")] if noisy \
                    else [m.css for m in marks_of(r, figure, baseline)
                          if m.name in ("emulated", "emulation not known")] if text else []
                cells.append(Cell(ratio_text(text, noisy), classes))
            marked.append(cells)
        else:
            marked.append(row)
    return head, marked, tail


def legend():
    """The marks, once, at the top of the page."""
    items = ['<span><span class="key %s">%s</span>%s</span>' % (m.css, esc(m.symbol),
                                                                   esc(m.legend))
             for m in MARKS]
    return '<div class="legend"><b>Marks:</b>%s</div>' % "".join(items)


def summary_section(runs, baseline):
    """Each run's geometric means of its ratios per category and over all, and the rule."""
    if baseline is None or len(runs) < 2:
        return []
    rows = [["run"] + list(CATEGORIES) + ["overall"]]
    partners = compared_with(baseline)
    for run in runs:
        if run in partners:  # what the others are compared with
            has = {PROGRAMS[r.program].category for r in run.reports}
            rows.append([run.label + (" (baseline)" if run is baseline else
                                      " (the baseline's folder)")] +
                        ["1.00" if c in has else "" for c in CATEGORIES] +
                        ["1.00" if run is baseline else ""])
            continue
        summary = run_summary(run, baseline)
        if not summary:
            why = "emulated: not summed up" if run.emulated is not False else \
                "no figure in common with the baseline" if not summary_ratios(run, baseline) \
                else ""
            rows.append([run.label] + [why] + [""] * len(CATEGORIES))
            continue
        rows.append([run.label] + ["%s (%d)" % (ratio_3_digits(summary[c][0]), summary[c][1])
                                   if c in summary else ""
                                   for c in list(CATEGORIES) + ["overall"]])
    return ["<h2>Summary against the baseline</h2>",
            html_table(rows, swatches=[run_colour(r) for r in runs], kind="summary"),
            '<p class="rule">Rule: %s. Above 1 is faster than the baseline, %s; the number '
            'in brackets is how many figures it is made of. %s.%s</p>'
            % (esc(stats.SUMMARY_RULE), esc(baseline.label),
               esc(stats.NOISE_RULE[0].upper() + stats.NOISE_RULE[1:]), left_out_text(runs))]


def left_out_text(runs):
    """The sentence that names the headline figures shown but left out of the summary, and
    why; "" where the runs have none."""
    parts = ["%s's %s (%s)" % (program, " and ".join(names), why)
             for program, names, why in unsummed(runs)]
    return " Shown but left out of the summary: %s." % esc("; ".join(parts)) if parts else ""


def data_folders(reps):
    """The line that says where each file program's report made its data files."""
    places = [(r.run.label, data_folder(r)) for r in reps if data_folder(r)]
    if not places:
        return []
    return ["<p>Data files made in: %s</p>" % esc("; ".join(
        "%s, %s" % place for place in dict.fromkeys(places)))]


def partners_text(baseline):
    """The runs of the baseline's folder that the programs it did not run are compared
    with, said after its label."""
    partners = compared_with(baseline)[1:]
    if not partners:
        return ""
    return " (for the programs it did not run, %s of its folder)" % ", ".join(
        esc(run.label) for run in partners)


def figure_html(title, data, note="", cls="", attrs=""):
    """A chart or plot on the page with its caption, and the line under it where it has one
    (what it leaves out); one that could not be drawn (data None) as that line alone."""
    line = '<p class="rule">%s</p>' % esc(note[:1].upper() + note[1:]) if note else ""
    if data is None:
        return "<figure%s>%s<figcaption>%s</figcaption></figure>" % (
            ' class="%s"' % cls if cls else "", line, esc(title))
    return ("<figure%s><img%s alt=\"%s\" src=\"data:image/png;base64,%s\">"
            "<figcaption>%s</figcaption>%s</figure>"
            % (' class="%s"' % cls if cls else "", attrs, esc(title),
               base64.b64encode(data).decode("ascii"), esc(title), line))


def write_lines(f, parts):
    """The parts of a page into the open text file f, a line break between each two: as
    "\\n".join(parts) is, without a second copy of a page of thousands of runs."""
    between = ""
    for part in parts:
        f.write(between)
        f.write(part)
        between = "\n"


def write_html(path, reports, problems, plots, inputs, runs=(), baseline=None,
               failed_hosts=(), sections=()):
    with open(path, "w", encoding="utf-8") as f:
        html_to(f, reports, problems, plots, inputs, runs, baseline, failed_hosts, sections)


def html_to(f, reports, problems, plots, inputs, runs=(), baseline=None, failed_hosts=(),
            sections=()):
    """report.html into the open text file f. plots: the plots.Drawn of the programs'
    plots. sections: (title, HTML) of each section other parts of the tool add after the
    summary, their HTML already escaped."""
    wide = {p.name for program in PROGRAMS.values() for p in program.plots if p.wide}
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\">",
             "<title>Benchmark results</title><style>%s</style></head><body>" % CSS,
             "<h1>Benchmark results</h1>",
             "<p>%d reports of %d runs from %s.%s</p>" % (
                 len(reports), len(runs), esc(", ".join(inputs)),
                 " Ratios are to the baseline, %s%s: above 1 is faster than it, below 1 "
                 "slower, for every figure (for a time, the baseline's time over the run's)."
                 % (esc(baseline.label), partners_text(baseline))
                 if baseline and len(runs) > 1 else ""),
             legend()]
    early = sum(not r.complete and not r.damaged for r in reports)
    if early:
        parts.append("<p>%d of the reports ended early; they are marked in the tables.</p>"
                     % early)
    if failed_hosts:
        parts.append("<h2>Hosts that failed</h2><ul class=\"problems\">")
        parts += ["<li>%s: %s</li>" % (esc(host), esc(reason))
                  for host, reason in failed_hosts]
        parts.append("</ul>")
    if problems:
        parts.append("<h2>Input problems</h2><ul class=\"problems\">")
        parts += ["<li>%s</li>" % esc(str(p)) for p in problems]
        parts.append("</ul>")
    parts += summary_section(runs, baseline)
    for title, body in sections:
        parts += ["<h2>%s</h2>" % title, body]
    charts = headline_charts(reports, baseline)
    if charts:
        parts.append("<h2>Headline charts</h2><div class=\"charts\">")
        parts += [figure_html(c.title, c.data, c.note, "chart",
                              ' class="chart" data-program="%s" data-figure="%s"'
                              % (esc(c.program), esc(c.figure))) for c in charts]
        parts.append("</div>")
    if runs:  # the runs' long descriptions after the figures at a glance
        parts.append("<h2>Runs</h2>")
        parts.append(html_table(output.run_rows(runs),
                                swatches=[run_colour(r) for r in runs], kind="runs"))
    if plots:
        parts.append("<h2>Plots</h2><div class=\"plots\">")
        parts += [figure_html(p.title, p.data, p.note, "wide" if p.name in wide else "")
                  for p in plots]
        parts.append("</div>")
    parts.append("<h2>Headline figures</h2>")
    for program, reps in output.by_program(as_shown(reports)):
        head, body, tail = marked_rows(program, reps, baseline)
        parts.append("<h3>%s</h3>" % program)
        if PROGRAMS[program].note:
            parts.append("<p>%s</p>" % esc(PROGRAMS[program].note))
        if "drive" in PROGRAMS[program].needs:
            parts += data_folders(reps)
        rows = head + body + tail
        if too_wide(rows):
            parts.append(html_table(transposed(rows), header_rows=1, header_column=True,
                                    kind="runs-as-rows"))
        else:
            parts.append(html_table(rows, header_rows=len(head)))
        why = output.expected_notes(reps)
        if why:
            parts.append("<p class=\"why\">%s</p>" % "<br>".join(
                "Expected non-standard verdict: " + esc(w) for w in why))
    parts += copies.page_parts(runs)  # ./run.sh --copies: their section, where runs have some
    parts.append("<h2>Numeric checks and report status</h2>")
    parts.append(html_table([["program", "run", "date", "build", "numeric check",
                              "report", "where", "notes"]] + output.verdict_rows(reports)))
    parts.append("</body></html>\n")
    write_lines(f, parts)


