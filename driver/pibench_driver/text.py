"""How the drivers' console lines show times, lists and counts, and where they go: their
output to standard output, what failed to standard error, each line flushed at once."""

import sys


def say(line="", end="\n"):
    sys.stdout.write(line + end)
    sys.stdout.flush()


def complain(line):
    sys.stdout.flush()
    sys.stderr.write(line + "\n")
    sys.stderr.flush()


def duration(seconds):
    """A number of seconds as shown: "45 s", "7 min 05 s", "1 h 02 min 09 s"."""
    s = int(seconds)
    if s < 60:
        return "%d s" % s
    if s < 3600:
        return "%d min %02d s" % (s // 60, s % 60)
    return "%d h %02d min %02d s" % (s // 3600, s % 3600 // 60, s % 60)


def said(items):
    """Items as a sentence lists them: "a", "a and b", "a, b and c" ("" for none)."""
    items = [str(i) for i in items]
    if len(items) <= 1:
        return "".join(items)
    return "%s and %s" % (", ".join(items[:-1]), items[-1])


def counted(n, noun):
    """A count and its noun: "1 step", "2 steps"."""
    return "%s %s" % (n, noun) if n == 1 else "%s %ss" % (n, noun)
