# Dhrystone 2.1: its record, the parser of its reports, and the runs too short to rate,
# which leave only their additional-information line.
import re

from ..reading import DATE, NUMBER, Printed, Problem, Report, has
from ..stats import HIGHER
from .facts import COPIES_BY_DEFAULT, Headline, Program

TITLE = re.compile(r"^ Dhrystone Benchmark 2\.1 (.*), " + DATE.pattern)
TOO_SHORT = "no rating: the run was too short to rate"
INFO = "Additional information - "


def parse(rep, lines):
    for line in lines:
        mm = TITLE.match(line)
        if mm:
            rep.label = mm.group(1)
        for name, rx in (("ns per run", r"Nanoseconds one Dhrystone run:"),
                         ("Dhrystones per second", r"Dhrystones per Second:"),
                         ("VAX MIPS", r"VAX MIPS rating =")):
            mm = re.match(r"^ " + rx + r"\s+(" + NUMBER + ")", line)
            if mm:
                rep.values[name] = Printed(mm.group(1))
        if line.startswith(" Wrong result"):
            rep.notes.append(line.strip())
    if has(lines, r"Numeric results were correct"):
        rep.verdict = "as expected"
    if rep.notes:
        rep.verdict = "wrong"
    if "VAX MIPS" not in rep.values:
        rep.early("no rating: the run was too short to rate (or the report is cut)")


def split(path, chunk, start, end, reports, problems):
    """A too-short run after a report leaves its additional-information line after it:
    a report of its own, ended early; the report keeps the lines before it."""
    infos = [i for i, l in enumerate(chunk) if l.startswith(INFO)]
    for i in infos[1:]:
        rep = Report("dhrystone", path, start + i + 1)
        rep.additional = chunk[i][len(INFO):].rstrip()
        rep.early(TOO_SHORT)
        problems.append(Problem(path, start + i + 1, "dhrystone run without a report: %s"
                                % rep.ended))
        reports.append(rep)
    return chunk[:infos[1]] if len(infos) > 1 else chunk


PROGRAM = Program("dhrystone", ["Dhry.txt"], TITLE, parse,
                  [Headline("VAX MIPS", "VAX MIPS", HIGHER),
                   Headline("Dhrystones per second", "Dhrystones per second", HIGHER)],
                  split=split, too_short=TOO_SHORT, category="CPU", copies=COPIES_BY_DEFAULT)
