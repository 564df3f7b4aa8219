"""./test.sh: builds every target this machine can build and runs all of their tests (unit
tests, end-to-end runs of every build, the sanitizer and fuzz trees) with ctest, ending with
"N passed, N failed[, N skipped]"."""

import argparse
import os
import re
import subprocess
import sys

from .text import say, complain
from . import packages, paths, targets, trees

# ctest's closing line: "100% tests passed, 0 tests failed out of 57"
SUMMARY = re.compile(r"tests passed, (\d+) tests? failed out of (\d+)")
# a test that skipped itself (status 77) in ctest's list: "  12 - name (Skipped)"
SKIPPED = re.compile(r"^\s+\d+ - .* \(Skipped\)$")
# the reason it printed, in ctest's log of the tests' output
SKIP_REASON = re.compile(r"^SKIP:? ")
FAILURE_LINE = re.compile(r"^(FAIL |scratch folder kept)")
CTEST_TIMEOUT = 900
LOG_LINES_WITHOUT_SUMMARY = 30
FAILURE_LINES = 20


def parser():
    p = argparse.ArgumentParser(
        prog="./test.sh",
        description="Builds every target this machine can build and runs all of their tests: "
                    "unit tests, end-to-end runs of every build, and the sanitizer and fuzz trees. "
                    "Installs the Debian packages they need first (as root; otherwise it prints "
                    "the command). Ends with \"N passed, N failed\" and status 0 when none failed.")
    p.add_argument("targets", nargs="*", metavar="TARGET",
                   help="the targets to test (default: every target that suits this machine; "
                        "the targets: %s)" % ", ".join(targets.tree_targets()))
    return p


def test_target(name):
    """Runs ctest in the target's built tree: (passed, failed, skipped), or None when ctest
    gave no summary."""
    say("Testing %s" % name)
    log = os.path.join(paths.build_dir(paths.ROOT), "%s-test.log" % name)
    with open(log, "w") as f:
        subprocess.run(["ctest", "--preset", name, "-j", str(trees.cores()), "--timeout",
                        str(CTEST_TIMEOUT)], cwd=paths.ROOT, stdout=f, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL)
    with open(log, errors="replace") as f:
        lines = f.read().splitlines()
    summaries = [m for m in map(SUMMARY.search, lines) if m]
    if not summaries:
        sys.stdout.write("".join(l + "\n" for l in lines[-LOG_LINES_WITHOUT_SUMMARY:]))
        complain("  ctest gave no summary (log: %s)" % log)
        return None
    bad, total = int(summaries[-1].group(1)), int(summaries[-1].group(2))
    if bad:
        at = next((i for i, l in enumerate(lines) if "The following tests FAILED" in l), len(lines))
        for line in lines[at:]:
            say(line)
        for line in [l for l in lines if FAILURE_LINE.match(l)][:FAILURE_LINES]:
            say(line)
    # tests that skipped themselves count apart, each with the reason it printed
    skips = sum(1 for l in lines if SKIPPED.match(l))
    if skips:
        last = os.path.join(paths.tree_dir(name, paths.ROOT), "Testing", "Temporary", "LastTest.log")
        try:
            with open(last, errors="replace") as f:
                reasons = sorted({l for l in f.read().splitlines() if SKIP_REASON.match(l)})
        except OSError:
            reasons = []
        for reason in reasons:
            say("  " + reason)
    passed = total - bad - skips
    say("  %s: %d passed, %d failed%s" % (name, passed, bad, ", %d skipped" % skips if skips else ""))
    return passed, bad, skips


def main(argv=None):
    args = parser().parse_args(argv)
    known = targets.tree_targets()
    unknown = [t for t in args.targets if t not in known]
    if unknown:
        complain("Unknown target: %s (%s)" % (" ".join(unknown), ", ".join(known)))
        return 2
    chosen = args.targets or targets.default_targets("test")
    packages.ensure_packages(chosen, "test")
    if not args.targets:
        # a target taken by default whose probe program does not run here is left out
        chosen = targets.kept_by_default(chosen, "test", say)
    passed = failed = skipped_tests = 0
    skipped = []
    for name in chosen:
        reason = targets.unavailable_reason(name)
        if reason:
            say("Skipping target %s: %s" % (name, reason))
            skipped.append(name)
            continue
        if not trees.build(name):
            failed += 1
            continue
        counts = test_target(name)
        if counts is None:
            failed += 1
            continue
        passed += counts[0]
        failed += counts[1]
        skipped_tests += counts[2]
    if skipped:
        say("Skipped targets: %s" % " ".join(skipped))
    say("%d passed, %d failed%s" % (passed, failed,
                                    ", %d skipped" % skipped_tests if skipped_tests else ""))
    return 0 if failed == 0 and passed > 0 else 1
