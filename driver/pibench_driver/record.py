"""The run record run.jsonl: one JSON object a line, each written whole, flushed and
synced as it is made, so that a run that is stopped or killed keeps the lines before."""

import json
import time

from pibench_report import run_record
from pibench_report.record import RECORD_FILE

FORMAT = 1


def iso(when):
    """A time as the record keeps it: local time with its offset, 2027-01-02T06:10:00+01:00."""
    text = time.strftime("%Y-%m-%dT%H:%M:%S%z", time.localtime(when))
    return text[:-2] + ":" + text[-2:]


class Record:
    """Writes the lines of one run's record into its folder (a folder.Folder)."""

    def __init__(self, folder):
        self.folder = folder

    def add(self, line):
        """A line of one of run_record's types, its keys as the type names them."""
        text = json.dumps(run_record.line_of(line), ensure_ascii=False)
        self.folder.append(RECORD_FILE, text + "\n", sync=True)
