"""tools/fuzz.sh: a longer fuzzing run than ./test.sh's. Builds the fuzz tree and runs every
fuzz target (or those named) for the seconds given, several at once, each from its seeds
and the corpus its earlier runs grew; prints the executions each reached and fails on any
finding."""

import argparse
import os
import re
import subprocess
import sys

from pibench_report import options_table
from pibench_report.options_table import Option, positive

from . import packages, paths, targets, text, trees

SUMMARY = re.compile(r"tests passed, \d+ tests? failed out of \d+")
REPORTED = re.compile(r"^(FUZZ|FAIL|finding:) ")
LISTED = re.compile(r"^ *Test *#\d+: (.*)$")
# ctest's time limit beyond the fuzzing time itself (the build of the corpus, the merge)
MARGIN_SECONDS = 600


OPTIONS = [
    Option("--seconds", type=positive, default=600, help="how long each target runs (600)"),
    Option("--jobs", type=positive, default=4, help="targets run at once (4)"),
    Option("names", nargs="*", metavar="TARGET", help="the fuzz targets (default: all)"),
]


def parser():
    p = argparse.ArgumentParser(prog="tools/fuzz.sh", description=" ".join(__doc__.split(": ", 1)[1].split()))
    options_table.add_options(p, OPTIONS)
    return p


def main(argv=None):
    args = parser().parse_args(argv)
    packages.ensure_packages(["fuzz"], "test")
    reason = targets.unavailable_reason("fuzz")
    if reason:
        print("fuzz.sh: the fuzz tree cannot be built here: %s" % reason, file=sys.stderr)
        return 1
    if not trees.build("fuzz"):
        return 1
    select = ["-R", "^(%s)$" % "|".join(args.names)] if args.names else []
    print("Fuzzing for %s each, %d at once" % (text.duration(args.seconds), args.jobs), flush=True)
    log = os.path.join(paths.build_dir(paths.ROOT), "fuzz-run.log")
    with open(log, "w") as f:
        status = subprocess.run(["ctest", "--preset", "fuzz", "-L", "fuzz", "-j", str(args.jobs),
                                 "--timeout", str(args.seconds + MARGIN_SECONDS)] + select,
                                cwd=paths.ROOT, stdout=f, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL,
                                env=dict(os.environ, SUITE_FUZZ_SECONDS=str(args.seconds))).returncode
    with open(log, errors="replace") as f:
        summaries = [l for l in f.read().splitlines() if SUMMARY.search(l)]
    if not summaries:
        listed = subprocess.run(["ctest", "--preset", "fuzz", "-N", "-L", "fuzz"], cwd=paths.ROOT,
                                capture_output=True, text=True).stdout
        names = [m.group(1) for m in map(LISTED.match, listed.splitlines()) if m]
        print("fuzz.sh: no fuzz target named %s; the targets:" % " ".join(args.names), file=sys.stderr)
        print("".join("  %s\n" % n for n in names), end="", file=sys.stderr)
        return 1
    last = os.path.join(paths.tree_dir("fuzz", paths.ROOT), "Testing", "Temporary", "LastTest.log")
    try:
        with open(last, errors="replace") as f:
            for line in f.read().splitlines():
                if REPORTED.match(line):
                    print("  " + line)
    except OSError:
        pass
    print(summaries[-1])
    if status != 0:
        print("Findings kept under build/fuzz/fuzz/*/findings/ (log: %s)" % log)
    return status
