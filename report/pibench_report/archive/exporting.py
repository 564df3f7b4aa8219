# Export from the archive: the runs a selection takes (all of them by default) as the report
# tool's own results.csv or results.json, written by its writers from the reports read again.
from .. import runs as runs_of
from .selecting import reports_of, select_runs

FORMATS = (".csv", ".json")


def export_to(archive, selection, f, kind):
    """The selection's reports into the open text file f as CSV or JSON (kind: ".csv" or
    ".json"); the number of reports written."""
    from .. import output  # matplotlib's import, only where something is written
    reports, runs, problems = reports_of(archive, select_runs(archive, selection),
                                         selection.program if selection else None,
                                         selection.build if selection else None)
    baseline, _ = runs_of.choose_baseline(runs, None)
    if kind == ".csv":
        output.csv_to(f, reports, baseline)
    else:
        output.json_to(f, reports, problems, runs, baseline)
    return len(reports)
