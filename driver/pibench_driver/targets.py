"""The targets table, cmake/targets.tsv, and every choice made from it on this machine: the
kind of host, the targets taken by default, the probes, emulation, packages and why a target
cannot be built or run here.

    python3 -m pibench_driver.targets --field TARGET COLUMN   prints one cell ("" for "-")
"""

import argparse
import collections
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from . import paths

# The kinds of host the table names, from uname -m (whether an aarch64 machine also runs
# 32-bit ARM programs is a target's probe's to say).
HOST_KINDS = [
    (("x86_64", "amd64"), "x86_64"),
    (("aarch64", "arm64"), "aarch64"),
    (("armv6*", "armv7*", "armv8l", "arm"), "arm32"),
]

# Where CMake finds the GoogleTest sources every tree but the fuzz one builds.
GOOGLETEST_DIR = "/usr/src/googletest"

PROBE_SOURCE = '#include <cstdio>\nint main() { std::puts("ok"); return 0; }\n'

Target = collections.namedtuple("Target", [
    "name",               # given to --target, shown in the reports' default note
    "preset",             # the CMake preset its programs are built in (build/<preset>/)
    "builds",             # the rows of cmake/builds.cmake the preset builds (SUITE_TARGET)
    "sanitize",           # True: AddressSanitizer and UndefinedBehaviorSanitizer
    "toolchain",          # its toolchain file in cmake/, None for none
    "compiler",           # the command that builds its probe program
    "native",             # kinds of host that run its programs ("KIND?": where the probe runs)
    "emulator",           # the command its programs run under elsewhere, None for none
    "emulated",           # the emulation's name in reports, None for none
    "packages",           # its "packages" cell, as written (see packages_here)
    "emulator_packages",  # list
    "test_packages",      # list
    "run_on",             # kinds of host where ./run.sh takes it by default
    "test_on",            # kinds of host where ./test.sh takes it by default
])

_tables = {}
_probes = {}
_machine = []


def read_table(path):
    """The rows of a targets table file, in order: a dict of name -> Target."""
    columns, rows = None, collections.OrderedDict()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if line.startswith("#target"):
                columns = line[1:].split("\t")
                continue
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if columns is None:
                raise ValueError("%s:%d: a row before the #target header line" % (path, number))
            if len(cells) != len(columns):
                raise ValueError("%s:%d: %d cells, the header has %d"
                                 % (path, number, len(cells), len(columns)))
            raw = dict(zip(columns, cells))
            text = lambda key: None if raw[key] in ("-", "") else raw[key]
            words = lambda key: (text(key) or "").split()
            if raw["sanitize"] not in ("on", "off"):
                raise ValueError("%s:%d: sanitize is %r, not on or off" % (path, number, raw["sanitize"]))
            rows[raw["target"]] = Target(
                name=raw["target"], preset=raw["preset"], builds=raw["builds"],
                sanitize=raw["sanitize"] == "on", toolchain=text("toolchain"),
                compiler=raw["compiler"], native=words("native"), emulator=text("emulator"),
                emulated=text("emulated"), packages=text("packages") or "",
                emulator_packages=words("emulator-packages"), test_packages=words("test-packages"),
                run_on=words("run-on"), test_on=words("test-on"))
    if columns is None:
        raise ValueError("%s: no #target header line" % path)
    return rows


def table(path=None):
    """The targets table of the checkout (read once): name -> Target, in the table's order."""
    path = path or paths.TARGETS_TABLE
    if path not in _tables:
        _tables[path] = read_table(path)
    return _tables[path]


def forget():
    """Forgets what was read or found out: the table, the machine, the probes' verdicts."""
    _tables.clear()
    _probes.clear()
    _machine.clear()


def target(name):
    return table()[name]


def is_target(name):
    return name in table()


def machine():
    """This machine's processor as uname -m says it."""
    if not _machine:
        try:
            out = subprocess.run(["uname", "-m"], capture_output=True, text=True).stdout.strip()
        except OSError:
            out = ""
        _machine.append(out or os.uname().machine)
    return _machine[0]


def host_kind():
    """The kind of host as the table names it: x86_64, aarch64, arm32 or other."""
    import fnmatch
    name = machine()
    for patterns, kind in HOST_KINDS:
        if any(fnmatch.fnmatchcase(name, p) for p in patterns):
            return kind
    return "other"


def runnable_targets():
    """The targets that --target accepts: those with a tree of their own, without the
    sanitizers."""
    return [t.name for t in table().values() if t.preset == t.name and not t.sanitize]


def tree_targets():
    """The targets with a tree of their own (./test.sh takes any of them)."""
    return [t.name for t in table().values() if t.preset == t.name]


def packages_here(cell):
    """The packages of a "packages" cell on this kind of host: a plain list, or
    "KINDS: LIST; *: LIST" (the first entry naming this kind, or *, counts)."""
    if ":" not in cell:
        return cell.split()
    kind = host_kind()
    for entry in cell.split(";"):
        kinds, _, listed = entry.partition(":")
        if any(k in (kind, "*") for k in kinds.replace(",", " ").split()):
            words = listed.split()
            return [] if words == ["-"] else words
    return []


def probe_state(name):
    """The target's probe, a tiny program built by its compiler and run here without an
    emulator: "runs", "fails: WHY" (built, but this processor does not run it) or
    "unbuilt: WHY" (its compiler is missing or cannot build it). A verdict is kept for the
    rest of the run; "unbuilt" is not (the compiler may be installed next)."""
    if name in _probes:
        return _probes[name]
    compiler = target(name).compiler
    folder = tempfile.mkdtemp(prefix="suite-probe.", dir=os.environ.get("TMPDIR") or "/tmp")
    probe = os.path.join(folder, "probe")
    try:
        try:
            built = subprocess.run(shlex.split(compiler) + ["-x", "c++", "-", "-o", probe],
                                   input=PROBE_SOURCE, capture_output=True, text=True).returncode == 0
        except OSError:
            built = False
        if not built:
            return "unbuilt: %s cannot build its probe program" % compiler
        try:
            ran = subprocess.run([probe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120)
            out, ok = ran.stdout.rstrip("\n"), ran.returncode == 0
        except OSError as e:
            out, ok = e.strerror or str(e), False
        except subprocess.TimeoutExpired:
            out, ok = "it did not end", False
        if ok and out == "ok":
            state = "runs"
        else:
            out = out.rsplit(": ", 1)[-1]
            state = "fails: this processor does not run its programs (the probe program: %s)" \
                % (out or "no output")
        _probes[name] = state
        return state
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def probe_targets(names):
    """Probes, once, the targets whose programs are native here only where their probe runs."""
    for name in names:
        if is_target(name) and host_kind() + "?" in target(name).native:
            probe_state(name)


def kind_listed(name, kinds):
    """Whether a list of host kinds (a native, run-on or test-on cell) takes this host for
    the target: "yes", "no", or "probe" when its probe decides and cannot be built yet."""
    kind = host_kind()
    for word in kinds:
        if word in ("*", kind):
            return "yes"
        if word == kind + "?":
            state = probe_state(name)
            return "yes" if state == "runs" else "no" if state.startswith("fails") else "probe"
    return "no"


def _on(t, need):
    return t.run_on if need == "run" else t.test_on


def default_targets(need):
    """The targets ./run.sh (need "run") or ./test.sh ("test") takes here by default, in the
    table's order; one listed for this kind where its probe runs is taken until the probe
    says otherwise (default_refusal), which it can only once the compiler is installed."""
    kind = host_kind()
    return [t.name for t in table().values()
            if any(w in ("*", kind, kind + "?") for w in _on(t, need))]


def default_refusal(name, need):
    """Why a target taken by default is dropped after all (its probe program does not run
    here), or None."""
    t = target(name)
    if kind_listed(name, _on(t, need)) == "yes":
        return None
    state = probe_state(name)
    # a probe that could not be built says nothing: unavailable_reason tells what is missing
    if not state.startswith("fails"):
        return None
    return "%s; --target %s runs them under %s" % (state.split(": ", 1)[1], name, t.emulated)


def kept_by_default(names, need, say):
    """The default targets whose probe does not refuse them here, each refused one said
    ("Skipping target T: why")."""
    kept = []
    for name in names:
        reason = default_refusal(name, need)
        if reason:
            say("Skipping target %s: %s" % (name, reason))
        else:
            kept.append(name)
    return kept


def emulated(name):
    """True when the target's programs run under its emulator here."""
    if not is_target(name):
        return False
    t = target(name)
    return kind_listed(name, t.native) == "no" and bool(t.emulator)


def emulator_here(name):
    """The command the target's programs run under here, as a list; [] where native."""
    return shlex.split(target(name).emulator) if emulated(name) else []


def emulation_marker(name):
    """How a target's console heading says that its programs are emulated."""
    return " - EMULATED by %s, speeds mean nothing" % target(name).emulated


def emulation_note(name):
    """How a target's default note says that its programs are emulated."""
    return ", emulated by %s" % target(name).emulated


def packages_for(name, need="run"):
    """The Debian packages a target needs here: "run" for building and running its programs
    (and writing the report of a run), "test" for its tests as well; with the monitor row's,
    which every target needs."""
    if not is_target(name):
        return []
    t = target(name)
    found = packages_here(target("monitor").packages)
    if name != "monitor":
        found += packages_here(t.packages)
    if emulated(name):
        found += t.emulator_packages
    if need == "test":
        found += t.test_packages
    return found


def unavailable_reason(name):
    """Why a target cannot be built here, or its programs not run; None when it can."""
    t = target(name)
    native = kind_listed(name, t.native)
    if native == "no" and not t.emulator:
        return "its programs do not run on this machine (%s) and it has no emulator" % machine()
    state = probe_state(name)
    if state.startswith("unbuilt"):
        return "%s (needs the packages %s)" % (state.split(": ", 1)[1],
                                               " ".join(packages_here(t.packages)))
    if native == "no":
        program = shlex.split(t.emulator)[0]
        if not shutil.which(program):
            return "no %s (package %s)" % (program, " ".join(t.emulator_packages))
    if not os.path.isdir(GOOGLETEST_DIR):
        return "no GoogleTest sources in %s (package googletest)" % GOOGLETEST_DIR
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m pibench_driver.targets",
                                     description="Reads the suite's targets table.")
    parser.add_argument("--field", nargs=2, metavar=("TARGET", "COLUMN"), required=True,
                        help="print one cell of the table, as the table's header names the "
                             "column (nothing for \"-\")")
    args = parser.parse_args(argv)
    name, column = args.field
    if not is_target(name):
        print("Unknown target: %s" % name, file=sys.stderr)
        return 2
    key = column.replace("-", "_")
    if key == "target":
        key = "name"
    if key not in Target._fields:
        print("Unknown column: %s" % column, file=sys.stderr)
        return 2
    value = getattr(target(name), key)
    if isinstance(value, bool):
        value = "on" if value else "off"
    elif isinstance(value, list):
        value = " ".join(value)
    print(value or "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
