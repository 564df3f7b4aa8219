# The archive's headline figures as the rows of histories (one row per run, program, build,
# target and figure, with the figures of its repeated reports), of the runs a selection
# (selecting.Selection: machine, board, program, target, build, days) takes; every value
# given goes to the database as a parameter.
from ..reading import UNKNOWN_MACHINE
from .regression import Row
from .selecting import Selection

# the archive's words for which way a figure is better -> the report tool's
BETTER = {"more": "higher", "less": "lower"}

QUERY = (
    "SELECT r.id, r.started, r.target, r.emulator, r.emulated, r.busy, r.clock_reduced, "
    "r.folder, m.key, m.host, m.board, m.processor, rep.program, rep.build_label, "
    "rep.precision, f.test, f.size, f.data_type, f.unit, f.direction, f.value "
    "FROM figures f JOIN reports rep ON f.report_id = rep.id JOIN runs r ON rep.run_id = r.id "
    "JOIN machines m ON r.machine_id = m.id "
    "WHERE f.headline = 1 AND rep.complete = 1")


def machine_name(host, board, processor):
    model = board or processor
    return "%s (%s)" % (host, model) if host and model else host or model or UNKNOWN_MACHINE


def rows(archive, selection=None, machines=None, speeds_only=True):
    """The headline rows of the archive's complete reports that the selection takes (only
    the speeds, unless asked; where machines, archive ids, are given, only theirs), oldest
    run first."""
    selection = selection or Selection()
    condition, params = selection.where()
    conditions = [condition]
    # the selection's program and build take the runs that have them; only theirs are shown
    for column, value in (("program", selection.program), ("build_label", selection.build)):
        if value is not None:
            conditions.append("rep.%s = ?" % column)
            params.append(value)
    if machines:
        conditions.append("m.id IN (%s)" % ", ".join("?" * len(machines)))
        params += list(machines)
    if speeds_only:
        conditions.append("f.direction IS NOT NULL")
    text = QUERY + "".join(" AND " + c for c in conditions) + " ORDER BY r.started, r.id, f.id"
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
