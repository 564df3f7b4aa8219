# stridepacer, strided reading speed: its record, its parser and its plot.
import re

from ..reading import DATE
from .facts import COPIES_BY_DEFAULT, Program, starts_at_hashes
from .memory_table import HEADLINES, end_of_test, read_table, size_plot

TITLE = re.compile(r"^\s+Stridepacer (.*) " + DATE.pattern)
COLUMNS = ["KB", "Inc32", "Inc16", "Inc8", "Inc4", "Inc2", "Read All"]


def parse(rep, lines):
    for line in lines:
        if "Wrong result" in line:
            rep.notes.append(line.strip())
    read_table(rep, lines, PROGRAM, COLUMNS)
    if rep.rows or rep.notes:
        rep.verdict = "wrong" if rep.notes else "as expected"
    end_of_test(rep, lines)


PROGRAM = Program(
    "stridepacer", ["stridepacer.txt"], TITLE, parse, HEADLINES,
    "MB/s reading every word (Read All)", starts=starts_at_hashes, row_unit="MB/s",
    headline_column="Read All", normal_status=1, copies=COPIES_BY_DEFAULT,
    plots=[size_plot("strided.png", "Strided reading speed (stridepacer)", 3,
                     "stridepacer: strided reading speed against region size",
                     [("", COLUMNS[1:])])], category="memory")
