"""The build trees, build/<preset>/: configuring one from its preset when the system changed,
building it (all of it, or the targets asked for) with ninja's progress on one line, the
steps a build has to run and the time they take, the manifest of the programs a tree built,
and the lock that keeps two runs from configuring or building one tree at once."""

import collections
import contextlib
import fcntl
import glob
import math
import os
import re
import subprocess
import sys
import time

from .text import say, complain
from . import measured, paths, targets, text

# ninja's progress figures: "[done/total] " before every step it runs, also in a dry run
os.environ["NINJA_STATUS"] = "[%f/%t] "
STEP = re.compile(r"^\[(\d+)/(\d+)\] ")
# what ninja says of the steps that regenerate a tree's build file
REGENERATION_STEPS = ("Re-checking globbed directories...", "Re-running CMake...")

# Seconds that building takes here. A step (one compile, link, test discovery or generated
# file) takes about 0.8 s of a core on a PC; ninja runs as many at once as there are cores,
# but in these trees about 4 cores are all it keeps busy on average: each tree waits for its
# long GoogleTest compile, and the links and test discoveries follow it one after another
# (measured on 2 and 15 cores: the 239 steps of the x86, x86-64 and host trees in 39 to 51 s
# on 15 cores, quiet or busy with other work, a tree of 106 steps in 39 s on 2).
BUILD_STEP_TENTHS = 8
BUILD_PARALLEL_MAX = 4

# Lines of the log shown when a build fails.
FAILED_LOG_LINES = 40

# A row of a tree's manifest, programs.tsv, written by cmake/suite.cmake: the executable, its
# program, the build's label, the seconds one run takes, the files of bin/ it reads from its
# current folder, what it needs (display, drive, monitor), and where the row has them, the
# build's arithmetic, its own compiler options and its time source ("cpu": the processor
# time of the process, or "wall") (None for none).
ManifestRow = collections.namedtuple(
    "ManifestRow", ["exe", "program", "label", "seconds", "files", "needs", "arithmetic", "flags",
                    "timed_by"], defaults=[None, None, None])

# the time sources a build may have, as its row of the builds table names them
TIME_SOURCES = ("cpu", "wall")

_configured_now = set()
_held = {}
_building = [0.0]  # the seconds this process has spent in builds


def root():
    return paths.ROOT


def tree_dir(preset):
    return paths.tree_dir(preset, root())


def log_path(preset):
    return os.path.join(paths.build_dir(root()), preset + ".log")


def system_state():
    """What the trees' configuration depends on outside the sources: the installed packages
    (their list, $SYSTEM_STATE_FILES, changes whenever one is installed, upgraded or removed),
    as cksum gives their checksum and length."""
    data = b""
    for pattern in os.environ.get("SYSTEM_STATE_FILES", "/var/lib/dpkg/status").split():
        for path in sorted(glob.glob(pattern)) or [pattern]:
            try:
                with open(path, "rb") as f:
                    data += f.read()
            except OSError:
                pass
    return subprocess.run(["cksum"], input=data, capture_output=True, check=True).stdout.decode()


def tree_state(preset):
    """What a tree is configured for: the system's state and, where its target is emulated
    here, the emulator (the probe's verdict may change with the machine)."""
    state = system_state()
    if targets.is_target(preset) and targets.emulated(preset):
        state += "emulator %s\n" % targets.target(preset).emulator
    return state


@contextlib.contextmanager
def lock(preset):
    """Holds build/<preset>.lock, so that one run at a time configures or builds the tree;
    a second waits, saying so once. Taken again inside, it is already held."""
    if preset in _held:
        _held[preset][1] += 1
        try:
            yield
        finally:
            _held[preset][1] -= 1
        return
    os.makedirs(paths.build_dir(root()), exist_ok=True)
    fd = os.open(os.path.join(paths.build_dir(root()), preset + ".lock"), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            say("Waiting for another run building %s" % preset)
            fcntl.flock(fd, fcntl.LOCK_EX)
        _held[preset] = [fd, 1]
        try:
            yield
        finally:
            del _held[preset]
    finally:
        os.close(fd)  # closing it lets the lock go


def _cmake(args, log=None, **kwargs):
    """cmake run in the checkout; with log, its output written there."""
    if log is None:
        return subprocess.run(["cmake"] + args, cwd=root(), **kwargs)
    with open(log, "w") as f:
        return subprocess.run(["cmake"] + args, cwd=root(), stdout=f, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL)


def configure(preset, log=None):
    """Configures the preset's tree afresh, its output in the log; on failure the log is
    shown. True when it succeeded."""
    log = log or log_path(preset)
    with lock(preset):
        say("Configuring %s" % preset)
        emulator = (targets.target(preset).emulator
                    if targets.is_target(preset) and targets.emulated(preset) else None)
        done = _cmake(["--preset", preset, "--fresh", "-DSUITE_EMULATOR=%s" % (emulator or "none")], log)
        if done.returncode != 0:
            with open(log, errors="replace") as f:
                sys.stdout.flush()
                sys.stderr.write(f.read())
            complain("Configuring %s failed (log: %s)" % (preset, log))
            return False
        with open(os.path.join(tree_dir(preset), "system-state"), "w") as f:
            f.write(tree_state(preset))
        _configured_now.add(preset)
        return True


def prepare(preset):
    """Configures the preset's tree when it has none, or when the system changed since it
    was configured (packages CMake found or did not find may have come or gone). A tree
    whose CMake files changed since it was generated is generated again (what ninja's build
    would do first), so that its manifest, read before the build, is the one the build
    makes; where that fails it is configured afresh. True when the tree is ready."""
    with lock(preset):
        os.makedirs(paths.build_dir(root()), exist_ok=True)
        tree, log = tree_dir(preset), log_path(preset)
        if not os.path.isfile(os.path.join(tree, "build.ninja")):
            return configure(preset, log)
        try:
            with open(os.path.join(tree, "system-state")) as f:
                saved = f.read()
        except OSError:
            saved = None
        if tree_state(preset) != saved:
            say("The system changed since %s was configured" % preset)
            return configure(preset, log)
        if _cmake(["--build", "--preset", preset, "--target", "build.ninja"], log).returncode != 0:
            say("Generating %s again failed: configuring it afresh" % preset)
            return configure(preset, log)
        return True


def _target_args(names):
    return ["--target"] + list(names) if names else []


def dry_run_steps(output):
    """The steps of a dry build's output that rebuild something: (their number, whether
    ninja stopped before its plan). The re-check of CMake's globs and CMake's re-run come
    first in every dry run of a tree with globs; a dry run stops after them (it cannot know
    whether the re-check finds a change), so that the rest is not shown."""
    steps = [m for m in map(STEP.match, output.splitlines()) if m]
    if not steps:
        return 0, False
    rebuilding = [m for m in steps if m.string[m.end():].strip() not in REGENERATION_STEPS]
    return len(rebuilding), not rebuilding


def build_steps(preset, targets=None):
    """How many steps a build of the preset's configured tree has to run now (ninja's dry
    run): 0 when it is up to date. targets: the build's targets (default: all). Where the
    dry run stopped at the re-check of the tree's globs (prepare has just done that check
    for real), it runs again over a build file that includes the tree's own, which ninja
    does not regenerate."""
    command = ["--build", "--preset", preset] + _target_args(targets) + ["--"]
    steps, stopped = dry_run_steps(_dry_run(command + ["-n"]))
    if stopped:
        steps, _ = dry_run_steps(_dry_run(command + ["-n", "-f", "/dev/stdin"],
                                          "include build.ninja\n"))
    return steps


def _dry_run(args, build_file=None):
    done = _cmake(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                  errors="replace", input=build_file,
                  stdin=None if build_file is not None else subprocess.DEVNULL)
    return done.stdout


def cores():
    """The cores this process may run on (as nproc counts them)."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def build_seconds(steps, cores_here=None, step_seconds=None):
    """Seconds that building the number of steps is expected to take here: at step_seconds
    each where a build of the tree measured them (to the nearest second, at least one where
    there are steps), else at the figures above, rounded up."""
    if step_seconds is not None:
        return 0 if steps == 0 else max(1, math.floor(round(steps * step_seconds, 2) + 0.5))
    jobs = max(1, min(cores_here or cores(), BUILD_PARALLEL_MAX))
    return (steps * BUILD_STEP_TENTHS + 10 * jobs - 1) // (10 * jobs)


def step_seconds(preset, times):
    """The seconds of one step of the preset's build on the cores here, as the last build
    that ran steps measured them (None where none has)."""
    return times.get(measured.build_step_key(preset, cores()))


def seconds_building():
    """The seconds this process has spent building trees so far."""
    return _building[0]


def run_build(preset, log=None, targets=None):
    """Runs the build of the preset with its output in the log. On a terminal one line,
    rewritten in place, shows the steps done of ninja's total; elsewhere (the log of a run,
    of CI) the build gets one line at its start and one at its end with the steps it ran,
    so that the log stays readable. True when the build succeeded."""
    log = log or log_path(preset)
    terminal = sys.stdout.isatty()
    say("Building %s" % preset, end="" if terminal else "\n")
    started = time.monotonic()
    last = None
    with open(log, "w") as f:
        proc = subprocess.Popen(["cmake", "--build", "--preset", preset] + _target_args(targets),
                                cwd=root(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, text=True, errors="replace")
        for line in proc.stdout:
            f.write(line)
            step = STEP.match(line)
            if step:
                last = step.group(1), step.group(2)
                if terminal:
                    say("\rBuilding %s: %s/%s steps\033[K" % (preset, last[0], last[1]), end="")
        ok = proc.wait() == 0
    took = time.monotonic() - started
    _building[0] += took
    if ok and last and int(last[1]) > 0:
        measured.keep({measured.build_step_key(preset, cores()): took / int(last[1])}, root())
    if last:
        if terminal:
            say("\r", end="")
        say("Building %s: %s/%s steps, %s %s" % (preset, last[0], last[1],
                                                 "done in" if ok else "failed after",
                                                 text.duration(time.monotonic() - started)))
    elif terminal:
        say(": up to date" if ok else ": failed")
    return ok


def build(preset, targets=None):
    """Configures the preset's tree where needed (prepare) and builds it, all of it or the
    targets given; ninja does nothing when everything is up to date. A build that fails in
    a tree made before is configured afresh once and built again before the failure is
    reported. True when the tree is built."""
    log = log_path(preset)
    with lock(preset):
        if not prepare(preset):
            return False
        if run_build(preset, log, targets):
            return True
        if preset not in _configured_now:
            say("Building %s failed: configuring it afresh and building again" % preset)
            if configure(preset, log) and run_build(preset, log, targets):
                return True
        with open(log, errors="replace") as f:
            tail = f.read().splitlines()[-FAILED_LOG_LINES:]
        complain("\n".join(tail + ["Building %s failed (log: %s)" % (preset, log)]))
        return False


def read_manifest(path):
    """The rows of a manifest file. A row found twice counts once; an executable listed
    twice with different rows is an error (a tree configured twice at once)."""
    rows = collections.OrderedDict()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if not line:
                continue
            cells = line.split("\t")
            if not 6 <= len(cells) <= 9:
                raise ValueError("%s:%d: %d columns, not 6 to 9" % (path, number, len(cells)))
            cells += ["-"] * (9 - len(cells))
            try:
                seconds = int(cells[3])
            except ValueError:
                raise ValueError("%s:%d: seconds %r is not a whole number" % (path, number, cells[3]))
            if cells[8] not in TIME_SOURCES + ("-",):
                raise ValueError("%s:%d: time source %r is neither cpu nor wall"
                                 % (path, number, cells[8]))
            row = ManifestRow(
                exe=cells[0], program=cells[1], label=cells[2], seconds=seconds,
                files=[] if cells[4] == "-" else cells[4].split(" "),
                needs=[] if cells[5] == "-" else cells[5].split(","),
                arithmetic=None if cells[6] == "-" else cells[6],
                flags=None if cells[7] == "-" else cells[7],
                timed_by=None if cells[8] == "-" else cells[8])
            if row.exe in rows and rows[row.exe] != row:
                raise ValueError("%s:%d: %s listed twice, differently" % (path, number, row.exe))
            rows[row.exe] = row
    return list(rows.values())


def manifest(preset):
    """The programs the preset's configured tree builds, from build/<preset>/programs.tsv."""
    return read_manifest(os.path.join(tree_dir(preset), "programs.tsv"))
