"""Tests of the targets table, cmake/targets.tsv, and the choices pibench_driver.targets makes
from it on each kind of host (a stand-in uname, and stand-in compilers whose probe programs
run or are refused as a processor would); the presets and the README's target table checked
against it."""

import json
import os
import re
import shlex

import pytest

from conftest import tool
from pibench_driver import packages, paths, targets

SOURCE = paths.ROOT

# A compiler stand-in: its "program" is a script that prints ok where $1 of the stand-in's
# folder says this processor runs its code, and is refused as a foreign binary elsewhere.
COMPILER = """\
out=""
while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
cat >/dev/null
printf '#!/bin/sh\\n[ -e %s/runs-{code} ] && echo ok && exit 0\\necho "$0: cannot execute binary file: Exec format error" >&2\\nexit 126\\n' "$(dirname "$0")" >"$out"
chmod 755 "$out"
"""


@pytest.fixture
def host(tmp_path, monkeypatch):
    """A machine to describe: host(machine, runs) makes this process's environment one where
    uname -m says machine and the probe programs of the kinds of code in runs are executed;
    with emulators=False the qemu-user-static commands are missing."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    # the few tools the stand-ins use, without the machine's own compilers and emulators
    tools = tmp_path / "tools"
    tools.mkdir()
    for name in ("sh", "cat", "chmod", "dirname", "sed", "grep", "cksum", "uname"):
        found = next(os.path.join(d, name) for d in ("/usr/bin", "/bin")
                     if os.path.exists(os.path.join(d, name)))
        os.symlink(found, tools / name)

    def make(machine, runs=(), compilers=("arm", "aarch64", "host", "x86", "clang"), emulators=True):
        tool(bin_dir, "uname", f'[ "$1" = -m ] && echo {machine} || {tools}/uname "$@"\n')
        if "arm" in compilers:
            tool(bin_dir, "arm-linux-gnueabihf-g++", COMPILER.format(code="arm32"))
        if "aarch64" in compilers:
            tool(bin_dir, "aarch64-linux-gnu-g++", COMPILER.format(code="aarch64"))
        # the machine's own g++: its programs run; with -m32 they are 32-bit x86 code
        tool(bin_dir, "g++", 'case " $* " in *" -m32 "*) code=x86 ;; *) code=host ;; esac\n'
             + COMPILER.replace("{code}", "$code"))
        if "clang" in compilers:  # the fuzz tree's compiler, for this machine
            tool(bin_dir, "clang++", COMPILER.format(code="host"))
        for code in ("host",) + tuple(runs):
            (bin_dir / f"runs-{code}").touch()
        for name in ("qemu-arm-static", "qemu-aarch64-static"):
            if emulators:
                tool(bin_dir, name, "exit 0\n")
        monkeypatch.setenv("PATH", f"{bin_dir}:{tools}")
        monkeypatch.setenv("TMPDIR", str(tmp_path))
        targets.forget()
    return make


ALL = ["x86", "x86-asan", "x86-64", "x86-64-asan", "armv6", "armv7", "aarch64", "host",
       "host-asan", "fuzz"]

BASE = "cmake ninja-build g++ python3 googletest python3-matplotlib"
CROSS = "g++-arm-linux-gnueabihf"
CROSS64 = "g++-aarch64-linux-gnu"
QEMU = "qemu-user-static"
SHARE = "openssh-server sshfs"
QEMU6 = "qemu-arm-static -L /usr/arm-linux-gnueabihf"
QEMU7 = "qemu-arm-static -cpu cortex-a7 -L /usr/arm-linux-gnueabihf"
QEMU64 = "qemu-aarch64-static -L /usr/aarch64-linux-gnu"
X86_LIBS = "lib32stdc++-12-dev libc6-dev-i386 lib32gcc-12-dev"
GL = "freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libgles-dev"
HOST = GL + " libx11-dev libgl1-mesa-dri xvfb x11-utils"
HOST_TESTS = "x11-apps imagemagick xauth python3-pytest chromium"
NO_X86 = {t: "its programs do not run on this machine (%s) and it has no emulator"
          for t in ("x86", "x86-asan", "x86-64", "x86-64-asan")}


def no_emulator(command):
    return "no %s (package qemu-user-static)" % command.split()[0]


# The packages of the targets that need the same on every kind of host: (run, test)
SAME_EVERYWHERE = {
    "x86": (f"{BASE} {X86_LIBS}", f"{BASE} {X86_LIBS} {SHARE}"),
    "x86-asan": (f"{BASE} {X86_LIBS} lib32asan8 lib32ubsan1",
                 f"{BASE} {X86_LIBS} lib32asan8 lib32ubsan1 {SHARE}"),
    "x86-64": (BASE, f"{BASE} valgrind {SHARE}"),
    "x86-64-asan": (BASE, f"{BASE} {SHARE}"),
    "host": (f"{BASE} {HOST}", f"{BASE} {HOST} {HOST_TESTS} stress-ng git postgresql python3-psycopg"),
    "host-asan": (f"{BASE} {HOST}", f"{BASE} {HOST} {HOST_TESTS}"),
    "fuzz": (f"{BASE} clang libclang-rt-dev {GL}", f"{BASE} clang libclang-rt-dev {GL} python3-hypothesis"),
}
# The ARM targets' packages where they are cross-compiled and emulated, cross-compiled and
# native (a 64-bit ARM board running 32-bit code), or native: (run, test)
ARM6_EMULATED = (f"{BASE} {CROSS} {QEMU}", f"{BASE} {CROSS} {QEMU} {SHARE}")
ARM7_EMULATED = (f"{BASE} {CROSS} {QEMU}", f"{BASE} {CROSS} {QEMU}")
A64_EMULATED = (f"{BASE} {CROSS64} {QEMU}", f"{BASE} {CROSS64} {QEMU} {SHARE}")
ARM6_CROSS, ARM7_CROSS = (f"{BASE} {CROSS}", f"{BASE} {CROSS} {SHARE}"), (f"{BASE} {CROSS}",) * 2
ARM6_NATIVE, ARM7_NATIVE, A64_NATIVE = (BASE, f"{BASE} {SHARE}"), (BASE, BASE), (BASE, f"{BASE} {SHARE}")

# machine, the code its processor runs, whether the qemu-user-static commands are there, then
# what the targets module decides: the targets ./run.sh and ./test.sh take by default, those emulated
# and by which command, why those that cannot run cannot, and the ARM targets' packages
HOST_KINDS = [
    ("x86_64", ["x86"], True, {
        "kind": "x86_64", "run": "x86 x86-64 host",
        "test": "x86 x86-asan x86-64 x86-64-asan armv6 armv7 aarch64 host host-asan fuzz",
        "emulated": "armv6 armv7 aarch64",
        "emulators": {"armv6": QEMU6, "armv7": QEMU7, "aarch64": QEMU64}, "unavailable": {},
        "packages": {"armv6": ARM6_EMULATED, "armv7": ARM7_EMULATED, "aarch64": A64_EMULATED}}),
    # a PC without qemu-user-static: the ARM targets stay emulated, and say what is missing
    ("x86_64", ["x86"], False, {
        "kind": "x86_64", "run": "x86 x86-64 host",
        "test": "x86 x86-asan x86-64 x86-64-asan armv6 armv7 aarch64 host host-asan fuzz",
        "emulated": "armv6 armv7 aarch64",
        "emulators": {"armv6": QEMU6, "armv7": QEMU7, "aarch64": QEMU64},
        "unavailable": {"armv6": no_emulator(QEMU6), "armv7": no_emulator(QEMU7),
                        "aarch64": no_emulator(QEMU64)},
        "packages": {"armv6": ARM6_EMULATED, "armv7": ARM7_EMULATED, "aarch64": A64_EMULATED}}),
    # a 64-bit ARM board whose processor runs 32-bit ARM code: the ARM targets natively
    ("aarch64", ["arm32", "aarch64"], True, {
        "kind": "aarch64", "run": "armv6 armv7 aarch64 host", "test": "armv6 armv7 aarch64 host",
        "emulated": "", "emulators": {},
        "unavailable": {t: r % "aarch64" for t, r in NO_X86.items()},
        "packages": {"armv6": ARM6_CROSS, "armv7": ARM7_CROSS, "aarch64": A64_NATIVE}}),
    # a 64-bit-only processor: ./run.sh leaves the 32-bit ARM targets out, ./test.sh emulates them
    ("aarch64", ["aarch64"], True, {
        "kind": "aarch64", "run": "aarch64 host", "test": "armv6 armv7 aarch64 host",
        "emulated": "armv6 armv7", "emulators": {"armv6": QEMU6, "armv7": QEMU7},
        "unavailable": {t: r % "aarch64" for t, r in NO_X86.items()},
        "packages": {"armv6": ARM6_EMULATED, "armv7": ARM7_EMULATED, "aarch64": A64_NATIVE}}),
    # the same without the emulator: the 32-bit ARM targets cannot run at all
    ("aarch64", ["aarch64"], False, {
        "kind": "aarch64", "run": "aarch64 host", "test": "armv6 armv7 aarch64 host",
        "emulated": "armv6 armv7", "emulators": {"armv6": QEMU6, "armv7": QEMU7},
        "unavailable": dict({t: r % "aarch64" for t, r in NO_X86.items()},
                            armv6=no_emulator(QEMU6), armv7=no_emulator(QEMU7)),
        "packages": {"armv6": ARM6_EMULATED, "armv7": ARM7_EMULATED, "aarch64": A64_NATIVE}}),
    ("armv7l", ["arm32"], True, {
        "kind": "arm32", "run": "armv6 armv7 host", "test": "armv6 armv7 host",
        "emulated": "aarch64", "emulators": {"aarch64": QEMU64},
        "unavailable": {t: r % "armv7l" for t, r in NO_X86.items()},
        "packages": {"armv6": ARM6_NATIVE, "armv7": ARM7_NATIVE, "aarch64": A64_EMULATED}}),
    ("armv7l", ["arm32"], False, {
        "kind": "arm32", "run": "armv6 armv7 host", "test": "armv6 armv7 host",
        "emulated": "aarch64", "emulators": {"aarch64": QEMU64},
        "unavailable": dict({t: r % "armv7l" for t, r in NO_X86.items()},
                            aarch64=no_emulator(QEMU64)),
        "packages": {"armv6": ARM6_NATIVE, "armv7": ARM7_NATIVE, "aarch64": A64_EMULATED}}),
    ("riscv64", [], True, {
        "kind": "other", "run": "host", "test": "armv6 armv7 host",
        "emulated": "armv6 armv7 aarch64",
        "emulators": {"armv6": QEMU6, "armv7": QEMU7, "aarch64": QEMU64},
        "unavailable": {t: r % "riscv64" for t, r in NO_X86.items()},
        "packages": {"armv6": ARM6_EMULATED, "armv7": ARM7_EMULATED, "aarch64": A64_EMULATED}}),
]




def decided():
    """What the targets module decides here, in the form of a HOST_KINDS row's answers."""
    targets.probe_targets(ALL)
    kept = lambda need: " ".join(t for t in targets.default_targets(need)
                                 if targets.default_refusal(t, need) is None)
    answers = {"kind": targets.host_kind(), "run": kept("run"), "test": kept("test"),
               "emulated": " ".join(t for t in ALL if targets.emulated(t))}
    answers["emulators"] = {t: " ".join(targets.emulator_here(t)) for t in ALL
                            if targets.emulator_here(t)}
    answers["unavailable"] = {t: targets.unavailable_reason(t) for t in ALL
                              if targets.unavailable_reason(t) is not None}
    answers["packages"] = {t: (" ".join(targets.packages_for(t, "run")),
                               " ".join(targets.packages_for(t, "test"))) for t in ALL}
    return answers


@pytest.mark.parametrize("machine, runs, emulators, expected", HOST_KINDS,
                         ids=[f"{m}-{'+'.join(r) or 'none'}{'' if e else '-no-qemu'}"
                              for m, r, e, _ in HOST_KINDS])
def test_host_kind_decisions(host, machine, runs, emulators, expected):
    host(machine, runs, emulators=emulators)
    answers = decided()
    packages_found = answers.pop("packages")
    assert answers == {k: v for k, v in expected.items() if k != "packages"}
    assert packages_found == dict(SAME_EVERYWHERE, **expected["packages"])
    # the emulator as the argument list a program is started with
    for name, command in expected["emulators"].items():
        assert targets.emulator_here(name) == shlex.split(command)
        assert targets.emulation_marker(name) == " - EMULATED by qemu, speeds mean nothing"
        assert targets.emulation_note(name) == ", emulated by qemu"


def test_a_refused_probe_says_why(host):
    host("aarch64")
    targets.probe_targets(["armv6"])
    assert targets.default_refusal("armv6", "run") == (
        "this processor does not run its programs (the probe program: Exec format error); "
        "--target armv6 runs them under qemu")
    assert targets.default_refusal("host", "run") is None


# A foreign binary that the kernel refuses to start, not a script that says so.
def test_a_probe_the_kernel_cannot_start(host, tmp_path):
    host("aarch64")
    tool(tmp_path / "bin", "arm-linux-gnueabihf-g++", """\
        out=""
        while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
        cat >/dev/null
        printf 'not a program' >"$out"; chmod 755 "$out"
        """)
    assert targets.probe_state("armv6") == \
        "fails: this processor does not run its programs (the probe program: Exec format error)"
    assert targets.emulated("armv6")


# Without its compiler a target is not refused for its probe but skipped for the package;
# the compiler installed next, the probe is built and decides.
def test_a_target_without_its_compiler_is_skipped_for_that(host, tmp_path):
    host("aarch64", ["arm32"], compilers=("host",))
    targets.probe_targets(["armv6"])
    assert targets.default_refusal("armv6", "run") is None
    assert targets.unavailable_reason("armv6") == (
        "arm-linux-gnueabihf-g++ -static -marm -march=armv6 -mfpu=vfp -mfloat-abi=hard "
        "cannot build its probe program (needs the packages g++-arm-linux-gnueabihf)")
    tool(tmp_path / "bin", "arm-linux-gnueabihf-g++", COMPILER.format(code="arm32"))
    assert targets.probe_state("armv6") == "runs"
    assert not targets.emulated("armv6")


# A 64-bit ARM machine without the cross compiler: it is installed first, the probe decides
# next, and the emulator is installed only where the probe is refused.
@pytest.mark.parametrize("runs, second", [(["arm32"], None), ([], "qemu-user-static")])
def test_the_probe_decides_after_the_compiler_is_installed(host, tmp_path, monkeypatch, capsys,
                                                           runs, second):
    host("aarch64", runs, compilers=("host",))
    bin_dir = tmp_path / "bin"
    os.remove(bin_dir / "qemu-arm-static")
    state = tmp_path / "installed"
    state.write_text("")
    tool(bin_dir, "dpkg-query", f'grep -qx "$3" {state} && echo "install ok installed"\n')
    monkeypatch.setattr(packages, "is_root", lambda: True)
    monkeypatch.setenv("SYSTEM_ROOT", str(tmp_path / "sys"))
    compiler = COMPILER.format(code="arm32").replace("'", "'\"'\"'")
    tool(bin_dir, "apt-get", f"""\
        [ "$1" = install ] || exit 0
        for p in "$@"; do echo "$p" >>{state}; done
        echo "$*" | sed 's/-y -qq --no-install-recommends //' >>{tmp_path}/apt.log
        case " $* " in *" g++-arm-linux-gnueabihf "*)
          printf '%s' '#!/bin/sh
{compiler}' >{bin_dir}/arm-linux-gnueabihf-g++; chmod 755 {bin_dir}/arm-linux-gnueabihf-g++ ;; esac
        """)
    packages.ensure_packages(["armv6", "armv7", "host", "monitor"])
    calls = open(tmp_path / "apt.log").read().splitlines()
    assert calls[0].startswith(f"install {BASE} {CROSS} freeglut3-dev")
    assert "qemu-user-static" not in calls[0]
    assert calls[1:] == ([f"install {second}"] if second else [])
    assert targets.emulated("armv6") == bool(second)
    assert capsys.readouterr().out.splitlines() == [
        "Installing Debian packages: %s" % calls[0][len("install "):]] + (
        ["Installing Debian packages: %s" % second] if second else [])


# ---- The table file itself ---------------------------------------------------------------

HEADER = "#target\tpreset\tbuilds\tsanitize\ttoolchain\tcompiler\tnative\temulator\temulated\t" \
         "packages\temulator-packages\ttest-packages\trun-on\ttest-on\n"
ROW = "t\tt\tt\toff\t-\tg++\t*\t-\t-\ta b\t-\tc\t*\t*\n"


@pytest.mark.parametrize("text, error", [
    (ROW, ":1: a row before the #target header line"),
    ("# nothing\n", ": no #target header line"),
    (HEADER + ROW.replace("\tc\t", "\t"), ":2: 13 cells, the header has 14"),
    (HEADER + ROW.replace("\toff\t", "\tyes\t"), ":2: sanitize is 'yes', not on or off"),
])
def test_a_malformed_table_is_refused(tmp_path, text, error):
    path = tmp_path / "targets.tsv"
    path.write_text(text)
    with pytest.raises(ValueError, match=re.escape(error)):
        targets.read_table(str(path))


def test_a_row_as_read(tmp_path):
    path = tmp_path / "targets.tsv"
    path.write_text("# a comment\n" + HEADER + "\n" + ROW +
                    ROW.replace("t\tt\tt\toff\t-", "u\tt\tt\ton\tfile.cmake").replace("\t*\t-\t-\t",
                                                                                    "\tx86_64 aarch64?\tqemu -L /x\tqemu\t"))
    rows = targets.read_table(str(path))
    assert list(rows) == ["t", "u"]
    assert rows["t"] == targets.Target(
        name="t", preset="t", builds="t", sanitize=False, toolchain=None, compiler="g++",
        native=["*"], emulator=None, emulated=None, packages="a b", emulator_packages=[],
        test_packages=["c"], run_on=["*"], test_on=["*"])
    assert rows["u"]._replace(name="t", sanitize=False, toolchain=None, native=["*"], emulator=None,
                              emulated=None) == rows["t"]
    assert (rows["u"].sanitize, rows["u"].toolchain, rows["u"].native, rows["u"].emulator,
            rows["u"].emulated) == (True, "file.cmake", ["x86_64", "aarch64?"], "qemu -L /x", "qemu")


# (cell, kind of host, the packages there)
PACKAGE_CELLS = [("a b", "arm32", ["a", "b"]), ("", "x86_64", []),
                 ("arm32: -; *: g++-x", "arm32", []), ("arm32: -; *: g++-x", "aarch64", ["g++-x"]),
                 ("arm32, aarch64: p q; *: r", "aarch64", ["p", "q"]),
                 ("arm32: p", "x86_64", [])]


@pytest.mark.parametrize("cell, kind, found", PACKAGE_CELLS)
def test_the_packages_of_a_cell(monkeypatch, cell, kind, found):
    monkeypatch.setattr(targets, "host_kind", lambda: kind)
    assert targets.packages_here(cell) == found


@pytest.mark.parametrize("machine, kind", [("x86_64", "x86_64"), ("amd64", "x86_64"),
                                           ("aarch64", "aarch64"), ("arm64", "aarch64"),
                                           ("armv6l", "arm32"), ("armv7l", "arm32"),
                                           ("armv8l", "arm32"), ("arm", "arm32"),
                                           ("armv8", "other"), ("riscv64", "other"), ("i686", "other")])
def test_the_kind_of_host(monkeypatch, machine, kind):
    monkeypatch.setattr(targets, "machine", lambda: machine)
    assert targets.host_kind() == kind


def test_the_runnable_targets_have_a_tree_without_sanitizers():
    assert targets.runnable_targets() == ["x86", "x86-64", "armv6", "armv7", "aarch64", "host"]
    assert targets.tree_targets() == ALL


def test_one_cell_for_cmake(capsys):
    assert targets.main(["--field", "armv7", "emulator"]) == 0
    assert targets.main(["--field", "x86", "emulator"]) == 0
    assert targets.main(["--field", "x86-asan", "sanitize"]) == 0
    assert capsys.readouterr().out == "%s\n\non\n" % QEMU7
    assert targets.main(["--field", "nothing", "emulator"]) == 2
    assert targets.main(["--field", "x86", "colour"]) == 2
    assert capsys.readouterr().err == "Unknown target: nothing\nUnknown column: colour\n"


# ---- The presets and the README against the table ----------------------------------------

def resolved(presets, name):
    """A configure preset with what it inherits: its own settings over its parents'."""
    preset = presets[name]
    parents = preset.get("inherits", [])
    merged = {"cacheVariables": {}}
    for parent in [parents] if isinstance(parents, str) else parents:
        inherited = resolved(presets, parent)
        merged.update({k: v for k, v in inherited.items() if k != "cacheVariables"})
        merged["cacheVariables"].update(inherited["cacheVariables"])
    merged.update({k: v for k, v in preset.items() if k not in ("cacheVariables", "hidden")})
    merged["cacheVariables"].update(preset.get("cacheVariables", {}))
    return merged


def test_the_presets_are_the_table():
    with open(os.path.join(SOURCE, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)
    configure = {p["name"]: p for p in presets["configurePresets"]}
    table = targets.table()
    # every row is built in a tree of the presets, its own or another's
    assert all(row.preset in configure for row in table.values())
    trees = [r for r in table.values() if r.preset == r.name]
    visible = [p["name"] for p in presets["configurePresets"] if not p.get("hidden")]
    assert visible == [r.name for r in trees]
    plain = {r.builds: r.name for r in trees if not r.sanitize}
    for row in trees:
        name = row.name
        preset = resolved(configure, name)
        expected_toolchain = None if row.toolchain is None else "${sourceDir}/cmake/" + row.toolchain
        assert preset.get("toolchainFile") == expected_toolchain, name
        assert preset["binaryDir"] == "${sourceDir}/build/${presetName}", name
        assert preset["generator"] == "Ninja", name
        assert preset["cacheVariables"].get("SUITE_TARGET") == row.builds, name
        assert preset["cacheVariables"].get("SUITE_SANITIZE", "OFF") == ("ON" if row.sanitize else "OFF"), name
        # a sanitizer tree is the plain tree of its builds with the sanitizers on
        parent = plain.get(row.builds, "base") if row.sanitize else "base"
        assert configure[name].get("inherits") == parent, name
    for kind in ("buildPresets", "testPresets"):
        names = {p["name"]: p for p in presets[kind] if not p.get("hidden")}
        assert list(names) == [r.name for r in trees], kind
        assert all(p["configurePreset"] == n for n, p in names.items()), kind


def readme_targets():
    """The rows of the README's target table, by their first cell."""
    text = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    section = text[text.index("\n## Targets and builds\n"):]
    lines = [l for l in section.splitlines() if l.startswith("|")]
    header = [c.strip() for c in lines[0].strip("|").split("|")]
    rows = {}
    for line in lines[2:]:
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) != len(header):
            break
        rows[cells[0].strip("`")] = dict(zip(header, cells))
    return header, rows


def shown(words):
    """A table cell as the README shows it: each word in backquotes, "-" for none."""
    return " ".join(f"`{w}`" for w in words) or "-"


def test_the_readme_table_is_the_table():
    header, rows = readme_targets()
    assert header[:6] == ["Target", "Toolchain file", "Native on", "Emulated elsewhere by",
                          "`./run.sh` takes it on", "`./test.sh` takes it on"]
    table = targets.table()
    assert list(rows) == list(table)
    for row in table.values():
        cells = rows[row.name]
        assert cells["Toolchain file"] == ("-" if row.toolchain is None else f"`{row.toolchain}`")
        assert cells["Native on"] == shown(row.native), row.name
        assert cells["Emulated elsewhere by"] == ("-" if row.emulator is None
                                                  else f"`{row.emulator}`"), row.name
        assert cells["`./run.sh` takes it on"] == shown(row.run_on), row.name
        assert cells["`./test.sh` takes it on"] == shown(row.test_on), row.name


def test_every_toolchain_of_the_table_exists():
    for row in targets.table().values():
        if row.toolchain is not None:
            assert os.path.isfile(os.path.join(SOURCE, "cmake", row.toolchain)), row.name
