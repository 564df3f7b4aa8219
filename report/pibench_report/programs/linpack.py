# Linpack 100 x 100: its record, the parser of its reports and why a build's non-standard
# verdict is expected.
import re

from ..reading import DATE, NUMBER, Printed, has
from ..stats import HIGHER
from .facts import COPIES_BY_DEFAULT, Headline, Program

TITLE = re.compile(r"^ Linpack (\w+) Precision .*Benchmark n @ 100")
# the NEON-intrinsics builds write their label, which begins with a space, alone
LABEL = re.compile(r"^ (?:Optimisation (.*)|( .*)), " + DATE.pattern)
SPEED = re.compile(r"^ Speed\s+(" + NUMBER + r") MFLOPS")


def parse(rep, lines):
    for line in lines:
        mm = TITLE.match(line)
        if mm:
            rep.values["precision"] = mm.group(1).lower()
        mm = LABEL.match(line)
        if mm:
            rep.label = (mm.group(1) or mm.group(2)).strip()
        mm = SPEED.match(line)
        if mm:
            rep.values["MFLOPS"] = Printed(mm.group(1))
        if "Non-standard result" in line:
            rep.notes.append(line.strip())
    if has(lines, r"Numeric results were as expected"):
        rep.verdict = "as expected"
    elif rep.notes:
        rep.verdict = "non-standard"
    if "MFLOPS" not in rep.values:
        rep.early("no Speed line")


def arithmetic(rep):
    """The arithmetic of a build from its label: the vfpv4 and NEON builds fuse."""
    return "fused" if "vfpv4" in rep.label or "NEON" in rep.label else None


def expected(rep):
    if (rep.arithmetic if rep.record else arithmetic(rep)) == "fused":
        return ("expected of this build: fused multiply-add (VFPv4) or NEON arithmetic rounds "
                "differently from the table it shares with the VFPv2 builds; different "
                "arithmetic, not a fault")
    return ""


PROGRAM = Program("linpack", ["Linpack.txt"], TITLE, parse,
                  [Headline("MFLOPS", "MFLOPS", HIGHER)], expected=expected,
                  arithmetic=arithmetic, category="CPU", copies=COPIES_BY_DEFAULT)
