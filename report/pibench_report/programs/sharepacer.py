# sharepacer, the file speed of a network share: its record (its parser and plot are the
# file programs' shared ones, file_rates.py; its bars are hatched beside platterpacer's).
import re

from ..reading import DATE
from . import COPIES_WHEN_NAMED, Program, starts_at_hashes
from . import file_rates

PROGRAM = Program("sharepacer", ["sharepacer.txt", "sharepacerx86Lin.txt"],
                  re.compile(r"^\s+Sharepacer (.*) " + DATE.pattern), file_rates.parse,
                  file_rates.HEADLINES, file_rates.NOTE, starts=starts_at_hashes,
                  row_unit="MB/s", place=file_rates.place, normal_status=1, needs=["drive"],
                  plots=[file_rates.PLOT], bar_hatch="//", category="files",
                  copies=COPIES_WHEN_NAMED)
