"""The machine's load, from the "cpu" lines of /proc/stat: the look before a program (how many
cores' worth of other work ran while the driver slept a second, and each core's share of
busy time, from which the programs' core is chosen), and the other work beside a program
while it ran (its cores' busy time from its start to its end less its own processor time,
and the work on the machine's other cores).
RUN_STAT_FILES="BEFORE:AFTER" names files read in place of /proc/stat: the first sample of
each pair from BEFORE, the second from AFTER (one name: both times)."""

import dataclasses
import os
import re
import time

from pibench_report import run_record

CHECK_SECONDS = 1
CPU_LINE = re.compile(r"^cpu[0-9]* ")
TICKS = os.sysconf("SC_CLK_TCK")  # the counters' units in a second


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


def sample(second=False):
    """The cpu lines now: of the file a pair's first sample reads, or its second's."""
    _, before, after = stat_files()
    return cpu_lines(after if second else before)


def ticks(fields):
    """(busy, all, nice) ticks of one split cpu line: busy is all but idle and iowait, nice
    the niced work's part of it; None where its counts are not numbers."""
    try:
        v = [int(x) for x in fields[1:9]]
    except ValueError:
        return None
    v += [0] * (8 - len(v))
    busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7]
    return busy, busy + v[3] + v[4], v[1]


def moved(a, b):
    """(busy, all) ticks from counts a to counts b, None where no time passed or a count
    went back."""
    if a is None or b is None or b[1] <= a[1] or b[0] < a[0]:
        return None
    return b[0] - a[0], b[1] - a[1]


def cores_busy(first, second):
    """Cores' worth of busy time between two samples of cpu lines (None where they do not
    make a measurement): all but idle and iowait, over the cores the second one lists."""
    def total(lines):
        found = [l for l in lines if l[0] == "cpu"]
        return ticks(found[0]) if len(found) == 1 else None
    delta = moved(total(first), total(second))
    if delta is None:
        return None
    cores = sum(1 for l in second if l[0] != "cpu") or 1
    return delta[0] / delta[1] * cores


def per_core(lines):
    """{core number: (busy, all) ticks} of the lines of single cores."""
    found = {}
    for fields in lines:
        if fields[0] != "cpu":
            found[int(fields[0][3:])] = ticks(fields)
    return found


def core_deltas(first, second):
    """{core number: (busy, all) ticks between the samples} of the cores both list that
    make a measurement."""
    a, b = per_core(first), per_core(second)
    found = {core: moved(a[core], b[core]) for core in b if core in a}
    return {core: delta for core, delta in found.items() if delta is not None}


def core_shares(first, second):
    """{core number: the share of its time it was busy between the samples}."""
    return {core: busy / every for core, (busy, every) in core_deltas(first, second).items()}


def core_normal_shares(first, second):
    """{core number: the share of its time it was busy at the normal priority between the
    samples}: its busy time less the time of niced work (a build at niceness 19 beside the
    run), which gives way to a program at the normal priority."""
    a, b = per_core(first), per_core(second)
    found = {}
    for core, delta in core_deltas(first, second).items():
        niced = b[core][2] - a[core][2]
        found[core] = max(0, delta[0] - max(0, niced)) / delta[1]
    return found


def interference(first, second, cores, processor_seconds, hz=TICKS):
    """The run_record.Interference of a program that ran on the cores (numbers) between the
    samples and took processor_seconds of its own; None where the samples do not measure
    each of its cores. The figures are worked out from the times as recorded (rounded to
    milliseconds), so that the record's own figures give them again."""
    deltas = core_deltas(first, second)
    cores = sorted(cores)
    if not cores or any(c not in deltas for c in cores):
        return None
    others = sorted(c for c in deltas if c not in cores)
    span = round(sum(deltas[c][1] for c in cores) / len(cores) / hz, 3)
    busy = round(sum(deltas[c][0] for c in cores) / hz, 3)
    other = round(sum(deltas[c][0] for c in others) / hz, 3)
    own = round(processor_seconds, 3)
    return run_record.Interference(
        cores=cores, seconds=span, cores_busy_seconds=busy, processor_seconds=own,
        other_work=round(max(0.0, busy - own) / span, 3), other_cores=len(others),
        other_busy_seconds=other, machine_work=round(other / span, 3))


def look_samples(sleep=time.sleep):
    """The two samples of a look, a second apart, and the files read as the console names
    them."""
    text, before, after = stat_files()
    first = cpu_lines(before)
    sleep(CHECK_SECONDS)
    return first, cpu_lines(after), text


def written(cores):
    """Cores' worth as the console and machine.txt write it, with two decimals."""
    return None if cores is None else "%.2f" % cores


def measure(sleep=time.sleep):
    """(the cores' worth of other work as written, with two decimals, or None; the files
    read, as the console names them)."""
    first, second, text = look_samples(sleep)
    return written(cores_busy(first, second)), text


@dataclasses.dataclass
class LoadLook:
    """The machine's load in the second before a step."""
    busy: float | None  # the cores' worth of other work, None where it could not be read
    cores: str | None   # the same as written, with two decimals
    files: str          # the files read, as the console names them
    shares: dict        # core number -> the share of the second it was busy, of those read
    normal_shares: dict  # the same of its work at the normal priority (niced work left out)


def look(sleep=time.sleep):
    """The load look before a step."""
    first, second, files = look_samples(sleep)
    cores = written(cores_busy(first, second))
    return LoadLook(busy=None if cores is None else float(cores), cores=cores, files=files,
                    shares=core_shares(first, second),
                    normal_shares=core_normal_shares(first, second))
