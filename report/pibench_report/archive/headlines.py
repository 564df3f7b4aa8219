# The archive's headline figures as the rows of histories (one row per run, program, build,
# target and figure, with the figures of its repeated reports), narrowed by machine, board,
# program, target, build and dates; every value given goes to the database as a parameter.
import datetime

from .regression import Row

# the archive's words for which way a figure is better -> the report tool's
BETTER = {"more": "higher", "less": "lower"}

# the narrowing options: name -> the column it compares, and how
NARROWING = {
    "machine": ("(m.host = ? OR m.key = ?)", 2),
    # a board model names its revisions too: "Raspberry Pi 4" is "Raspberry Pi 4 Model B
    # Rev 1.4", never "Raspberry Pi 400"
    "board": ("(m.board = ? OR m.board LIKE ? ESCAPE '!')", 2),
    "program": ("r.program = ?", 1),
    "target": ("ru.target = ?", 1),
    "build": ("r.build_label = ?", 1),
}

QUERY = (
    "SELECT ru.id, ru.started, ru.target, ru.emulator, ru.emulated, ru.busy, "
    "ru.clock_reduced, ru.folder, m.key, m.host, m.board, m.processor, r.program, "
    "r.build_label, r.precision, f.test, f.size, f.data_type, f.unit, f.direction, f.value "
    "FROM figures f JOIN reports r ON f.report_id = r.id JOIN runs ru ON r.run_id = ru.id "
    "JOIN machines m ON ru.machine_id = m.id "
    "WHERE f.headline = 1 AND r.complete = 1")


class BadDate(ValueError):
    """A date option that is not YYYY-MM-DD."""


def day_bound(text, end):
    """The archive's time text of the start of a day (end: of the day after), from
    YYYY-MM-DD or a full YYYY-MM-DDTHH:MM:SSZ."""
    try:
        if "T" in text:
            when = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
            return when.strftime("%Y-%m-%dT%H:%M:%SZ"), "<=" if end else ">="
        when = datetime.datetime.strptime(text, "%Y-%m-%d")
    except ValueError:
        raise BadDate("%s is not a date (YYYY-MM-DD)" % text) from None
    if end:
        return (when + datetime.timedelta(days=1)).strftime("%Y-%m-%dT%H:%M:%SZ"), "<"
    return when.strftime("%Y-%m-%dT%H:%M:%SZ"), ">="


def where(selection):
    """The conditions and parameters of a selection: {name: [values]} of NARROWING, with
    "since" and "until" days."""
    conditions, params = [], []
    for name, (condition, uses) in NARROWING.items():
        values = [v for v in selection.get(name) or [] if v is not None]
        if values:
            conditions.append("(" + " OR ".join([condition] * len(values)) + ")")
            for v in values:
                params += [v, like_prefix(v)] if name == "board" else [v] * uses
    for name, end in (("since", False), ("until", True)):
        if selection.get(name):
            bound, op = day_bound(selection[name], end)
            conditions.append("ru.started %s ?" % op)
            params.append(bound)
    return conditions, params


def like_prefix(text):
    """A LIKE pattern of the text followed by a space and anything, the text's own wildcards
    taken as they are."""
    return text.replace("!", "!!").replace("%", "!%").replace("_", "!_") + " %"


def machine_name(host, board, processor):
    model = board or processor
    return "%s (%s)" % (host, model) if host and model else host or model or "unknown machine"


def rows(archive, selection=None, machines=None, speeds_only=True):
    """The headline rows of the archive's complete reports that the selection takes (only
    the speeds, unless asked; where machines, archive ids, are given, only theirs), oldest
    run first."""
    conditions, params = where(selection or {})
    if machines:
        conditions.append("m.id IN (%s)" % ", ".join("?" * len(machines)))
        params += list(machines)
    if speeds_only:
        conditions.append("f.direction IS NOT NULL")
    text = QUERY + "".join(" AND " + c for c in conditions) + " ORDER BY ru.started, ru.id, f.id"
    found = {}
    for (run, started, target, emulator, emulated, busy, reduced, folder, key, host, board,
         processor, program, build, precision, test, size, data_type, unit, direction,
         value) in archive.rows(text, params):
        if value is None:
            continue
        name = test
        if size:
            name += " %d KB" % size
        if data_type:
            name += " " + data_type
        label = (build or "") + (" " + precision if precision else "")
        group = (run, program, label, name)
        row = found.get(group)
        if row is None:
            row = found[group] = Row(
                key, label, target, program, name, started or "", [], unit=unit or "",
                better=BETTER.get(direction), run=run,
                machine_name=machine_name(host, board, processor),
                emulated=bool(emulated) if emulated is not None else bool(emulator),
                busy=bool(busy), clock_reduced=bool(reduced), host=host or "",
                board=board or processor or "", folder=folder or "")
        row.values.append(value)
    return list(found.values())


def runs_of_folder(archive, folder):
    """(run id, machine id) of the runs imported from a results folder (its real path)."""
    return [tuple(r) for r in archive.rows(
        "SELECT id, machine_id FROM runs WHERE folder = ? ORDER BY id", (folder,))]
