# kitchenview, OpenGL frame rates in a GLUT window: its record and parser. Rows appended
# without a heading (NoHeading) belong to the report above them.
import re

from ..reading import DATE, HASHES, end_check, label_from_title, table_rows
from ..stats import HIGHER
from .facts import COPIES_WHEN_NAMED, Headline, Program

TITLE = re.compile(r"^ GLUT OpenGL Benchmark (.*), " + DATE.pattern)
COLUMNS = ["Wide", "High", "Coloured Few FPS", "Coloured All FPS", "Textured Few FPS",
           "Textured All FPS", "WireFrm Kitchen FPS", "Texture Kitchen FPS"]


def starts(program, lines):
    """The line of '#' before each system description: rows appended without a heading
    join the report above."""
    return [i for i, line in enumerate(lines)
            if HASHES.match(line) and any(l.startswith("From File /proc/cpuinfo")
                                          for l in lines[i + 1:i + 4])]


def parse(rep, lines):
    label_from_title(rep, lines, TITLE)
    heading = next((i for i, l in enumerate(lines) if "Wide  High" in l), -1)
    rep.rows = table_rows(lines[heading + 1:], COLUMNS, min_values=3) if heading >= 0 else []
    for row in rep.rows:
        row["Wide"], row["High"] = int(row["Wide"]), int(row["High"])
        for n in COLUMNS[2:]:
            if n in row:
                rep.values.setdefault(n, row[n])
    if not rep.rows:
        rep.early("no frame-rate row")
    elif len(rep.rows[-1]) < len(COLUMNS):
        rep.early("the last row has %d of the 6 frame rates" % (len(rep.rows[-1]) - 2))
    end_check(rep, lines, r"End at", "End at")


def place(row):
    return "", " at %dx%d" % (row["Wide"], row["High"]), "", list(row)[2:]


PROGRAM = Program("kitchenview", ["kitchenview.txt"], TITLE, parse,
                  [Headline(r"%s .*FPS" % n, "FPS", HIGHER)
                   for n in ("Coloured", "Textured", "WireFrm", "Texture")],
                  starts=starts, row_unit="FPS", place=place, described=False,
                  needs=["display"], category="graphics", copies=COPIES_WHEN_NAMED)
