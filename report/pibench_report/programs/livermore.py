# The Livermore Loops: its record, the parser of its reports and why a build's non-standard
# verdict is expected.
import re

from ..reading import has, numbers
from ..stats import HIGHER
from .facts import COPIES_BY_DEFAULT, Headline, Program

TITLE = re.compile(r"^ Livermore Loops Benchmark (.*) via C/C\+\+ ")
STATS = ["Maximum", "Average", "Geomean", "Harmean", "Minimum"]
KERNEL_6_PART_1 = re.compile(r"^Section 1 Test\s+6 Non-standard result")


def parse(rep, lines):
    mflops = []
    for i, line in enumerate(lines):
        mm = TITLE.match(line)
        if mm:
            rep.label = mm.group(1)
        if line.strip() == "MFLOPS for 24 loops":
            for l in lines[i + 1:i + 3]:
                mflops += numbers(l)
        if line.split() == STATS and i + 1 < len(lines):
            vals = numbers(lines[i + 1])
            if len(vals) == 5:
                for n, v in zip(STATS, vals):
                    rep.values[n + " MFLOPS"] = v
        if re.search(r"Non-standard result|Different result", line):
            rep.notes.append(line.strip())
    for k, v in enumerate(mflops[:24]):
        rep.values["loop %d MFLOPS" % (k + 1)] = v
    if has(lines, r"ERRORS - maximum"):
        rep.verdict = "wrong"
    elif has(lines, r"Numeric results were as expected"):
        rep.verdict = "as expected"
    elif rep.notes:
        rep.verdict = "non-standard"
    if "Average MFLOPS" not in rep.values:
        rep.early("no Overall Ratings")
    elif len(mflops) != 24:
        rep.early("MFLOPS of %d loops, not 24" % len(mflops))


def arithmetic(rep):
    """The arithmetic of a build from its label and target: lloops2 (vfpv4) fuses, the x86
    build of lloops computes on the x87."""
    if "vfpv4" in rep.label:
        return "fused"
    if rep.target in ("x86", None) and rep.label == "Opt 3 32 Bit":
        return "x87"
    return None


def expected(rep):
    kind = rep.arithmetic if rep.record else arithmetic(rep)
    if kind == "fused":
        return ("expected of lloops2: it fuses multiply-adds, and the data generator's fused "
                "step moves every generated value in its last bits, so only the integer "
                "results (kernels 16 and 24) match")
    if kind == "x87" and len(rep.notes) == 1 and KERNEL_6_PART_1.match(rep.notes[0]):
        return ("expected of the x86 build: it reproduces 71 of the 72 x87 values; part 1 of "
                "kernel 6 differs by one or two units in the last place (README, livermore)")
    return ""


PROGRAM = Program("livermore", ["LLloops.txt"], TITLE, parse,
                  [Headline("%s MFLOPS" % s, "MFLOPS", HIGHER) for s in STATS],
                  expected=expected, arithmetic=arithmetic,
                  category="CPU", copies=COPIES_BY_DEFAULT)
