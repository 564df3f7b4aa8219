"""./run.sh: builds the programs of the targets that suit this machine and runs each of them,
one after another, in a new results folder, with thermwatch in the background, then writes
the report of the folder. python3 -m pibench_driver run [OPTIONS]"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import time

from pibench_report import headline, parse, stats

from .text import say, complain
from . import archiving
from . import (clock, display, firmware, folder as folders, launch, load, machine, monitor,
               options, packages, paths, plan, record, results, targets, text, trees)

CHECK_SECONDS = load.CHECK_SECONDS


class Interrupted(Exception):
    def __init__(self, name):
        super().__init__(name)
        self.name = name  # "INT" or "TERM"


class Stop(Exception):
    """The run cannot go on: its message is said on standard error, exit status 1."""


def shown_path(path):
    """A path as a command typed where the user is takes it."""
    here = os.getcwd() + os.sep
    if path.startswith(here):
        path = path[len(here):]
    if "/" not in path:
        path = "./" + path
    return shlex.quote(path)


def normal_status(program):
    return parse.PROGRAMS[program].normal_status if program in parse.PROGRAMS else 0


def exit_status(code):
    """A child's status as a shell shows it: 128 + the signal for one ended by a signal."""
    return 128 - code if code < 0 else code


class Run:
    def __init__(self, args):
        self.args = args
        self.started = time.monotonic()
        self.started_wall = time.time()
        self.root = paths.ROOT
        self.folder = self.record = None
        self.monitor = None
        self.monitor_row = None       # (tree, manifest row) of thermwatch
        self.plan = []                # plan.Entry of every program to run
        self.step = 0
        self.runs_planned = 0
        self.program = None           # the Popen of the program running
        self.current = None           # (entry, run, of runs, started) of the program running
        self.copied = []
        self.failed = []
        self.sampler = None
        self.interrupted = None
        self.core = launch.run_core(args.pin)
        self.fixed = args.layout == "fixed"
        self.watchdog = None
        self.display = None
        self.tool = firmware.tool(self.root)
        self._described = set()

    # ---- time ----
    def elapsed(self):
        return int(time.monotonic() - self.started)

    # ---- the driver's own files ----
    def note_run(self, line):
        self.folder.append("run.txt", line + "\n")

    def note_machine(self, line):
        self.folder.append("machine.txt", line)

    def add_record(self, kind, fields):
        self.record.add(kind, fields)

    # ---- choosing ----
    def choose_targets(self):
        chosen = list(self.args.targets)
        names = chosen or targets.default_targets("run")
        monitor_tree = targets.target("monitor").preset
        extra = [] if monitor_tree in names else ["monitor"]
        self.refuse_unknown_names(names, extra)
        packages.ensure_packages(names + extra)
        if not chosen:
            names = targets.kept_by_default(names, "run", say)
        self.targets = names
        self.extra = extra
        self.emulated = {t: targets.target(t).emulated for t in names if targets.emulated(t)}
        say("Targets: %s%s" % (" ".join(names), "".join(" (%s emulated)" % t for t in self.emulated)))

    def refuse_unknown_names(self, names, extra):
        """--program names that none of the targets has are refused before anything is
        configured: from each tree's manifest where it has one, else the builds table."""
        if not self.args.programs:
            return
        table = plan.builds_table(self.root)
        valid = []
        for name in names + extra:
            tree = targets.target(name).preset
            path = os.path.join(paths.tree_dir(tree, self.root), "programs.tsv")
            monitor_only = name == "monitor"
            if os.path.isfile(path):
                try:
                    valid += plan.names_of(trees.manifest(tree), monitor_only)
                    continue
                except (OSError, ValueError):
                    pass
            if monitor_only:
                valid += [n for p, t, e in table if t == tree and p == "thermwatch" for n in (e, p)]
            else:
                valid += plan.table_names(table, tree)
        for name in self.args.programs:
            why = plan.refusal(name, valid, table, names)
            if why:
                raise options.Refused(why)

    def configure_and_plan(self):
        known = []
        self.builds = []
        build_total = steps_total = 0
        built = []
        total = 0
        for name in self.targets + self.extra:
            reason = targets.unavailable_reason(name)
            if reason:
                say("Skipping target %s: %s" % (name, reason))
                continue
            tree = targets.target(name).preset
            if not trees.prepare(tree):
                raise SystemExit(1)
            rows = trees.manifest(tree)
            if name == "monitor" and not any("monitor" in r.needs for r in rows):
                say("No monitor in the %s tree" % tree)
                continue
            picked = []
            for row in rows:
                if "monitor" in row.needs:
                    if self.monitor_row is None:
                        self.monitor_row = (tree, row)
                        picked.append(row.exe)
                    known += [row.exe, row.program]
                    continue
                if name == "monitor":
                    continue
                known += [row.exe, row.program]
                if not plan.chosen(row, self.args.programs):
                    continue
                picked.append(row.exe)
                self.plan.append(plan.Entry(tree, tree, row))
                total += row.seconds
            # programs chosen by name: a tree with none of them is not built at all
            if self.args.programs and name != "monitor" and not picked:
                continue
            # only the executables that run (and thermwatch) are built: the unit tests and
            # GoogleTest are ./test.sh's
            self.builds.append((tree, picked))
            steps = trees.build_steps(tree, picked)
            if steps > 0:
                steps_total += steps
                build_total += trees.build_seconds(steps)
                built.append(tree)
        for name in self.args.programs:
            if name not in known:
                raise options.Refused(plan.refusal(name, known, [], self.targets))
        if not self.plan and self.monitor_row:
            # nothing to watch: thermwatch runs on its own, with its own settings
            tree, row = self.monitor_row
            self.plan = [plan.Entry(tree, tree, row)]
            total = row.seconds
            self.monitor_row = None
        if not self.plan:
            complain("No programs to run.")
            raise SystemExit(1)
        repeat = self.args.repeat
        self.each = stats.AUTO_FIRST if repeat == "auto" else repeat
        self.runs_planned = len(self.plan) * self.each
        self.runs_time = (total + len(self.plan) * CHECK_SECONDS) * self.each
        passed = self.elapsed()
        self.planned = passed + build_total + self.runs_time + plan.FINISH_SECONDS
        building = "nothing to build"
        if built:
            building = "build %s (%s on %s), about %s" % (
                text.said(built), text.counted(steps_total, "step"),
                text.counted(trees.cores(), "core"), text.duration(build_total))
        repeats = ""
        if repeat == "auto":
            repeats = "%d of each program, up to %d while its figure spreads by more than %s %%; " \
                % (stats.AUTO_FIRST, stats.AUTO_MOST, stats.threshold_text())
        elif repeat > 1:
            repeats = "%d of each program; " % repeat
        say()
        say("Plan: %s; %s (%seach after a %d s look at the machine's load), about %s; the "
            "report, about %d s" % (building, text.counted(self.runs_planned, "program run"),
                                    repeats, CHECK_SECONDS, text.duration(self.runs_time),
                                    plan.FINISH_SECONDS))
        say("Expected to take about %s in all, of which %s have passed"
            % (text.duration(self.planned), text.duration(passed)))

    def build(self):
        for tree, picked in self.builds:
            if not trees.build(tree, picked or None):
                raise SystemExit(1)

    # ---- the folder and what describes the run ----
    def make_folder(self):
        parent = self.args.results or os.path.join(self.root, "results")
        try:
            path, fd = folders.make(os.path.abspath(parent), machine.host_name())
        except folders.FolderError as e:
            raise Stop(str(e))
        self.folder = folders.Folder(path, fd)
        self.record = record.Record(self.folder)

    def describe(self):
        now = time.time()
        self.note_run("./run.sh run started %s, targets:%s"
                      % (machine.date_text(now), "".join(" " + t for t in self.targets)))
        facts = machine.describe(self.tool)
        note = self.args.note
        self.add_record("run", {
            "format": record.FORMAT, "started": record.iso(now),
            "started text": machine.date_text(now), "targets": self.targets,
            "emulated": self.emulated, "note": note or None,
            "repeat": self.args.repeat, "suite": machine.suite_commit(self.root),
            "layout": self.args.layout,
            "pinning": None if self.core is None else {"core": self.core}})
        self.add_record("machine", facts)
        self.folder.write("machine.txt", machine.machine_text(
            facts, now, self.targets, self.emulated, note or "",
            self.monitor_row[0] if self.monitor_row else None, self.args.layout, self.core))
        for tree in unique(e.tree for e in self.plan) + (
                [self.monitor_row[0]] if self.monitor_row else []):
            if tree in self._described:
                continue
            self._described.add(tree)
            compiler, flags = machine.compiler_of(paths.tree_dir(tree, self.root))
            self.add_record("build", {"tree": tree, "target": tree, "compiler": compiler,
                                      "flags": flags})

    # ---- the programs ----
    def start_monitor(self):
        if not self.monitor_row:
            return
        tree, row = self.monitor_row
        self.monitor = monitor.Monitor(self.root, self.folder, tree, row.exe, self.watchdog,
                                       avoid=self.core)
        self.monitor.start(self.runs_time, say)
        self.counts.note(monitor.RESULTS, 0)
        self.add_record("monitor", {"tree": tree, "executable": row.exe,
                                    "results file": monitor.RESULTS, "first line": 1,
                                    "interval": self.monitor.interval,
                                    "samples": self.monitor.samples})

    def stop_monitor(self, why):
        if self.monitor and self.monitor.stop():
            self.note_run("thermwatch stopped by ./run.sh %s, %s" % (why, machine.date_text()))
            self.monitor_stopped = why
            return True
        return False

    monitor_stopped = None

    def drop_runs(self, count, seconds):
        self.runs_planned -= count
        self.to_go -= count * (seconds + CHECK_SECONDS)

    def program_line(self, entry, run, runs, fields):
        row = entry.row
        prefix = targets.emulator_here(entry.target) if entry.target in self.emulated else []
        line = {"step": self.step, "run": run, "of runs": runs, "target": entry.target,
                "tree": entry.tree, "executable": row.exe, "program": row.program,
                "label": row.label, "arithmetic": row.arithmetic, "flags": row.flags,
                "emulator": " ".join(prefix) or None,
                "emulated by": self.emulated.get(entry.target),
                "results file": None, "first line": None, "last line": None,
                "status": None, "normal status": normal_status(row.program),
                "outcome": "skipped", "complete": None, "started": None, "seconds": None,
                "planned seconds": row.seconds, "busy cores": None, "clock": None,
                "throttled": None, "core": self.core, "layout": self.args.layout,
                "interrupted": False}
        line.update(fields)
        self.add_record("program", line)

    def run_program(self, entry, run, runs):
        """One run of a program: its load look, its data files, the program in a session of
        its own with the note on its standard input, and what it left."""
        row = entry.row
        target = entry.target
        prefix = targets.emulator_here(target) if target in self.emulated else []
        note = self.args.note or '%s target, %s build "%s"%s' % (
            target, row.program, row.label,
            targets.emulation_note(target) if target in self.emulated else "")
        cores, files = load.measure()
        busy = None
        if cores is None:
            say("    (the machine's load could not be read from %s)" % files)
        else:
            busy = float(cores)
            self.note_machine(machine.fact("busy", "%s %s %s" % (target, row.exe, cores)))
            if stats.busy(busy):
                say("Machine busy before %s (%s): other work kept %.1f cores busy"
                    % (row.exe, target, busy))
        # data files the program reads from its folder are there for its run only
        self.copied = []
        for name in row.files:
            if os.path.lexists(os.path.join(self.folder.path, name)):
                continue
            try:
                shutil.copy(os.path.join(self.root, "build", entry.tree, "bin", name),
                            self.folder.path)
                self.copied.append(name)
            except OSError as e:
                say("    could not copy %s: %s" % (name, e.strerror or e))
        before = firmware.throttled(self.tool)
        most = clock.limit()
        self.sampler = clock.Sampler(most, avoid=() if self.core is None else {self.core}) \
            if most else None
        started_wall = time.time()
        started = time.monotonic()
        self.current = (entry, run, runs, started_wall, started, busy)
        sys.stdout.flush()
        try:
            self.program = subprocess.Popen(
                prefix + [os.path.join(self.root, "build", entry.tree, "bin", row.exe)],
                cwd=self.folder.path, stdin=subprocess.PIPE, start_new_session=True,
                preexec_fn=launch.preparation(core=self.core, fixed_layout=self.fixed))
        except OSError as e:
            say("    %s could not start: %s" % (row.exe, e.strerror or e))
            code = 127
        else:
            self.watchdog.watch(self.program.pid)
            if self.sampler:
                self.sampler.start()
            try:
                self.program.stdin.write((note + "\n").encode())
                self.program.stdin.close()
            except OSError:
                pass
            code = self.program.wait()
            self.watchdog.forget(self.program.pid)
            self.program = None
        seconds = time.monotonic() - started
        status = exit_status(code)
        held = self.sampler.stop() if self.sampler else None
        self.sampler = None
        if held:
            self.note_machine(machine.fact("clock", "%s %s %s" % (target, row.exe,
                                                                  clock.line_values(held))))
        after = firmware.throttled(self.tool)
        flags = None
        if after and before:
            flags = {"before": before, "after": after}
            self.note_machine(machine.fact("throttled", "%s %s %s %s"
                                           % (target, row.exe, before, after)))
        grown = self.note_results(target, row.program)
        self.remove_copied()
        complete = None
        if grown:
            complete = results.complete(self.folder, row.program, *grown[0])
        normal = normal_status(row.program)
        ok = status == normal and complete is not False and (
            grown or row.program not in parse.PROGRAMS)
        shown = text.duration(int(seconds))
        if not ok:
            say("=== %s FAILED with status %d after %s%s ===" % (
                row.exe, status, shown, "" if status != normal else
                (": its report ended early" if grown else ": it wrote no report")))
            self.failed.append("%s (%s)" % (row.exe, target))
        elif status:
            say("=== %s ended with status %d (its normal end) after %s ===" % (row.exe, status, shown))
        else:
            say("=== %s ended with status %d after %s ===" % (row.exe, status, shown))
        self.note_run("%s (%s) ended with status %d after %.1f s, planned %d s"
                      % (row.exe, target, status, int(seconds * 10) / 10, row.seconds))
        self.current = None
        self.program_line(entry, run, runs, {
            "results file": grown[0][0] if grown else None,
            "first line": grown[0][1] if grown else None,
            "last line": grown[0][2] if grown else None,
            "status": status, "outcome": "ok" if ok else "failed", "complete": complete,
            "started": record.iso(started_wall), "seconds": round(seconds, 1),
            "busy cores": busy, "clock": self.clock_fields(held), "throttled": flags})
        return grown

    @staticmethod
    def clock_fields(held):
        if not held:
            return None
        low, high, temp, below, count = held
        return {"min MHz": low, "max MHz": high,
                "max C": None if temp is None else float("%.1f" % temp),
                "samples below": below, "samples": count}

    def note_results(self, target, program):
        grown = self.counts.grown(program)
        for name, first, _ in grown:
            self.note_machine(machine.fact("results", "%s %s %d" % (target, name, first)))
        return grown

    def remove_copied(self):
        for name in self.copied:
            self.folder.remove(name)
        self.copied = []

    def run_all(self):
        self.to_go = self.runs_time
        for entry in self.plan:
            row, target = entry.row, entry.target
            marker = targets.emulation_marker(target) if target in self.emulated else ""
            runs = self.each
            figures = []
            run = 0
            while run < runs:
                run += 1
                self.step += 1
                of_runs = "" if self.each == 1 else ", run %d of %d" % (run, runs)
                say()
                say('=== [%d/%d] %s (%s, "%s")%s, about %d s%s; %s elapsed, about %s to go ==='
                    % (self.step, self.runs_planned, row.exe, target, row.label, of_runs,
                       row.seconds, marker, text.duration(self.elapsed()),
                       text.duration(self.to_go + plan.FINISH_SECONDS)))
                self.to_go -= row.seconds + CHECK_SECONDS
                if "drive" in row.needs and run == 1:
                    say("    Data files go in the results folder: the drive measured is the "
                        "one it lies on (%s)." % self.drive())
                    say("    A complete run of %s ends with status 1." % row.program)
                    if target in self.emulated:
                        say("    Under %s the file system calls are the machine's own: these "
                            "file speeds are real." % self.emulated[target])
                if "display" in row.needs and not self.display.ensure(say):
                    say("=== %s skipped: no display to draw on, and no Xvfb to start one "
                        "(package xvfb) ===" % row.exe)
                    self.program_line(entry, run, runs, {})
                    self.drop_runs(runs - run, row.seconds)
                    break
                grown = self.run_program(entry, run, runs)
                if self.args.repeat != "auto":
                    continue
                # --repeat auto: the figure of this run, and after the first runs whether to
                # run again
                if grown:
                    path = os.path.join(self.folder.path, grown[0][0])
                    name, value = headline.last_figure(path)
                    why = "%s: %s" % (path, value)
                else:
                    name, why = None, "no results file grew"
                if name is None:
                    say("%s (%s): %s; no headline figure to compare (%s): not run again"
                        % (row.exe, target, text.counted(run, "run"), why))
                    self.drop_runs(runs - run, row.seconds)
                    break
                figures.append(value)
                if run < runs:
                    continue
                decision = stats.repeat_decision(figures)
                cv = stats.cv_text(stats.coefficient_of_variation(figures))
                if decision == "settled":
                    say("%s (%s): %d runs, spread %s %%, below %s %%"
                        % (row.exe, target, run, cv, stats.threshold_text()))
                elif decision == "stopped":
                    say("%s (%s): %d runs, spread still %s %%: stopped at ten"
                        % (row.exe, target, run, cv))
                else:
                    say("%s (%s): spread %s %% after %d runs, above %s %%: running it again"
                        % (row.exe, target, cv, run, stats.threshold_text()))
                    runs += 1
                    self.runs_planned += 1
                    self.to_go += row.seconds + CHECK_SECONDS
                    self.planned += row.seconds + CHECK_SECONDS

    def drive(self):
        try:
            out = subprocess.run(["df", "-P", self.folder.path], capture_output=True,
                                 text=True).stdout.splitlines()
            cells = out[1].split()
            return "%s mounted at %s" % (cells[0], cells[-1])
        except (OSError, IndexError):
            return "unknown"

    # ---- the end ----
    def report_command(self):
        return "%s %s" % (shown_path(os.path.join(self.root, "report.sh")),
                          shown_path(self.folder.path))

    def show_report(self):
        say()
        say("Writing the report of this run")
        run = subprocess.run([os.path.join(self.root, "report.sh"), self.folder.path],
                             stdout=subprocess.PIPE, text=True, errors="replace")
        if run.returncode == 0:
            say()
            sys.stdout.write(run.stdout)
            sys.stdout.flush()
        else:
            say("No report page was written (see the messages above)")

    def finish(self):
        if self.monitor and self.monitor.running():
            say()
            self.stop_monitor("when the last program ended")
            say("=== thermwatch stopped: it sampled from the first program to the end of the "
                "last ===")
        ended = time.time()
        self.note_run("./run.sh run ended %s" % machine.date_text(ended))
        say()
        say("Results files are in %s:" % self.folder.path)
        for name in self.folder.names():
            say("  " + name)
        # the record is whole before the report reads it
        self.end_line(ended, None)
        self.show_report()
        archived = self.args.no_archive or archiving.archive_run(self.args.archive, self.folder.path)
        regressed = archived and not self.args.no_archive and self.show_marks()
        took = self.elapsed()
        if self.failed:
            complain("%s failed: %s" % (text.counted(len(self.failed), "program run"),
                                  ", ".join(self.failed)))
        say("This run took %s; it was expected to take about %s"
            % (text.duration(took), text.duration(self.planned)))
        self.note_run("./run.sh took %d s, planned %d s" % (took, self.planned))
        say("To write it again, or with other runs' folders beside it: %s" % self.report_command())
        return 1 if self.failed or not archived or \
            (regressed and self.args.fail_on_regression) else 0

    def show_marks(self):
        """This run's headline figures judged against the archive's earlier runs of this
        machine: one line per figure marked a regression or an improvement, or one saying
        none was; whether a regression was marked."""
        from pibench_report.archive import store, views
        from pibench_report.escaping import shown
        where = store.chosen(self.args.archive, os.path.dirname(self.folder.path))
        try:
            lines, regressed = views.end_of_run(where, self.folder.path)
        except store.ArchiveError as e:
            complain("No regression marks: %s" % e)
            return False
        for line in lines:
            say(shown(line))
        return regressed

    def end_line(self, ended, interrupted):
        self.add_record("end", {"ended": record.iso(ended),
                                "seconds": int(ended - self.started_wall),
                                "planned seconds": self.planned, "interrupted": interrupted,
                                "failed": self.failed, "monitor stopped": self.monitor_stopped})

    def stop_everything(self):
        """Whatever ends the run stops what it started: the program running, the monitor,
        the clock sampler, a private display and the data files copied for a program."""
        if self.program is not None:
            launch.stop_group(self.program)
            launch.stop_group(self.program, signal.SIGCONT)
            self.program.wait()
            self.watchdog.forget(self.program.pid)
            self.program = None
        if self.sampler:
            self.sampler.stop()
            self.sampler = None
        if self.folder:
            self.remove_copied()
        if self.monitor and self.monitor.running():
            self.stop_monitor("when the run was interrupted")
        if self.display:
            self.display.stop()

    def on_interrupt(self, name):
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        say()
        during = "before the first program"
        current = self.current
        if current:
            during = "during %s (%s)" % (current[0].row.exe, current[0].target)
        say("=== Interrupted by SIG%s %s: stopping ===" % (name, during))
        self.stop_everything()
        if self.folder is None:
            return
        if current:
            entry, run, runs, started_wall, started, busy = current
            grown = self.note_results(entry.target, entry.row.program)
            status = None
            self.program_line(entry, run, runs, {
                "results file": grown[0][0] if grown else None,
                "first line": grown[0][1] if grown else None,
                "last line": grown[0][2] if grown else None,
                "status": status, "outcome": "interrupted",
                "started": record.iso(started_wall),
                "seconds": round(time.monotonic() - started, 1), "busy cores": busy,
                "interrupted": True})
        ended = time.time()
        runs_ended = self.step - 1 if self.step else 0
        self.note_run("Interrupted by SIG%s at %s %s, %d of %d program runs ended" % (
            name, machine.date_text(ended), during, runs_ended, self.runs_planned))
        self.end_line(ended, {"signal": name, "during": during[len("during "):]
                              if current else None,
                              "runs ended": runs_ended, "runs planned": self.runs_planned})
        complain("The results in %s are those of an interrupted run (marked in run.txt)"
            % self.folder.path)
        say("To write its report, or with other runs' folders beside it: %s"
            % self.report_command())

    def go(self):
        self.choose_targets()
        self.configure_and_plan()
        self.build()
        self.make_folder()
        self.counts = results.Counts(self.folder)
        self.describe()
        say()
        say("Running %d program run(s) in %s" % (self.runs_planned, self.folder.path))
        self.display = display.Display(self.root, self.watchdog, avoid=self.core)
        self.start_monitor()
        self.run_all()
        return self.finish()


def unique(items):
    return list(dict.fromkeys(items))


def raise_interrupt(signum, frame):
    raise Interrupted("INT" if signum == signal.SIGINT else "TERM")


def main(argv):
    try:
        args = options.parse(argv, targets.runnable_targets(), targets.default_targets("run"))
    except options.Refused as e:
        complain(str(e))
        return 2
    signal.signal(signal.SIGINT, raise_interrupt)
    signal.signal(signal.SIGTERM, raise_interrupt)
    run = Run(args)
    run.watchdog = launch.Watchdog()
    try:
        return run.go()
    except Interrupted as e:
        try:
            run.on_interrupt(e.name)
        except folders.WriteError as w:
            complain("The run stopped: %s" % w)
        return 130 if e.name == "INT" else 143
    except options.Refused as e:
        complain(str(e))
        return 2
    except Stop as e:
        run.stop_everything()
        complain(str(e))
        return 1
    except folders.WriteError as e:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        run.stop_everything()
        what = "the disk is full" if folders.no_space(e.error) else "a file cannot be written"
        complain("The run stopped: %s in %s (%s); what was written is kept"
                 % (what, run.folder.path if run.folder else "the results folder", e))
        return 1
    except SystemExit as e:
        run.stop_everything()
        return e.code if isinstance(e.code, int) else 1
    finally:
        run.stop_everything()
        run.watchdog.close()
