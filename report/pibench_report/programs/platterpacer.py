# platterpacer, the file speed of a drive: its record (its parser and plot are the file
# programs' shared ones, file_rates.py).
import re

from ..reading import DATE
from . import COPIES_WHEN_NAMED, Program, starts_at_hashes
from . import file_rates

PROGRAM = Program("platterpacer", ["platterpacer.txt"],
                  re.compile(r"^\s+Platterpacer (.*) " + DATE.pattern), file_rates.parse,
                  file_rates.HEADLINES, file_rates.NOTE, starts=starts_at_hashes,
                  row_unit="MB/s", place=file_rates.place, normal_status=1, needs=["drive"],
                  plots=[file_rates.PLOT], category="files", copies=COPIES_WHEN_NAMED)
