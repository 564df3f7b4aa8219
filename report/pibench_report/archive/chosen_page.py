# The page of runs chosen from the archive (./report.sh --from-archive): the report tool's
# side-by-side outputs of their reports, with the regression marks of the runs shown as a
# section of the page and as marks.csv and marks.json.
from .. import output, page, tidy
from ..escaping import esc
from . import history, regression

MARKS_TITLE = "Regression marks"


def marks_html(points, whose):
    """The page's section of marks: one line per marked figure, or one saying none."""
    marked = {regression.console_line(p): p.mark() for p in points if p.mark()}
    items = "".join("<li class=\"%s\">%s</li>" % (marked.get(line, ""), esc(line))
                    for line in regression.run_summary(points, whose))
    rule = regression.rule_text()
    return "<p>%s.</p><ul>%s</ul>" % (rule[0].upper() + rule[1:], items)


def marks_section(points, whose):
    """The page's section of marks, (title, HTML), for the page's sections after the summary."""
    style = "<style>li.regression{background:#f8c4c4}li.improvement{background:#d4f0d4}" \
        "</style>"
    return MARKS_TITLE, style + marks_html(points, whose)


def outputs(reports, problems, runs, baseline, judged, whose, inputs, fields):
    """The chosen runs' console text, the lines of their marks (whose: the runs they are of,
    as the lines name them) and the writers of each output file: (text, lines,
    [(name, binary, write(f))])."""
    lines = regression.run_summary(judged, whose)
    by_series = {}
    for p in judged:
        by_series.setdefault(p.row.series(), []).append(p)
    plots = output.make_plots(reports)
    text = output.text_tables(reports, problems, runs, baseline)
    return text, lines, [
        ("headline.txt", False, lambda f: f.write(text + "\n".join(lines) + "\n")),
        ("results.csv", False, lambda f: tidy.csv_to(f, reports, baseline)),
        ("results.json", False, lambda f: tidy.json_to(f, reports, problems, runs,
                                                       baseline)),
        ("marks.csv", False, lambda f: history.csv_to(f, by_series)),
        ("marks.json", False, lambda f: history.json_to(f, by_series, fields))] + \
        output.plot_outputs(plots) + \
        [("report.html", False, lambda f: page.html_to(
            f, reports, problems, plots, inputs, runs, baseline,
            sections=[marks_section(judged, whose)]))]
