# Export from the archive: the runs a selection takes (all of them by default) as the report
# tool's own results.csv or results.json, written by its writers from the reports read again.
from .. import runs as runs_of
from ..tidy import csv_to, json_to
from .selecting import reports_of, select_runs

FORMATS = (".csv", ".json")


def export_to(archive, selection, f, kind):
    """The selection's reports into the open text file f as CSV or JSON (kind: ".csv" or
    ".json"); the number of reports written."""
    reports, runs, problems = reports_of(archive, select_runs(archive, selection),
                                         selection.program if selection else None,
                                         selection.build if selection else None)
    baseline, _ = runs_of.choose_baseline(runs, None)
    if kind == ".csv":
        csv_to(f, reports, baseline)
    else:
        json_to(f, reports, problems, runs, baseline)
    return len(reports)
