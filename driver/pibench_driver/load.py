"""The machine's load before a program: how many cores' worth of other work ran while the
driver slept a second, from the "cpu" lines of /proc/stat read before and after.
RUN_STAT_FILES="BEFORE:AFTER" names files read in place of /proc/stat (one name: both times)."""

import dataclasses
import os
import re
import time

CHECK_SECONDS = 1
CPU_LINE = re.compile(r"^cpu[0-9]* ")


def stat_files():
    text = os.environ.get("RUN_STAT_FILES") or "/proc/stat"
    before, _, after = text.partition(":")
    return text, before, after or before


def cpu_lines(path):
    try:
        with open(path) as f:
            return [l.split() for l in f if CPU_LINE.match(l)]
    except OSError:
        return []


def cores_busy(first, second):
    """Cores' worth of busy time between two samples of cpu lines (None where they do not
    make a measurement): all but idle and iowait, over the cores the second one lists."""
    def sums(lines):
        total = [l for l in lines if l[0] == "cpu"]
        if len(total) != 1:
            return None
        try:
            v = [int(x) for x in total[0][1:9]]
        except ValueError:
            return None
        v += [0] * (8 - len(v))
        busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7]
        return busy, busy + v[3] + v[4]
    a, b = sums(first), sums(second)
    if a is None or b is None or b[1] <= a[1] or b[0] < a[0]:
        return None
    cores = sum(1 for l in second if l[0] != "cpu") or 1
    return (b[0] - a[0]) / (b[1] - a[1]) * cores


def measure(sleep=time.sleep):
    """(the cores' worth of other work as written, with two decimals, or None; the files
    read, as the console names them)."""
    text, before, after = stat_files()
    first = cpu_lines(before)
    sleep(CHECK_SECONDS)
    second = cpu_lines(after)
    cores = cores_busy(first, second)
    return (None if cores is None else "%.2f" % cores), text


@dataclasses.dataclass
class LoadLook:
    """The machine's load in the second before a step."""
    busy: float | None  # the cores' worth of other work, None where it could not be read
    cores: str | None   # the same as written, with two decimals
    files: str          # the files read, as the console names them


def look():
    """The load look before a step."""
    cores, files = measure()
    return LoadLook(busy=None if cores is None else float(cores), cores=cores, files=files)
