"""Tests of the build trees (pibench_driver.trees) on a tiny CMake project standing in for
the suite: configuring when the system changed, building with ninja's progress, the steps
and time of a build, the lock two runs share, and the manifest of a tree."""

import io
import os
import pty
import re
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import DRIVER, tool
from pibench_driver import measured, paths, trees

PRESETS = """{
  "version": 6,
  "configurePresets": [{"name": "t", "generator": "Ninja", "binaryDir": "${sourceDir}/build/t"}],
  "buildPresets": [{"name": "t", "configurePreset": "t"}]
}
"""

# As the 32-bit x86 tree once did with the kernel's asm/ headers: a folder found when the
# tree was configured is taken for granted by its build.
CMAKELISTS = """cmake_minimum_required(VERSION 3.25)
project(t LANGUAGES CXX)
if(EXISTS ${CMAKE_SOURCE_DIR}/extra/mark.h)
  include_directories(${CMAKE_SOURCE_DIR}/extra)
  add_compile_definitions(HAVE_MARK=1)
endif()
add_executable(t main.cpp)
"""
# the same with a second executable
TWO = CMAKELISTS + "add_executable(other other.cpp)\n"

MAIN = """#if HAVE_MARK
#include "mark.h"
#endif
int main() { return 0; }
"""


@pytest.fixture
def project(tmp_path, monkeypatch):
    """The stand-in suite as the checkout the trees module works in; its system state one
    file of the test's."""
    suite = tmp_path / "suite"
    (suite / "extra").mkdir(parents=True)
    (suite / "CMakePresets.json").write_text(PRESETS)
    (suite / "CMakeLists.txt").write_text(CMAKELISTS)
    (suite / "main.cpp").write_text(MAIN)
    (suite / "other.cpp").write_text("int main() { return 0; }\n")
    (suite / "extra/mark.h").write_text("\n")
    state = tmp_path / "status"
    state.write_text("package a\n")
    monkeypatch.setenv("SYSTEM_STATE_FILES", str(state))
    monkeypatch.setattr(paths, "ROOT", str(suite))
    return suite, state


# the closing line of a build that ran steps, its time left out
BUILD_END = re.compile(r"^(Building t: \d+/\d+ steps, (?:done in|failed after)) (?:\d+ s|\d+ min \d\d s)$")


def shown(text):
    return [BUILD_END.sub(r"\1 N", l) for l in text.splitlines()]


def build(capsys, targets=None):
    """The tree built: (its status, the lines shown, the lines of errors without the log's)."""
    ok = trees.build("t", targets)
    out = capsys.readouterr()
    errors = [l for l in out.err.splitlines() if l.startswith("Building t")]
    return ok, shown(out.out), errors


def test_build_reconfigures_when_the_system_changed(project, capsys):
    suite, state = project
    assert build(capsys) == (True, ["Configuring t", "Building t", "Building t: 2/2 steps, done in N"], [])
    assert open(suite / "build/t/system-state").read() == trees.system_state()
    # nothing to do: the build's line alone
    assert build(capsys) == (True, ["Building t"], [])
    # a package went: the tree notices and is configured again before it builds
    os.remove(suite / "extra/mark.h")
    state.write_text("package b\n")
    assert build(capsys) == (True, ["The system changed since t was configured", "Configuring t",
                                    "Building t", "Building t: 2/2 steps, done in N"], [])


def test_a_failed_build_is_configured_afresh_once(project, capsys):
    suite, _ = project
    assert build(capsys)[0] is True
    trees._configured_now.clear()  # a later run
    # a change the package list does not show: the build fails, the tree is made again
    os.remove(suite / "extra/mark.h")
    assert build(capsys) == (True, [
        "Building t", "Building t: 1/2 steps, failed after N",
        "Building t failed: configuring it afresh and building again",
        "Configuring t", "Building t", "Building t: 2/2 steps, done in N"], [])
    # a fault of the sources: reported after the one retry, with the compiler's error
    trees._configured_now.clear()
    (suite / "main.cpp").write_text("int main() { return }\n")
    ok = trees.build("t")
    out = capsys.readouterr()
    assert ok is False
    assert shown(out.out) == ["Building t", "Building t: 1/2 steps, failed after N",
                              "Building t failed: configuring it afresh and building again",
                              "Configuring t", "Building t", "Building t: 1/2 steps, failed after N"]
    errors = out.err.splitlines()
    assert errors[-1] == "Building t failed (log: %s/build/t.log)" % suite
    assert any("main.cpp" in l and "error" in l for l in errors[:-1])
    assert len(errors) <= trees.FAILED_LOG_LINES + 1


def test_a_tree_configured_by_this_run_is_not_configured_again(project, capsys):
    suite, _ = project
    (suite / "main.cpp").write_text("int main() { return }\n")
    ok, lines, errors = build(capsys)
    assert (ok, lines) == (False, ["Configuring t", "Building t", "Building t: 1/2 steps, failed after N"])
    assert errors == ["Building t failed (log: %s/build/t.log)" % suite]


def test_a_failed_configure_shows_its_log(project, capsys):
    suite, _ = project
    (suite / "CMakeLists.txt").write_text(CMAKELISTS + "no_such_command()\n")
    assert trees.build("t") is False
    out = capsys.readouterr()
    assert out.out.splitlines() == ["Configuring t"]
    assert "no_such_command" in out.err
    assert out.err.splitlines()[-1] == "Configuring t failed (log: %s/build/t.log)" % suite


def test_only_the_targets_asked_for_are_built(project, capsys):
    suite, _ = project
    (suite / "CMakeLists.txt").write_text(TWO)
    assert build(capsys, ["other"]) == (True, ["Configuring t", "Building t",
                                               "Building t: 2/2 steps, done in N"], [])
    assert os.path.exists(suite / "build/t/other") and not os.path.exists(suite / "build/t/t")
    assert trees.build_steps("t", ["other"]) == 0 and trees.build_steps("t") == 2


def on_terminal(script, suite):
    """Output of the Python lines run with a terminal as their output, the trees module
    working in suite."""
    master, slave = pty.openpty()
    code = "import sys; sys.path.insert(0, %r)\nfrom pibench_driver import paths, trees\n" \
           "paths.ROOT = %r\n" % (DRIVER, str(suite)) + textwrap.dedent(script)
    proc = subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=slave)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal is gone with its last writer
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    assert proc.wait(timeout=600) == 0, out
    return out.decode().replace("\r\n", "\n")


def test_a_build_on_a_terminal_shows_its_steps_on_one_line(project):
    suite, _ = project
    out = on_terminal("""\
        import contextlib, io
        with contextlib.redirect_stdout(io.StringIO()):
            trees.prepare("t")
        trees.build("t")
        """, suite)
    assert out.endswith("\n") and out.count("\n") == 1
    # the line is rewritten at every step of ninja's, and says at the end how long it took
    parts = out[:-1].split("\r")
    assert parts[:3] == ["Building t", "Building t: 1/2 steps\x1b[K", "Building t: 2/2 steps\x1b[K"]
    assert BUILD_END.sub(r"\1 N", parts[3]) == "Building t: 2/2 steps, done in N"
    assert len(parts) == 4
    # ninja's own lines are all in the log
    log = open(suite / "build/t.log").read().splitlines()
    assert [l.split()[0] for l in log if l.startswith("[")] == ["[1/2]", "[2/2]"]
    assert any(l.startswith("[2/2] Linking CXX executable t") for l in log)
    assert on_terminal('trees.build("t")', suite) == "Building t: up to date\n"


def test_the_steps_a_build_has_to_run(project, capsys):
    suite, _ = project
    (suite / "CMakeLists.txt").write_text(TWO)
    assert trees.prepare("t") is True
    assert (trees.build_steps("t"), trees.build_steps("t", ["t"])) == (4, 2)
    build(capsys)
    assert (trees.build_steps("t"), trees.build_steps("t", ["t"])) == (0, 0)
    # a changed source: compiled and linked again; a dry run builds nothing
    os.utime(suite / "main.cpp")
    assert [trees.build_steps("t"), trees.build_steps("t", ["t"])] * 2 == [2, 2] * 2


def test_a_tree_whose_cmake_files_changed_is_generated_before_its_build(project, capsys):
    suite, _ = project
    build(capsys)
    # what the tree's configuration writes, as the suite's manifest, changes with its files
    lists = suite / "CMakeLists.txt"
    lists.write_text(CMAKELISTS + 'file(WRITE ${CMAKE_BINARY_DIR}/programs.tsv "t\\tnew\\tL\\t1\\t-\\t-\\n")\n')
    assert trees.prepare("t") is True
    assert capsys.readouterr().out == ""
    assert trees.build_steps("t") == 0
    assert trees.manifest("t") == [trees.ManifestRow("t", "new", "L", 1, [], [])]
    # files CMake cannot read: configured afresh, which says why it fails
    lists.write_text(CMAKELISTS + "no_such_command()\n")
    assert trees.prepare("t") is False
    out = capsys.readouterr()
    assert out.out.splitlines() == ["Generating t again failed: configuring it afresh", "Configuring t"]
    assert "no_such_command" in out.err
    assert out.err.splitlines()[-1] == "Configuring t failed (log: %s/build/t.log)" % suite


def test_the_system_state_is_the_checksum_of_its_files(tmp_path, monkeypatch):
    one, two = tmp_path / "one", tmp_path / "two"
    one.write_text("package a\n")
    two.write_text("package b\n")
    monkeypatch.setenv("SYSTEM_STATE_FILES", "%s %s %s" % (one, tmp_path / "missing", two))
    both = trees.system_state()
    assert both == subprocess.run(["cksum"], input=b"package a\npackage b\n",
                                  capture_output=True).stdout.decode()
    assert re.fullmatch(r"\d+ 20\n", both)
    two.write_text("package c\n")
    assert trees.system_state() != both


# (steps, cores, seconds): 0.8 s of a core per step, on at most 4 cores, rounded up
BUILD_TIMES = [(0, 15, 0), (1, 1, 1), (5, 4, 1), (6, 4, 2), (10, 3, 3), (106, 2, 43),
               (239, 15, 48), (239, 4, 48), (239, 1, 192)]


@pytest.mark.parametrize("steps, cores, seconds", BUILD_TIMES)
def test_the_time_a_build_is_expected_to_take(steps, cores, seconds):
    assert trees.build_seconds(steps, cores) == seconds


# ---- Two runs at once ----------------------------------------------------------------------

HOLDER = """\
with trees.lock("t"):
    print("held", flush=True)
    sys.stdin.readline()
"""


def python(code, suite, **kwargs):
    code = "import sys; sys.path.insert(0, %r)\nfrom pibench_driver import paths, trees\n" \
           "paths.ROOT = %r\n" % (DRIVER, str(suite)) + textwrap.dedent(code)
    return subprocess.Popen([sys.executable, "-c", code], text=True, **kwargs)


def test_a_second_run_waits_for_the_tree_and_says_so_once(project):
    suite, _ = project
    holder = python(HOLDER, suite, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == "held\n"
        second = python('sys.exit(0 if trees.build("t") else 1)', suite, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, env=os.environ)
        assert second.stdout.readline() == "Waiting for another run building t\n"
        # nothing configured while the first holds the tree
        with pytest.raises(subprocess.TimeoutExpired):
            second.wait(timeout=2)
        assert not os.path.exists(suite / "build/t")
    finally:
        holder.communicate("\n", timeout=60)
    out, err = second.communicate(timeout=600)
    assert second.returncode == 0, err
    assert shown(out) == ["Configuring t", "Building t", "Building t: 2/2 steps, done in N"]


def test_the_lock_is_taken_again_inside_without_waiting(project, capsys):
    with trees.lock("t"):
        with trees.lock("t"):
            assert trees.prepare("t") is True
        assert "t" in trees._held
    assert "t" not in trees._held
    assert capsys.readouterr().out == "Configuring t\n"


# A configure that appends its manifest rows one by one, slowly, as the suite's once did:
# two builds started at once in a fresh checkout both succeed, one after the other, and the
# manifest lists each row once.
SLOW_MANIFEST = """
file(WRITE ${CMAKE_BINARY_DIR}/programs.tsv "")
foreach(exe t other)
  file(APPEND ${CMAKE_BINARY_DIR}/programs.tsv "${exe}\\t${exe}\\tL\\t1\\t-\\t-\\n")
  execute_process(COMMAND sleep 1)
endforeach()
"""


def test_two_builds_at_once_build_the_tree_once(project):
    suite, _ = project
    (suite / "CMakeLists.txt").write_text(CMAKELISTS + SLOW_MANIFEST)
    runs = [python('sys.exit(0 if trees.build("t") else 1)', suite, stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT) for _ in range(2)]
    outs = [r.communicate(timeout=600)[0] for r in runs]
    assert [r.returncode for r in runs] == [0, 0], outs
    assert sorted(o.count("Waiting for another run building t") for o in outs) == [0, 1], outs
    assert sum(o.count("Configuring t") for o in outs) == 1, outs
    assert open(suite / "build/t/programs.tsv").read() == "t\tt\tL\t1\t-\t-\nother\tother\tL\t1\t-\t-\n"


# ---- The manifest ------------------------------------------------------------------------

ROW6 = "linpack\tlinpack\tOpt 3 32 Bit\t15\t-\t-"
ROW8 = "kitchenview\tkitchenview\t32 Bit Version 1\t33\ta.bmp b.bmp\tdisplay,drive\tx87\t-O2 -DX=1"
ROW9 = ROW8 + "\twall"

# (manifest text, its rows)
MANIFESTS = [
    (ROW6 + "\n", [trees.ManifestRow("linpack", "linpack", "Opt 3 32 Bit", 15, [], [], None, None)]),
    (ROW8 + "\n", [trees.ManifestRow("kitchenview", "kitchenview", "32 Bit Version 1", 33,
                                     ["a.bmp", "b.bmp"], ["display", "drive"], "x87", "-O2 -DX=1")]),
    (ROW6 + "\t-\t-\n", [trees.ManifestRow("linpack", "linpack", "Opt 3 32 Bit", 15, [], [])]),
    (ROW9 + "\n", [trees.ManifestRow("kitchenview", "kitchenview", "32 Bit Version 1", 33,
                                     ["a.bmp", "b.bmp"], ["display", "drive"], "x87", "-O2 -DX=1",
                                     "wall")]),
    (ROW6 + "\t-\t-\tcpu\n", [trees.ManifestRow("linpack", "linpack", "Opt 3 32 Bit", 15, [], [],
                                                 None, None, "cpu")]),
    ("", []),
]


@pytest.mark.parametrize("text, rows", MANIFESTS)
def test_a_manifest_as_read(tmp_path, text, rows):
    path = tmp_path / "programs.tsv"
    path.write_text(text)
    assert trees.read_manifest(str(path)) == rows


def test_a_manifest_listing_its_rows_twice_counts_each_once(tmp_path):
    once, twice = tmp_path / "once.tsv", tmp_path / "twice.tsv"
    once.write_text(ROW6 + "\n" + ROW8 + "\n")
    twice.write_text((ROW6 + "\n" + ROW8 + "\n") * 2)
    rows = trees.read_manifest(str(once))
    assert [r.exe for r in rows] == ["linpack", "kitchenview"]
    assert trees.read_manifest(str(twice)) == rows


@pytest.mark.parametrize("text, error", [
    (ROW6 + "\n" + ROW6.replace("\t15\t", "\t16\t") + "\n", ":2: linpack listed twice, differently"),
    ("linpack\tlinpack\tOpt 3\t15\t-\n", ":1: 5 columns, not 6 to 9"),
    (ROW9 + "\tmore\n", ":1: 10 columns, not 6 to 9"),
    (ROW8 + "\tcpus\n", ":1: time source 'cpus' is neither cpu nor wall"),
    (ROW6.replace("\t15\t", "\t1.5\t") + "\n", ":1: seconds '1.5' is not a whole number"),
])
def test_a_faulty_manifest_is_refused(tmp_path, text, error):
    path = tmp_path / "programs.tsv"
    path.write_text(text)
    with pytest.raises(ValueError, match=re.escape(error)):
        trees.read_manifest(str(path))


# The suite's own manifest writer (cmake/suite.cmake) in a project of two builds of this
# tree and one of another: written whole, with this tree's rows, at every configure.
SUITE_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(m LANGUAGES CXX)
include(%s/cmake/suite.cmake)
function(demo_build)
  add_executable(${BUILD_EXE} main.cpp)
endfunction()
suite_build(demo host one LABEL "Label A" TIME cpu SECONDS 3)
suite_build(demo host two LABEL "Label B" TIME wall SECONDS 4)
suite_build(demo x86 three LABEL "Label C" TIME wall SECONDS 5)
"""


def test_the_suite_writes_its_manifest_whole_at_every_configure(tmp_path):
    source, tree = tmp_path / "m", tmp_path / "m" / "build"
    source.mkdir()
    (source / "CMakeLists.txt").write_text(SUITE_PROJECT % paths.ROOT)
    (source / "main.cpp").write_text("int main() { return 0; }\n")
    for _ in range(2):  # configured again in the same tree: the same rows, once each
        done = subprocess.run(["cmake", "-S", str(source), "-B", str(tree), "-G", "Ninja"],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        lines = (tree / "programs.tsv").read_text().splitlines()
        assert [l.split("\t")[0] for l in lines] == ["one", "two"]
        rows = trees.read_manifest(str(tree / "programs.tsv"))
        assert [r[:6] for r in rows] == [("one", "demo", "Label A", 3, [], []),
                                         ("two", "demo", "Label B", 4, [], [])]
    assert not os.path.exists(tree / "programs.tsv.new")


# ---- The steps a dry build counts ----------------------------------------------------------

# A tree whose sources are found by a glob that CMake re-checks at every build, as the suite's
# host tree finds its driver's tests: ninja's dry run shows the re-check and CMake's re-run
# and stops there, without the steps that really rebuild something.
GLOBBED = CMAKELISTS + "file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.cpp)\n" \
    "add_executable(other other.cpp)\n"


def test_a_dry_build_counts_only_the_steps_that_rebuild_something(project, capsys):
    suite, _ = project
    (suite / "CMakeLists.txt").write_text(GLOBBED)
    assert trees.prepare("t") is True
    assert (trees.build_steps("t"), trees.build_steps("t", ["t"])) == (4, 2)
    build(capsys)
    assert (trees.build_steps("t"), trees.build_steps("t", ["t"])) == (0, 0)
    os.utime(suite / "main.cpp")
    assert (trees.build_steps("t"), trees.build_steps("t", ["t"]), trees.build_steps("t", ["other"])) \
        == (2, 2, 0)


# (a dry build's output, the steps that rebuild something, whether ninja stopped before its plan)
DRY_RUNS = [
    ("ninja: no work to do.\n", 0, False),
    ("[0/2] Re-checking globbed directories...\n[1/2] Re-running CMake...\n", 0, True),
    ("[0/1] Re-checking globbed directories...\n", 0, True),
    ("[1/3] Building CXX object a.o\n[2/3] Building CXX object b.o\n[3/3] Linking CXX executable t\n",
     3, False),
    ("[0/2] Re-checking globbed directories...\n[1/2] Re-running CMake...\n-- Configuring done\n"
     "[1/2] Building CXX object a.o\n[2/2] Linking CXX executable t\n", 2, False),
    ("[1/1] Re-checking globbed directories in the build\n", 1, False),
]


@pytest.mark.parametrize("output, steps, stopped", DRY_RUNS)
def test_the_steps_of_a_dry_builds_output(output, steps, stopped):
    assert trees.dry_run_steps(output) == (steps, stopped)


def test_a_build_keeps_the_time_of_its_steps(project, capsys):
    suite, _ = project
    key = measured.build_step_key("t", trees.cores())
    (suite / "main.cpp").write_text("int main() { return }\n")
    assert build(capsys)[0] is False and key not in measured.read(str(suite))
    (suite / "main.cpp").write_text(MAIN)
    started = time.monotonic()
    assert build(capsys)[0] is True
    took = time.monotonic() - started
    # ninja's two steps, compiling and linking, in the time the build took
    assert 0 < measured.read(str(suite))[key] <= took / 2 + 0.01
    # a build with nothing to do keeps the figure there was
    kept = measured.read(str(suite))
    assert build(capsys)[0] is True and measured.read(str(suite)) == kept
