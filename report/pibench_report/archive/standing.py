# A board model's standing: each headline figure of one run beside the median and range of
# the archive's other runs of the same board model (the processor where a machine has no
# board), build and target, with its place among them.
import re
import statistics

from .. import stats
from ..escaping import shown, shown_lines
from ..figures_text import figure, ratio_3_digits
from .regression import Point


def model(row):
    """The board model of a row's machine: its board without the revision ("Raspberry Pi 4
    Model B Rev 1.4" is a "Raspberry Pi 4 Model B"), or its processor where it has none."""
    return re.sub(r" Rev \S+$", "", row.board) if row.board else "(no board)"


def standing(rows, run):
    """For each headline figure of the run (its archive id), a dict: the run's point, the
    figures of the other runs of its model, build and target (each run's median; emulated,
    busy and clock-reduced runs left out), their median, lowest, highest, how many runs and
    machines, the run's place (1 the best) and its ratio to their median (above 1 better)."""
    mine = [r for r in rows if r.run == run and r.values]
    found = []
    for r in mine:
        key = (model(r), r.build, r.target, r.program, r.test)
        others = [Point(o) for o in rows
                  if o.run != run and o.values and (model(o), o.build, o.target, o.program,
                                                    o.test) == key]
        others = [p for p in others if p.reference()]
        point = Point(r)
        entry = {"point": point, "model": model(r), "others": len(others),
                 "machines": len({p.row.machine for p in others}), "median": None,
                 "min": None, "max": None, "place": None, "ratio": None}
        if others:
            values = [p.value for p in others]
            median = statistics.median(values)
            better = r.better
            ahead = sum(1 for v in values if (v > point.value if better != stats.LOWER
                                              else v < point.value))
            entry.update({"median": median, "min": min(values), "max": max(values),
                          "place": ahead + 1})
            entry["ratio"] = stats.directed_ratio(point.value, median, better)
        found.append(entry)
    return found


def text(entries, run_name):
    """The standing as a console table."""
    if not entries:
        return "No headline figures of %s in the archive\n" % shown(run_name)
    first = entries[0]["point"].row
    out = ["== standing of %s: %s, against the other runs of the same board model, build "
           "and target (emulated, busy and clock-reduced runs left out)" % (
               run_name, model(first))]
    head = ["program", "figure", "build", "target", "this run", "others' median", "min",
            "max", "runs", "machines", "place", "ratio to median"]
    rows = [head]
    for e in entries:
        r, p = e["point"].row, e["point"]
        name = r.test + (" (%s)" % r.unit if r.unit and r.unit not in r.test else "")
        if e["median"] is None:
            rest = ["no other runs", "", "", "0", "0", "", ""]
        else:
            rest = [figure(e["median"]), figure(e["min"]), figure(e["max"]),
                    "%d" % e["others"], "%d" % e["machines"],
                    "%d of %d" % (e["place"], e["others"] + 1),
                    "" if e["ratio"] is None else ratio_3_digits(e["ratio"])]
        rows.append([r.program, name, r.build, r.target or "", figure(p.value)] + rest)
    rows = [[shown(c) for c in row] for row in rows]
    widths = [max(len(row[c]) for row in rows) for c in range(len(head))]
    out += ["  " + "  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip() for row in rows]
    return shown_lines("\n".join(out)) + "\n"


def as_dict(entries):
    return [{"program": e["point"].row.program, "test": e["point"].row.test,
             "build": e["point"].row.build, "target": e["point"].row.target,
             "model": e["model"], "value": e["point"].value, "others": e["others"],
             "machines": e["machines"], "median": e["median"], "min": e["min"],
             "max": e["max"], "place": e["place"], "ratio to median": e["ratio"]} for e in entries]
