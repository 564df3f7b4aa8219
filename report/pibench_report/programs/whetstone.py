# Whetstone: its record and the parser of its reports, which checks the one-pass results
# of the sections against those of the two arithmetics.
import re

from ..reading import DATE, NUMBER, Printed, numbers
from ..stats import HIGHER
from .facts import COPIES_BY_DEFAULT, Headline, Program, starts_at_hashes

TITLE = re.compile(r"^Whetstone (\w+) Precision C Benchmark\s+(.*), " + DATE.pattern)

# the one-pass results of the sections: the same on every build, or one of two arithmetics
FIXED = {"N3": "1.00000000000000000", "N4": "12.00000000000000000",
         "N5": "0.49904659390449524", "N7": "3.00000000000000000",
         "N8": "0.75110864639282227"}
EITHER = {"N1": ("-1.12475013732910156", "-1.12475025653839111"),
          "N2": ("-1.12274742126464844", "-1.12274754047393799"),
          "N6": ("0.99999982118606567", "0.99999988079071045")}


def parse(rep, lines):
    results = {}
    for line in lines:
        mm = TITLE.match(line)
        if mm:
            rep.values["precision"] = mm.group(1).lower()
            rep.label = mm.group(2).strip()
        mm = re.match(r"^(N\d) (.*?)\s+(-?\d+\.\d+)\s+(.*)$", line)
        if mm:
            nums = numbers(mm.group(4))
            results[mm.group(1)] = mm.group(3)
            rep.values[mm.group(1) + " result"] = Printed(mm.group(3))
            if len(nums) == 2:
                unit = "MFLOPS" if mm.group(1) in ("N1", "N2", "N6") else "MOPS"
                rep.values["%s %s" % (mm.group(1), unit)] = nums[0]
                rep.values[mm.group(1) + " seconds"] = nums[1]
        mm = re.match(r"^MWIPS\s+(" + NUMBER + r")\s+(" + NUMBER + ")", line)
        if mm:
            rep.values["MWIPS"] = Printed(mm.group(1))
            rep.values["seconds"] = Printed(mm.group(2))
    odd = []
    for n, want in FIXED.items():
        if n in results and results[n] != want:
            odd.append("%s result %s, expected %s" % (n, results[n], want))
    for n, want in EITHER.items():
        if n in results and results[n] not in want:
            odd.append("%s result %s, expected %s or %s" % (n, results[n], want[0], want[1]))
    if results:
        rep.verdict = "non-standard" if odd else "as expected"
        rep.notes += odd
    if "MWIPS" not in rep.values:
        rep.early("no MWIPS line")
    elif len(results) != 8:
        rep.early("%d of the 8 sections" % len(results))


PROGRAM = Program("whetstone", ["whets.txt"], TITLE, parse,
                  [Headline("MWIPS", "MWIPS", HIGHER)], starts=starts_at_hashes,
                  signed=r"N\d result",  # the sections' results, some negative by nature
                  category="CPU", copies=COPIES_BY_DEFAULT)
