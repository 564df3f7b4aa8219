# streampacer, memory reading speed of three loop kinds in three data types: its record,
# its parser and its plot.
import re

from .facts import COPIES_BY_DEFAULT, Program, starts_at_hashes
from .memory_table import HEADLINES, end_of_test, read_table, size_plot

TITLE = re.compile(r"^\s+Memory Reading Speed Test (.*)$")
TYPES = ("Dble", "Sngl", "Int32")
COLUMNS = ["KB"] + ["%s %s" % (k, t) for k in ("x[m]=x[m]+s*y[m]", "x[m]=x[m]+y[m]",
                                               "x[m]=y[m]") for t in TYPES]


def parse(rep, lines):
    for line in lines:
        if "ERROR WILL EXIT" in line:
            rep.notes.append(line.strip())
    read_table(rep, lines, PROGRAM, COLUMNS)
    if not rep.label:
        rep.early("only the heading line: the arrays could not be allocated")
    end_of_test(rep, lines)


PROGRAM = Program(
    "streampacer", ["streampacer.txt"], TITLE, parse, HEADLINES,
    "MB/s of x[m]=x[m]+s*y[m] in double precision", starts=starts_at_hashes,
    row_unit="MB/s", headline_column=COLUMNS[1], normal_status=1, copies=COPIES_BY_DEFAULT,
    plots=[size_plot("memory.png", "Memory reading speed (streampacer)", 1,
                     "streampacer: memory reading speed against data size",
                     [(t, [c for c in COLUMNS[1:] if c.endswith(t)]) for t in TYPES])], category="memory")
