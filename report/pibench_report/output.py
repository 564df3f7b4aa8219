# What the report tool writes: the side-by-side tables, the verdicts, CSV and JSON of every
# value, the plots (matplotlib, Agg) and the one self-contained HTML page.
import base64
import csv
import html
import io
import json
import os

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from .parse import STREAM_COLS, STRIDE_COLS, VECTOR_COLS  # noqa: E402

ORDER = ["linpack", "livermore", "whetstone", "dhrystone", "streampacer", "stridepacer",
         "vectorpacer", "platterpacer", "sharepacer", "kitchenview", "cubeflight",
         "thermwatch"]

# the figures of each program shown side by side (prefixes of value names, in order)
HEADLINES = {
    "linpack": ["MFLOPS"],
    "livermore": ["Maximum MFLOPS", "Average MFLOPS", "Geomean MFLOPS", "Harmean MFLOPS",
                  "Minimum MFLOPS"],
    "whetstone": ["MWIPS"],
    "dhrystone": ["VAX MIPS", "Dhrystones per second"],
    "streampacer": ["L1 ", "L2 ", "RAM "],
    "stridepacer": ["L1 ", "L2 ", "RAM "],
    "vectorpacer": ["L1 ", "L2 ", "RAM "],
    "platterpacer": ["write ", "read ", "small write 4 KB ms/file", "small read 4 KB ms/file",
                     "random read 4 MB ms"],
    "sharepacer": ["write ", "read ", "small write 4 KB ms/file", "small read 4 KB ms/file",
                   "random read 4 MB ms"],
    "kitchenview": ["Coloured", "Textured", "WireFrm", "Texture"],
    "cubeflight": ["900+", "9000+", "18000+", "36000+"],
    "thermwatch": ["samples", "ARM MHz", "scaling MHz", "temperature C"],
}
NOTES = {
    "streampacer": "MB/s of x[m]=x[m]+s*y[m] in double precision",
    "stridepacer": "MB/s reading every word (Read All)",
    "vectorpacer": "MB/s of the NEON float v=v+s*v routine",
    "platterpacer": "large files: mean MB/s of the three files",
    "sharepacer": "large files: mean MB/s of the three files",
}


def headline_names(program, reports):
    names = []
    for prefix in HEADLINES[program]:
        for r in reports:
            for n in r.values:
                if n.startswith(prefix) and n not in names and n != "samples planned":
                    names.append(n)
    return names


def fmt(v):
    if isinstance(v, float):
        if v == int(v) and abs(v) >= 1000:
            return "%d" % v
        return "%.2f" % v if abs(v) >= 1 or v == 0 else "%.3g" % v
    return str(v)


def status(r):
    return "complete" if r.complete else "ENDED EARLY: " + r.ended


def side_by_side(program, reports):
    """Rows of a table whose columns are the runs: headers first, then one row per figure."""
    head = [["machine"] + [r.machine for r in reports],
            ["date"] + [r.date for r in reports],
            ["build"] + [r.label for r in reports],
            ["where"] + ["%s:%d" % (r.path, r.line) for r in reports]]
    body = [[n] + [fmt(r.values[n]) if n in r.values else "" for r in reports]
            for n in headline_names(program, reports)]
    tail = [["report"] + [status(r) for r in reports]]
    if any(r.verdict for r in reports):
        tail.append(["numeric check"] + [r.verdict or "-" for r in reports])
    return head, body, tail


def by_program(reports):
    groups = {}
    for r in reports:
        groups.setdefault(r.program, []).append(r)
    return [(p, groups[p]) for p in ORDER if p in groups]


def text_tables(reports, problems):
    out = []
    for program, reps in by_program(reports):
        head, body, tail = side_by_side(program, reps)
        rows = head + body + tail
        widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
        out.append("== %s%s" % (program, " (%s)" % NOTES[program] if program in NOTES else ""))
        for row in rows:
            out.append("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
        out.append("")
    if problems:
        out.append("== input problems")
        out += [str(p) for p in problems]
    return "\n".join(out) + "\n"


def verdict_rows(reports):
    return [[r.program, r.machine, r.date, r.label, r.verdict or "-", status(r),
             "%s:%d" % (r.path, r.line), "; ".join(r.notes[:3]) +
             (" (and %d more)" % (len(r.notes) - 3) if len(r.notes) > 3 else "")]
            for r in reports]


def write_csv(path, reports):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["program", "file", "line", "machine", "date", "build", "additional",
                    "complete", "ended", "verdict", "name", "value"])
        for r in reports:
            base = [r.program, r.path, r.line, r.machine, r.date, r.label, r.additional,
                    r.complete, r.ended, r.verdict]
            for n, v in r.values.items():
                w.writerow(base + [n, v])
            for row in r.rows:
                keys = list(row)
                for n in keys[1:]:
                    w.writerow(base + ["%s at %s %s" % (n, keys[0], row[keys[0]]), row[n]])
            if not r.values and not r.rows:
                w.writerow(base + ["", ""])


def write_json(path, reports, problems):
    with open(path, "w") as f:
        json.dump({"reports": [r.as_dict() for r in reports],
                   "problems": [{"file": p.path, "line": p.line, "message": p.text}
                                for p in problems]}, f, indent=1)
        f.write("\n")


# ---- plots ----

def run_label(r):
    m = r.machine if len(r.machine) <= 40 else r.machine[:18] + "..." + r.machine[-19:]
    return "%s, %s, %s" % (m, r.date[4:] if r.date else "no date", r.label)


def png(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=80)
    plt.close(fig)
    return buf.getvalue()


def size_plot(title, reps, panels, ylabel="MB/second"):
    """Speed against data size, one panel per (name, columns), one curve per run and column."""
    curves = len(reps) * len(panels[0][1])
    fig, axes = plt.subplots(1, len(panels), squeeze=False,
                             figsize=(11 if len(panels) == 1 else 15, 4.5 + 0.15 * curves))
    for ax, (name, cols) in zip(axes[0], panels):
        for r in reps:
            for c in cols:
                pts = [(row["KB"], row[c]) for row in r.rows if c in row]
                if pts:
                    kind = c[:-len(name)].strip() if name and c.endswith(name) else c
                    ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o",
                            markersize=3, label="%s: %s" % (run_label(r), kind))
        ax.set_xscale("log", base=2)
        ax.set_xlabel("data size, KB (log scale)")
        ax.set_ylabel(ylabel)
        ax.set_title(name)
        ax.grid(True, which="both", alpha=0.3)
    # one legend for all panels: the same runs and loop kinds in each
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, fontsize=7, loc="lower center", ncol=2)
    fig.suptitle(title)
    fig.tight_layout(rect=(0, 0.04 + 0.024 * ((len(labels) + 1) // 2), 1, 1))
    return png(fig)


def file_plot(reps):
    names = []
    for r in reps:
        for n in r.values:
            if (n.startswith("write ") or n.startswith("read ") or n.startswith("small ")) \
                    and n.endswith("MB/s") and n not in names:
                names.append(n)
    reps = [r for r in reps if any(n in r.values for n in names)]
    fig, ax = plt.subplots(figsize=(11, 5.5))
    width = 0.8 / max(len(reps), 1)
    for k, r in enumerate(reps):
        xs = [i + k * width for i, n in enumerate(names) if n in r.values]
        ys = [r.values[n] for n in names if n in r.values]
        ax.bar(xs, ys, width=width, label="%s %s" % (r.program, run_label(r)))
    ax.set_xticks([i + 0.4 - width / 2 for i in range(len(names))])
    ax.set_xticklabels([n.replace(" MB/s", "") for n in names], rotation=30, ha="right",
                       fontsize=8)
    ax.set_ylabel("MB/second")
    ax.set_yscale("log")
    ax.set_title("File rates: large files and 200 small files")
    ax.legend(fontsize=7)
    ax.grid(True, axis="y", alpha=0.3)
    fig.tight_layout()
    return png(fig)


def thermwatch_plot(reps):
    fig, (a1, a2) = plt.subplots(2, 1, figsize=(11, 6.5), sharex=True)
    for r in reps:
        t = [row["seconds"] for row in r.rows]
        a1.plot(t, [row["ARM MHz"] for row in r.rows], marker=".", label=run_label(r) +
                " ARM MHz")
        a1.plot(t, [row["scaling MHz"] for row in r.rows], linestyle="--",
                label=run_label(r) + " scaling MHz")
        temps = [(row["seconds"], row["temperature C"]) for row in r.rows
                 if "temperature C" in row]
        if temps:
            a2.plot([p[0] for p in temps], [p[1] for p in temps], marker=".",
                    label=run_label(r))
    a1.set_ylabel("clock, MHz")
    a1.set_title("thermwatch: clock and temperature over time")
    a1.legend(fontsize=7)
    a1.grid(True, alpha=0.3)
    a2.set_ylabel("temperature, C")
    a2.set_xlabel("seconds from the first sample")
    a2.grid(True, alpha=0.3)
    if a2.lines:
        a2.legend(fontsize=7)
    else:
        a2.text(0.5, 0.5, "no temperature readings in these reports", ha="center",
                transform=a2.transAxes)
    fig.tight_layout()
    return png(fig)


def make_plots(reports):
    """(file name, title, PNG bytes) of each plot the reports have data for."""
    groups = dict(by_program(reports))
    plots = []
    if any(r.rows for r in groups.get("streampacer", [])):
        plots.append(("memory.png", "Memory reading speed (streampacer)",
                      size_plot("streampacer: memory reading speed against data size",
                                groups["streampacer"],
                                [(t, [c for c in STREAM_COLS[1:] if c.endswith(t)])
                                 for t in ("Dble", "Sngl", "Int32")])))
    if any(r.rows for r in groups.get("vectorpacer", [])):
        plots.append(("vector.png", "Vector reading speed (vectorpacer)",
                      size_plot("vectorpacer: reading speed against data size",
                                groups["vectorpacer"], [("", VECTOR_COLS[1:])])))
    if any(r.rows for r in groups.get("stridepacer", [])):
        plots.append(("strided.png", "Strided reading speed (stridepacer)",
                      size_plot("stridepacer: strided reading speed against region size",
                                groups["stridepacer"], [("", STRIDE_COLS[1:])])))
    files = groups.get("platterpacer", []) + groups.get("sharepacer", [])
    if any(r.rows or r.values for r in files):
        plots.append(("files.png", "File rates (platterpacer, sharepacer)", file_plot(files)))
    if any(r.rows for r in groups.get("thermwatch", [])):
        plots.append(("thermwatch.png", "Clock and temperature (thermwatch)",
                      thermwatch_plot([r for r in groups["thermwatch"] if r.rows])))
    return plots


# ---- the HTML page ----

CSS = """body{font-family:sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse;margin:0.5em 0 1.5em}
td,th{border:1px solid #bbb;padding:2px 8px;font-size:13px;text-align:right}
td:first-child,th:first-child{text-align:left}
th{background:#e8eef6}.early{background:#fde2c8}.wrong{background:#f8c4c4}
.nonstd{background:#fff3b0}.ok{background:#d4f0d4}img{max-width:100%;border:1px solid #ccc}
.problems li{font-family:monospace}
.plots{display:flex;flex-wrap:wrap;gap:1%}figure{width:49%;margin:0 0 1em}
figure.wide{width:99%}
figcaption{font-size:13px;text-align:center}"""


def cell_class(text):
    if text.startswith("ENDED EARLY"):
        return ' class="early"'
    return {"wrong": ' class="wrong"', "non-standard": ' class="nonstd"',
            "as expected": ' class="ok"'}.get(text, "")


def html_table(rows, header_rows=1):
    out = ["<table>"]
    for k, row in enumerate(rows):
        tag = "th" if k < header_rows else "td"
        out.append("<tr>" + "".join("<%s%s>%s</%s>" % (tag, cell_class(c), html.escape(c), tag)
                                    for c in row) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def write_html(path, reports, problems, plots, inputs, failed_hosts=()):
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\">",
             "<title>Benchmark results</title><style>%s</style></head><body>" % CSS,
             "<h1>Benchmark results</h1>",
             "<p>%d reports from %s.</p>" % (len(reports),
                                            html.escape(", ".join(inputs)))]
    early = sum(not r.complete for r in reports)
    if early:
        parts.append("<p>%d of them ended early; they are marked in the tables.</p>" % early)
    if failed_hosts:
        parts.append("<h2>Hosts that failed</h2><ul class=\"problems\">")
        parts += ["<li>%s: %s</li>" % (html.escape(host), html.escape(reason))
                  for host, reason in failed_hosts]
        parts.append("</ul>")
    if problems:
        parts.append("<h2>Input problems</h2><ul class=\"problems\">")
        parts += ["<li>%s</li>" % html.escape(str(p)) for p in problems]
        parts.append("</ul>")
    if plots:
        parts.append("<h2>Plots</h2><div class=\"plots\">")
        for name, title, data in plots:
            parts.append("<figure%s><img alt=\"%s\" src=\"data:image/png;base64,%s\">"
                         "<figcaption>%s</figcaption></figure>"
                         % (' class="wide"' if name == "memory.png" else "",
                            html.escape(title), base64.b64encode(data).decode("ascii"),
                            html.escape(title)))
        parts.append("</div>")
    parts.append("<h2>Headline figures</h2>")
    for program, reps in by_program(reports):
        head, body, tail = side_by_side(program, reps)
        parts.append("<h3>%s</h3>" % program)
        if program in NOTES:
            parts.append("<p>%s</p>" % html.escape(NOTES[program]))
        parts.append(html_table(head + body + tail, header_rows=len(head)))
    parts.append("<h2>Numeric checks and report status</h2>")
    parts.append(html_table([["program", "machine", "date", "build", "numeric check",
                              "report", "where", "notes"]] + verdict_rows(reports)))
    parts.append("</body></html>\n")
    with open(path, "w") as f:
        f.write("\n".join(parts))
