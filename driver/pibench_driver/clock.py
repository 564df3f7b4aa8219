"""The clock held while a program runs: a thread reads every half second the fastest
processor's clock (cpufreq's scaling_cur_freq) and the first thermal zone's temperature,
under RUN_SYSFS in place of /sys; the summary is the program's "clock" line."""

import glob
import os
import threading

from pibench_report import run_record, stats

INTERVAL = 0.5


def sysfs():
    return os.environ.get("RUN_SYSFS") or "/sys"


def read_int(path):
    try:
        with open(path) as f:
            text = f.readline().strip()
    except OSError:
        return None
    return int(text) if text.lstrip("-").isdigit() else None


def cpu_files(name):
    return glob.glob(os.path.join(sysfs(), "devices/system/cpu/cpu[0-9]*/cpufreq", name))


def limit():
    """The machine's highest clock in kHz (the highest cpuinfo_max_freq), or None."""
    values = [v for v in map(read_int, cpu_files("cpuinfo_max_freq")) if v and v > 0]
    return max(values) if values else None


def sample():
    """(the fastest processor's clock in kHz, 0 for none; the temperature in millidegrees
    or None)."""
    fastest = max([v for v in map(read_int, cpu_files("scaling_cur_freq")) if v] + [0])
    return fastest, read_int(os.path.join(sysfs(), "class/thermal/thermal_zone0/temp"))


def summary(samples, most):
    """The clock line's values of the samples: (min MHz, max MHz, max C or None, samples
    below the maximum, samples), or None where none read a clock."""
    read = [(khz, temp) for khz, temp in samples if khz > 0]
    if not read:
        return None
    temps = [t for _, t in read if t is not None]
    return (min(k for k, _ in read) // 1000, max(k for k, _ in read) // 1000,
            max(temps) / 1000 if temps else None,
            sum(1 for k, _ in read if stats.below_maximum(k, most)), len(read))


def line_values(values):
    low, high, temp, below, count = values
    return "%d %d %s %d %d" % (low, high, "-" if temp is None else "%.1f" % temp, below, count)


def as_record(values):
    """The summary's values as the record's clock object (the temperature to a tenth), or
    None for none."""
    if values is None:
        return None
    low, high, temp, below, count = values
    return run_record.Clock(min_MHz=low, max_MHz=high,
                            max_C=None if temp is None else float("%.1f" % temp),
                            samples_below=below, samples=count)


def fact_values(held):
    """machine.txt's clock values of the record's clock object."""
    return line_values((held.min_MHz, held.max_MHz, held.max_C, held.samples_below,
                        held.samples))


def sampler(avoid):
    """A Sampler kept off the given cores, or None where the machine has no clock to read."""
    most = limit()
    return Sampler(most, avoid=avoid) if most else None


class Sampler:
    """Samples in a thread of its own from start() to stop(), kept off the given cores."""

    def __init__(self, most, avoid=()):
        self.most, self.avoid = most, set(avoid)
        self.samples, self.thread = [], None
        self.done = threading.Event()

    def _run(self):
        if self.avoid:
            try:
                free = os.sched_getaffinity(0) - self.avoid
                if free:
                    os.sched_setaffinity(0, free)  # this thread alone
            except OSError:
                pass
        while True:
            self.samples.append(sample())
            if self.done.wait(INTERVAL):
                return

    def start(self):
        self.samples, self.done = [], threading.Event()
        self.thread = threading.Thread(target=self._run, name="clock", daemon=True)
        self.thread.start()

    def stop(self):
        """Stops it and gives the clock held, the record's clock object (None where nothing
        was read)."""
        if self.thread is None:
            return None
        self.done.set()
        self.thread.join()
        self.thread = None
        return as_record(summary(self.samples, self.most))
