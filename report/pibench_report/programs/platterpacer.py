# platterpacer, the file speed of a drive: its record (its parser and plot are the file
# programs' shared ones, file_rates.py).
import re

from ..reading import DATE
from .facts import COPIES_WHEN_NAMED, Program, starts_at_hashes
from .file_rates import CACHED, CACHED_WHY, HEADLINES, NOTE, PLOT, parse_with_title, place

TITLE = re.compile(r"^\s+Platterpacer (.*) " + DATE.pattern)


def parse(rep, lines):
    parse_with_title(rep, lines, TITLE)


PROGRAM = Program("platterpacer", ["platterpacer.txt"], TITLE, parse, HEADLINES, NOTE,
                  starts=starts_at_hashes, row_unit="MB/s", place=place, normal_status=1,
                  needs=["drive"], plots=[PLOT], category="files", copies=COPIES_WHEN_NAMED,
                  unsummed=CACHED, unsummed_why=CACHED_WHY)
