# What the archive's views ask of it: the judged points of runs and of a results folder's
# runs, a run named on the command line, the runs --from-archive takes and the selection's
# fields as the outputs name them.
import os

from . import headlines, regression
from .selecting import Refused

# which runs --from-archive takes, among those the selection options leave
CHOICES = ("latest-per-machine", "latest", "all")


def chosen_fields(selection):
    return {name: getattr(selection, name) for name in selection.FIELDS
            if getattr(selection, name) is not None}


def marks_of(archive, run_ids):
    """The judged points of each run (archive ids), by run id: each judged against the
    earlier runs of its machine, whatever the selection."""
    if not run_ids:
        return {}
    machines = sorted({m for (m,) in archive.rows(
        "SELECT DISTINCT machine_id FROM runs WHERE id IN (%s)" % ", ".join("?" * len(run_ids)),
        list(run_ids))})
    series = regression.judged_series(headlines.rows(archive, machines=machines))
    marks = {}
    for points in series.values():
        for p in points:
            if p.row.run in run_ids:
                marks.setdefault(p.row.run, []).append(p)
    return marks


def judged_folder(archive, folder):
    """The judged points of the runs imported from a results folder, or None where the
    archive has none of them."""
    runs = headlines.runs_of_folder(archive, os.path.realpath(folder))
    if not runs:
        return None
    marks = marks_of(archive, [r for r, _ in runs])
    return [p for r, _ in runs for p in marks.get(r, [])]


def find_run(archive, name, selection):
    """A run's archive id by its number, "latest" (among the selection's runs with headline
    speeds), or its folder."""
    if name.isdigit():
        found = archive.rows("SELECT id FROM runs WHERE id = ?", (int(name),))
        return found[0][0] if found else None
    if name == "latest":  # the latest with a headline speed (not a run of thermwatch alone)
        found = headlines.rows(archive, selection)
        return found[-1].run if found else None
    found = headlines.runs_of_folder(archive, os.path.realpath(name))
    return found[0][0] if len(found) == 1 else None


def choose(runs, choice):
    """The runs (selecting.ArchivedRun, oldest first) the choice takes: the latest run of
    each machine and target, the latest run, every run, or those of the numbers given."""
    if choice == "all":
        return runs
    if choice == "latest":
        return runs[-1:]
    if choice == "latest-per-machine":
        latest = {}
        for run in runs:
            latest[(run.machine_id, run.target)] = run
        return [run for run in runs if latest[(run.machine_id, run.target)] is run]
    numbers = []
    for part in choice.split(","):
        if not part.strip().isdigit():
            raise Refused("--from-archive takes %s or run numbers (\"12,15\"), not \"%s\""
                          % (", ".join(CHOICES), choice))
        numbers.append(int(part))
    by_id = {run.id: run for run in runs}
    missing = [n for n in numbers if n not in by_id]
    if missing:
        raise Refused("--from-archive: no run %s among the runs selected"
                      % ", ".join(map(str, missing)))
    return [by_id[n] for n in sorted(set(numbers))]
