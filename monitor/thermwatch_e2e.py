"""End-to-end tests of thermwatch: the sample lines on the console and in Thermwatch.txt with
a faked cpufreq reading, faked boot settings and the stand-in firmware tool; the sample times
against the calls of those faked commands; the argument rules; the work files; the
results-file failure path; a second copy started in the folder of a running one; the work
files, which the run makes in a folder of its own (in $TMPDIR) and removes, also when a signal
ends it, so that links and second names planted in the results folder stay untouched; and the
stand-in vcgencmd itself.

The program's commands name fixed paths. The cpufreq file is faked by a cat, first on PATH,
that serves it from a test file; vcgencmd on PATH is the stand-in. /opt/vc/bin/vcgencmd and
/boot/config.txt are faked by running the program in its own mount namespace (unshare) with
test folders mounted on /opt and /boot; where namespaces cannot be made, the machine's own
files are expected instead."""

import os
import resource
import shlex
import shutil
import signal
import socket
import subprocess
import types

import harness
from harness import check, check_equal, match_lines, numbers

CPUFREQ = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq"
FIRMWARE_TOOL = "/opt/vc/bin/vcgencmd"
SAMPLE = " %6.1f   %6d scaling MHz, %6d ARM MHz, "
WORK_NAMES = ["MH.txt", "MH2.txt", "thisSpd.txt", "thizPiz.txt"]
# The results folder after a run: the report alone, the work files went with their folder.
LEFT = ["Thermwatch.txt"]
FAKE_TEMPERATURE = "temp=47.2'C"
# a setting longer than the 99 characters read at a time
LONG_SETTING = "dtoverlay=test," + ",".join(f"param{i:02d}=on" for i in range(10))
BOOT_CONFIG = ("# the board's boot settings\n\narm_freq=700\n#core_freq=250\n"
               f"dtparam=audio=on\n\n{LONG_SETTING}\ngpu_mem=64\n")
CLOSING = [" Results also in Thermwatch.txt where temperatures will be",
           " slightly different as separate function calls are used."]
# Longest a busy machine may take to wake a process and start a shell command: the timing
# checks compare the program's clock with the calls of the faked commands, which the sample's
# work separates by seconds on a busy machine, but only this latency from the program's clock.
LATENCY = 1.0


def add_options(parser):
    parser.add_argument("--standin", required=True)


def namespaces_work():
    try:
        return subprocess.run(["unshare", "-rm", "true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def active_lines(config):
    """The boot settings the program shows: non-comment, non-empty lines, each in pieces of at
    most 99 characters written with a space in front."""
    shown = []
    for line in config.split("\n"):
        if line == "" or line.startswith("#"):
            continue
        shown.append(" " + " ".join(line[i:i + 99] for i in range(0, len(line), 99)))
    return shown


class Surroundings:
    """The faked surroundings of the program's runs, in a folder of their own. The faked
    commands note the wall-clock time of their calls: "cpufreq" when a sample starts (its
    first command reads the cpufreq file), "tool" when a call of the firmware tool at its
    path ends (the last commands of a sample)."""

    def __init__(self, o, folder):
        self.o = o
        self.cpufreq = os.path.join(folder, "scaling_cur_freq")
        self.thermal = os.path.join(folder, "temp")
        self.calls = os.path.join(folder, "calls")
        with open(self.thermal, "w") as f:
            f.write("47236\n")
        bin_dir = os.path.join(folder, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "cat"), "w") as f:
            f.write("#!/bin/sh\n# cat serving the cpufreq file from the test's file\n"
                    f'if [ "$#" = 1 ] && [ "$1" = {CPUFREQ} ]; then\n'
                    '  echo "cpufreq $(date +%s.%N)" >> "$THERMWATCH_CALLS"\n'
                    f'  exec {shutil.which("cat")} "$VCGENCMD_CPUFREQ"\nfi\n'
                    f'exec {shutil.which("cat")} "$@"\n')
        os.chmod(os.path.join(bin_dir, "cat"), 0o755)
        os.environ["THERMWATCH_CALLS"] = self.calls
        os.environ["PATH"] = os.pathsep.join([bin_dir, os.path.dirname(o.standin),
                                              os.environ["PATH"]])
        os.environ["VCGENCMD_CPUFREQ"] = self.cpufreq
        os.environ["VCGENCMD_THERMAL"] = self.thermal
        # where the runs make their work folders: empty again after each run
        self.temporary = os.path.join(folder, "tmp")
        os.mkdir(self.temporary)
        os.environ["TMPDIR"] = self.temporary

        self.isolated = namespaces_work()
        self.fake_boot = self.isolated and os.path.isdir("/boot")
        if not self.isolated:
            print("no mount namespaces here: expecting this machine's /opt/vc/bin/vcgencmd "
                  "and /boot/config.txt")
            self.program = o.program
            return
        opt = os.path.join(folder, "opt")
        os.makedirs(os.path.join(opt, "vc", "bin"))
        self.tool = os.path.join(opt, "vc", "bin", "vcgencmd")
        with open(self.tool, "w") as f:
            f.write("#!/bin/sh\n# the stand-in, noting when each call ends\n"
                    f'{shlex.quote(o.standin)} "$@"\nstatus=$?\n'
                    'echo "tool $(date +%s.%N)" >> "$THERMWATCH_CALLS"\nexit $status\n')
        os.chmod(self.tool, 0o755)
        boot = os.path.join(folder, "boot")
        os.mkdir(boot)
        with open(os.path.join(boot, "config.txt"), "w") as f:
            f.write(BOOT_CONFIG)
        mounts = 'mount --bind "$1" /opt'
        if self.fake_boot:
            mounts += ' && mount --bind "$2" /boot'
        prefix = ["unshare", "-rm", "sh", "-c", mounts + ' && shift 2 && exec "$@"',
                  "thermwatch-mounts", opt, boot] + shlex.split(o.emulator)
        self.program = harness.Program(o.exe, shlex.join(prefix))

    def check_no_work_folder(self, what):
        check_equal(os.listdir(self.temporary), [], f"{what}: work folders left in $TMPDIR")

    def set_khz(self, text):
        with open(self.cpufreq, "w") as f:
            f.write(text)

    def run(self, folder, args, timeout):
        """A whole run in folder with closed input, its calls noted afresh."""
        with open(self.calls, "w"):
            pass
        return self.program.run(folder, args, stdin=None, timeout=timeout)

    def noted_calls(self):
        """The (name, seconds) of the calls noted since the run started."""
        with open(self.calls) as f:
            return [(name, float(at)) for name, at in (line.split() for line in f)]

    def check_timing(self, elapsed, seconds, what):
        """The elapsed times of the samples against the calls of the faked commands. Every
        sample starts with one cpufreq reading. The program's timer starts when the first
        sample's commands are done, and each later sample reads its time just before its
        first command: so no printed time exceeds the time seen from the end of the first
        sample to the start of that one, and falls short of it by no more than the latency.
        Between the end of one sample's last command and the start of the next sample the
        program waits the interval and no longer. Without the faked firmware tool the first
        sample's end is not seen: its start stands for it, and the gaps between printed
        times are compared with those between the readings."""
        calls = self.noted_calls()
        starts = [at for name, at in calls if name == "cpufreq"]
        check_equal(len(starts), len(elapsed), f"{what}: cpufreq readings, one per sample")
        rounding = 0.05  # each printed time is rounded to 0.1 s
        if not (self.isolated and os.path.exists(self.tool)):
            for i in range(1, len(elapsed)):
                check(elapsed[i] <= starts[i] - starts[0] + rounding,
                      f"{what}: sample {i + 1} printed at {elapsed[i]} s, read "
                      f"{starts[i] - starts[0]:.2f} s after the first")
                printed, seen = elapsed[i] - elapsed[i - 1], starts[i] - starts[i - 1]
                check(abs(printed - seen) <= 2 * rounding + LATENCY,
                      f"{what}: samples {i} and {i + 1} printed {printed:.1f} s apart, read "
                      f"{seen:.2f} s apart: {elapsed}")
            return
        bounds = starts[1:] + [float("inf")]
        ends = [[at for name, at in calls if name == "tool" and start < at < bound]
                for start, bound in zip(starts, bounds)]
        for i, sample_ends in enumerate(ends):
            check(sample_ends, f"{what}: no call of the firmware tool in sample {i + 1}")
        for i in range(1, len(elapsed)):
            waited = starts[i] - ends[i - 1][-1]
            check(seconds - 0.01 <= waited <= seconds + LATENCY,
                  f"{what}: {waited:.2f} s from the end of sample {i} to the start of sample "
                  f"{i + 1}, with {seconds} s intervals")
            seen = starts[i] - ends[0][-1]
            check(seen - LATENCY - rounding <= elapsed[i] <= seen + rounding,
                  f"{what}: sample {i + 1} printed at {elapsed[i]} s, started {seen:.2f} s "
                  f"after the first one's commands: {elapsed}")

    def remove_tool(self):
        """Takes the firmware tool away from /opt/vc/bin, as on most machines."""
        if self.isolated:
            os.remove(self.tool)

    def settings(self):
        """Pattern lines of the boot settings the program should show."""
        if self.fake_boot:
            config = BOOT_CONFIG
        elif os.path.exists("/boot/config.txt"):
            config = open("/boot/config.txt", encoding="latin-1").read()
        else:
            config = ""
        return [line.replace("%", "%%") for line in active_lines(config)]

    def temperature(self):
        """Pattern of the text the firmware tool adds to each sample line."""
        if self.isolated:
            return FAKE_TEMPERATURE if os.path.exists(self.tool) else ""
        return "%text" if os.access(FIRMWARE_TOOL, os.X_OK) else ""

    def quiet(self):
        """True when the shell commands should write nothing on standard error."""
        return self.isolated and self.fake_boot


def heading(passes, seconds, settings):
    if settings is None:
        block = [" MHz details not available", ""]
    else:
        block = [" Boot Settings", ""] + settings + [""]
    return [" Temperature and CPU MHz Measurement", "", " Start at %date", "",
            f" Using {passes} samples at {seconds} second intervals", ""] + block + [" Seconds"]


def check_run(env, run, report, args, passes, seconds, mhz, settings, tool=True, commands=True):
    """Checks one run's console output and report; returns the sample lines of the report.
    tool: the firmware tool is at its path (without it the shell says so on standard error);
    commands: the commands that write work files ran (not without a work folder)."""
    check_equal(run.rc, 0, f"exit status with {args}")
    if env.quiet() and settings is not None and tool:
        check_equal(run.err, "", f"standard error with {args}")
    sample = SAMPLE + env.temperature()
    samples = [sample] * (passes + 1)
    head = heading(passes, seconds, settings)
    console = match_lines(run.out, head + samples + ["", " End at   %date", ""] + CLOSING + [""],
                          f"console with {args}")
    filed = match_lines(report, head + samples + ["", " End at   %date", "", ""],
                        f"Thermwatch.txt with {args}")
    first = len(head)
    shown = [numbers(sample, g[0]) for g in console[first:first + passes + 1]]
    kept = [numbers(sample, g[0]) for g in filed[first:first + passes + 1]]
    check_equal([s[0] for s in kept], [s[0] for s in shown], "elapsed times in file and console")
    for values in shown + kept:
        check_equal(values[1:], [mhz, mhz], "scaling and ARM MHz")
    elapsed = [s[0] for s in shown]
    check_equal(elapsed[0], 0.0, "first sample time")
    for before, after in zip(elapsed, elapsed[1:]):
        gap = after - before
        check(gap >= seconds - 0.15,
              f"samples {gap:.1f} s apart with {seconds} s intervals: {elapsed}")
    if commands:
        env.check_timing(elapsed, seconds, f"samples with {args}")
    return [g[0] for g in filed[first:first + passes + 1]]


def case_default(o):
    with harness.Scratch("thermwatch-fakes") as fakes, harness.Scratch("thermwatch") as scratch:
        env = Surroundings(o, fakes.path)
        env.set_khz("700000\n")
        run = env.run(scratch.path, [], timeout=120)
        lines = check_run(env, run, scratch.file("Thermwatch.txt"), [], 10, 1, 700, env.settings())
        prefix = "    0.0      700 scaling MHz,    700 ARM MHz, "
        check_equal(lines[0][:len(prefix)], prefix, "700 right-aligned in six places")
        if env.isolated:
            for line in lines:
                check(line.endswith(", " + FAKE_TEMPERATURE),
                      f"sample line with the tool's temperature: {line!r}")
        check_equal(scratch.listing(), LEFT, "files left in the folder")
        env.check_no_work_folder("default run")


def started_heading(program, folder, args):
    """The count line a run starts with; the run is stopped once its first sample shows."""
    proc = subprocess.Popen(program.prefix + [program.exe] + args, cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        lines = []
        for raw in proc.stdout:
            lines.append(raw.decode("latin-1").rstrip("\n"))
            if lines[-1].startswith(" Using"):
                return lines[-1]
        return f"(no count line in {lines!r})"
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        proc.stdout.close()


def case_arguments(o):
    with harness.Scratch("thermwatch-fakes") as fakes, harness.Scratch("thermwatch") as scratch:
        env = Surroundings(o, fakes.path)
        env.set_khz("700000\n")
        # What the run starts with, for settings whose runs would take ten seconds or more.
        for args, passes, seconds in [(["5", "P", "2"], 10, 1), (["S", "-2"], 10, 1),
                                      (["s", "2"], 10, 2), (["p", "30", "S", "5"], 30, 5),
                                      (["P"], 10, 1), (["x", "S", "3", "P", "4"], 10, 1)]:
            check_equal(started_heading(env.program, scratch.path, args),
                        f" Using {passes} samples at {seconds} second intervals",
                        f"count line with {args}")
        for name in os.listdir(scratch.path):
            os.remove(os.path.join(scratch.path, name))
        # those runs were killed (SIGKILL cannot be caught): their work folders stay
        for name in os.listdir(env.temporary):
            shutil.rmtree(os.path.join(env.temporary, name))

        # Whole runs in one folder, each appending its report.
        env.set_khz("999999\n")
        run = env.run(scratch.path, ["P", "3"], timeout=60)
        whole = scratch.file("Thermwatch.txt")
        check_run(env, run, whole, ["P", "3"], 3, 1, 999, env.settings())
        report = whole

        env.set_khz("")  # an empty reading shows as 0
        run = env.run(scratch.path, ["P", "1", "S", "0"], timeout=60)
        whole = scratch.file("Thermwatch.txt")
        check(whole.startswith(report), "the second run appends to the first")
        check_run(env, run, whole[len(report):], ["P", "1", "S", "0"], 1, 1, 0, env.settings())
        report = whole

        # A clock above 2147 MHz in Hz does not fit an int; a socket named as a work file in
        # the results folder is nothing to the run; without the firmware tool at its path the
        # sample lines end after the clocks.
        env.set_khz("2400033\n")
        env.remove_tool()
        with socket.socket(socket.AF_UNIX) as blocker:
            blocker.bind(os.path.join(scratch.path, "thizPiz.txt"))
        run = env.run(scratch.path, ["S", "-2", "p", "1"], timeout=60)
        whole = scratch.file("Thermwatch.txt")
        check(whole.startswith(report), "the third run appends to the second")
        check_run(env, run, whole[len(report):], ["S", "-2", "p", "1"], 1, 1, 2400, env.settings(),
                  tool=False)
        check_equal(scratch.listing(), LEFT + ["thizPiz.txt"], "files left in the folder")
        report = whole

        # Without a work folder ($TMPDIR missing) the boot settings cannot be listed and the
        # clocks read 0; standard error says why, and the run goes on.
        os.environ["TMPDIR"] = os.path.join(env.temporary, "missing")
        try:
            run = env.run(scratch.path, ["P", "1"], timeout=60)
        finally:
            os.environ["TMPDIR"] = env.temporary
        whole = scratch.file("Thermwatch.txt")
        check(whole.startswith(report), "the fourth run appends to the third")
        check_run(env, run, whole[len(report):], ["P", "1"], 1, 1, 0, None, commands=False)
        check_equal([name for name, _ in env.noted_calls()], [],
                    "commands that write work files, without a work folder")
        check(run.err.startswith("thermwatch: cannot make a work folder in "
                                 f"{env.temporary}/missing: No such file or directory\n"),
              f"standard error without a work folder: {run.err!r}")
        env.check_no_work_folder("the runs with arguments")


def case_two_copies(o):
    """A second copy started while the first samples is refused before it runs a command;
    the first one's report is whole."""
    with harness.Scratch("thermwatch-fakes") as fakes, harness.Scratch("thermwatch") as scratch:
        env = Surroundings(o, fakes.path)
        env.set_khz("700000\n")
        with open(env.calls, "w"):
            pass
        first = subprocess.Popen(env.program.prefix + [env.program.exe, "P", "3"],
                                 cwd=scratch.path, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 bufsize=0)  # unbuffered: communicate reads on from here
        try:
            # the console shows the heading with the first sample, the results file held
            shown = b""
            while b" Seconds\n" not in shown:
                line = first.stdout.readline()
                check(line != b"", f"first copy ended early: {shown!r}")
                shown += line
            second = env.program.run(scratch.path, ["P", "1"], stdin=None, timeout=60)
            rest, err = first.communicate(timeout=120)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        check_equal(second.rc, 3, "exit status of the second copy")
        check_equal(second.out, " Results file Thermwatch.txt is in use by another run\n",
                    "console of the second copy")
        check_equal(second.err, "", "standard error of the second copy")
        run = env.program._result(types.SimpleNamespace(
            returncode=first.returncode, stdout=shown + rest, stderr=err))
        check_run(env, run, scratch.file("Thermwatch.txt"), ["P", "3"], 3, 1, 700,
                  env.settings())
        check_equal(scratch.listing(), LEFT, "files left in the folder")
        env.check_no_work_folder("two copies")


def snapshot(path):
    """What stands at path without following a link: kind, inode, links, and the link's
    target or the file's bytes."""
    st = os.lstat(path)
    if os.path.islink(path):
        content = os.readlink(path)
    else:
        with open(path, "rb") as f:
            content = f.read()
    return (st.st_mode, st.st_ino, st.st_nlink, content)


def case_planted_links(o):
    """Links planted in the results folder at the work files' names, before the run: symbolic
    links to files and to a missing one, and a hard link (a second name of a file someone
    wants overwritten). The run's work files are in its own folder: every planted name and
    every file it names stays byte for byte as it was, and the readings are the run's own."""
    with harness.Scratch("thermwatch-fakes") as fakes, harness.Scratch("thermwatch") as scratch:
        env = Surroundings(o, fakes.path)
        env.set_khz("700000\n")
        victims = {}
        for name in WORK_NAMES:
            victims[name] = os.path.join(fakes.path, "victim-" + name)
            with open(victims[name], "w") as f:
                f.write(f"precious text that {name} names\n")
        missing = os.path.join(fakes.path, "not-there", "victim-MH2.txt")
        os.makedirs(os.path.dirname(missing))
        os.symlink(victims["thizPiz.txt"], os.path.join(scratch.path, "thizPiz.txt"))
        os.symlink(victims["thisSpd.txt"], os.path.join(scratch.path, "thisSpd.txt"))
        os.link(victims["MH.txt"], os.path.join(scratch.path, "MH.txt"))
        os.symlink(missing, os.path.join(scratch.path, "MH2.txt"))
        planted = {name: snapshot(os.path.join(scratch.path, name)) for name in WORK_NAMES}
        kept = {name: snapshot(victim) for name, victim in victims.items()}

        run = env.run(scratch.path, ["P", "1"], timeout=60)
        check_run(env, run, scratch.file("Thermwatch.txt"), ["P", "1"], 1, 1, 700,
                  env.settings())
        for name, victim in victims.items():
            check_equal(snapshot(victim), kept[name], f"the file {name} named")
        check(not os.path.exists(missing), "the missing file a link pointed at was made")
        for name in WORK_NAMES:
            check_equal(snapshot(os.path.join(scratch.path, name)), planted[name],
                        f"{name} planted in the results folder")
        check_equal(scratch.listing(), sorted(LEFT + WORK_NAMES), "files left in the folder")
        env.check_no_work_folder("planted links")


# $TMPDIR folders the run may be given: what it is, its mode, its owner (None: the test's
# user) and whether the run may make its work folder there. Where others may rename what is
# in it (writable by its group or by others without the sticky bit, or another user's), the
# run makes its work folder in the results folder instead, and says so.
SHARED_TMPDIRS = [
    ("writable by all, no sticky bit", 0o777, None, False),
    ("writable by its group, no sticky bit", 0o770, None, False),
    ("another user's", 0o755, 65534, False),
    ("writable by all, sticky bit", 0o1777, None, True),
]


def fallback_line(tmpdir, owner):
    why = (f"belongs to another user (uid {owner})" if owner is not None else
           "lets others rename what is in it (writable by group or others, no sticky bit)")
    return f"thermwatch: {tmpdir} {why}: the work folder is made in the results folder\n"


def moved_line(folder):
    return (f"thermwatch: {folder} is no longer the work folder this run made, "
            "which is left as it stands\n")


def own_lines(env, err):
    """Standard error as these checks compare it: whole where the shell commands write
    nothing there (env.quiet()), else thermwatch's own lines alone (without the faked
    firmware tool and boot settings the shell says they are missing)."""
    if env.quiet():
        return err
    return "".join(line for line in err.splitlines(True) if line.startswith("thermwatch: "))


def case_shared_tmpdir(o):
    """A $TMPDIR that others may write in. Once the first sample shows, the run is stopped
    and whatever work folder it has in $TMPDIR is renamed there and a link to a victim's
    folder (holding files of the work files' names) put in its place, as another user can
    where the folder has no sticky bit; then the run goes on to its second sample and end.
    The victim's files stay as they were and the readings are the run's own: in a folder
    others may rename in, the run never made its work folder (it made one in the results
    folder, and removed it); in a sticky one it kept to the folder it made, emptied it and
    left the name that is no longer its own. Where the results folder too lets others rename
    in it, the run has no work folder."""
    with harness.Scratch("thermwatch-fakes") as fakes, harness.Scratch("thermwatch") as scratch:
        env = Surroundings(o, fakes.path)
        env.set_khz("700000\n")
        for n, (what, mode, owner, kept) in enumerate(SHARED_TMPDIRS):
            if owner is not None and os.geteuid() != 0:
                print(f"{what}: only root can give a folder to another user; not tried")
                continue
            tmpdir = os.path.join(fakes.path, f"shared-{n}")
            os.mkdir(tmpdir)
            os.chmod(tmpdir, mode)
            if owner is not None:
                os.chown(tmpdir, owner, owner)
            victim = os.path.join(fakes.path, f"victim-{n}")
            os.mkdir(victim)
            for name in WORK_NAMES:
                with open(os.path.join(victim, name), "w") as f:
                    f.write(f"the victim's own {name}\n")
            kept_victim = {name: snapshot(os.path.join(victim, name)) for name in WORK_NAMES}
            results = os.path.join(scratch.path, f"results-{n}")
            os.mkdir(results)
            os.environ["TMPDIR"] = tmpdir
            with open(env.calls, "w"):
                pass
            proc = subprocess.Popen(env.program.prefix + [env.program.exe, "P", "1"],
                                    cwd=results, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
            try:
                shown = b""
                while b"scaling MHz" not in shown:
                    piece = os.read(proc.stdout.fileno(), 65536)
                    check(piece != b"", f"{what}: the run ended before its first sample: {shown!r}")
                    shown += piece
                # the first sample has read its work files (the clocks show); the second has
                # not started
                proc.send_signal(signal.SIGSTOP)
                in_tmpdir = sorted(os.listdir(tmpdir))
                in_results = sorted(name for name in os.listdir(results)
                                    if name.startswith("thermwatch-"))
                for name in in_tmpdir:
                    os.rename(os.path.join(tmpdir, name), os.path.join(tmpdir, name + ".moved"))
                    os.symlink(victim, os.path.join(tmpdir, name))
                proc.send_signal(signal.SIGCONT)
                rest, err = proc.communicate(timeout=60)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            for name in WORK_NAMES:
                path = os.path.join(victim, name)
                check(os.path.lexists(path), f"{what}: the victim's {name} was removed")
                check_equal(snapshot(path), kept_victim[name], f"{what}: the victim's {name}")
            run = env.program._result(types.SimpleNamespace(
                returncode=proc.returncode, stdout=shown + rest, stderr=err))
            if kept:
                check_equal(len(in_tmpdir), 1, f"{what}: work folders in $TMPDIR while sampling")
                check_equal(in_results, [], f"{what}: work folders in the results folder")
                folder = os.path.join(tmpdir, in_tmpdir[0])
                check_equal(own_lines(env, run.err), moved_line(folder), f"{what}: standard error")
                check_equal(sorted(os.listdir(tmpdir)), [in_tmpdir[0], in_tmpdir[0] + ".moved"],
                            f"{what}: $TMPDIR after the run")
                check(os.path.islink(folder), f"{what}: the link put at the folder's name")
                check_equal(os.listdir(folder + ".moved"), [], f"{what}: the moved work folder")
            else:
                check_equal(in_tmpdir, [], f"{what}: work folders in $TMPDIR while sampling")
                check_equal(len(in_results), 1, f"{what}: work folders in the results folder")
                check_equal(own_lines(env, run.err), fallback_line(tmpdir, owner), f"{what}: standard error")
                check_equal(os.listdir(tmpdir), [], f"{what}: $TMPDIR after the run")
            run.err = ""
            # the stop between the samples lengthens their interval: their timing is not checked
            check_run(env, run, open(os.path.join(results, "Thermwatch.txt")).read(), ["P", "1"],
                      1, 1, 700, env.settings(), commands=False)
            check_equal(sorted(os.listdir(results)), LEFT, f"{what}: files left in the results folder")

        # The results folder too lets others rename what is in it: no work folder at all; the
        # boot settings cannot be listed and the clocks read 0, as without a $TMPDIR.
        tmpdir, results = os.path.join(fakes.path, "shared"), os.path.join(scratch.path, "shared")
        for folder in (tmpdir, results):
            os.mkdir(folder)
            os.chmod(folder, 0o777)
        os.environ["TMPDIR"] = tmpdir
        run = env.run(results, ["P", "1"], timeout=60)
        check_equal(own_lines(env, run.err), fallback_line(tmpdir, None) + "thermwatch: no work folder: the "
                    "results folder lets others rename what is in it (writable by group or "
                    "others, no sticky bit)\n", "both folders shared: standard error")
        run.err = ""
        check_run(env, run, open(os.path.join(results, "Thermwatch.txt")).read(), ["P", "1"], 1, 1,
                  0, None, commands=False)
        check_equal([name for name, _ in env.noted_calls() if name == "cpufreq"], [],
                    "both folders shared: readings of the cpufreq file")
        check_equal((os.listdir(tmpdir), os.listdir(results)), ([], LEFT),
                    "both folders shared: files left")
        os.environ["TMPDIR"] = env.temporary


# Signals that end a run while it samples: its work folder goes with it. SIGINT also reaches
# a command the run is waiting for, as Ctrl-C reaches the whole foreground group.
ENDING_SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                  signal.SIGPIPE, signal.SIGALRM]


def no_core():
    for number in ENDING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def case_signals(o):
    """Each ending signal, sent once the first sample shows: the run ends by it, and no work
    folder is left in $TMPDIR."""
    with harness.Scratch("thermwatch-fakes") as fakes, harness.Scratch("thermwatch") as scratch:
        env = Surroundings(o, fakes.path)
        env.set_khz("700000\n")
        for number in ENDING_SIGNALS:
            what = signal.Signals(number).name
            proc = subprocess.Popen(env.program.prefix + [env.program.exe, "P", "30"],
                                    cwd=scratch.path, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=no_core)
            try:
                shown = b""
                while b"scaling MHz" not in shown:
                    line = proc.stdout.readline()
                    check(line != b"", f"{what}: the run ended before its first sample: {shown!r}")
                    shown += line
                check(len(os.listdir(env.temporary)) == 1, f"{what}: the run's work folder")
                proc.send_signal(number)
                _, err = proc.communicate(timeout=60)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            # under an emulator the child's end by the signal shows as the emulator's
            check(proc.returncode in (-number, 128 + number),
                  f"{what}: ended with status {proc.returncode}")
            env.check_no_work_folder(what)
            check_equal(scratch.listing(), LEFT, f"{what}: files in the results folder")


def case_open_failure(o):
    with harness.Scratch("thermwatch") as scratch:
        # a folder in the place of the results file cannot be opened for appending
        os.mkdir(os.path.join(scratch.path, "Thermwatch.txt"))
        keys, typing = os.pipe()  # input stays open: a wait for a key would never end
        try:
            proc = subprocess.run(o.program.prefix + [o.program.exe, "P", "1"], cwd=scratch.path,
                                  stdin=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=30)
        finally:
            os.close(keys)
            os.close(typing)
        check_equal(proc.returncode, harness.FILE_FAILURE_STATUS, "exit status")
        check_equal(proc.stdout.decode(), "Cannot open results file \n\n%s\n"
                    % harness.open_failure_line("Thermwatch.txt"), "console")
        check_equal(proc.stderr.decode(), "", "standard error")
        check_equal(scratch.listing(), ["Thermwatch.txt"], "files in the folder")
        check_equal(os.listdir(os.path.join(scratch.path, "Thermwatch.txt")), [], "nothing written")


def cpuinfo_hz():
    for line in open("/proc/cpuinfo", encoding="latin-1"):
        if line.startswith("cpu MHz"):
            return "%.0f" % (float(line.split(":")[1]) * 1e6)
    return "0"


def case_standin(o):
    with harness.Scratch("vcgencmd") as scratch:
        reading = os.path.join(scratch.path, "reading")
        missing = os.path.join(scratch.path, "missing")

        def answer(args, cpufreq=missing, thermal=missing):
            env = dict(os.environ, VCGENCMD_CPUFREQ=cpufreq, VCGENCMD_THERMAL=thermal)
            proc = subprocess.run([o.standin] + args, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=30)
            return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

        def with_reading(text, args, source):
            with open(reading, "w") as f:
                f.write(text)
            return answer(args, **{source: reading})

        clock = ["measure_clock", "arm"]
        for text, shown in [("700000\n", "700000000"), ("999999", "999999000"),
                            ("2400033\n", "2400033000"), ("", "0"), ("none\n", "0")]:
            check_equal(with_reading(text, clock, "cpufreq"),
                        (0, f"frequency(48)={shown}\n", ""), f"clock from {text!r} kHz")
        check_equal(answer(clock), (0, f"frequency(48)={cpuinfo_hz()}\n", ""),
                    "clock without a cpufreq file: the cpu MHz of /proc/cpuinfo")

        for text, shown in [("47236\n", "47.2"), ("-5000\n", "-5.0"), ("85000", "85.0")]:
            check_equal(with_reading(text, ["measure_temp"], "thermal"),
                        (0, f"temp={shown}'C\n", ""), f"temperature from {text!r}")
        for text in ["", "hot\n"]:
            rc, out, err = with_reading(text, ["measure_temp"], "thermal")
            check_equal((rc, out), (1, ""), f"no temperature from {text!r}")
            check("no temperature" in err, f"message for {text!r}: {err!r}")
        rc, out, err = answer(["measure_temp"])
        check_equal((rc, out), (1, ""), "no thermal zone")

        rc, out, err = answer(["measure_volts"])
        check_equal((rc, out), (2, ""), "another command")
        check("answers only" in err, f"message for another command: {err!r}")


if __name__ == "__main__":
    harness.main({"default": case_default, "arguments": case_arguments,
                  "two_copies": case_two_copies, "planted_links": case_planted_links,
                  "shared_tmpdir": case_shared_tmpdir, "signals": case_signals,
                  "open_failure": case_open_failure, "standin": case_standin}, add_options)
