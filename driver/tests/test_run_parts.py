"""Unit tests of the parts of ./run.sh's driver: the load figure, the clock summary, the
results folder's names and files, the options, the refusals of --program names, the
firmware tool, the record's provenance and the closing report command."""

import os
import subprocess
import types
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HERE), os.path.join(os.path.dirname(os.path.dirname(HERE)), "report")]

from pibench_driver import clock, firmware, folder, launch, load, machine, options, plan, run  # noqa: E402
from pibench_report import __main__ as report_main, stats, suite_version  # noqa: E402


def cpu(user, idle, cores=4):
    """cpu lines of /proc/stat split: the total with user and idle jiffies, then the cores."""
    return [["cpu", str(user), "0", "0", str(idle), "0", "0", "0", "0"]] + \
        [["cpu%d" % k] + ["0"] * 8 for k in range(cores)]


# (second sample, cores busy): the first has user 100 and idle 900; 0.1 cores is the edge
LOADS = [(cpu(110, 1390), "0.08"), (cpu(110, 1290), "0.10"), (cpu(111, 1289), "0.11"),
         (cpu(100, 900), None),            # no time passed
         (cpu(90, 1000), None),            # the busy count went back
         (cpu(110, 1290)[1:], None)]       # no total line


@pytest.mark.parametrize("second, cores", LOADS)
def test_the_load_figure(second, cores):
    found = load.cores_busy(cpu(100, 900), second)
    assert (None if found is None else "%.2f" % found) == cores
    if cores:
        assert stats.busy(float(cores)) == (float(cores) > stats.BUSY_CORES)


def test_the_load_files(tmp_path, monkeypatch):
    before, after = tmp_path / "before", tmp_path / "after"
    before.write_text("cpu  100 0 0 900 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\nintr 5\n")
    after.write_text("cpu  150 0 0 1350 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\nintr 9\n")
    monkeypatch.setenv("RUN_STAT_FILES", "%s:%s" % (before, after))
    slept = []
    assert load.measure(sleep=slept.append) == ("0.20", "%s:%s" % (before, after))
    assert slept == [load.CHECK_SECONDS]
    monkeypatch.setenv("RUN_STAT_FILES", str(tmp_path / "missing"))
    assert load.measure(sleep=slept.append)[0] is None


def core_line(core, busy, idle):
    """A core's line of /proc/stat split, its busy ticks as user and system, its idle ones as
    idle and iowait (and guest time, which user already holds, beyond the eight counted)."""
    return ["cpu%d" % core, str(busy // 2), "0", str(busy - busy // 2), str(idle - idle // 3),
            str(idle // 3), "0", "0", "0", "50", "0"]


def stat_pair(moved, first=(100, 900)):
    """Two samples of the cpu lines: each core of moved ({core: busy ticks or None}) at first
    (busy, idle), then after 1000 ticks (10 s) with that many of them busy (None: a core
    whose counters went back)."""
    before = [core_line(c, *first) for c in sorted(moved)]
    after = [core_line(c, first[0] - 1, first[1] + 1000) if busy is None else
             core_line(c, first[0] + busy, first[1] + 1000 - busy)
             for c, busy in sorted(moved.items())]
    return [["cpu"] + ["0"] * 8] + before, [["cpu"] + ["0"] * 8] + after


# (the cores it ran on, each core's busy ticks of 1000, its own processor seconds; other
# work on its cores, the other cores, the work on them, whether that is busy): the edges of
# 0.1 of a core on its own and of 75 % of the 3 others
ALONE = {0: 0, 1: 0, 2: 0, 3: 1000}
INTERFERENCE = [
    ({3}, ALONE, 10.0, (0.0, 3, 0.0), False),  # its own time is taken off
    ({3}, ALONE, 9.0, (0.1, 3, 0.0), False),
    ({3}, ALONE, 8.99, (0.101, 3, 0.0), True),
    ({3}, ALONE, 9.01, (0.099, 3, 0.0), False),
    ({3}, ALONE, 10.03, (0.0, 3, 0.0), False),  # never below 0
    ({3}, {0: 750, 1: 750, 2: 750, 3: 1000}, 10.0, (0.0, 3, 2.25), False),
    ({3}, {0: 750, 1: 750, 2: 751, 3: 1000}, 10.0, (0.0, 3, 2.251), True),
    ({3}, {0: 750, 1: 750, 2: 749, 3: 1000}, 10.0, (0.0, 3, 2.249), False),
    # a core whose counters went back is none of the other cores
    ({3}, {0: 1000, 1: None, 2: 1000, 3: 500}, 5.0, (0.0, 2, 2.0), True),
    # not pinned: all the cores it may use are its own
    ({0, 1, 2, 3}, {0: 1000, 1: 1000, 2: 1000, 3: 1000}, 39.0, (0.1, 0, 0.0), False),
    ({0, 1, 2, 3}, {0: 1000, 1: 1000, 2: 1000, 3: 1000}, 38.98, (0.102, 0, 0.0), True),
]


@pytest.mark.parametrize("cores, moved, own, figures, busy", INTERFERENCE)
def test_the_other_work_while_a_program_ran(cores, moved, own, figures, busy):
    first, second = stat_pair(moved)
    found = load.interference(first, second, cores, own, hz=100)
    assert (found.other_work, found.other_cores, found.machine_work) == figures
    assert (found.cores, found.seconds, found.processor_seconds) == (sorted(cores), 10.0, own)
    # the figures again from the record's own times
    assert found.cores_busy_seconds == sum(moved[c] for c in cores) / 100
    assert found.other_work == round(max(0.0, found.cores_busy_seconds - own) / 10.0, 3)
    assert found.machine_work == round(found.other_busy_seconds / found.seconds, 3)
    # the rule: measured over 10 s, the look before it (here busy) does not count
    assert stats.busy_run(1.9, found) is busy


@pytest.mark.parametrize("first, second", [
    stat_pair({0: 10, 1: 10}),                         # its core is not among them
    (stat_pair({3: 10})[0], stat_pair({3: 10})[0]),     # no time passed
    stat_pair({2: 10, 3: None}),                       # its core's counters went back
    ([], []),                                          # nothing read
])
def test_no_other_work_without_its_cores_counters(first, second):
    assert load.interference(first, second, {3}, 1.0, hz=100) is None


def test_the_look_gives_each_cores_share(tmp_path, monkeypatch):
    before, after = tmp_path / "before", tmp_path / "after"
    first, second = stat_pair({0: 100, 1: 500, 5: 0})
    before.write_text("".join(" ".join(l) + "\n" for l in first))
    after.write_text("".join(" ".join(l) + "\n" for l in second) + "intr 9\n")
    monkeypatch.setenv("RUN_STAT_FILES", "%s:%s" % (before, after))
    look = load.look(sleep=lambda s: None)
    assert look.shares == {0: 0.1, 1: 0.5, 5: 0.0}
    # a pair's samples read the same files, the first and the second
    assert (load.sample(), load.sample(second=True)) == (first, second)


# (the cores this process may use, each core's share of a look; the programs' core)
CORES = [([0, 1, 2, 3], {0: 0.0, 1: 0.5, 2: 0.0, 3: 0.9}, 2),  # the quietest, the last such
         ([0, 1, 2, 3], {0: 0.3, 1: 0.02, 2: 0.2, 3: 0.9}, 1),
         ([0, 1, 2, 3], {}, 3),                  # nothing measured: the last
         ([2, 5], {0: 0.0, 1: 0.0}, 5),          # none of its cores measured
         ([2, 5], {2: 0.0, 5: 0.0}, 5),
         ([4], {4: 0.0}, None)]                  # one core: not pinned


@pytest.mark.parametrize("allowed, shares, core", CORES)
def test_the_programs_core_is_the_quietest(monkeypatch, allowed, shares, core):
    monkeypatch.setattr(launch.os, "sched_getaffinity", lambda pid: set(allowed))
    assert launch.run_core(True, shares) == core
    assert launch.run_core(False, shares) is None


# (each core's share of a look, the same of its work at the normal priority; the core):
# niced work (a build at niceness 19) gives way to the programs, work at the normal
# priority does not
NICED = [({2: 1.0, 5: 1.0}, {2: 0.0, 5: 1.0}, 2),    # a niced build on 2, a busy loop on 5
         ({2: 1.0, 5: 0.3}, {2: 0.0, 5: 0.3}, 2),
         ({2: 1.0, 5: 0.3}, {2: 0.31, 5: 0.3}, 5),   # just over the other's
         ({2: 1.0, 5: 0.3}, {2: 0.3, 5: 0.3}, 5),    # equal: the less busy in all
         ({2: 0.2, 5: 0.9}, {2: 0.2, 5: 0.2}, 2),
         ({2: 0.5, 5: 0.5}, {}, 5)]                  # no normal shares: by shares alone


@pytest.mark.parametrize("shares, normal, core", NICED)
def test_niced_work_gives_way_in_the_choice_of_core(monkeypatch, shares, normal, core):
    monkeypatch.setattr(launch.os, "sched_getaffinity", lambda pid: {2, 5})
    assert launch.run_core(True, shares, normal) == core


def test_a_looks_normal_shares_leave_niced_work_out():
    # user nice system idle iowait irq softirq steal, a second apart at 100 ticks a second
    first = [["cpu0", "0", "0", "0", "0", "0", "0", "0", "0"],
             ["cpu1", "0", "0", "0", "0", "0", "0", "0", "0"]]
    second = [["cpu0", "10", "80", "10", "0", "0", "0", "0", "0"],
              ["cpu1", "60", "0", "20", "20", "0", "0", "0", "0"]]
    assert load.core_shares(first, second) == {0: 1.0, 1: 0.8}
    assert load.core_normal_shares(first, second) == {0: 0.2, 1: 0.8}


def test_a_child_is_awaited_with_its_processor_time():
    spin = "import time\nwhile time.process_time() < 0.3:\n    pass\nraise SystemExit(3)"
    proc = subprocess.Popen([sys.executable, "-c", spin])
    code, used = launch.wait_with_usage(proc)
    assert (code, proc.returncode, proc.wait()) == (3, 3, 3) and used >= 0.3
    proc = subprocess.Popen(["sleep", "30"])
    proc.kill()
    assert launch.wait_with_usage(proc)[0] == -9


# (samples in kHz, millidegrees; the summary) of a machine whose maximum is 1500 MHz: a
# sample more than 1 % below it counts (1485 MHz is just at the edge)
CLOCKS = [([(1500000, 48000), (1485000, 50500)], (1485, 1500, 50.5, 0, 2)),
          ([(1484999, None), (1500000, None)], (1484, 1500, None, 1, 2)),
          ([(600000, 61000), (0, 70000), (1500000, 60000)], (600, 1500, 61.0, 1, 2)),
          ([(0, 48000)], None), ([], None)]


@pytest.mark.parametrize("samples, summary", CLOCKS)
def test_the_clock_summary(samples, summary):
    assert clock.summary(samples, 1500000) == summary


def test_the_clock_line():
    assert clock.line_values((600, 1500, 61.04, 3, 30)) == "600 1500 61.0 3 30"
    assert clock.line_values((600, 1500, None, 0, 1)) == "600 1500 - 0 1"


@pytest.mark.parametrize("text, name", [
    ("pi4", "pi4"), ("lab/../pi", "lab_.._pi"), ("a b\tc", "a_b_c"), ("..", "_.."),
    ("", "_"), ("pi-4.local_x", "pi-4.local_x"), ("Ærø", "_r_")])
def test_safe_names(text, name):
    assert folder.safe_name(text) == name


def test_a_folder_is_made_beside_taken_names(tmp_path):
    when = 1800000000
    stamp = "host-" + __import__("time").strftime("%Y%m%d-%H%M%S",
                                                   __import__("time").localtime(when))
    (tmp_path / stamp).mkdir()
    os.symlink(tmp_path / "elsewhere", tmp_path / (stamp + "-2"))
    path, fd = folder.make(str(tmp_path), "host", when)
    try:
        assert path == str(tmp_path / (stamp + "-3"))
        made = folder.Folder(path, fd)
        made.append("run.txt", "one\n")
        made.append("run.txt", "two\n", sync=True)
        assert made.lines("run.txt") == 2 and made.read_lines("run.txt", 2, 2) == ["two\n"]
        # a link planted inside is not written through
        os.symlink(tmp_path / "target", os.path.join(path, "machine.txt"))
        with pytest.raises(folder.WriteError):
            made.write("machine.txt", "x\n")
        assert not os.path.exists(tmp_path / "target")
    finally:
        os.close(fd)


def test_a_folder_that_cannot_be_made(tmp_path):
    (tmp_path / "file").write_text("x")
    with pytest.raises(folder.FolderError, match="Cannot make the results folder"):
        folder.make(str(tmp_path / "file" / "runs"), "host")


TARGETS = ["x86", "x86-64", "host"]


@pytest.mark.parametrize("argv, message", [
    (["--repeat", "0"], '--repeat takes a number of runs from 1 to 100, or auto, not "0"'),
    (["--repeat", "101"], '--repeat takes a number of runs from 1 to 100, or auto, not "101"'),
    (["--repeat"], "--repeat needs a number of runs, or auto"),
    (["--note"], "--note needs a text"), (["--target"], "--target needs a target"),
    (["--target", ""], 'Unknown target: "" (x86, x86-64, host)'),
    (["--layout", "tidy"], '--layout takes fixed or random, not "tidy"'),
    (["extra"], "Unknown option: extra (see ./run.sh --help)"),
    (["--rep", "3"], "Unknown option: --rep, did you mean --repeat? (see ./run.sh --help)"),
    (["--archive"], "--archive needs a file or a URL"),
    (["--archive", "a.sqlite", "--no-archive"], "--archive and --no-archive: give one of them")])
def test_options_refused(argv, message):
    with pytest.raises(options.Refused) as refused:
        options.parse(argv, TARGETS, TARGETS)
    assert str(refused.value) == message


def test_options_taken():
    args = options.parse(["--note=a b", "--target", "x86", "--target=host", "--program", "dhry",
                          "--repeat", "100", "--no-pin", "--layout", "random",
                          "--results", "/tmp/r"], TARGETS, TARGETS)
    assert (args.note, args.targets, args.programs, args.repeat, args.pin, args.layout,
            args.results) == ("a b", ["x86", "host"], ["dhry"], 100, False, "random", "/tmp/r")
    args = options.parse(["--repeat", "auto"], TARGETS, TARGETS)
    assert (args.repeat, args.pin, args.layout, args.targets) == ("auto", True, "fixed", [])
    assert options.parse([], TARGETS, TARGETS).repeat == 1
    args = options.parse(["--archive", "postgresql://lab@db/bench"], TARGETS, TARGETS)
    assert (args.archive, args.no_archive) == ("postgresql://lab@db/bench", False)
    args = options.parse(["--no-archive"], TARGETS, TARGETS)
    assert (args.archive, args.no_archive) == (None, True)
    text = options.help_text(TARGETS, ["x86", "host"])
    assert "--no-pin" in text and "(x86, host here)" in text and "up to %d runs" % stats.AUTO_MOST in text


TABLE = [("vectorpacer", "armv7", "vectorpacer"), ("vectorpacer", "x86-64", "vectorpacer"),
         ("dhrystone", "x86", "dhry"), ("dhrystone", "armv7", "dhry")]


@pytest.mark.parametrize("name, valid, chosen, why", [
    ("dhry", ["dhry", "dhrystone"], ["x86"], None),
    ("vectorpacer", ["dhry", "dhrystone"], ["x86"],
     "vectorpacer has no build for x86 (it has for armv7 and x86-64)"),
    ("vectorpacer", ["dhry"], ["x86", "armv7"], "vectorpacer has no build for x86 or armv7 "
     "(it has for x86-64)"),
    ("dhrystne", ["dhry", "dhrystone", "dhry"], ["x86"], "Unknown program: dhrystne, did you mean dhrystone? (dhry, dhrystone)"),
    ("dhry", [], ["armv6"], "dhry has no build for armv6 (it has for x86 and armv7)"),
    ("x", [], ["armv6"], "Unknown program: x (no programs can run here)")])
def test_program_refusals(name, valid, chosen, why):
    assert plan.refusal(name, valid, TABLE, chosen) == why


def test_the_builds_table_is_read():
    rows = plan.builds_table(os.path.dirname(os.path.dirname(HERE)))
    assert ("linpack", "x86", "linpack") in rows and ("thermwatch", "host", "thermwatch") in rows
    assert ("vectorpacer", "x86", "vectorpacer") not in rows
    assert all(len(r) == 3 for r in rows) and len(rows) > 40


def test_the_monitor_is_the_program_whose_record_says_so():
    rows = plan.builds_table(os.path.dirname(os.path.dirname(HERE)))
    assert plan.monitor_names(rows, "host") == ["thermwatch", "thermwatch"]
    assert plan.monitor_names(rows, "x86") == []
    assert plan.monitor_names(rows + [("nowatch", "host", "nw")], "host") == \
        ["thermwatch", "thermwatch"]  # a program without a record is no monitor


def test_the_firmware_tool_is_never_the_stand_in(tmp_path, monkeypatch):
    root = tmp_path / "suite"
    (root / "monitor").mkdir(parents=True)
    stand_in = root / "monitor" / "vcgencmd"
    stand_in.write_text("#!/bin/sh\necho throttled=0x5\n")
    stand_in.chmod(0o755)
    os.symlink(stand_in, tmp_path / "vcgencmd")
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.setenv("RUN_VCGENCMD", str(tmp_path / "vcgencmd"))
    assert firmware.tool(str(root)) in (None, firmware.OLD_PATH)
    real = tmp_path / "real"
    real.write_text("#!/bin/sh\n[ \"$1\" = get_throttled ] && echo throttled=0x50005\n"
                    "[ \"$1\" = get_config ] && printf 'arm_freq=1800\\nhdmi_mode=4\\nover_voltage=2\\n'\n"
                    "exit 0\n")
    real.chmod(0o755)
    monkeypatch.setenv("RUN_VCGENCMD", str(real))
    assert firmware.tool(str(root)) == str(real)
    assert firmware.throttled(str(real)) == "0x50005"
    assert firmware.overclock(str(real)) == {"arm_freq": "1800", "over_voltage": "2"}


def test_the_overclock_from_config_txt(tmp_path):
    config = tmp_path / "config.txt"
    config.write_text("# a comment\narm_freq=2000 # fast\ndtparam=audio=on\n over_voltage = 6\n")
    assert firmware.overclock(None, [str(tmp_path / "none"), str(config)]) == \
        {"arm_freq": "2000", "over_voltage": "6"}
    assert firmware.overclock(None, [str(tmp_path / "none")]) is None


def test_a_trees_compiler_and_flags(tmp_path):
    (tmp_path / "CMakeCache.txt").write_text(
        "CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/g++\nCMAKE_CXX_FLAGS:STRING=-m32 -march=i686\n"
        "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_CXX_FLAGS_RELEASE:STRING=-O3 -DNDEBUG\n"
        "SUITE_COMPILE_FLAGS:INTERNAL=-O3 -Wall -fsanitize=address,undefined\n")
    compiler, flags = machine.compiler_of(str(tmp_path))
    version = subprocess.run(["/usr/bin/g++", "--version"], capture_output=True,
                             text=True).stdout.splitlines()[0]
    assert (compiler, flags) == (version, "-m32 -march=i686 -O3 -DNDEBUG -O3 -Wall "
                                 "-fsanitize=address,undefined")
    assert machine.compiler_of(str(tmp_path / "none")) == (None, None)


def test_the_suite_commit(tmp_path):
    assert suite_version.suite_commit(str(tmp_path)) == {"commit": None, "changes": None}
    run = lambda *a: subprocess.run(["git", "-C", str(tmp_path)] + list(a), check=True,
                                    capture_output=True)
    run("init", "-q")
    (tmp_path / "f").write_text("1")
    run("add", "f")
    run("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "one")
    head = subprocess.run(["git", "-C", str(tmp_path), "rev-parse", "HEAD"], capture_output=True,
                          text=True).stdout.strip()
    assert suite_version.suite_commit(str(tmp_path)) == {"commit": head, "changes": False}
    (tmp_path / "f").write_text("2")
    assert suite_version.suite_commit(str(tmp_path)) == {"commit": head, "changes": True}


# (the suite's folder and the results folder, relative to where ./run.sh was started): the
# closing command works as typed there, whatever the names begin with
@pytest.mark.parametrize("suite, results", [
    ("suite", "results/vm-1"), ("suite", "-x/vm-1"), ("-s", "--help/vm-1"), (".", "-"),
    ("a b", "c'd/-e f"), ("suite", "vm-1")])
def test_the_closing_command_works_whatever_the_path(tmp_path, monkeypatch, suite, results):
    monkeypatch.chdir(tmp_path)
    os.makedirs(tmp_path / suite, exist_ok=True)
    os.makedirs(tmp_path / results)
    with open(tmp_path / suite / "report.sh", "w") as f:
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
    os.chmod(tmp_path / suite / "report.sh", 0o755)
    stand_in = types.SimpleNamespace(root=str(tmp_path / suite),
                                     folder=types.SimpleNamespace(path=str(tmp_path / results)))
    command = run.Run.report_command(stand_in)
    given = subprocess.run(["bash", "-c", command], cwd=tmp_path, capture_output=True,
                           text=True)
    assert given.returncode == 0, (command, given.stderr)
    [argument] = given.stdout.splitlines()
    assert os.path.realpath(argument) == str(tmp_path / results), command
    # ./report.sh takes it as the folder to read, not as an option
    assert report_main.parser().parse_args([argument]).results == [argument], command
