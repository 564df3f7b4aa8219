# Export from the archive: the runs a selection takes (all of them by default) as the report
# tool's own results.csv or results.json, written by its writers from the reports read again.
from dataclasses import dataclass

from .. import runs as runs_of
from ..tidy import csv_to, json_to
from .selecting import reports_of, select_runs

FORMATS = (".csv", ".json")


@dataclass
class Exported:
    """What an export writes, read from the archive before anything is written."""
    reports: list  # the selection's reports, read again from their texts
    runs: list  # the runs they make up
    problems: list  # the problems of reading them again
    baseline: object  # the run the others are compared with, as the report tool chooses it


def exported(archive, selection):
    """The selection's reports (every report without a selection) and what the writers
    take with them."""
    reports, runs, problems = reports_of(archive, select_runs(archive, selection),
                                         selection.program if selection else None,
                                         selection.build if selection else None)
    baseline, _ = runs_of.choose_baseline(runs, None)
    return Exported(reports, runs, problems, baseline)


def export_to(f, chosen, kind):
    """The reports into the open text file f as CSV or JSON (kind: ".csv" or ".json")."""
    if kind == ".csv":
        csv_to(f, chosen.reports, chosen.baseline)
    else:
        json_to(f, chosen.reports, chosen.problems, chosen.runs, chosen.baseline)
