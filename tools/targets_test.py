"""Tests of the targets table, cmake/targets.tsv: the choices tools/setup.sh makes from it on
each kind of host (a stand-in uname, and stand-in compilers whose probe programs run or are
refused as a processor would), and the presets and the README's target table checked
against it."""

import json
import os
import re
import subprocess
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SETUP = os.path.join(HERE, "setup.sh")
TABLE = os.path.join(SOURCE, "cmake", "targets.tsv")


def read_table():
    rows, columns = [], None
    with open(TABLE, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("#target"):
                columns = line[1:].split("\t")
            elif line and not line.startswith("#"):
                fields = line.split("\t")
                assert columns and len(fields) == len(columns), line
                rows.append(dict(zip(columns, fields)))
    return rows


def tool(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + textwrap.dedent(body))
    os.chmod(path, 0o755)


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
def host(tmp_path):
    """A machine to describe: host(machine, runs) gives the environment where uname -m says
    machine and the probe programs of the kinds of code in runs are executed; with
    emulators=False the qemu-user-static commands are missing."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    # the few tools setup.sh uses, without the machine's own compilers and emulators
    tools = tmp_path / "tools"
    tools.mkdir()
    for name in ("bash", "sh", "mktemp", "rm", "cat", "grep", "sed", "tr", "chmod", "dirname",
                 "cksum", "mkdir", "id", "uname"):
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
        return dict(os.environ, PATH=f"{bin_dir}:{tools}", TMPDIR=str(tmp_path))
    return make


def bash(script, env):
    run = subprocess.run(["bash", "-c", 'source "$SETUP"\n' + script], env=dict(env, SETUP=SETUP),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout


ALL = ["x86", "x86-asan", "x86-64", "x86-64-asan", "armv6", "armv7", "aarch64", "host",
       "host-asan", "fuzz"]
DECISIONS = """\
ALL="%s"
probe_targets $ALL
echo "kind $HOST_KIND"
echo "run $(for t in $(run_targets); do [ -z "$(default_refusal $t run)" ] && printf '%%s ' $t; done)"
echo "test $(for t in $(test_targets); do [ -z "$(default_refusal $t test)" ] && printf '%%s ' $t; done)"
echo "emulated $(for t in $ALL; do emulated $t && printf '%%s ' $t; done)"
for t in $ALL; do
  echo "$t emulator $(emulator_here $t)"
  echo "$t unavailable $(unavailable_reason $t)"
  echo "$t run-packages $(packages_for $t run | tr '\\n' ' ')"
  echo "$t test-packages $(packages_for $t test | tr '\\n' ' ')"
done
""" % " ".join(ALL)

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
    "host": (f"{BASE} {HOST}", f"{BASE} {HOST} {HOST_TESTS} stress-ng"),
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
# what setup.sh decides: the targets ./run.sh and ./test.sh take by default, those emulated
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


def decided(out):
    """What DECISIONS printed, in the form of a HOST_KINDS row's answers."""
    lines = {}
    for line in out.splitlines():
        words = line.split(" ")
        # a target's lines are named by the target and what they say of it
        key = 2 if words[0] in ALL else 1
        lines[" ".join(words[:key])] = " ".join(words[key:])
    answers = {k: lines[k].strip() for k in ("kind", "run", "test", "emulated")}
    answers["emulators"] = {t: lines[f"{t} emulator"].strip() for t in ALL
                            if lines[f"{t} emulator"].strip()}
    answers["unavailable"] = {t: lines[f"{t} unavailable"].strip() for t in ALL
                              if lines[f"{t} unavailable"].strip()}
    answers["packages"] = {t: (" ".join(lines[f"{t} run-packages"].split()),
                               " ".join(lines[f"{t} test-packages"].split())) for t in ALL}
    return answers


@pytest.mark.parametrize("machine, runs, emulators, expected", HOST_KINDS,
                         ids=[f"{m}-{'+'.join(r) or 'none'}{'' if e else '-no-qemu'}"
                              for m, r, e, _ in HOST_KINDS])
def test_host_kind_decisions(host, machine, runs, emulators, expected):
    answers = decided(bash(DECISIONS, host(machine, runs, emulators=emulators)))
    packages = answers.pop("packages")
    assert answers == {k: v for k, v in expected.items() if k != "packages"}
    assert packages == dict(SAME_EVERYWHERE, **expected["packages"])


def test_a_refused_probe_says_why(host):
    out = bash('probe_targets armv6; default_refusal armv6 run; default_refusal host run',
               host("aarch64"))
    assert out.splitlines() == [
        "this processor does not run its programs (the probe program: Exec format error); "
        "--target armv6 runs them under qemu"]


# Without its compiler a target is not refused for its probe but skipped for the package.
def test_a_target_without_its_compiler_is_skipped_for_that(host):
    out = bash('probe_targets armv6\necho "[$(default_refusal armv6 run)]"\nunavailable_reason armv6',
               host("aarch64", ["arm32"], compilers=("host",)))
    assert out.splitlines() == [
        "[]", "arm-linux-gnueabihf-g++ -static -marm -march=armv6 -mfpu=vfp -mfloat-abi=hard "
        "cannot build its probe program (needs the packages g++-arm-linux-gnueabihf)"]


# A 64-bit ARM machine without the cross compiler: it is installed first, the probe decides
# next, and the emulator is installed only where the probe is refused.
@pytest.mark.parametrize("runs, second", [(["arm32"], None), ([], "qemu-user-static")])
def test_the_probe_decides_after_the_compiler_is_installed(host, tmp_path, runs, second):
    env = host("aarch64", runs, compilers=("host",))
    bin_dir = tmp_path / "bin"
    os.remove(bin_dir / "qemu-arm-static")
    state = tmp_path / "installed"
    state.write_text("")
    tool(bin_dir, "dpkg-query", f'grep -qx "$3" {state} && echo "install ok installed"\n')
    tool(bin_dir, "id", "echo 0\n")
    compiler = COMPILER.format(code="arm32").replace("'", "'\"'\"'")
    tool(bin_dir, "apt-get", f"""\
        [ "$1" = install ] || exit 0
        for p in "$@"; do echo "$p" >>{state}; done
        echo "$*" | sed 's/-y -qq --no-install-recommends //' >>{tmp_path}/apt.log
        case " $* " in *" g++-arm-linux-gnueabihf "*)
          printf '%s' '#!/bin/sh
{compiler}' >{bin_dir}/arm-linux-gnueabihf-g++; chmod 755 {bin_dir}/arm-linux-gnueabihf-g++ ;; esac
        """)
    out = bash("SYSTEM_ROOT=%s\nensure_packages armv6 armv7 host monitor\n"
               "echo \"emulated $(emulated armv6 && echo yes || echo no)\"" % (tmp_path / "sys"), env)
    calls = open(tmp_path / "apt.log").read().splitlines()
    assert calls[0].startswith(f"install {BASE} {CROSS} freeglut3-dev")
    assert "qemu-user-static" not in calls[0]
    assert calls[1:] == ([f"install {second}"] if second else [])
    assert out.splitlines()[-1] == "emulated " + ("yes" if second else "no")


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
    trees = [r for r in read_table() if r["preset"] == r["target"]]
    visible = {n for n, p in configure.items() if not p.get("hidden")}
    assert visible == {r["target"] for r in trees}
    for row in trees:
        name = row["target"]
        preset = resolved(configure, name)
        expected_toolchain = (None if row["toolchain"] == "-"
                              else "${sourceDir}/cmake/" + row["toolchain"])
        assert preset.get("toolchainFile") == expected_toolchain, name
        assert preset["binaryDir"] == "${sourceDir}/build/${presetName}", name
        assert preset["cacheVariables"].get("SUITE_TARGET") == row["builds"], name
        assert preset["cacheVariables"].get("SUITE_SANITIZE", "OFF") == row["sanitize"].upper(), name
    for kind in ("buildPresets", "testPresets"):
        names = {p["name"]: p for p in presets[kind] if not p.get("hidden")}
        assert set(names) == {r["target"] for r in trees}, kind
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


def shown(value):
    """A table cell as the README shows it: each word in backquotes, "-" for none."""
    return "-" if value == "-" else " ".join(f"`{w}`" for w in value.split(" "))


def test_the_readme_table_is_the_table():
    header, rows = readme_targets()
    assert header[:6] == ["Target", "Toolchain file", "Native on", "Emulated elsewhere by",
                          "`./run.sh` takes it on", "`./test.sh` takes it on"]
    table = read_table()
    assert list(rows) == [r["target"] for r in table]
    for row in table:
        cells = rows[row["target"]]
        assert cells["Toolchain file"] == ("-" if row["toolchain"] == "-" else f"`{row['toolchain']}`")
        assert cells["Native on"] == shown(row["native"]), row["target"]
        assert cells["Emulated elsewhere by"] == ("-" if row["emulator"] == "-"
                                                  else f"`{row['emulator']}`"), row["target"]
        assert cells["`./run.sh` takes it on"] == shown(row["run-on"]), row["target"]
        assert cells["`./test.sh` takes it on"] == shown(row["test-on"]), row["target"]


def test_every_toolchain_of_the_table_exists():
    for row in read_table():
        if row["toolchain"] != "-":
            assert os.path.isfile(os.path.join(SOURCE, "cmake", row["toolchain"])), row["target"]
        assert re.fullmatch(r"on|off", row["sanitize"]), row["target"]
