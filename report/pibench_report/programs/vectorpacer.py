# vectorpacer, ordinary loops against vector routines: its record, its parser and its plot.
import re

from ..reading import DATE
from .facts import COPIES_BY_DEFAULT, Program, starts_at_hashes
from .memory_table import HEADLINES, end_of_test, read_table, size_plot

TITLE = re.compile(r"^\s+Vectorpacer Test (.*) " + DATE.pattern)
COLUMNS = ["KB", "Float v=v+s*v Norm", "Float v=v+s*v Neon", "Int v=v+v+s Norm",
           "Int v=v+v+s Neon", "Neon v=v+v Float", "Neon v=v+v Int"]


def parse(rep, lines):
    for line in lines:
        mm = re.match(r"^\s*(\d+) errors detected", line)
        if mm:
            rep.values["errors"] = int(mm.group(1))
            rep.notes.append(line.strip())
    read_table(rep, lines, PROGRAM, COLUMNS)
    if rep.rows:
        rep.verdict = "wrong" if rep.values.get("errors") else "as expected"
    end_of_test(rep, lines)


PROGRAM = Program(
    "vectorpacer", ["vectorpacer.txt"], TITLE, parse, HEADLINES,
    "MB/s of the NEON float v=v+s*v routine", starts=starts_at_hashes, row_unit="MB/s",
    headline_column=COLUMNS[2], normal_status=1, copies=COPIES_BY_DEFAULT,
    plots=[size_plot("vector.png", "Vector reading speed (vectorpacer)", 2,
                     "vectorpacer: reading speed against data size", [("", COLUMNS[1:])])], category="memory")
