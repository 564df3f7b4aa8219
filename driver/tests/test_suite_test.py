"""Tests of ./test.sh's driver (pibench_driver.suite_test): ctest's summary per target read
into "N passed, N failed[, N skipped]" with the reasons of skipped tests, the targets left
out and the exit status; ctest a stand-in on PATH, the builds and the machine's choices
stood in for."""

import json
import os

import pytest

from conftest import tool
from pibench_driver import packages, paths, suite_test, targets, trees


def ctest_log(passed, failed, skipped):
    """ctest's output for the numbers of tests given."""
    total = passed + failed + skipped
    lines = ["Test project /x", "    Start 1: a"]
    lines += ["  %d/%d Test #%d: skip%d ...   Skipped   0.01 sec" % (i, total, i, i) for i in range(skipped)]
    share = 100 * (passed + skipped) // total if total else 100
    lines += ["", "%d%% tests passed, %d test%s failed out of %d" % (share, failed,
                                                                  "" if failed == 1 else "s", total)]
    if skipped:
        lines += ["", "The following tests did not run:"]
        lines += ["\t%3d - skip%d (Skipped)" % (i + 1, i) for i in range(skipped)]
    if failed:
        lines += ["", "The following tests FAILED:"]
        lines += ["\t%3d - bad%d (Failed)" % (i + 1, i) for i in range(failed)]
        lines += ["Errors while running CTest"]
    return "\n".join(lines) + "\n"


@pytest.fixture
def suite(tmp_path, monkeypatch):
    """A checkout with built trees for every target and a stand-in ctest that prints what
    ctest-<target>.out in the test's folder holds (nothing: no summary)."""
    root = tmp_path / "suite"
    (root / "build").mkdir(parents=True)
    monkeypatch.setattr(paths, "ROOT", str(root))
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    tool(bin_dir, "ctest", f"""\
        echo "$*" >>{tmp_path}/ctest.calls
        cat {tmp_path}/ctest-$2.out 2>/dev/null
        exit 0
        """)
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    # the trees built, in order, with the niceness and the process each was built in (the
    # trees after the first are built in a child process)
    record = tmp_path / "built"

    def build(name, wanted=None):
        with open(record, "a") as f:
            f.write("%s %d %d\n" % (name, os.nice(0), os.getpid()))
        return name != "broken"

    def built():
        lines = record.read_text().splitlines() if record.exists() else []
        return [line.split()[0] for line in lines]
    monkeypatch.setattr(trees, "build", build)
    monkeypatch.setattr(packages, "ensure_packages", lambda names, need: None)
    monkeypatch.setattr(targets, "unavailable_reason", lambda name: None)
    monkeypatch.setattr(targets, "default_refusal", lambda name, need: None)
    monkeypatch.setattr(trees, "cores", lambda: 3)

    def outcome(name, passed, failed=0, skipped=0, reasons=()):
        (tmp_path / f"ctest-{name}.out").write_text(ctest_log(passed, failed, skipped))
        last = root / "build" / name / "Testing" / "Temporary"
        last.mkdir(parents=True, exist_ok=True)
        (last / "LastTest.log").write_text("".join("%s\nother output\n" % r for r in reasons))
    return root, tmp_path, built, outcome


def test_every_target_counted_and_summed(suite, capsys):
    root, folder, built, outcome = suite
    outcome("x86", 10)
    outcome("host", 7, failed=1, skipped=2, reasons=["SKIP: no tmpfs here", "SKIP no display",
                                                     "SKIP: no tmpfs here"])
    assert suite_test.main(["x86", "host"]) == 1
    out = capsys.readouterr().out.splitlines()
    assert out == ["Testing x86", "  x86: 10 passed, 0 failed",
                   "Testing host", "The following tests FAILED:", "\t  1 - bad0 (Failed)",
                   "Errors while running CTest",
                   "  SKIP no display", "  SKIP: no tmpfs here",
                   "  host: 7 passed, 1 failed, 2 skipped",
                   "17 passed, 1 failed, 2 skipped"]
    assert open(folder / "ctest.calls").read().splitlines() == [
        "--preset x86 -j 3 --timeout 900", "--preset host -j 3 --timeout 900"]
    assert built() == ["x86", "host"]
    assert os.path.isfile(root / "build" / "host-test.log")


# (the outcomes of the targets: passed, failed, skipped; the status)
STATUSES = [([(5, 0, 0)], 0), ([(5, 0, 3)], 0), ([(5, 1, 0)], 1), ([(0, 0, 0)], 1),
            ([(0, 0, 4)], 1), ([(3, 0, 0), (2, 1, 0)], 1)]


@pytest.mark.parametrize("outcomes, status", STATUSES)
def test_the_status_says_whether_all_passed(suite, capsys, outcomes, status):
    _, _, _, outcome = suite
    names = ["x86", "host"][:len(outcomes)]
    for name, counts in zip(names, outcomes):
        outcome(name, *counts)
    assert suite_test.main(names) == status
    last = capsys.readouterr().out.splitlines()[-1]
    passed, failed, skipped = (sum(c[i] for c in outcomes) for i in range(3))
    assert last == "%d passed, %d failed%s" % (passed, failed, ", %d skipped" % skipped if skipped else "")


def test_a_build_that_fails_or_ctest_without_summary_counts_as_a_failure(suite, monkeypatch, capsys):
    _, folder, built, outcome = suite
    monkeypatch.setattr(targets, "tree_targets", lambda: ["x86", "broken", "host"])
    outcome("x86", 4)
    (folder / "ctest-host.out").write_text("".join("line %d\n" % i for i in range(40)))
    assert suite_test.main(["x86", "broken", "host"]) == 1
    out = capsys.readouterr()
    lines = out.out.splitlines()
    assert lines[:3] == ["Testing x86", "  x86: 4 passed, 0 failed", "Testing host"]
    # the end of ctest's output, then why it counts
    assert lines[3:-1] == ["line %d" % i for i in range(10, 40)]
    assert out.err.splitlines() == ["  ctest gave no summary (log: %s/build/host-test.log)"
                                    % paths.ROOT]
    assert lines[-1] == "4 passed, 2 failed"
    assert built() == ["x86", "broken", "host"]


def test_the_trees_after_the_first_are_built_beside_the_tests(suite, monkeypatch, capsys):
    """The first tree is built here; the others one after another in one child process at
    the lowest priority, while the first tree's tests run; each build's console lines come
    at its tree's turn, and a build that fails there counts as a failure with its message."""
    root, folder, _, outcome = suite
    monkeypatch.setattr(targets, "tree_targets", lambda: ["x86", "broken", "host"])
    outcome("x86", 2)
    outcome("host", 3)
    record = folder / "builds"

    def build(name, wanted=None):
        with open(record, "a") as f:
            f.write("%s %d %d\n" % (name, os.nice(0), os.getpid()))
        suite_test.say("built %s" % name)
        if name == "broken":
            suite_test.complain("Building broken failed")
        return name != "broken"
    monkeypatch.setattr(trees, "build", build)
    # x86's ctest waits (10 s at most) for host's build, and says whether it came
    tool(folder / "bin", "ctest", f"""\
        if [ "$2" = x86 ]; then
          for i in $(seq 100); do grep -q '^host ' {record} && break; sleep 0.1; done
          grep -q '^host ' {record} && echo "host built meanwhile" >>{folder}/seen
        fi
        cat {folder}/ctest-$2.out
        """)
    assert suite_test.main(["x86", "broken", "host"]) == 1
    assert (folder / "seen").read_text() == "host built meanwhile\n"
    out = capsys.readouterr()
    assert out.out.splitlines() == ["built x86", "Testing x86", "  x86: 2 passed, 0 failed",
                                    "built broken", "built host", "Testing host",
                                    "  host: 3 passed, 0 failed", "5 passed, 1 failed"]
    assert out.err == "Building broken failed\n"
    rows = [line.split() for line in record.read_text().splitlines()]
    assert [r[0] for r in rows] == ["x86", "broken", "host"]
    here = os.nice(0)
    assert rows[0][1:] == [str(here), str(os.getpid())]
    child = rows[1][2]
    assert child != str(os.getpid()) and rows[2][2] == child
    assert rows[1][1] == rows[2][1] == str(min(19, here + suite_test.BACKGROUND_NICENESS))


def test_trees_the_child_did_not_build_are_built_here(suite, monkeypatch, capsys):
    """A child that ends before it built a tree (killed, a fault of its own) leaves that tree
    and those after it to be built here, in order."""
    _, folder, built, outcome = suite
    for name in ("x86", "armv6", "host"):
        outcome(name, 1)
    parent = os.getpid()
    record = folder / "builds"

    def build(name, wanted=None):
        if name == "armv6" and os.getpid() != parent:
            os._exit(3)
        with open(record, "a") as f:
            f.write("%s %s\n" % (name, "here" if os.getpid() == parent else "child"))
        return True
    monkeypatch.setattr(trees, "build", build)
    assert suite_test.main(["x86", "armv6", "host"]) == 0
    assert record.read_text().splitlines() == ["x86 here", "armv6 here", "host here"]
    assert capsys.readouterr().out.splitlines()[-1] == "3 passed, 0 failed"


def test_targets_that_cannot_run_here_are_skipped(suite, monkeypatch, capsys):
    _, folder, built, outcome = suite
    outcome("x86", 2)
    monkeypatch.setattr(targets, "default_targets", lambda need: ["x86", "armv6", "aarch64"])
    monkeypatch.setattr(targets, "default_refusal",
                        lambda name, need: "its probe fails" if name == "armv6" else None)
    monkeypatch.setattr(targets, "unavailable_reason",
                        lambda name: "no qemu" if name == "aarch64" else None)
    assert suite_test.main([]) == 0
    assert capsys.readouterr().out.splitlines() == [
        "Skipping target armv6: its probe fails", "Testing x86", "  x86: 2 passed, 0 failed",
        "Skipping target aarch64: no qemu", "Skipped targets: aarch64", "2 passed, 0 failed"]
    assert built() == ["x86"]


# The default targets: host's and host-asan's trees first (their tests leave a core idle the
# longest, for the builds of the others), the others in the table's order; targets named are
# tested in the order named.
@pytest.mark.parametrize("default, named, tested", [
    (["x86", "armv6", "host", "host-asan", "fuzz"], [], ["host", "host-asan", "x86", "armv6", "fuzz"]),
    (["x86", "host-asan", "fuzz"], [], ["host-asan", "x86", "fuzz"]),
    (["x86", "fuzz"], [], ["x86", "fuzz"]),
    (["x86", "host"], ["x86", "host"], ["x86", "host"]),
])
def test_the_order_of_the_trees(suite, monkeypatch, capsys, default, named, tested):
    _, _, built, outcome = suite
    monkeypatch.setattr(targets, "default_targets", lambda need: default)
    for name in default:
        outcome(name, 1)
    assert suite_test.main(named) == 0
    assert built() == tested
    testing = [l.split()[1] for l in capsys.readouterr().out.splitlines() if l.startswith("Testing ")]
    assert testing == tested


# A target named is tested even where its probe refuses it; one without a tree is refused.
def test_the_targets_named(suite, monkeypatch, capsys):
    _, _, built, outcome = suite
    outcome("armv6", 1)
    monkeypatch.setattr(targets, "default_refusal", lambda name, need: "its probe fails")
    assert suite_test.main(["armv6"]) == 0
    assert built() == ["armv6"]
    capsys.readouterr()
    assert suite_test.main(["monitor", "armv6"]) == 2
    out = capsys.readouterr()
    assert out.out == "" and out.err == "Unknown target: monitor (%s)\n" % ", ".join(targets.tree_targets())
    assert built() == ["armv6"]


def test_the_packages_of_the_tests_are_installed_first(suite, monkeypatch):
    _, _, _, outcome = suite
    outcome("host", 1)
    asked = []
    monkeypatch.setattr(packages, "ensure_packages", lambda names, need: asked.append((names, need)))
    monkeypatch.setattr(targets, "default_targets", lambda need: ["host"])
    suite_test.main([])
    suite_test.main(["host", "x86"])
    assert asked == [(["host"], "test"), (["host", "x86"], "test")]


# The tail of x86's tests, as its ctest shows it while it waits (1.5 s at most) for host's
# ctest to start: (its lines, its tests that must run alone, whether host's tests start
# beside them). Three cores here.
TAILS = [
    # every test started, one of the two left running: host's start beside it
    (["    Start 1: long", "    Start 2: short", "1/2 Test #2: short ...   Passed    0.01 sec"],
     [], True),
    # the one left must run alone
    (["    Start 1: long", "    Start 2: short", "1/2 Test #2: short ...   Passed    0.01 sec"],
     [1], False),
    # a test not started yet
    (["    Start 1: long", "    Start 2: short", "1/3 Test #2: short ...   Passed    0.01 sec"],
     [], False),
    # as many running as there are cores
    (["    Start 1: a", "    Start 2: b", "    Start 3: c", "    Start 4: d",
      "1/4 Test #4: d ...   Passed    0.01 sec"], [], False),
]


@pytest.mark.parametrize("lines, serial, beside", TAILS)
def test_the_next_trees_tests_start_in_the_tail_of_the_tests_before(suite, monkeypatch, capsys,
                                                                     lines, serial, beside):
    root, folder, built, outcome = suite
    monkeypatch.setattr(targets, "tree_targets", lambda: ["x86", "host"])
    outcome("x86", 2)
    outcome("host", 3)
    (folder / "ctest-x86.head").write_text("".join(l + "\n" for l in lines))
    tests = [{"name": "t%d" % n, "properties": [{"name": "RUN_SERIAL", "value": True}]
              if n in serial else []} for n in range(1, 5)]
    (folder / "ctest-x86.json").write_text(json.dumps({"tests": tests}))
    tool(folder / "bin", "ctest", f"""\
        if [ "$3" = --show-only=json-v1 ]; then cat {folder}/ctest-$2.json; exit 0; fi
        echo "$*" >>{folder}/ctest.calls
        [ "$2" = host ] && touch {folder}/host-began
        if [ "$2" = x86 ]; then
          cat {folder}/ctest-x86.head
          for i in $(seq 30); do [ -e {folder}/host-began ] && break; sleep 0.05; done
          [ -e {folder}/host-began ] && echo beside >{folder}/seen || echo after >{folder}/seen
        fi
        cat {folder}/ctest-$2.out
        """)
    assert suite_test.main(["x86", "host"]) == 0
    assert (folder / "seen").read_text() == ("beside\n" if beside else "after\n")
    # the console as where each tree's tests start after the tree before them ended
    assert capsys.readouterr().out.splitlines() == [
        "Testing x86", "  x86: 2 passed, 0 failed", "Testing host", "  host: 3 passed, 0 failed",
        "5 passed, 0 failed"]
    assert open(folder / "ctest.calls").read().splitlines() == [
        "--preset x86 -j 3 --timeout 900", "--preset host -j 3 --timeout 900"]
    assert built() == ["x86", "host"]
