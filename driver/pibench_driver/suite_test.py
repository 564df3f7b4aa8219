"""./test.sh: builds every target this machine can build and runs all of their tests (unit
tests, end-to-end runs of every build, the sanitizer and fuzz trees) with ctest, ending with
"N passed, N failed[, N skipped]". While one tree's tests run, the trees to come are built
beside them at the lowest priority, and the next tree's tests start in the tail of the
tests before them."""

import io
import json
import multiprocessing
import os
import re
import subprocess
import sys

from pibench_report import options_table
from pibench_report.options_table import Option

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
# The trees after the first are built in a child process at this niceness while the tests of
# the trees before them run: on few cores a tree's tests leave a core idle for minutes (a
# long run alone at the end, a drawing test's fixed seconds, a test waiting on its child),
# and the build takes only that; with nothing else to run it gets the cores whole.
BACKGROUND_NICENESS = 19
# Trees whose tests leave a core idle longest are tested first when the targets are the
# default ones, so that the builds of the others fill it: in host, run.sh's tests wait on
# their stand-in programs and the drawing tests draw for fixed seconds (a whole cubeflight
# run is 160 s), host-asan makes that cubeflight run too. The others follow in the table's
# order.
TESTED_FIRST = ("host", "host-asan")
# A tree's tests end with a tail where fewer of them run than there are cores (host-asan's
# whole cubeflight run alone for a minute): once ctest has started every test of the tree and
# fewer than the cores run, none of them one that must run alone (RUN_SERIAL), the next
# tree's ctest starts beside them when that tree is built. Its lines are shown at its turn.
# ctest's log is looked at this often.
TAIL_POLL_SECONDS = 0.5
# ctest's lines as tests start and end: "        Start 134: run-sh-1",
# " 4/156 Test #134: run-sh-1 ....   Passed  104.26 sec"
STARTED = re.compile(r"^\s+Start\s+(\d+): ")
ENDED = re.compile(r"^\s*\d+/(\d+) Test\s+#(\d+): ")


class BackgroundBuilds:
    """The builds of the trees named, made one after another in order (trees.build) in a
    forked child process at BACKGROUND_NICENESS; each build's console lines are kept and
    handed over when its tree's turn comes."""

    def __init__(self, names):
        context = multiprocessing.get_context("fork")
        self._results, sender = context.Pipe(duplex=False)
        self._child = context.Process(target=_build_in_order, args=(names, sender, os.getpid()),
                                      daemon=True)
        self._child.start()
        sender.close()
        self._done = {}

    def wait(self, name):
        """Waits for the tree's build: (built, its standard output, its standard error), or
        None where the child ended before it (the caller then builds the tree itself)."""
        while name not in self._done:
            try:
                built, ok, out, err = self._results.recv()
            except (EOFError, OSError):
                return None
            self._done[built] = ok, out, err
        return self._done.pop(name)

    def built(self, name):
        """True once the tree's build has ended well, without waiting for it."""
        try:
            while name not in self._done and self._results.poll():
                built, ok, out, err = self._results.recv()
                self._done[built] = ok, out, err
        except (EOFError, OSError):
            return False
        return name in self._done and self._done[name][0]

    def close(self):
        self._results.close()
        self._child.join()


def _build_in_order(names, sender, parent):
    os.nice(BACKGROUND_NICENESS)
    for name in names:
        if os.getppid() != parent:
            return  # ./test.sh was killed: no tree more
        sys.stdout, sys.stderr = io.StringIO(), io.StringIO()
        ok = trees.build(name)
        sender.send((name, ok, sys.stdout.getvalue(), sys.stderr.getvalue()))
    sender.close()


def testing_order(names):
    """The default targets in the order they are tested: TESTED_FIRST's, then the others as
    listed."""
    first = [name for name in TESTED_FIRST if name in names]
    return first + [name for name in names if name not in first]


def build_tree(name, builds):
    """The tree built, by the background builds where they made it (their console lines
    shown now), otherwise here. True when it is built."""
    made = builds.wait(name) if builds else None
    if made is None:
        return trees.build(name)
    ok, out, err = made
    sys.stdout.write(out)
    sys.stdout.flush()
    sys.stderr.write(err)
    sys.stderr.flush()
    return ok


OPTIONS = [
    Option("targets", nargs="*", metavar="TARGET",
           help="the targets to test (default: every target that suits this machine; the "
                "targets: {targets})"),
    options_table.VERSION_OPTION,
]


def parser():
    p = options_table.SuggestingParser(
        prog="./test.sh",
        description="Builds every target this machine can build and runs all of their tests: "
                    "unit tests, end-to-end runs of every build, and the sanitizer and fuzz trees. "
                    "Installs the Debian packages they need first (as root; otherwise it prints "
                    "the command). Ends with \"N passed, N failed\" and status 0 when none failed.")
    options_table.add_options(p, OPTIONS, targets=", ".join(targets.tree_targets()))
    return p


class TreeTests:
    """ctest running the tests of one built tree, its output in build/<tree>-test.log."""

    def __init__(self, name):
        self.name = name
        self.log = os.path.join(paths.build_dir(paths.ROOT), "%s-test.log" % name)
        with open(self.log, "w") as f:
            self.proc = subprocess.Popen(["ctest", "--preset", name, "-j", str(trees.cores()),
                                          "--timeout", str(CTEST_TIMEOUT)], cwd=paths.ROOT,
                                         stdout=f, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
        self._serial = None

    def running(self):
        """The numbers of the tests running now, or None while ctest has not started every
        test of the tree (or said how many there are)."""
        with open(self.log, errors="replace") as f:
            lines = f.read().splitlines()
        started = [m.group(1) for m in map(STARTED.match, lines) if m]
        ended = [m for m in map(ENDED.match, lines) if m]
        if not ended or len(started) < int(ended[-1].group(1)):
            return None
        return set(started) - {m.group(2) for m in ended}

    def serial(self):
        """The numbers of the tree's tests that must run alone, as ctest lists them (None
        where it could not say)."""
        if self._serial is None:
            listed = subprocess.run(["ctest", "--preset", self.name, "--show-only=json-v1"],
                                    cwd=paths.ROOT, capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL)
            try:
                tests = json.loads(listed.stdout)["tests"]
                self._serial = {str(number) for number, test in enumerate(tests, 1)
                                if any(p.get("name") == "RUN_SERIAL" and p.get("value")
                                       for p in test.get("properties", []))}
            except (ValueError, KeyError, TypeError):
                self._serial = False
        return self._serial if self._serial is not False else None

    def in_its_tail(self):
        """True when every test has started and fewer than the cores run, none of them one
        that must run alone."""
        running = self.running()
        if running is None or len(running) >= trees.cores():
            return False
        serial = self.serial()
        return serial is not None and not running & serial


def wait_for_tests(tests, start_next=None):
    """Waits for the tree's ctest to end; start_next, where given, is called once the tests
    are in their tail (TreeTests.in_its_tail) and says whether it started the next tree's
    tests, which it is then not called again for."""
    while True:
        try:
            tests.proc.wait(timeout=TAIL_POLL_SECONDS)
            return
        except subprocess.TimeoutExpired:
            pass
        if start_next and tests.in_its_tail() and start_next():
            start_next = None


def test_target(name, tests=None, start_next=None):
    """Runs ctest in the target's built tree (or waits for the one started for it already):
    (passed, failed, skipped), or None when ctest gave no summary."""
    say("Testing %s" % name)
    tests = tests or TreeTests(name)
    wait_for_tests(tests, start_next)
    log = tests.log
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
        complain("Unknown target: %s%s (%s)" % (" ".join(unknown),
                                                options_table.near_miss(unknown[0], known),
                                                ", ".join(known)))
        return 2
    chosen = args.targets or targets.default_targets("test")
    packages.ensure_packages(chosen, "test")
    if not args.targets:
        # a target taken by default whose probe program does not run here is left out
        chosen = testing_order(targets.kept_by_default(chosen, "test", say))
    passed = failed = skipped_tests = 0
    skipped = []
    reasons = {name: targets.unavailable_reason(name) for name in chosen}
    available = [name for name in chosen if not reasons[name]]
    builds = None
    early = {}  # the trees whose tests started beside the tail of the tree before
    for name in chosen:
        if reasons[name]:
            say("Skipping target %s: %s" % (name, reasons[name]))
            skipped.append(name)
            continue
        built = build_tree(name, builds)
        if builds is None and available[1:]:
            # the first tree built here, on every core; the others beside the tests
            builds = BackgroundBuilds(available[1:])
        if not built:
            failed += 1
            continue
        following = available[available.index(name) + 1:available.index(name) + 2]

        def start_next(following=following):
            if not (builds and following and builds.built(following[0])):
                return False
            early[following[0]] = TreeTests(following[0])
            return True
        counts = test_target(name, early.pop(name, None), start_next)
        if counts is None:
            failed += 1
            continue
        passed += counts[0]
        failed += counts[1]
        skipped_tests += counts[2]
    if builds:
        builds.close()
    if skipped:
        say("Skipped targets: %s" % " ".join(skipped))
    say("%d passed, %d failed%s" % (passed, failed,
                                    ", %d skipped" % skipped_tests if skipped_tests else ""))
    return 0 if failed == 0 and passed > 0 else 1
