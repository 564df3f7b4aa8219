# cubeflight, OpenGL ES frame rates: its record and parser.
import re

from ..reading import DATE, end_check, table_rows
from ..stats import HIGHER
from .facts import COPIES_WHEN_NAMED, Headline, Program, starts_at_hashes

TITLE = re.compile(r"^ (Raspberry Pi OpenGL ES Benchmark [\d.]+), " + DATE.pattern)
COLUMNS = ["triangles", "WireFrame FPS", "Shaded FPS", "Shaded+ FPS", "Textured FPS"]


def parse(rep, lines):
    for line in lines:
        mm = TITLE.match(line)
        if mm:
            rep.label = mm.group(1)
        mm = re.match(r"^\s*Screen Pixels (\d+) Wide (\d+) High", line)
        if mm:
            rep.values["screen"] = "%sx%s" % mm.groups()
        if re.match(r"^ Cannot open file|^ Error reading", line):
            rep.notes.append(line.strip())
    rep.rows = table_rows(lines, COLUMNS, min_values=2)
    for row in rep.rows:
        for n in COLUMNS[1:]:
            if n in row:
                rep.values["%d+ %s" % (row["triangles"], n)] = row[n]
    if not rep.rows:
        rep.early(rep.notes[0] if rep.notes else "no frame-rate table")
    end_check(rep, lines, r"End Time", "End Time")


def place(row):
    return "", " %d+ triangles" % row["triangles"], "", list(row)[1:]


PROGRAM = Program("cubeflight", ["Cubeflight.txt"], TITLE, parse,
                  [Headline(r"%d\+ .*FPS" % n, "FPS", HIGHER) for n in (900, 9000, 18000, 36000)],
                  starts=starts_at_hashes, row_unit="FPS", place=place,
                  needs=["display"], category="graphics", copies=COPIES_WHEN_NAMED)
