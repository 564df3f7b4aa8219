# sharepacer, the file speed of a network share: its record (its parser and plot are the
# file programs' shared ones, file_rates.py; its bars are hatched beside platterpacer's).
import re

from ..reading import DATE
from .facts import COPIES_WHEN_NAMED, Program, starts_at_hashes
from .file_rates import HEADLINES, NOTE, PLOT, parse_with_title, place

TITLE = re.compile(r"^\s+Sharepacer (.*) " + DATE.pattern)


def parse(rep, lines):
    parse_with_title(rep, lines, TITLE)


PROGRAM = Program("sharepacer", ["sharepacer.txt", "sharepacerx86Lin.txt"], TITLE, parse,
                  HEADLINES, NOTE, starts=starts_at_hashes, row_unit="MB/s", place=place,
                  normal_status=1, needs=["drive"], plots=[PLOT], bar_hatch="//", category="files",
                  copies=COPIES_WHEN_NAMED)
