"""What a step of ./run.sh hands back: the outcome of a program run alone and of a run of
its copies, each with its line of the run record and what the run log needs beside it."""

import dataclasses

from pibench_report import run_record


@dataclasses.dataclass
class ProgramOutcome:
    """One run of a program alone."""
    entry: object                    # the plan.Entry run
    line: run_record.ProgramLine     # its line of the run record
    grown: list                      # [(results file, first line, last line)] it appended
    seconds: float | None            # how long it ran, unrounded; None where it did not run
    ok: bool                         # whether it ended as it should


@dataclasses.dataclass
class CopiesOutcome:
    """One run of a program's copies."""
    entry: object                    # the plan.Entry whose copies ran
    line: run_record.CopiesLine      # its line of the run record, judged and added up
    took: float | None               # from their release to the last end, unrounded
