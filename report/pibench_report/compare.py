# The comparison of reports: repeated reports shown as one with their spread, the
# baseline run's counterpart of each report, which way each figure is better and the ratio
# of a figure to the baseline's.
import copy
import math

from . import stats
from .figures_text import spread_text
from .parse import PROGRAMS, headline_names


class Spread(stats.Spread):
    """The headline figure of a program run more than once, as the tables show it."""

    def text(self):
        return spread_text(self)


def merged_clock(clocks):
    """The clock held over repeated runs: the lowest and highest clock and temperature of
    any, reduced where any run's was (the firmware's flags are each run's own)."""
    clocks = [c for c in clocks if c]
    if not clocks:
        return None
    def most(key, pick):
        known = [c[key] for c in clocks if c[key] is not None]
        return pick(known) if known else None
    why = []
    for c in clocks:
        why += [w for w in c["why"] if w not in why]
    return {"min MHz": most("min MHz", min), "max MHz": most("max MHz", max),
            "max C": most("max C", max),
            "samples below": most("samples below", sum), "samples": most("samples", sum),
            "throttled before": None, "throttled after": None,
            "reduced": any(c["reduced"] for c in clocks), "why": why}


def group_key(r):
    return (id(r.run), r.program, r.path, r.label, str(r.values.get("precision", "")))


def as_shown(reports):
    """The reports as the tables show them: the complete reports of one program and build
    that one run appended to one file, more than one, become one report whose headline
    figures are their medians (each of them gets its spread and that report); the others
    are shown as they are."""
    groups = {}
    for r in reports:
        if r.complete:
            groups.setdefault(group_key(r), []).append(r)
    out = []
    for r in reports:
        group = groups.get(group_key(r), []) if r.complete else []
        if len(group) < 2:
            out.append(r)
            continue
        if r is not group[0]:
            continue
        summary = copy.copy(r)
        summary.summary = None  # it is the report shown, of this call's group
        summary.values = dict(r.values)
        summary.spread = {}
        for name in headline_names(r.program, group):
            figures = [g.values.get(name) for g in group]
            if all(isinstance(f, (int, float)) and math.isfinite(f) for f in figures):
                summary.spread[name] = Spread(figures)
                summary.values[name] = summary.spread[name].median
        loads = [g.busy for g in group if g.busy is not None]
        summary.busy = max(loads) if loads else None
        # busy where any of them was: the other work of the first busy one, else of the
        # first that measured it
        summary.during = next(
            (g.during for g in group if stats.busy_run(g.busy, g.during)),
            next((g.during for g in group if stats.measured_during(g.during)), r.during))
        summary.clock = merged_clock([g.clock for g in group])
        for g in group:
            g.spread, g.summary = summary.spread, summary
        out.append(summary)
    return out


def counterpart(rep, baseline):
    """The baseline run's report that rep is compared with: the first of the same program
    (and of the same precision, where the report prints one), or None."""
    if baseline is None:
        return None
    key = (rep.program, rep.values["precision"]) if "precision" in rep.values else \
        (rep.program, None)
    base = first_reports(baseline).get(key)
    return base.summary or base if base else None


def first_reports(baseline):
    """The baseline run's first report of each program, (program, None), and of each
    program and precision; for a program the baseline run did not run, the first report of
    it in the other runs of the baseline's folder (a whole ./run.sh runs the drawing
    programs as a run of the host target beside the CPU targets' runs), of a run none of
    whose programs the baseline ran: found once for all the reports compared with it, and
    found again only where a run of the folder has gained reports since."""
    folder_runs = getattr(baseline, "folder_runs", ())
    sizes = (len(baseline.reports),) + tuple(len(run.reports) for run in folder_runs)
    kept = getattr(baseline, "first_reports", None)
    if kept is None or kept[0] != sizes:
        own = {r.program for r in baseline.reports}
        partners = [r for run in folder_runs if run is not baseline and
                    not own & {x.program for x in run.reports} for r in run.reports]
        firsts = {}
        for r in baseline.reports + partners:
            firsts.setdefault((r.program, None), r)
            if "precision" in r.values:
                firsts.setdefault((r.program, r.values["precision"]), r)
        kept = baseline.first_reports = (sizes, firsts)
    return kept[1]


def compared_with(baseline):
    """The runs whose reports the ratios are to: the baseline, and the runs of its folder
    of programs it did not run itself."""
    firsts = first_reports(baseline) if baseline is not None else {}
    runs = [baseline] if baseline is not None else []
    for r in firsts.values():
        if r.run not in runs:
            runs.append(r.run)
    return runs


def better(program, name):
    """Which way the program's figure is better: stats.HIGHER, stats.LOWER or None (no
    speed)."""
    headline = PROGRAMS[program].headline_of(name)
    return headline.better if headline else None


def ratio(rep, base, name):
    """The figure of rep against that of base, above 1 faster whichever way the figure is
    better (the baseline's time over rep's for a time), or None where there is none."""
    way = better(rep.program, name)
    v, b = rep.values.get(name), base.values.get(name)
    if way is None or not isinstance(v, (int, float)) or not isinstance(b, (int, float)):
        return None
    return stats.directed_ratio(v, b, way)


def ratio_to_baseline(rep, name, baseline):
    """The ratio of the figure as shown (the median of repeated runs) to its counterpart's
    in the baseline run: 1.0 for the baseline's own, None where there is none."""
    base = counterpart(rep, baseline)
    if base is None:
        return None
    shown = rep.summary or rep
    return 1.0 if base is shown and name in shown.values else ratio(shown, base, name)
