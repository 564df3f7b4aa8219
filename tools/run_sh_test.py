"""Tests of run.sh on a suite of stand-ins: a copy of the scripts with a host tree whose
manifest lists two short programs (shell scripts that note when they ran), the real
thermwatch as the background monitor, and cmake and dpkg-query stand-ins, so that a whole
run takes seconds. THERMWATCH names the thermwatch executable."""

import csv
import json
import contextlib
import math
import os
import sqlite3
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# A program of the stand-in suite: notes its start, its pid and its end in programs.log, and
# what its folder held, then works for $1 seconds.
PROGRAM = """#!/bin/bash
log=$(dirname "$0")/../../../programs.log
echo "start $(basename "$0") $$ $(date +%s.%N) $(ls | tr '\\n' ' ')" >>"$log"
[ -n "${{DISPLAY:-}}" ] && xdpyinfo >/dev/null 2>&1 && echo "display $DISPLAY" >>"$log"
read -r note
echo "$note" >"$(basename "$0").txt"
sleep {seconds}
echo "end $(basename "$0") $(date +%s.%N)" >>"$log"
"""


# The cmake stand-in notes its calls. A tree has as many steps to build as the file
# steps-<preset> says (none without it); they are shown as ninja shows them, in its dry run
# (-n after --) too, and a build leaves none. Its build.ninja is always up to date. Where
# the file steps-<preset>-fails exists, every build of that tree fails at a compile. Where
# steps-<preset>-globs exists, the tree re-checks globs as ninja does: its dry run shows the
# re-check and CMake's re-run and stops, unless it is given (-f) a build file that includes
# build.ninja.
CMAKE = """#!/bin/bash
echo "$*" >>{log}
preset="" dry=0 build=0 file=""
while [ $# -gt 0 ]; do
  case "$1" in --build) build=1 ;; --preset) preset=$2; shift ;; -n) dry=1 ;; build.ninja) exit 0 ;;
    -f) file=$2; shift ;; esac
  shift
done
if [ -n "$file" ] && [ "$(cat "$file")" != "include build.ninja" ]; then
  echo "ninja: error: unknown build file"; exit 1
fi
if [ "$dry" = 1 ] && [ -z "$file" ] && [ -e {steps}-$preset-globs ]; then
  echo "[0/2] Re-checking globbed directories..."; echo "[1/2] Re-running CMake..."; exit 0
fi
if [ "$build" = 1 ] && [ "$dry" = 0 ] && [ -e {steps}-$preset-fails ]; then
  echo "[1/2] Building CXX object broken.o"
  echo "FAILED: broken.o"
  echo "broken.cpp:1:13: error: expected ';' before '}}' token"
  exit 1
fi
steps=$(cat {steps}-$preset 2>/dev/null || echo 0)
[ "$steps" = 0 ] && {{ echo "ninja: no work to do."; exit 0; }}
for i in $(seq "$steps"); do echo "[$i/$steps] Building step $i"; done
[ "$dry" = 1 ] || rm {steps}-$preset
"""


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


@pytest.fixture
def suite(tmp_path):
    """The stand-in suite and the environment to run it in."""
    root = tmp_path / "suite"
    root.mkdir()
    for name in ("run.sh", "report.sh"):
        shutil.copy(os.path.join(SOURCE, name), root)
    os.mkdir(root / "tests")
    shutil.copy(os.path.join(SOURCE, "tests", "xvfb.py"), root / "tests")
    for name in ("tools", "monitor", "report", "cmake", "driver"):
        shutil.copytree(os.path.join(SOURCE, name), root / name,
                        ignore=shutil.ignore_patterns("tests", "__pycache__"))
    tree = root / "build" / "host"
    (tree / "bin").mkdir(parents=True)
    shutil.copy(os.environ["THERMWATCH"], tree / "bin" / "thermwatch")
    write(tree / "bin" / "first", PROGRAM.format(seconds=2), 0o755)
    write(tree / "bin" / "second", PROGRAM.format(seconds=2), 0o755)
    write(tree / "bin" / "data.bin", "data\n")
    write(tree / "programs.tsv",
          "first\tfirst\tLabel A\t1\t-\t-\n"
          "second\tsecond\tLabel B\t1\tdata.bin\tdisplay\n"
          "thermwatch\tthermwatch\t(none)\t11\t-\tmonitor\n")
    write(tree / "build.ninja", "")
    state = tmp_path / "status"
    write(state, "installed\n")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    write(bin_dir / "cmake", CMAKE.format(log=tmp_path / "cmake.log", steps=tmp_path / "steps"), 0o755)
    write(bin_dir / "g++", "#!/bin/sh\nexit 0\n", 0o755)  # the x86 target's probe
    write(bin_dir / "dpkg-query", "#!/bin/sh\necho 'install ok installed'\n", 0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", SYSTEM_STATE_FILES=str(state))
    env.pop("DISPLAY", None)
    stamp = subprocess.run([sys.executable, "-c", "from pibench_driver import trees; "
                            "print(trees.system_state(), end='')"], cwd=root,
                           env=dict(env, PYTHONPATH=str(root / "driver")), capture_output=True,
                           text=True, check=True).stdout
    write(tree / "system-state", stamp)
    return root, env


def log_of(root):
    path = root / "programs.log"
    return open(path).read().splitlines() if os.path.exists(path) else []


def run_folders(results):
    """The names of the run folders in a results folder, beside the archive the runs were
    imported into (nothing else may be there)."""
    names = os.listdir(results)
    folders = [n for n in names if n != "archive.sqlite"]
    assert all(os.path.isdir(results / n) for n in folders), names
    return folders


def results_folder(root):
    folders = run_folders(root / "results")
    assert len(folders) == 1, folders
    return root / "results" / folders[0]


def thermwatch_running(root):
    exe = str(root / "build" / "host" / "bin" / "thermwatch")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == exe:
                return True
        except OSError:
            pass
    return False


SAMPLE = re.compile(r"^ +\d+\.\d  +-?\d+ scaling MHz, +-?\d+ ARM MHz, .*$")


def samples(folder):
    """Seconds of thermwatch's samples; every line of its file whole."""
    text = open(folder / "Thermwatch.txt").read()
    assert text.endswith("\n")
    lines = text.splitlines()
    start = lines.index(" Seconds") + 1
    assert all(SAMPLE.match(l) for l in lines[start:]), lines[start:]
    return [float(l.split()[0]) for l in lines[start:]]


def start_of(folder):
    line = next(l for l in open(folder / "Thermwatch.txt") if l.startswith(" Start at "))
    return time.mktime(time.strptime(line[len(" Start at "):].strip(), "%a %b %d %H:%M:%S %Y"))


# run.sh started from the suite's folder and from another: the closing command works there
@pytest.mark.parametrize("from_suite", [True, False])
def test_a_whole_run(suite, tmp_path, from_suite):
    root, env = suite
    cwd = root if from_suite else tmp_path / "elsewhere"
    os.makedirs(cwd, exist_ok=True)
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--note", "the note"],
                         cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    log = log_of(root)
    # the program that draws had a display that answered, a private Xvfb, gone afterwards
    displays = [l.split()[1] for l in log if l.startswith("display ")]
    assert len(displays) == 1 and re.fullmatch(r":\d+", displays[0]), log
    assert "Drawing on a private Xvfb %s started for this run" % displays[0] in run.stdout
    assert not os.path.exists("/tmp/.X11-unix/X" + displays[0][1:])
    log = [l for l in log if not l.startswith("display ")]
    assert [l.split()[:2] for l in log] == [["start", "first"], ["end", "first"],
                                            ["start", "second"], ["end", "second"]]
    # the data file is there for its program's run only
    assert "data.bin" in log[2].split()[4:] and "data.bin" not in log[0].split()[4:]
    assert not os.path.exists(folder / "data.bin")
    assert open(folder / "first.txt").read() == "the note\n"
    assert open(folder / "second.txt").read() == "the note\n"
    # thermwatch sampled from before the first program to after the last, then was stopped
    first_start, last_end = float(log[0].split()[3]), float(log[3].split()[2])
    assert start_of(folder) <= first_start
    seconds = samples(folder)
    assert seconds[0] == 0.0 and start_of(folder) + seconds[-1] + 2 >= last_end
    assert not thermwatch_running(root)
    record = open(folder / "run.txt").read().splitlines()
    assert len(record) == 6, record
    assert record[0].startswith("./run.sh run started ") and record[0].endswith(", targets: host")
    # each program's time as run.sh saw it, at least what the program itself saw
    for line, start, end in ((record[1], log[0], log[1]), (record[2], log[2], log[3])):
        name = start.split()[1]
        ran = re.fullmatch(r"%s \(host\) ended with status 0 after (\d+\.\d) s, planned 1 s" % name, line)
        assert ran, line
        seen = float(end.split()[2]) - float(start.split()[3])
        assert seen - 0.1 <= float(ran.group(1)) <= seen + 1.5
    assert record[3].startswith("thermwatch stopped by ./run.sh when the last program ended, ")
    assert record[4].startswith("./run.sh run ended ")
    assert re.fullmatch(r"\./run\.sh took \d+ s, planned \d+ s", record[5]), record[5]
    # the closing line names a report command that works from where run.sh was started
    closing = run.stdout.splitlines()[-1]
    prefix = "To write it again, or with other runs' folders beside it: "
    assert closing.startswith(prefix)
    command = closing[len(prefix):]
    if from_suite:
        assert command == "./report.sh results/" + folder.name
    else:
        assert command == f"{root}/report.sh {folder}"
    again = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True,
                           text=True, timeout=120)
    assert again.returncode == 0, again.stderr
    assert "1 reports (0 ended early), 0 input problems" in again.stdout
    # the page written at the end of the run already had the whole record: thermwatch's
    # report complete, no run without its end
    assert "1 reports (0 ended early), 0 input problems" in run.stdout
    # the console ends with the headline tables of the run, as report.sh prints them
    out = run.stdout.splitlines()
    tables = out[out.index("Writing the report of this run") + 2:]
    assert tables[:len(again.stdout.splitlines()) - 1] == again.stdout.splitlines()[:-1]
    host = machine_description(folder)["host"][0]
    assert re.match(r"^run +%s \d{4}-\d\d-\d\d host \(baseline\)$" % re.escape(host),
                    tables[tables.index("== thermwatch") + 1]), tables
    assert "samples" in "\n".join(tables)


def machine_description(folder):
    """The keys of machine.txt and their values, in order; every line "key: value"."""
    facts = {}
    for line in open(folder / "machine.txt").read().splitlines():
        if line.startswith("#"):
            continue
        key, sep, value = line.partition(":")
        assert sep and key and (value == "" or value.startswith(" ")), line
        value = value[1:]
        facts.setdefault(key, []).append(value)
    return facts


# What run.sh says of the machine and of the run: the machine's own facts, the targets, the
# note on one line (a line break in it makes no key of its own), and which program wrote
# which results file from which line
@pytest.mark.parametrize("note, shown", [
    ("", ""), ("lab bench\nemulated: host", "lab bench emulated: host")])
def test_the_machine_description(suite, note, shown):
    root, env = suite
    options = ["--note", note] if note else []
    run = subprocess.run([str(root / "run.sh"), "--target", "host"] + options, cwd=root,
                         env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    facts = machine_description(folder)
    uname = lambda flag: subprocess.run(["uname", flag], capture_output=True, text=True,
                                        check=True).stdout.strip()
    assert facts["architecture"] == [uname("-m")] and facts["kernel"] == [uname("-r")]
    assert facts["host"] == [folder.name.rsplit("-", 2)[0]]
    assert facts["cores"] == [str(os.cpu_count())]
    assert 0 < int(facts["memory MB"][0]) < 1 << 24
    assert facts["processor"][0] and facts["os"][0]
    assert ("board" in facts) == os.path.exists("/proc/device-tree/model")
    time.strptime(facts["started"][0], "%a %b %d %H:%M:%S %Y")
    assert facts["targets"] == ["host"] and facts["emulated"] == [""]
    assert facts["note"] == [shown]
    assert facts["results"] == ["host Thermwatch.txt 1", "host first.txt 1", "host second.txt 1"]
    # the machine's load before each program, in cores
    assert [b.rsplit(" ", 1)[0] for b in facts["busy"]] == ["host first", "host second"]
    assert all(re.fullmatch(r"\d+\.\d\d", b.rsplit(" ", 1)[1]) for b in facts["busy"])
    if os.path.exists("/sys/devices/system/cpu/cpu0/cache/index0/size"):
        assert re.fullmatch(r"L1d \d+ KB(, L\w+ \d+ KB)*", facts["caches"][0])


@pytest.mark.parametrize("sig, status", [(signal.SIGTERM, 143), (signal.SIGINT, 130)])
def test_an_interrupted_run(suite, sig, status):
    root, env = suite
    write(root / "build" / "host" / "bin" / "second", PROGRAM.format(seconds=60), 0o755)
    proc = subprocess.Popen([str(root / "run.sh"), "--target", "host"], cwd=root, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.time() + 60
    while not any(l.startswith("start second") for l in log_of(root)):
        assert time.time() < deadline and proc.poll() is None, proc.communicate()[0]
        time.sleep(0.1)
    proc.send_signal(sig)
    out = proc.communicate(timeout=30)[0]
    assert proc.returncode == status, out
    folder = results_folder(root)
    pid = int(next(l for l in log_of(root) if l.startswith("start second")).split()[2])
    assert not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z"
    assert not any(l.startswith("end second") for l in log_of(root))
    assert not thermwatch_running(root)
    assert not os.path.exists(folder / "data.bin")
    samples(folder)  # whole lines
    name = sig.name
    record = open(folder / "run.txt").read().splitlines()
    marks = [l for l in record if l.startswith("Interrupted")]
    assert len(marks) == 1
    # the program that ended has its line before the mark, the one stopped none
    assert re.fullmatch(r"first \(host\) ended with status 0 after \d+\.\d s, planned 1 s", record[1]), record
    assert record[2].startswith("thermwatch stopped by ./run.sh when the run was interrupted, ")
    assert record.index(marks[0]) == 3
    # the console names the report's command as at a normal end, and the record the stop
    command = "./report.sh results/" + folder.name
    assert out.splitlines()[-1].endswith(": " + command), out
    lines = run_record(folder)
    assert [(l["record"], l.get("outcome")) for l in lines[-3:]] == [
        ("program", "ok"), ("program", "interrupted"), ("end", None)]
    assert lines[-1]["interrupted"] == {"signal": name[len("SIG"):], "during": "second (host)",
                                        "runs ended": 1, "runs planned": 2}
    assert lines[-1]["monitor stopped"] == "when the run was interrupted"
    assert re.fullmatch(r"Interrupted by %s at .* 20\d\d during second \(host\), 1 of 2 program "
                        r"runs ended" % name, marks[0]), marks[0]
    report = subprocess.run([str(root / "report.sh"), str(folder)], env=env, capture_output=True,
                            text=True, timeout=120)
    # the page says it as run.txt does, from the record's end line
    assert "run.jsonl:%d: this run was interrupted: %s" % (len(lines), marks[0]) in \
        report.stderr, report.stderr


def test_thermwatch_runs_with_any_target(suite, tmp_path):
    # the x86 target alone: the host tree gives thermwatch only, built alone
    root, env = suite
    x86 = root / "build" / "x86"
    (x86 / "bin").mkdir(parents=True)
    shutil.copy(root / "build" / "host" / "bin" / "first", x86 / "bin" / "only")
    write(x86 / "programs.tsv", "only\tonly\tLabel X\t1\t-\t-\n")
    write(x86 / "build.ninja", "")
    shutil.copy(root / "build" / "host" / "system-state", x86 / "system-state")
    run = subprocess.run([str(root / "run.sh"), "--target", "x86"], cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert [l.split()[:2] for l in log_of(root)] == [["start", "only"], ["end", "only"]]
    # each tree brought up to date and its dry run for the plan, then the builds: of the
    # programs that run alone (the unit tests are ./test.sh's)
    assert open(tmp_path / "cmake.log").read().splitlines() == [
        "--build --preset x86 --target build.ninja", "--build --preset x86 --target only -- -n",
        "--build --preset host --target build.ninja",
        "--build --preset host --target thermwatch -- -n",
        "--build --preset x86 --target build.ninja", "--build --preset x86 --target only",
        "--build --preset host --target build.ninja", "--build --preset host --target thermwatch"]
    folder = results_folder(root)
    assert len(samples(folder)) >= 2
    record = open(folder / "run.txt").read().splitlines()
    assert record[1].startswith("only (x86) ended with status 0 after ")
    assert record[2].startswith("thermwatch stopped by ./run.sh")


# A build that fails, after the one retry on a tree configured afresh: the compiler's error
# and the log named on the console, status 1, and nothing run or left behind.
def test_a_failed_build_stops_the_run(suite, tmp_path):
    root, env = suite
    write(tmp_path / "steps-host-fails", "")
    run = subprocess.run([str(root / "run.sh"), "--target", "host"], cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stdout + run.stderr
    lines = [re.sub(r"failed after %s$" % TIME, "failed after N", l) for l in run.stdout.splitlines()]
    at = lines.index("Building host")
    assert lines[at:at + 6] == [
        "Building host", "Building host: 1/2 steps, failed after N",
        "Building host failed: configuring it afresh and building again", "Configuring host",
        "Building host", "Building host: 1/2 steps, failed after N"]
    # the compiler's error and the failure on standard error
    errors = run.stderr.splitlines()
    assert "broken.cpp:1:13: error: expected ';' before '}' token" in errors
    assert errors[-1] == "Building host failed (log: %s/build/host.log)" % root
    assert "broken.cpp:1:13" in open(root / "build" / "host.log").read()
    # the plan was shown before the build; no program, no thermwatch, no results folder
    assert any(l.startswith("Plan: ") for l in lines[:at])
    assert log_of(root) == [] and not thermwatch_running(root)
    assert not os.path.exists(root / "results")


# A 64-bit ARM machine (a stand-in uname) with ARM trees of one program each: the probe
# program of the ARM compiler stand-in runs there, or is refused as by a 64-bit-only core.
# Emulated programs go through a qemu stand-in that notes how it was called.
ARM_COMPILER = """#!/bin/sh
out=""
while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
cat >/dev/null
if [ -e {flag} ]; then echo '#!/bin/sh' >"$out"; echo 'echo ok' >>"$out"
else printf '#!/bin/sh\\necho "$0: cannot execute binary file: Exec format error" >&2\\nexit 126\\n' >"$out"; fi
chmod 755 "$out"
"""


@pytest.fixture
def arm64(suite, tmp_path):
    root, env = suite
    bin_dir = tmp_path / "bin"
    write(bin_dir / "uname", '#!/bin/sh\n[ "$1" = -m ] && echo aarch64 || exec /bin/uname "$@"\n', 0o755)
    write(bin_dir / "arm-linux-gnueabihf-g++", ARM_COMPILER.format(flag=tmp_path / "runs-arm32"), 0o755)
    # the machine's own 64-bit code always runs
    write(bin_dir / "aarch64-linux-gnu-g++", ARM_COMPILER.format(flag=tmp_path), 0o755)
    write(bin_dir / "qemu-arm-static",
          '#!/bin/sh\necho "$*" >>%s\nwhile [ $# -gt 1 ]; do shift; done\nexec "$1"\n'
          % (tmp_path / "qemu.log"), 0o755)
    for target, label in (("armv6", "Label 6"), ("armv7", "Label 7"), ("aarch64", "Label 64")):
        tree = root / "build" / target
        (tree / "bin").mkdir(parents=True)
        write(tree / "bin" / f"{target}prog", PROGRAM.format(seconds=0), 0o755)
        write(tree / "programs.tsv", f"{target}prog\t{target}prog\t{label}\t1\t-\t-\n")
        write(tree / "build.ninja", "")
        shutil.copy(root / "build" / "host" / "system-state", tree / "system-state")
    return root, env


def qemu_calls(tmp_path):
    path = tmp_path / "qemu.log"
    return open(path).read().splitlines() if os.path.exists(path) else []


# ./run.sh alone where the probe runs and where it is refused, and --target armv7 there
ARM64_RUNS = [
    (True, [], ["armv6prog", "armv7prog", "aarch64prog", "first", "second"], []),
    (False, [], ["aarch64prog", "first", "second"], []),
    (False, ["--target", "armv7"], ["armv7prog"], ["-cpu cortex-a7 -L /usr/arm-linux-gnueabihf"]),
]


@pytest.mark.parametrize("probe_runs, options, programs, emulated", ARM64_RUNS)
def test_a_64_bit_arm_machine(arm64, tmp_path, probe_runs, options, programs, emulated):
    root, env = arm64
    if probe_runs:
        (tmp_path / "runs-arm32").touch()
    run = subprocess.run([str(root / "run.sh")] + options, cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    ran = [l.split()[1] for l in log_of(root) if l.startswith("start ")]
    assert ran == programs
    calls = qemu_calls(tmp_path)
    assert [c.rsplit(" ", 1)[0] for c in calls] == emulated
    folder = results_folder(root)
    refusal = ("this processor does not run its programs (the probe program: Exec format "
               "error); --target %s runs them under qemu")
    for target in ("armv6", "armv7"):
        skipped = f"Skipping target {target}: " + refusal % target
        assert (skipped in run.stdout.splitlines()) == (not probe_runs and not options)
        if f"{target}prog" not in programs:
            continue
        note = open(folder / f"{target}prog.txt").read()
        heading = next(l for l in run.stdout.splitlines() if f"{target}prog ({target}" in l)
        if emulated:
            assert note == f'{target} target, {target}prog build "Label 7", emulated by qemu\n'
            assert " - EMULATED by qemu, speeds mean nothing; " in heading
            assert calls[-1].endswith(f"/build/{target}/bin/{target}prog")
        else:
            label = "Label 6" if target == "armv6" else "Label 7"
            assert note == f'{target} target, {target}prog build "{label}"\n'
            assert "EMULATED" not in heading
    # the 64-bit ARM programs are the machine's own: native, unmarked
    if "aarch64prog" in programs:
        assert open(folder / "aarch64prog.txt").read() == 'aarch64 target, aarch64prog build "Label 64"\n'
    # the machine description says which targets ran under the emulator
    facts = machine_description(folder)
    ran = [p[:-len("prog")] for p in programs if p.endswith("prog")]
    assert facts["emulated"] == ["armv7" if emulated else ""]
    assert facts.get("emulator armv7") == (["qemu"] if emulated else None)
    assert ["%s %sprog.txt 1" % (t, t) for t in ran] == \
        [r for r in facts["results"] if "prog.txt" in r]


# ---- The time plan -------------------------------------------------------------------------

TIME = r"(\d+ s|\d+ min \d\d s|\d+ h \d\d min \d\d s)"
PLAN = re.compile(r"Plan: (?:nothing to build|build host \((\d+) steps? on (\d+) cores?\), about %s); "
                  r"(\d+) program runs? \((?:(\d+) of each program; )?each after a 1 s look at "
                  r"the machine's load\), about %s; the report, about (\d+) s" % (TIME, TIME))
EXPECTED = re.compile(r"Expected to take about %s in all, of which %s have passed" % (TIME, TIME))
START = re.compile(r'=== \[(\d+)/(\d+)\] (\S+) \(host, "Label"\)(?:, run (\d+) of (\d+))?, '
                   r'about (\d+) s; %s elapsed, about %s to go ===' % (TIME, TIME))
ENDED = re.compile(r"=== (\S+) ended with status 0 after %s ===" % TIME)
TOOK = re.compile(r"This run took %s; it was expected to take about %s" % (TIME, TIME))


def seconds_of(shown):
    """Seconds of a time as run.sh shows it."""
    seconds = 0
    for number in re.findall(r"\d+", shown):
        seconds = seconds * 60 + int(number)
    return seconds


def matches(pattern, lines):
    return [m for m in map(pattern.fullmatch, lines) if m]


# (the seconds of the programs' manifest rows, the steps the host tree has to build, the
# runs of each program)
PLANS = [([3, 70, 5], 0, 1), ([1, 125], 12, 3), ([4000], 1, 1), ([0, 0, 59, 61], 300, 2)]


@pytest.mark.parametrize("rows, steps, repeat", PLANS)
def test_the_plan_adds_up(suite, tmp_path, rows, steps, repeat):
    root, env = suite
    tree = root / "build" / "host"
    names = [f"p{i}" for i in range(1, len(rows) + 1)]
    for name in names:
        write(tree / "bin" / name, PROGRAM.format(seconds=0), 0o755)
    write(tree / "programs.tsv", "".join(f"{n}\t{n}\tLabel\t{s}\t-\t-\n" for n, s in zip(names, rows))
          + "thermwatch\tthermwatch\t(none)\t11\t-\tmonitor\n")
    if steps:
        write(tmp_path / "steps-host", f"{steps}\n")
    started = time.time()
    options = ["--repeat", str(repeat)] if repeat > 1 else []
    run = subprocess.run([str(root / "run.sh"), "--target", "host"] + options, cwd=root,
                         env=env, capture_output=True, text=True, timeout=120)
    wall = time.time() - started
    assert run.returncode == 0, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    [plan], [expected], [took] = matches(PLAN, lines), matches(EXPECTED, lines), matches(TOOK, lines)
    # the announced total: the time passed, the build's estimate, every run of the programs
    # with the second before each, and the report
    build = seconds_of(plan.group(3)) if steps else 0
    programs, report = seconds_of(plan.group(6)), int(plan.group(7))
    runs = [(name, s) for name, s in zip(names, rows) for _ in range(repeat)]
    assert int(plan.group(4)) == len(runs) and programs == (sum(rows) + len(rows)) * repeat
    assert plan.group(5) == (str(repeat) if repeat > 1 else None)
    passed, total = seconds_of(expected.group(2)), seconds_of(expected.group(1))
    assert total == passed + build + programs + report
    if steps:
        assert int(plan.group(1)) == steps and int(plan.group(2)) == len(os.sched_getaffinity(0))
        assert build >= 1
        # the build, after the plan and before the programs, with its closing line
        at = lines.index("Building host")
        assert lines.index(expected.group(0)) < at
        assert re.fullmatch(r"Building host: %d/%d steps, done in %s" % (steps, steps, TIME), lines[at + 1])
        assert at + 1 < next(i for i, l in enumerate(lines) if l.startswith("Running "))
        shown = [l for l in open(root / "build" / "host.log").read().splitlines() if l.startswith("[")]
        assert shown == [f"[{i}/{steps}] Building step {i}" for i in range(1, steps + 1)]
    else:
        assert "Building host: " not in run.stdout and "nothing to build" in plan.group(0)
    # every start line: the programs from this one on and the report still to go, the
    # programs' plan re-estimated from the steps done: as many times over as all steps take
    # of their plan, the rest counted at its plan (the steps done took the time since the
    # first began, within the whole seconds shown)
    starts = matches(START, lines)
    assert [m.group(3) for m in starts] == [name for name, _ in runs]
    elapsed = []
    for k, m in enumerate(starts):
        assert (int(m.group(1)), int(m.group(2)), int(m.group(6))) == (k + 1, len(runs), runs[k][1])
        if repeat > 1:
            assert (int(m.group(4)), int(m.group(5))) == (k % repeat + 1, repeat)
        else:
            assert m.group(4) is None
        elapsed.append(seconds_of(m.group(7)))
        rest, done = sum(s + 1 for _, s in runs[k:]), sum(s + 1 for _, s in runs[:k])
        if k == 0:
            assert seconds_of(m.group(8)) == rest + report
        else:
            spent = elapsed[k] - elapsed[0]
            low, high = [rest * (max(0, t) + rest) / (done + rest) for t in (spent - 1, spent + 1)]
            assert math.floor(low) <= seconds_of(m.group(8)) - report <= math.ceil(high), (low, high)
    # bash's SECONDS counts the clock's whole seconds since the shell began, so it can be up
    # to one second ahead of the time measured here
    assert passed <= elapsed[0] and elapsed == sorted(elapsed) and elapsed[-1] <= wall + 1
    assert [m.group(1) for m in matches(ENDED, lines)] == [name for name, _ in runs]
    # the closing figures: the time it took, against the same plan
    assert seconds_of(took.group(2)) == total
    assert elapsed[-1] <= seconds_of(took.group(1)) <= wall + 1
    record = open(results_folder(root) / "run.txt").read().splitlines()
    assert record[-1] == f"./run.sh took {seconds_of(took.group(1))} s, planned {total} s"


# A tree that re-checks its globs at every build: planned at the steps that rebuild
# something, "nothing to build" where there are none.
@pytest.mark.parametrize("steps", [0, 3])
def test_the_plan_counts_no_step_for_the_re_check_of_globs(suite, tmp_path, steps):
    root, env = suite
    write(tmp_path / "steps-host-globs", "")
    if steps:
        write(tmp_path / "steps-host", f"{steps}\n")
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    [plan] = matches(PLAN, run.stdout.splitlines())
    if steps:
        assert plan.group(1) == str(steps)
        assert f"Building host: {steps}/{steps} steps, done in " in run.stdout
    else:
        assert plan.group(0).startswith("Plan: nothing to build; ")
        assert "Building host: " not in run.stdout
    # the dry run, and again over a build file that includes the tree's
    dry = [c for c in open(tmp_path / "cmake.log").read().splitlines() if " -n" in c]
    assert dry == ["--build --preset host --target first thermwatch -- -n",
                   "--build --preset host --target first thermwatch -- -n -f /dev/stdin"]


# A run keeps the times it measured beside the build trees, and the next run is planned from
# them: its program's step, the report (per report of the folder: the program's and
# thermwatch's), the archive and the run's own work around them.
def test_a_second_run_is_planned_from_the_times_the_first_measured(suite):
    root, env = suite
    command = [str(root / "run.sh"), "--target", "host", "--program", "first"]
    first = subprocess.run(command, cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert first.returncode == 0, first.stdout + first.stderr
    lines = open(root / "build" / "measured-seconds.tsv").read().splitlines()
    kept = {what: float(seconds) for what, seconds in (l.split("\t") for l in lines)}
    assert sorted(kept) == ["archive", "report, per report", "run host first", "start and end"]
    # the program sleeps 2 s after its look at the machine's load
    assert kept["run host first"] >= 3
    second = subprocess.run(command, cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert second.returncode == 0, second.stdout + second.stderr
    out = second.stdout.splitlines()
    [plan], [expected] = matches(PLAN, out), matches(EXPECTED, out)
    [start] = [l for l in out if l.startswith("=== [1/1] first ")]
    # whole seconds to the nearest, the end's at least one
    assert seconds_of(plan.group(6)) == math.floor(round(kept["run host first"], 2) + 0.5)
    assert int(plan.group(7)) == max(1, math.floor(round(
        2 * kept["report, per report"] + kept["archive"] + kept["start and end"], 2) + 0.5))
    assert start.startswith('=== [1/1] first (host, "Label A"), about %d s; '
                            % round(kept["run host first"] - 1))
    assert seconds_of(expected.group(1)) == \
        seconds_of(expected.group(2)) + seconds_of(plan.group(6)) + int(plan.group(7))


# ---- Programs chosen by name ---------------------------------------------------------------

# A host tree of three builds, two of them of one program (their executables' names differ
# from it), and an x86 tree of one more; thermwatch is the host tree's monitor.
@pytest.fixture
def named(suite):
    root, env = suite
    host = root / "build" / "host"
    for name in ("alpha", "beta", "gamma"):
        write(host / "bin" / name, PROGRAM.format(seconds=0), 0o755)
    write(host / "programs.tsv",
          "alpha\talphaprog\tLabel A\t1\t-\t-\n"
          "beta\tbetaprog\tLabel B\t1\t-\t-\n"
          "gamma\talphaprog\tLabel G\t1\t-\t-\n"
          "thermwatch\tthermwatch\t(none)\t11\t-\tmonitor\n")
    x86 = root / "build" / "x86"
    (x86 / "bin").mkdir(parents=True)
    write(x86 / "bin" / "delta", PROGRAM.format(seconds=0), 0o755)
    write(x86 / "programs.tsv", "delta\tdeltaprog\tLabel D\t1\t-\t-\n")
    write(x86 / "build.ninja", "")
    shutil.copy(host / "system-state", x86 / "system-state")
    return root, env


def builds_of(tmp_path):
    """The builds run.sh made (not its dry runs): each tree with the targets it named."""
    calls = open(tmp_path / "cmake.log").read().splitlines()
    return [c for c in calls if not c.endswith(" -n") and not c.endswith(" build.ninja")]


# (options, the programs run in order, the builds made)
CHOSEN = [
    (["--program", "alpha"], ["alpha"], ["--build --preset host --target alpha thermwatch"]),
    # a program's name takes all its builds, in the manifest's order
    (["--program", "alphaprog"], ["alpha", "gamma"],
     ["--build --preset host --target alpha gamma thermwatch"]),
    (["--program", "beta", "--program=alpha"], ["alpha", "beta"],
     ["--build --preset host --target alpha beta thermwatch"]),
    (["--program", "gamma", "--program", "alphaprog"], ["alpha", "gamma"],
     ["--build --preset host --target alpha gamma thermwatch"]),
    # with --target: the trees with none of the programs are not built
    (["--target", "x86", "--program", "delta"], ["delta"],
     ["--build --preset x86 --target delta", "--build --preset host --target thermwatch"]),
    (["--target", "x86", "--target", "host", "--program", "beta", "--program", "deltaprog"],
     ["delta", "beta"],
     ["--build --preset x86 --target delta", "--build --preset host --target beta thermwatch"]),
    (["--target", "x86", "--target", "host", "--program", "beta"], ["beta"],
     ["--build --preset host --target beta thermwatch"]),
]


@pytest.mark.parametrize("options, programs, builds", CHOSEN)
def test_programs_chosen_by_name(named, tmp_path, options, programs, builds):
    root, env = named
    if "--target" not in options:
        options = ["--target", "host"] + options
    run = subprocess.run([str(root / "run.sh")] + options, cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert [l.split()[1] for l in log_of(root) if l.startswith("start ")] == programs
    assert builds_of(tmp_path) == builds
    assert "%d program run" % len(programs) in run.stdout
    record = open(results_folder(root) / "run.txt").read().splitlines()
    assert [l.split()[0] for l in record if " ended with status " in l] == programs


# (options, the name refused and the near miss named, the valid names listed)
REFUSED = [
    (["--target", "host", "--program", "epsilon"], "epsilon",
     "alpha, alphaprog, beta, betaprog, gamma, thermwatch"),
    # a part of a name, two names in one, a name of a tree not chosen
    (["--target", "host", "--program", "alph"], "alph, did you mean alpha?",
     "alpha, alphaprog, beta, betaprog, gamma, thermwatch"),
    (["--target", "host", "--program", "alpha beta"], "alpha beta, did you mean alpha?",
     "alpha, alphaprog, beta, betaprog, gamma, thermwatch"),
    (["--target", "host", "--program", "delta"], "delta, did you mean beta?",
     "alpha, alphaprog, beta, betaprog, gamma, thermwatch"),
    (["--target", "x86", "--program", "alpha"], "alpha", "delta, deltaprog, thermwatch"),
    # one unknown name among known ones refuses the run
    (["--target", "x86", "--program", "delta", "--program", "zeta"], "zeta, did you mean delta?",
     "delta, deltaprog, thermwatch"),
]


@pytest.mark.parametrize("options, name, valid", REFUSED)
def test_unknown_programs_are_refused(named, tmp_path, options, name, valid):
    root, env = named
    run = subprocess.run([str(root / "run.sh")] + options, cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 2, run.stdout + run.stderr
    assert run.stderr.splitlines() == ["Unknown program: %s (%s)" % (name, valid)]
    # refused before any tree is configured or built
    assert log_of(root) == [] and not os.path.exists(tmp_path / "cmake.log")
    assert not os.path.exists(root / "results")


def test_program_needs_a_name(named):
    root, env = named
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program"], cwd=root,
                         env=env, capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (2, "", "--program needs a name\n")


# ---- Repeated runs and the machine's load --------------------------------------------------

# A Dhrystone stand-in: appends a short report to Dhry.txt whose rating is the next of its
# figures, in turn, as many reports as the file holds already.
DHRY = """#!/bin/bash
figures=({figures})
count=$(grep -c '^ Dhrystone Benchmark' Dhry.txt 2>/dev/null)
read -r note
cat >>Dhry.txt <<TEXT

 Dhrystone Benchmark 2.1 Stand-in, Wed Dec 30 17:59:08 2026
 VAX MIPS rating =  ${{figures[${{count:-0}} % ${{#figures[@]}}]}}
 Numeric results were correct
From File /proc/cpuinfo
model name	: Stand-in

From File /proc/version
Linux version stand-in
 

Additional information - $note
TEXT
"""


@pytest.fixture
def dhry(suite):
    """The suite with a third program, dhry; DHRY_FIGURES(figures) writes its ratings."""
    root, env = suite
    tree = root / "build" / "host"
    with open(tree / "programs.tsv", "a") as f:
        f.write("dhry\tdhrystone\tLabel D\t1\t-\t-\n")
    return root, env, lambda figures: write(tree / "bin" / "dhry",
                                            DHRY.format(figures=" ".join(figures)), 0o755)


def dhry_reports(folder):
    return [l.split()[-1] for l in open(folder / "Dhry.txt") if l.startswith(" VAX MIPS")]


def repeat_three(dhry):
    """./run.sh --repeat 3 of dhry rating 100.00, 104.00 and 98.00 in turn: the results
    folder, the console, and the page with the spread of the three reports."""
    root, env, figures = dhry
    figures(["100.00", "104.00", "98.00"])
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "dhry",
                          "--repeat", "3"], cwd=root, env=env, capture_output=True,
                         text=True, timeout=180)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    assert dhry_reports(folder) == ["100.00", "104.00", "98.00"]
    page = open(folder / "report" / "report.html").read()
    # a CV of 3.035 %: shown with the decimal that keeps it from reading as the threshold
    cv = statistics.stdev([100, 104, 98]) / statistics.mean([100, 104, 98]) * 100
    assert "%.2f" % cv == "3.03"
    assert "3 runs, min 98.00, max 104.00, CV 3.03 %, UNSTABLE" in page
    rows = [r for r in csv.DictReader(open(folder / "report" / "results.csv"))
            if r["test"] == "VAX MIPS"]
    [row] = [r for r in rows if r["statistic"] == "median"]  # worked out: a row of its own
    assert (row["runs"], row["value"], row["unstable"]) == ("3", "100.00", "true")
    assert [r["value"] for r in rows if r["kind"] == "raw"] == ["100.00", "104.00", "98.00"]
    return folder, run.stdout, page


def test_repeated_runs(dhry):
    # three reports in one file, each with its own results line and its run's record, and
    # the page with their spread
    folder, out, page = repeat_three(dhry)
    assert "median of" in out and "3 runs, min 98.00, max 104.00" in out
    facts = machine_description(folder)
    assert [r for r in facts["results"] if "Dhry" in r] == \
        ["host Dhry.txt 1", "host Dhry.txt 13", "host Dhry.txt 25"]
    assert [b.rsplit(" ", 1)[0] for b in facts["busy"]] == ["host dhry"] * 3
    record = open(folder / "run.txt").read().splitlines()
    assert len([l for l in record if l.startswith("dhry (host) ended with status 0")]) == 3
    starts = [l for l in out.splitlines() if l.startswith("=== [")]
    assert [l.split(",")[1:3] for l in starts] == [[' "Label D")', " run %d of 3" % k]
                                                   for k in (1, 2, 3)]
    assert [l.split()[1] for l in starts] == ["[1/3]", "[2/3]", "[3/3]"]
    assert "4 reports (0 ended early)" in out  # with thermwatch's


# (the stand-in's ratings in turn, the runs made, the console's closing line for dhry)
AUTO = [
    (["100", "101", "100"], 3, "below 3 %"),
    # a spread that settles: 3.9 % after three runs, 2.8 % after six
    (["100", "107", "100", "100", "100", "100"], 6, "below 3 %"),
    (["100", "120"], 10, "stopped at ten"),
    # a spread of 3.04 % after three runs, shown as "3.0" to one decimal: above 3 %, so run
    # again (the page marks it UNSTABLE), then 2.48 % after four
    (["100", "103.04", "96.96"], 4, "below 3 %"),
]


@pytest.mark.parametrize("ratings, runs, why", AUTO)
def test_repeat_auto(dhry, ratings, runs, why):
    root, env, figures = dhry
    figures(ratings)
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "dhry",
                          "--repeat", "auto"], cwd=root, env=env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    made = dhry_reports(folder)
    assert made == [ratings[k % len(ratings)] for k in range(runs)]
    values = [float(v) for v in made]
    cv = "%.1f" % (statistics.stdev(values) / statistics.mean(values) * 100)
    said = [l for l in run.stdout.splitlines() if l.startswith("dhry (host): ")]
    if why == "below 3 %":
        assert said[-1] == "dhry (host): %d runs, spread %s %%, below 3 %%" % (runs, cv)
    else:
        assert said[-1] == "dhry (host): 10 runs, spread still %s %%: stopped at ten" % cv
    # each run again said with the spread so far, and added to the plan
    assert len(said) == runs - 2
    assert all(l.endswith("above 3 %: running it again") for l in said[:-1])
    assert "Plan: nothing to build; 3 program runs (3 of each program, up to 10 while its " \
        "figure spreads by more than 3 %; each after" in run.stdout
    starts = [l.split()[1] for l in run.stdout.splitlines() if l.startswith("=== [")]
    assert starts[-1] == "[%d/%d]" % (runs, runs)
    assert len(machine_description(folder)["busy"]) == runs
    # the page marks the figure unstable exactly where the console ran out of runs
    rows = [r for r in csv.DictReader(open(folder / "report" / "results.csv"))
            if r["test"] == "VAX MIPS" and r["runs"]]
    assert rows and {r["unstable"] for r in rows} == {"false" if why == "below 3 %" else "true"}


def test_repeat_auto_without_a_figure(suite):
    # first.txt is no results file of the suite: the program is not run again
    root, env = suite
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first",
                          "--repeat", "auto"], cwd=root, env=env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert [l.split()[1] for l in log_of(root) if l.startswith("start ")] == ["first"]
    said = [l for l in run.stdout.splitlines() if l.startswith("first (host): ")]
    assert len(said) == 1 and said[0].startswith("first (host): 1 run; no headline figure to "
                                                 "compare (") and said[0].endswith("): not run again")


@pytest.mark.parametrize("options, message", [
    (["--repeat", value], '--repeat takes a number of runs from 1 to 100, or auto, not "%s"' % value)
    for value in ("0", "-1", "junk", "101", "", "3x", "03", "auto3", "1e2")] + [
    (["--repeat=0"], '--repeat takes a number of runs from 1 to 100, or auto, not "0"'),
    (["--repeat"], "--repeat needs a number of runs, or auto")])
def test_bad_repeats_are_refused(suite, tmp_path, options, message):
    root, env = suite
    run = subprocess.run([str(root / "run.sh"), "--target", "host"] + options, cwd=root,
                         env=env, capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (2, "", message + "\n")
    assert not os.path.exists(root / "results") and not os.path.exists(tmp_path / "cmake.log")


# /proc/stat samples a second apart on four cores: cpu user nice system idle iowait irq
# softirq steal, the busy jiffies all but idle and iowait, 400 in all
STAT = "cpu  {user} 5 {system} {idle} 20 3 2 0 0 0\n" + "".join(
    "cpu%d 0 0 0 0 0 0 0 0 0 0\n" % k for k in range(4)) + "intr 12345\n"
BEFORE = STAT.format(user=1000, system=500, idle=9000)
# (the second sample, the cores busy recorded, the console's line or None)
LOADS = [
    (STAT.format(user=1150, system=540, idle=9210), "1.90",
     "Machine busy before first (host): other work kept 1.9 cores busy"),
    (STAT.format(user=1007, system=505, idle=9388), "0.12",
     "Machine busy before first (host): other work kept 0.1 cores busy"),
    (STAT.format(user=1004, system=500, idle=9396), "0.04", None),
    (BEFORE, None, "    (the machine's load could not be read from {files})"),
]


@pytest.mark.parametrize("after, cores, line", LOADS)
def test_the_machine_load(suite, tmp_path, after, cores, line):
    root, env = suite
    write(tmp_path / "before", BEFORE)
    write(tmp_path / "after", after)
    files = "%s:%s" % (tmp_path / "before", tmp_path / "after")
    env = dict(env, RUN_STAT_FILES=files)
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    said = [l for l in lines if l.startswith("Machine busy") or "machine's load could" in l]
    assert said == ([line.format(files=files)] if line else [])
    if said:  # between the program's start line and its run
        at = lines.index(said[0])
        assert lines[at - 1].startswith("=== [1/1] first ") and \
            lines[at + 1].startswith("=== first ended with status 0")
    facts = machine_description(results_folder(root))
    assert facts.get("busy") == (["host first " + cores] if cores else None)
    # the load is measured before the program's results lines
    text = open(results_folder(root) / "machine.txt").read()
    if cores:
        assert text.index("busy: host first") < text.index("results: host first.txt 1")


# /proc/stat samples of the cores (four by default), each at 100 busy and 900 idle ticks,
# then each after 1000 ticks (10 s) of which {busy} (core: ticks) were busy; the total line
# their sum
def per_core_stat(busy=None, count=4):
    cores = [(100 + busy.get(k, 0), 1900 - busy.get(k, 0)) if busy is not None else (100, 900)
             for k in range(count)]
    return "cpu  %d 0 0 %d 0 0 0 0 0 0\n" % (sum(b for b, _ in cores), sum(i for _, i in cores)) \
        + "".join("cpu%d %d 0 0 %d 0 0 0 0 0 0\n" % (k, b, i) for k, (b, i) in enumerate(cores))


# (core 1's busy ticks in the 10 s the samples span, whether the program ran busy): core 1
# is the quietest, so the programs are pinned to it; the other cores are 1.6 cores busy,
# under 75 % of the three
OWN_CORE = [(30, False), (150, True)]


@pytest.mark.parametrize("own, busy", OWN_CORE)
def test_the_other_work_while_it_ran(dhry, tmp_path, own, busy):
    if not {0, 1, 2, 3} <= os.sched_getaffinity(0):
        pytest.skip("the scripted samples are of cores 0 to 3, which this test may not use")
    root, env, figures = dhry
    figures(["100.00"])
    others = {0: 500, 2: 200, 3: 900}
    write(tmp_path / "before", per_core_stat())
    write(tmp_path / "after", per_core_stat({**others, 1: own}))
    env = dict(env, RUN_STAT_FILES="%s:%s" % (tmp_path / "before", tmp_path / "after"))
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "dhry"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    # the look before it sees the whole machine busy: the console's warning, as before
    assert "Machine busy before dhry (host): other work kept %.1f cores busy" % (
        (1600 + own) / 1000) in run.stdout
    assert machine_description(folder)["pinned"] == ["core 1"]
    (line,) = [json.loads(l) for l in open(folder / "run.jsonl")
               if json.loads(l)["record"] == "program"]
    d = line["interference"]
    assert line["core"] == 1 and d["cores"] == [1] and d["seconds"] == 10.0
    assert d["cores busy seconds"] == own / 100 and 0 < d["processor seconds"] < own / 100
    assert d["other work"] == round((own / 100 - d["processor seconds"]) / 10.0, 3)
    assert (d["other cores"], d["other busy seconds"], d["machine work"]) == (3, 16.0, 1.6)
    said = [l for l in run.stdout.splitlines() if l.startswith("    Machine busy while it ran")]
    page = open(folder / "report" / "report.html").read()
    cell = "%.2f on its core, 1.6 of 3 others)" % d["other work"]
    if busy:
        assert said == ["    Machine busy while it ran: %.2f cores of other work on its core "
                        "and 1.6 on the machine's 3 other cores" % d["other work"]]
        assert '<td class="busy">machine busy (' + cell in page
    else:
        assert said == [] and "<td>quiet (" + cell in page


# ---- The clock held ------------------------------------------------------------------------

def fake_sysfs(folder, khz, most=1500000, temp="48000"):
    """A sysfs of two processors at khz (of most at the highest) and one thermal zone."""
    for cpu in ("cpu0", "cpu1"):
        freq = folder / "devices" / "system" / "cpu" / cpu / "cpufreq"
        freq.mkdir(parents=True)
        write(freq / "scaling_cur_freq", "%d\n" % khz)
        write(freq / "cpuinfo_max_freq", "%d\n" % most)
        write(freq / "cpuinfo_min_freq", "600000\n")
    zone = folder / "class" / "thermal" / "thermal_zone0"
    zone.mkdir(parents=True)
    write(zone / "temp", temp + "\n")
    return folder


# The Dhrystone stand-in setting the fake clock to {during} kHz as it starts, for the rest of
# its run ({seconds} s): only a sample taken before that finds the maximum.
CLOCKED = """#!/bin/bash
for f in {sysfs}/devices/system/cpu/cpu*/cpufreq/scaling_cur_freq; do echo {during} >"$f"; done
sleep {seconds}
"""

# A firmware tool: get_throttled answers 0x0 the first time and {after} from then on; its
# other commands are the stand-in's, for thermwatch.
FIRMWARE = """#!/bin/sh
if [ "$1" = get_throttled ]; then
  if [ -e {state} ]; then echo "throttled={after}"; else touch {state}; echo "throttled=0x0"; fi
  exit 0
fi
exec {stand_in} "$@"
"""


def clocked_run(dhry, tmp_path, during, firmware=None, stand_in_on_path=False, seconds=1.6):
    """A run of dhry with the fake sysfs and the firmware tool given: the results folder and
    the report's CSV row and JSON record of its rating."""
    root, env, figures = dhry
    sysfs = fake_sysfs(tmp_path / "sys", 1500000)
    figures(["100"])
    script = root / "build" / "host" / "bin" / "dhry"
    body = open(script).read().split("\n", 1)[1]
    write(script, CLOCKED.format(sysfs=sysfs, during=during, seconds=seconds) + body, 0o755)
    bin_dir = tmp_path / "bin"
    if firmware:
        write(bin_dir / "vcgencmd", FIRMWARE.format(state=tmp_path / "asked", after=firmware,
                                                     stand_in=root / "monitor" / "vcgencmd"), 0o755)
    if stand_in_on_path:
        os.symlink(root / "monitor" / "vcgencmd", bin_dir / "vcgencmd")
    env = dict(env, RUN_SYSFS=str(sysfs))
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "dhry"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    report = folder / "report"
    [row] = [r for r in csv.DictReader(open(report / "results.csv")) if r["test"] == "VAX MIPS"]
    [data] = [r for r in json.load(open(report / "results.json"))["reports"]
              if r["program"] == "dhrystone"]
    return folder, run, row, data


CLOCK_LINE = re.compile(r"host dhry (\d+) (\d+) 48\.0 (\d+) (\d+)")


# (the clock the program holds, whether it is marked reduced)
@pytest.mark.parametrize("during, reduced", [(600000, True), (1500000, False)])
def test_the_clock_held(dhry, tmp_path, during, reduced):
    folder, run, row, data = clocked_run(dhry, tmp_path, during)
    facts = machine_description(folder)
    [clock] = facts["clock"]
    m = CLOCK_LINE.fullmatch(clock)
    assert m, clock
    low, high, below, samples = map(int, m.groups())
    # about four samples over the 1.6 s (fewer on a busy machine), one of them perhaps before
    # the clock fell
    assert 2 <= samples <= 8 and high <= 1500 and facts["max MHz"] == ["1500"]
    assert "throttled" not in facts  # no firmware tool here
    page = open(folder / "report" / "report.html").read()
    if reduced:
        assert low == 600 and below >= samples - 1 and below > samples / 10
        assert "clock reduced (600 MHz)" in page and "clock reduced (600 MHz)" in run.stdout
        assert (row["min MHz"], row["clock reduced"], data["clock reduced"]) == ("600", "true", True)
    else:
        assert (low, high, below) == (1500, 1500, 0)
        # (the legend of the marks names every mark; no cell carries this one)
        assert "clock reduced (" not in page and ">held<" in page
        assert (row["min MHz"], row["clock reduced"], data["clock reduced"]) == ("1500", "false", False)
    assert row["max C"] == "48.0" and data["clock"]["samples"] == samples
    # the clock line before the program's results line
    text = open(folder / "machine.txt").read()
    assert text.index("busy: host dhry") < text.index("clock: host dhry") < \
        text.index("results: host Dhry.txt 1")


# the firmware tool's flags after the program: (after, reduced); the stand-in on PATH is not
# taken for the firmware tool
@pytest.mark.parametrize("after, reduced", [("0x50005", True), ("0x0", False)])
def test_the_firmware_flags(dhry, tmp_path, after, reduced):
    folder, run, row, data = clocked_run(dhry, tmp_path, 1500000, firmware=after, seconds=0)
    facts = machine_description(folder)
    assert facts["throttled"] == ["host dhry 0x0 " + after]
    page = open(folder / "report" / "report.html").read()
    assert ("clock reduced (1500 MHz; under-voltage, throttled)" in page) == reduced
    assert (row["clock reduced"], data["clock reduced"]) == (("true", True) if reduced else ("false", False))
    assert data["clock"]["throttled after"] == after


def test_the_stand_in_is_no_firmware_tool(dhry, tmp_path):
    # the suite's stand-in, linked on PATH as vcgencmd and made to answer get_throttled, is
    # still not asked for the board's flags
    stand_in = dhry[0] / "monitor" / "vcgencmd"
    text = open(stand_in).read().split("\n", 1)
    write(stand_in, text[0] + '\n[ "$1" = get_throttled ] && { echo throttled=0x5; exit 0; }\n'
          + text[1], 0o755)
    folder, run, row, data = clocked_run(dhry, tmp_path, 1500000, stand_in_on_path=True,
                                         seconds=0)
    assert "throttled" not in machine_description(folder)
    assert data["clock"]["throttled before"] is None and row["clock reduced"] == "false"


def test_no_cpufreq_records_nothing(dhry, tmp_path):
    # an empty sysfs, as in a container: no clock line, no marks
    root, env, figures = dhry
    figures(["100"])
    (tmp_path / "empty").mkdir()
    env = dict(env, RUN_SYSFS=str(tmp_path / "empty"))
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "dhry"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    facts = machine_description(folder)
    assert "clock" not in facts and "max MHz" not in facts
    assert "clock held" not in run.stdout and "clock reduced" not in run.stdout
    [row] = [r for r in csv.DictReader(open(folder / "report" / "results.csv"))
             if r["test"] == "VAX MIPS"]
    assert row["clock reduced"] == "" and row["value"] == "100"



# ---- The run record, run.jsonl -------------------------------------------------------------

def run_record(folder):
    """The lines of run.jsonl, each a JSON object with its kind."""
    lines = [json.loads(l) for l in open(folder / "run.jsonl").read().splitlines()]
    assert all("record" in l for l in lines), lines
    return lines


# The stand-in program notes its address-space layout and the cores it may run on
LAYOUT = """#!/bin/bash
echo "$(basename "$0") $(cat /proc/$$/personality) $(sed -n 's/^Cpus_allowed_list:\\t//p' /proc/$$/status)" >>"$(dirname "$0")/../../../layouts.log"
"""


def layouts(root):
    """(program, whether its layout was fixed, the cores it could run on) of each run."""
    out = []
    for line in open(root / "layouts.log").read().splitlines():
        name, personality, cores = line.split()
        out.append((name, bool(int(personality, 16) & 0x0040000), cores))
    return out


# (options, layout fixed, pinned)
LAYOUTS = [([], True, True), (["--layout", "random"], False, True),
           (["--no-pin"], True, False), (["--layout", "random", "--no-pin"], False, False)]


@pytest.mark.parametrize("options, fixed, pinned", LAYOUTS)
def test_the_run_record(suite, tmp_path, options, fixed, pinned):
    root, env = suite
    for name in ("first", "second"):
        path = root / "build" / "host" / "bin" / name
        body = open(path).read().split("\n", 1)[1]
        write(path, LAYOUT + body, 0o755)
    # every core equally quiet in the samples: the programs' core is the last of those allowed
    write(tmp_path / "before", per_core_stat(count=os.cpu_count()))
    write(tmp_path / "after", per_core_stat({}, count=os.cpu_count()))
    env = dict(env, RUN_STAT_FILES="%s:%s" % (tmp_path / "before", tmp_path / "after"))
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--note", "the note"]
                         + options, cwd=root, env=env, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    folder = results_folder(root)
    lines = run_record(folder)
    assert [l["record"] for l in lines] == ["run", "machine", "build", "monitor", "program",
                                            "program", "end"]
    head, facts, build, monitor, first, second, end = lines
    allowed = sorted(os.sched_getaffinity(0))
    core = allowed[-1] if pinned and len(allowed) > 1 else None
    assert (head["format"], head["targets"], head["emulated"], head["note"], head["repeat"]) == \
        (1, ["host"], {}, "the note", 1)
    assert head["layout"] == ("fixed" if fixed else "random")
    # the look that chose it: every allowed core at no share, of all its work and at the
    # normal priority
    assert head["pinning"] == (None if core is None else {
        "core": core, "look": {str(c): [0.0, 0.0] for c in allowed}})
    assert head["suite"] == {"commit": None, "changes": None}  # no git checkout
    assert facts["host"] == machine_description(folder)["host"][0]
    assert facts["cores"] == os.cpu_count() and facts["memory MB"] > 0
    assert (build["tree"], build["compiler"]) == ("host", None)  # a stand-in tree: no cache
    assert (monitor["executable"], monitor["results file"], monitor["first line"]) == \
        ("thermwatch", "Thermwatch.txt", 1)
    for step, line, name in ((1, first, "first"), (2, second, "second")):
        assert (line["step"], line["run"], line["of runs"], line["executable"], line["label"]) == \
            (step, 1, 1, name, "Label A" if name == "first" else "Label B")
        assert (line["results file"], line["first line"], line["last line"]) == \
            ("%s.txt" % name, 1, 1)
        assert (line["status"], line["normal status"], line["outcome"], line["complete"]) == \
            (0, 0, "ok", None)
        assert (line["core"], line["layout"], line["interrupted"]) == \
            (core, head["layout"], False)
        assert line["planned seconds"] == 1 and 1.5 <= line["seconds"] < 60
        assert line["busy cores"] is not None and line["emulator"] is None
    assert end["failed"] == [] and end["interrupted"] is None
    assert end["monitor stopped"] == "when the last program ended"
    # what the programs themselves saw
    seen = layouts(root)
    assert [s[0] for s in seen] == ["first", "second"]
    assert all(s[1] == fixed for s in seen), seen
    assert all(s[2] == (str(core) if core is not None else
                        open("/proc/self/status").read().split("Cpus_allowed_list:\t")[1].split()[0])
               for s in seen), seen


# ---- Faults of the run ---------------------------------------------------------------------

# (what stands where the results folder goes, the message's start)
FOLDERS = [("file", "Cannot make the results folder "), ("under-file", "Cannot make the results folder ")]


@pytest.mark.parametrize("blocker, message", FOLDERS)
def test_a_results_folder_that_cannot_be_made(suite, tmp_path, blocker, message):
    root, env = suite
    options = []
    if blocker == "file":
        write(root / "results", "not a folder\n")
    else:
        write(tmp_path / "plain", "a file\n")
        options = ["--results", str(tmp_path / "plain" / "runs")]
    run = subprocess.run([str(root / "run.sh"), "--target", "host"] + options, cwd=root,
                         env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stdout + run.stderr
    errors = run.stderr.splitlines()
    assert len(errors) == 1 and errors[0].startswith(message), errors
    assert "Running" not in run.stdout and log_of(root) == [] and not thermwatch_running(root)


def test_results_elsewhere(suite, tmp_path):
    root, env = suite
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first",
                          "--results", str(tmp_path / "runs")], cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    [name] = run_folders(tmp_path / "runs")
    assert open(tmp_path / "runs" / name / "first.txt").read().endswith("first build \"Label A\"\n")
    assert not os.path.exists(root / "results")


def test_a_taken_name_is_never_written_into(suite, tmp_path):
    # every name of the coming seconds is taken by a link to another folder: the run makes
    # its own folder, with a suffix, and writes nothing through the link
    root, env = suite
    host = subprocess.run(["hostname", "-s"], capture_output=True, text=True).stdout.strip()
    decoy = tmp_path / "decoy"
    decoy.mkdir()
    (root / "results").mkdir()
    now = int(time.time())
    for t in range(now, now + 60):
        os.symlink(decoy, root / "results" / ("%s-%s" % (host, time.strftime("%Y%m%d-%H%M%S",
                                                                              time.localtime(t)))))
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    made = [n for n in run_folders(root / "results") if not os.path.islink(root / "results" / n)]
    assert len(made) == 1 and made[0].endswith("-2"), made
    assert os.listdir(decoy) == []


def test_two_runs_at_once_get_two_folders(suite):
    root, env = suite
    procs = [subprocess.Popen([str(root / "run.sh"), "--target", "host", "--program", "first"],
                              cwd=root, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True) for _ in range(2)]
    outs = [p.communicate(timeout=120)[0] for p in procs]
    assert [p.returncode for p in procs] == [0, 0], outs
    folders = run_folders(root / "results")
    assert len(folders) == 2, folders
    for name in folders:
        record = open(root / "results" / name / "run.txt").read().splitlines()
        assert len([l for l in record if l.startswith("first (host) ended")]) == 1
    # both imported into the one archive as they ended, each once
    with contextlib.closing(sqlite3.connect(root / "results" / "archive.sqlite")) as db:
        archived = sorted(r[0] for r in db.execute("SELECT folder FROM runs"))
    assert sorted(os.path.basename(f) for f in archived) == sorted(folders), archived


def test_a_host_name_is_made_safe(suite, tmp_path):
    root, env = suite
    write(tmp_path / "bin" / "hostname", "#!/bin/sh\necho 'lab/../pi 4'\n", 0o755)
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    [name] = run_folders(root / "results")
    assert re.fullmatch(r"lab_\.\._pi_4-\d{8}-\d{6}", name), name
    assert machine_description(root / "results" / name)["host"] == ["lab/../pi 4"]


# A program of the report tool's with a whole or a cut report from the fixtures, ending with
# the status given
REPORTING = """#!/bin/bash
read -r note
head -n {lines} "$(dirname "$0")/streampacer.fixture" >>streampacer.txt
exit {status}
"""
STREAM_FIXTURE = os.path.join(SOURCE, "report", "tests", "fixtures", "vm", "streampacer.txt")

# (the program, the lines of its report written, its status, the console's end line, the
# outcome recorded, run.sh's status)
STATUSES = [
    ("streampacer", 55, 1, "=== streampacer ended with status 1 (its normal end) after ", "ok", 0),
    ("streampacer", 20, 1, "=== streampacer FAILED with status 1 after ", "failed", 1),
    ("streampacer", 55, 3, "=== streampacer FAILED with status 3 after ", "failed", 1),
    ("streampacer", 55, 0, "=== streampacer FAILED with status 0 after ", "failed", 1),
    ("first", 0, 0, "=== first ended with status 0 after ", "ok", 0),
    ("first", 0, 2, "=== first FAILED with status 2 after ", "failed", 1),
]


@pytest.mark.parametrize("program, lines, status, said, outcome, returncode", STATUSES)
def test_a_run_is_judged_by_its_normal_status(suite, program, lines, status, said, outcome,
                                              returncode):
    root, env = suite
    tree = root / "build" / "host"
    shutil.copy(STREAM_FIXTURE, tree / "bin" / "streampacer.fixture")
    if program == "streampacer":
        write(tree / "bin" / "streampacer", REPORTING.format(lines=lines, status=status), 0o755)
        with open(tree / "programs.tsv", "a") as f:
            f.write("streampacer\tstreampacer\tLabel S\t1\t-\t-\n")
    else:
        write(tree / "bin" / "first", "#!/bin/sh\nexit %d\n" % status, 0o755)
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", program],
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == returncode, run.stdout + run.stderr
    ends = [l for l in run.stdout.splitlines() if l.startswith("=== %s " % program)
            and (" ended " in l or " FAILED " in l)]
    assert len(ends) == 1 and ends[0].startswith(said), ends
    [line] = [l for l in run_record(results_folder(root)) if l["record"] == "program"]
    assert (line["status"], line["outcome"]) == (status, outcome)
    end = run_record(results_folder(root))[-1]
    assert end["failed"] == (["%s (host)" % program] if outcome == "failed" else [])
    # a failure is said last on standard error, where the fleet takes a host's reason from
    failures = [l for l in run.stderr.splitlines() if "failed: " in l]
    assert failures == (["1 program run failed: %s (host)" % program]
                        if outcome == "failed" else [])
    if program == "streampacer":
        assert (line["results file"], line["first line"], line["last line"]) == \
            ("streampacer.txt", 1, lines)
        assert (line["normal status"], line["complete"]) == (1, lines == 55)


def processes_of(root):
    """Pids of processes running an executable of the stand-in suite or a script of it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            cmdline = open(f"/proc/{pid}/cmdline", "rb").read().decode(errors="replace")
        except OSError:
            continue
        if exe.startswith(str(root)) or str(root / "build") in cmdline:
            found.append(int(pid))
    return found


def test_a_killed_run_leaves_nothing_running(suite):
    root, env = suite
    write(root / "build" / "host" / "bin" / "second", PROGRAM.format(seconds=60), 0o755)
    proc = subprocess.Popen([str(root / "run.sh"), "--target", "host"], cwd=root, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not any(l.startswith("start second") for l in log_of(root)):
        assert time.time() < deadline and proc.poll() is None
        time.sleep(0.1)
    pid = int(next(l for l in log_of(root) if l.startswith("start second")).split()[2])
    proc.kill()
    proc.wait()
    deadline = time.time() + 10
    while processes_of(root) and time.time() < deadline:
        time.sleep(0.1)
    assert processes_of(root) == [] and not thermwatch_running(root)
    assert not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z"
    # the record keeps the first program's line whole, and no end
    lines = run_record(results_folder(root))
    assert [l["record"] for l in lines][-1] == "program"
    assert (lines[-1]["executable"], lines[-1]["outcome"]) == ("first", "ok")


# (options, the message on standard error)
REFUSALS = [
    (["--target", "x86", "--program", "vectorpacer"],
     "vectorpacer has no build for x86 (it has for armv7, x86-64 and aarch64)"),
    (["--target", "x86", "--target", "host", "--program", "stridepacer"],
     "stridepacer has no build for x86 or host (it has for armv6, armv7, x86-64 and aarch64)"),
    (["--target", ""], 'Unknown target: "" (x86, x86-64, armv6, armv7, aarch64, host)'),
    (["--target", "x68"], "Unknown target: x68, did you mean x86? (x86, x86-64, armv6, armv7, "
                          "aarch64, host)"),
    (["--target", "x86_64"], "Unknown target: x86_64, did you mean x86-64? (x86, x86-64, armv6, "
                             "armv7, aarch64, host)"),
    (["--frobnicate"], "Unknown option: --frobnicate (see ./run.sh --help)"),
]


@pytest.mark.parametrize("options, message", REFUSALS)
def test_refusals_name_what_is_wrong(named, tmp_path, options, message):
    root, env = named
    run = subprocess.run([str(root / "run.sh")] + options, cwd=root, env=env,
                         capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (2, "", message + "\n")
    assert not os.path.exists(tmp_path / "cmake.log") and not os.path.exists(root / "results")


# A program that fills the disk as it ends, but for the room the run's own lines need: the
# record is whole, the page cannot be written.
FILLS_THE_DISK = """#!/bin/bash
read -r note
echo "$note" >first.txt
dd if=/dev/zero of=../../filler bs=4k 2>/dev/null
truncate -s -{room}K ../../filler
"""


@contextlib.contextmanager
def small_disk(tmp_path, size):
    """A tmpfs of that size mounted at tmp_path/disk for the test, unmounted afterwards; the
    test is skipped where none can be mounted."""
    disk = tmp_path / "disk"
    disk.mkdir()
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", str(disk)],
                           capture_output=True, text=True)
    if mount.returncode != 0:
        pytest.skip("no tmpfs can be mounted here: %s" % mount.stderr.strip())
    try:
        yield disk
    finally:
        subprocess.run(["umount", "-l", str(disk)])


def test_a_page_that_cannot_be_written_fails_the_run(suite, tmp_path):
    root, env = suite
    with small_disk(tmp_path, "1m") as disk:
        (disk / "runs").mkdir()
        write(root / "build" / "host" / "bin" / "first", FILLS_THE_DISK.format(room=32), 0o755)
        run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first",
                              "--no-archive", "--results", str(disk / "runs")], cwd=root,
                             env=env, capture_output=True, text=True, timeout=120)
        assert run.returncode == 1, run.stdout + run.stderr
        assert "No report page was written (see the messages above)" in run.stdout
        assert "No space left on device" in run.stderr and "Traceback" not in run.stderr
        # the folder is kept, its record whole
        [name] = os.listdir(disk / "runs")
        folder = disk / "runs" / name
        assert [json.loads(l)["record"] for l in open(folder / "run.jsonl")][-1] == "end"
        assert open(folder / "first.txt").read().startswith("host target")
        assert not os.path.exists(folder / "report" / "report.html")
        assert not thermwatch_running(root)


def test_a_full_disk_stops_the_run(suite, tmp_path):
    root, env = suite
    with small_disk(tmp_path, "256k") as disk:
        # the results folder's parent, full but for a few bytes
        (disk / "runs").mkdir()
        subprocess.run(["dd", "if=/dev/zero", "of=%s" % (disk / "filler"), "bs=4k"],
                       capture_output=True)
        run = subprocess.run([str(root / "run.sh"), "--target", "host", "--program", "first",
                              "--results", str(disk / "runs")], cwd=root, env=env,
                             capture_output=True, text=True, timeout=120)
        assert run.returncode == 1, run.stdout + run.stderr
        errors = run.stderr.splitlines()
        assert len(errors) == 1 and "the disk is full" in errors[0] and \
            "No space left on device" in errors[0], errors
        assert "Traceback" not in run.stderr and not thermwatch_running(root)
        assert log_of(root) == []


@pytest.mark.parametrize("options, runs", [
    ([], ['[1/3] alpha (host, "Label A"), about 1 s', '[2/3] beta (host, "Label B"), about 1 s',
          '[3/3] gamma (host, "Label G"), about 1 s']),
    (["-r", "2", "--program", "beta"], ['[1/2] beta (host, "Label B"), run 1 of 2, about 1 s',
                                        '[2/2] beta (host, "Label B"), run 2 of 2, about 1 s'])])
def test_a_dry_run_runs_nothing(named, tmp_path, options, runs):
    root, env = named
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--dry-run"] + options,
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    assert any(l.startswith("Plan: ") for l in lines)
    exes = "alpha beta gamma" if not options else "beta"
    assert [l for l in lines if l.startswith("Would ")] == \
        ["Would build in host: %s thermwatch" % exes] + ["Would run " + r for r in runs] + \
        ["Would run thermwatch in the background, from the first program to the end of the last"]
    assert lines[-1] == "Nothing was built or run (--dry-run)"
    # nothing built, run or written
    assert builds_of(tmp_path) == [] and log_of(root) == []
    assert not os.path.exists(root / "results")


# A file program of the stand-in suite: notes its arguments, as the run gave them
FILE_PROGRAM = """#!/bin/bash
echo "args $(basename "$0") $*" >>"$(dirname "$0")/../../../programs.log"
read -r note
"""


@pytest.fixture
def file_programs(suite):
    root, env = suite
    host = root / "build" / "host"
    for name in ("platterpacer", "sharepacer"):
        write(host / "bin" / name, FILE_PROGRAM, 0o755)
    write(host / "programs.tsv",
          "platterpacer\tplatterpacer\tLabel P\t1\t-\tdrive\n"
          "sharepacer\tsharepacer\tLabel S\t1\t-\tdrive\n"
          "thermwatch\tthermwatch\t(none)\t11\t-\tmonitor\n")
    return root, env


@pytest.mark.parametrize("options, said, given", [
    ([], ["sharepacer left out: it measures a network share, and none was named (name a folder "
          "on one with --share-dir DIR)",
          "    Data files go in the results folder: the drive measured is the results folder's "
          "drive"], ["args platterpacer "]),
    (["--data-dir", "DATA", "--share-dir", "SHARE"],
     ["    Data files go in DATA (--data-dir): the drive measured is the one it lies on",
      "    Data files go in SHARE (--share-dir): the drive measured is the one it lies on"],
     ["args platterpacer F DATA", "args sharepacer F SHARE"]),
    # named, sharepacer runs without a share, in the results folder
    (["--program", "sharepacer"],
     ["    Data files go in the results folder: the drive measured is the results folder's "
      "drive"], ["args sharepacer "])])
def test_the_file_programs_folders(file_programs, tmp_path, options, said, given):
    root, env = file_programs
    (tmp_path / "data").mkdir()
    (tmp_path / "share").mkdir()
    options = [{"DATA": str(tmp_path / "data"), "SHARE": str(tmp_path / "share")}.get(o, o)
               for o in options]
    run = subprocess.run([str(root / "run.sh"), "--target", "host", "--no-archive"] + options,
                         cwd=root, env=env, capture_output=True, text=True, timeout=120)
    lines = [l.rsplit(" (", 1)[0] if "Data files go" in l else l
             for l in run.stdout.replace(str(tmp_path / "data"), "DATA")
             .replace(str(tmp_path / "share"), "SHARE").splitlines()]
    assert [l for l in lines if "left out" in l or "Data files go" in l] == said
    assert [l.replace(str(tmp_path / "data"), "DATA").replace(str(tmp_path / "share"), "SHARE")
            for l in log_of(root) if l.startswith("args ")] == given
