# The report tool's tables: the runs and their machines, the side-by-side tables with each
# run's ratio to the baseline, the verdicts, the console's text of them all, and the plots
# the programs' records name, each drawn once.
import os

from . import plots, stats
from .compare import as_shown, better, counterpart, ratio
from .escaping import shown, shown_lines
from .figures_text import figure, ratio_3_digits
from .marks import BY_NAME, verdict
from .parse import PROGRAMS, headline_names
from .reading import UNKNOWN_MACHINE


# the marks the console's tables put after a speed, and their legend below the tables
EMULATED, UNKNOWN = BY_NAME["emulated"], BY_NAME["emulation not known"]


def mark(rep):
    """What follows each speed of the report: emulated, not known, or nothing for native."""
    if rep.emulated:
        return EMULATED.symbol
    return UNKNOWN.symbol if rep.emulated is None else ""


def kind(rep):
    """Native, emulated (by what) or not known, for one report."""
    if rep.emulated:
        return "emulated" + (" by " + rep.run.emulated_by if rep.run.emulated_by else "")
    return "native" if rep.emulated is False else "not known"


def busy(rep):
    """Whether other work made the report's program (or any of its repeated runs) busy."""
    return stats.busy_run(rep.busy, rep.during)


def load_text(rep):
    """The report's cell of the machine load row: busy or quiet, with the other work while
    it ran where measured ("quiet (0.01 on its core, 3.2 of 14 others)": cores' worth on
    its core, and on the machine's other cores of how many), else with the look before
    it."""
    d = rep.during
    if stats.measured_during(d):
        count = len(d.cores or ())
        return "%s (%.2f on %s%s)" % (
            "machine busy" if busy(rep) else "quiet", d.other_work,
            "its core" if count == 1 else "its %d cores" % count,
            ", %.1f of %d others" % (d.machine_work, d.other_cores) if d.other_cores else "")
    if rep.busy is None:
        return ""
    return "machine busy (%.1f cores)" % rep.busy if busy(rep) else "quiet"


def clock_range(rep):
    """The clock and temperature range of the report's program: "600-1500 MHz, up to
    61.2 C", "1500 MHz", with the firmware's flags where known."""
    c = rep.clock
    if not c:
        return ""
    parts = []
    if c["min MHz"] is not None:
        parts.append("%d MHz" % c["min MHz"] if c["min MHz"] == c["max MHz"] else
                     "%d-%d MHz" % (c["min MHz"], c["max MHz"]))
    if c["max C"] is not None:
        parts.append("up to %.1f C" % c["max C"])
    if c["throttled before"] is not None:
        parts.append("throttled %s before, %s after" % (c["throttled before"], c["throttled after"]))
    return ", ".join(parts)


def clock_mark(rep):
    """"clock reduced (600 MHz)", with the firmware's reasons where it gave some, or "held"."""
    c = rep.clock
    if not c:
        return ""
    if not c["reduced"]:
        return "held"
    reasons = [w for w in c["why"] if not w.startswith("below the maximum")]
    inside = "; ".join(x for x in ("%d MHz" % c["min MHz"] if c["min MHz"] is not None else "",
                                   ", ".join(reasons)) if x)
    return "clock reduced (%s)" % inside


def status(r):
    if r.complete:
        return "complete"
    if r.damaged:
        return "IMPOSSIBLE FIGURES: " + r.ended
    return "ENDED EARLY: " + r.ended + ("; the run was interrupted" if r.interrupted else "")


def ratio_cell(rep, name, baseline, words=False):
    """A cell of the ratio rows: the ratio, marked like its figures, with "faster" or
    "slower" after it where words are asked for (and it is not 1.00); "baseline" for the
    baseline's own."""
    base = counterpart(rep, baseline)
    if base is None or name not in rep.values or name not in base.values:
        return ""
    if base is rep:
        return "baseline"
    x = ratio(rep, base, name)
    if x is None:
        return ""
    text = ratio_3_digits(x) + (mark(rep) or mark(base))
    if words and ratio_3_digits(x) != ratio_3_digits(1.0):
        text += " faster" if x > 1 else " slower"
    return text


def verdict_text(r):
    """The numeric check as the tables say it ("non-standard (expected)" for a result its
    build is known to give), "-" for none."""
    return verdict(r) or "-"


def side_by_side(program, reports, baseline=None, words=False):
    """Rows of a table whose columns are the reports: headers first, then one row per
    figure, each speed followed by the reports' ratios to the baseline's (with "faster" or
    "slower" where words are asked for)."""
    head = [["run"] + [r.run.label + (" (baseline)" if r.run.baseline else "") for r in reports],
            ["build"] + [r.label for r in reports]]
    if any("precision" in r.values for r in reports):
        head.append(["precision"] + [str(r.values.get("precision", "")) for r in reports])
    head += [["native or emulated"] + [kind(r) for r in reports],
             ["note"] + [r.additional for r in reports],
             ["date"] + [r.date for r in reports],
             ["machine"] + [r.machine or UNKNOWN_MACHINE for r in reports],
             ["where"] + ["%s:%d" % (r.path, r.line) for r in reports]]
    body = []
    # a ratio row where a report has another's to be compared with (not where each is its own)
    compared = baseline is not None and any(
        counterpart(r, baseline) not in (None, r, r.summary) for r in reports)
    for n in headline_names(program, reports):
        body.append([n] + [figure_cell(r, n) for r in reports])
        if any(n in r.spread for r in reports):
            body.append(["  median of"] + [r.spread[n].text() if n in r.spread else ""
                                           for r in reports])
        if compared and better(program, n):
            body.append(["  ratio to baseline"] + [ratio_cell(r, n, baseline, words)
                                                   for r in reports])
    tail = [["report"] + [status(r) for r in reports]]
    if any(r.busy is not None or stats.measured_during(r.during) for r in reports):
        tail.append(["machine load"] + [load_text(r) for r in reports])
    if any(r.clock for r in reports):
        tail.append(["clock and temperature"] + [clock_range(r) for r in reports])
        tail.append(["clock held"] + [clock_mark(r) for r in reports])
    if any(r.verdict for r in reports):
        tail.append(["numeric check"] + [verdict_text(r) for r in reports])
    return head, body, tail


def figure_cell(r, name):
    """A figure as the tables show it, marked; "impossible" where the report's was left out."""
    if name not in r.values:
        return ""
    return "impossible" if r.values[name] is None else figure(r.values[name]) + mark(r)


def by_program(reports):
    groups = {}
    for r in reports:
        groups.setdefault(r.program, []).append(r)
    return [(p, groups[p]) for p in PROGRAMS if p in groups]


def expected_notes(reports):
    """Why each expected non-standard verdict of the reports is what its build gives."""
    return ["%s, %s: %s" % (r.run.label, r.label, PROGRAMS[r.program].expected(r))
            for r in reports if verdict_text(r) == "non-standard (expected)"]


def marks_used(reports):
    used = {mark(r) for r in reports}
    return [(m.symbol, m.legend) for m in (EMULATED, UNKNOWN) if m.symbol in used]


def run_note(run):
    """The note of a run: the --note of its description, or the notes of its reports."""
    if run.fact("note"):
        return run.fact("note")
    if run.machine:
        return "(the default: its target and build)"
    notes = []
    for r in run.reports:
        if r.additional and r.additional not in notes:
            notes.append(r.additional)
    return "; ".join(notes[:2]) + (" (and %d more)" % (len(notes) - 2) if len(notes) > 2 else "")


def run_machine(run):
    """The machine of a run in one line: host, board, processor, cores, memory, system."""
    if not run.machine:
        return next((r.machine for r in run.reports if r.machine is not None),
                    UNKNOWN_MACHINE) + " (from the reports' cpuinfo)"
    f = run.fact
    parts = [f("host"), f("board"), f("processor"),
             "%s cores" % f("cores") if f("cores") else "",
             "%s-%s MHz" % (f("min MHz"), f("max MHz")) if f("max MHz") else "",
             "%s MB" % f("memory MB") if f("memory MB") else "", f("os"),
             " ".join(x for x in (f("architecture"), f("kernel")) if x)]
    return ", ".join(p for p in parts if p)


def provenance_text(run):
    """The run record's provenance of a run in one line: the suite's commit, each tree's
    compiler and flags, the governor, the firmware's settings, the layout, the pinning."""
    p = run.provenance()
    if p is None:
        return ""
    parts = []
    if p["suite commit"]:
        parts.append("suite %s%s" % (p["suite commit"], {True: " with changes",
                                                         False: ""}.get(p["suite changes"],
                                                                        ", changes not known")))
    for b in p["builds"]:
        parts.append("%s tree: %s %s" % (b["tree"], b["compiler"] or "compiler not known",
                                         b["flags"] or ""))
    if p["governor"]:
        parts.append("governor %s" % p["governor"])
    if isinstance(p["firmware"], dict) and p["firmware"]:
        parts.append("firmware " + ", ".join("%s=%s" % kv for kv in p["firmware"].items()))
    if p["layout"]:
        parts.append("%s address-space layout" % p["layout"])
    parts.append("pinned to core %s" % p["pinning core"] if p["pinning core"] is not None
                 else "not pinned")
    return "; ".join(" ".join(x.split()) for x in parts)


def run_rows(runs):
    """The runs and their machines: a header and one row per run (with the provenance of
    the runs that have a run record, where any has)."""
    recorded = any(run.provenance() is not None for run in runs)
    rows = [["#", "run", "target", "native or emulated", "builds", "note", "machine",
             "caches", "folder", "target known from"] + (["provenance"] if recorded else [])]
    for run in runs:
        builds = []
        for r in run.reports:
            if r.label and r.label not in builds:
                builds.append(r.label)
        rows.append(["%d" % run.number, run.label + (" (baseline)" if run.baseline else ""),
                     run.target or "not known", run.kind(), "; ".join(builds), run_note(run),
                     run_machine(run), run.fact("caches"),
                     os.path.dirname(run.reports[0].path),
                     run.how_known or "nothing: no machine description, no note"] +
                    ([provenance_text(run)] if recorded else []))
    return rows


def short(text, width=36):
    return text if len(text) <= width else text[:width - 3] + "..."


def text_tables(reports, problems, runs=(), baseline=None):
    reports = as_shown(reports)
    out = []
    if runs:
        out.append("== runs")
        for run in runs:
            out.append("  %d  %s%s: %s, %d reports, %s" % (
                run.number, run.label, " (baseline)" if run.baseline else "", run.kind(),
                len(run.reports), run.folder))
        out.append("")
    for program, reps in by_program(reports):
        head, body, tail = side_by_side(program, reps, baseline)
        kept = ("run", "build", "precision", "native or emulated", "note")
        rows = [[h[0]] + [short(c) for c in h[1:]] if h[0] == "note" else h
                for h in head if h[0] in kept] + body + tail
        rows = [[escaped(c) for c in row] for row in rows]
        widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
        note = PROGRAMS[program].note
        out.append("== %s%s" % (program, " (%s)" % note if note else ""))
        for row in rows:
            out.append("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
        out += ["  expected non-standard: " + n for n in expected_notes(reps)]
        out.append("")
    used = marks_used(reports)
    if used:
        out += ["%s %s" % (m, said) for m, said in used] + [""]
    if problems:
        out.append("== input problems")
        out += [str(p) for p in problems]
    return shown_lines("\n".join(out)) + "\n"


def escaped(cell):
    return shown(cell) if isinstance(cell, str) else cell


def verdict_rows(reports):
    return [[r.program, r.run.label, r.date, r.label, verdict_text(r), status(r),
             "%s:%d" % (r.path, r.line), "; ".join(
                 ([PROGRAMS[r.program].expected(r)] if verdict_text(r).endswith("(expected)")
                  else []) + r.notes[:3]) +
             (" (and %d more)" % (len(r.notes) - 3) if len(r.notes) > 3 else "")]
            for r in reports]


# ---- plots ----

def make_plots(reports):
    """The plots.Drawn of each plot the reports have data for."""
    with plots.styled():
        return plots_of(dict(by_program(reports)))


def plots_of(groups):
    """The plots the programs' records name, in their order on the page, each drawn once from
    the reports of every program that names it (the first plots.MOST_DRAWN of them; the line
    under it says so where there are more)."""
    named = {}
    for program in PROGRAMS.values():
        for plot in program.plots:
            named.setdefault(plot.name, (plot, []))[1].append(program.name)
    made = []
    for plot, programs in sorted(named.values(), key=lambda x: x[0].rank):
        reps = [r for p in programs for r in groups.get(p, [])]
        if not reps:
            continue
        drawn, rest = plots.first_drawn(reps)
        data, failed = plots.drawn('the plot "%s"' % plot.title, plot.draw, drawn,
                                   {p: PROGRAMS[p] for p in programs})
        if data is not None or failed:
            made.append(plots.Drawn(plot.name, plot.title, data, failed or (
                plots.left_out_line("reports", len(drawn), len(reps)) if rest else "")))
    return made


def plot_outputs(made):
    """The output files of the plots drawn: (name, binary, write(f)) each."""
    return [(p.name, True, lambda f, data=p.data: f.write(data)) for p in made
            if p.data]
