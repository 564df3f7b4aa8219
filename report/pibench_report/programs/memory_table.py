# What the three memory programs share: their table of speeds against data size, read with
# the program's own columns, the headline figures taken from one of its columns, and the
# plot of its speeds against size.
from ..reading import end_check, label_from_title, table_rows
from . import HIGHER, Headline, Plot

# headline sizes: a first-level cache, a second-level cache, main memory (the last row)
L1_KB, L2_KB = 16, 256
HEADLINES = [Headline(r"%s \d+ KB MB/s" % name, "MB/s", HIGHER) for name in ("L1", "L2", "RAM")]


def read_table(rep, lines, program, columns):
    """The build label from the title, the table's rows in the columns given and the
    headline figures of the program's headline column."""
    label_from_title(rep, lines, program.title)
    rep.rows = table_rows(lines, columns)
    column = program.headline_column
    by_kb = {r["KB"]: r for r in rep.rows}
    for name, kb in (("L1", L1_KB), ("L2", L2_KB)):
        if kb in by_kb and column in by_kb[kb]:
            rep.values["%s %d KB MB/s" % (name, kb)] = by_kb[kb][column]
    if rep.rows and column in rep.rows[-1]:
        rep.values["RAM %d KB MB/s" % rep.rows[-1]["KB"]] = rep.rows[-1][column]


def end_of_test(rep, lines):
    end_check(rep, lines, r"End of test", "End of test")


def size_plot(name, title, rank, heading, panels):
    """The program's plot of speed against data size: one panel per (name, columns)."""
    def draw(reports):
        if not any(r.rows for r in reports):
            return None
        from .. import output
        return output.size_plot(heading, reports, panels)
    return Plot(name, title, rank, draw, wide=True)
