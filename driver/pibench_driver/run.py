"""./run.sh: builds the programs of the targets that suit this machine and runs each of them,
one after another, in a new results folder, with thermwatch in the background, then writes
the report of the folder. python3 -m pibench_driver run [OPTIONS]"""

import os
import shlex
import signal
import subprocess
import sys
import time

from pibench_report import headline, run_record, stats, suite_version
from pibench_report.archive import store, views
from pibench_report.escaping import shown

from .text import say, complain
from . import archiving
from . import (copies_step, display, firmware, folder as folders, launch, listing,
               load, machine, measured, monitor, options, packages, paths, plan, program_step,
               record, results, runlog, setting as settings, targets, text, trees)

CHECK_SECONDS = load.CHECK_SECONDS


class Interrupted(Exception):
    def __init__(self, name):
        super().__init__(name)
        self.name = name  # "INT" or "TERM"


class Stop(Exception):
    """The run cannot go on: its message is said on standard error, exit status 1."""


def shown_path(path):
    """A path as a command typed where the user is takes it: relative to there where it
    lies below, with ./ before a name alone (a command) or one that begins with "-" (which
    would be read as an option)."""
    here = os.getcwd() + os.sep
    if path.startswith(here):
        path = path[len(here):]
    if "/" not in path or path.startswith("-"):
        path = "./" + path
    return shlex.quote(path)


class Run:
    """A run of ./run.sh: it chooses the targets, plans and builds, makes the results folder,
    then orders the steps of each program (its run alone, its copies) and ends the run."""

    def __init__(self, args):
        self.args = args
        self.started = time.monotonic()
        self.started_wall = time.time()
        self.root = paths.ROOT
        self.folder = self.log = self.setting = None
        self.monitor = None
        self.monitor_row = None       # (tree, manifest row) of thermwatch
        self.monitor_stopped = None   # why ./run.sh stopped thermwatch, where it did
        self.plan = []                # plan.Entry of every program to run
        self.left_out = []            # why programs of the targets were left out, each said once
        self.step = 0                 # the step running, from 1
        self.runs_planned = 0
        self.core = launch.run_core(args.pin)
        self.core_look = None         # each allowed core's busy share over the look that chose it
        self.watchdog = None
        self.display = None
        self.tool = firmware.tool(self.root)
        # --copies: the copies of each program after each of its runs
        self.copies = getattr(args, "copies", 1)
        self.allowed = sorted(os.sched_getaffinity(0))

    # ---- time ----
    def elapsed(self):
        return int(time.monotonic() - self.started)

    # ---- choosing ----
    def choose_targets(self):
        chosen = list(self.args.targets)
        names = chosen or targets.default_targets("run")
        monitor_tree = targets.target("monitor").preset
        extra = [] if monitor_tree in names else ["monitor"]
        self.refuse_unknown_names(names, extra)
        if getattr(self.args, "dry_run", False):
            self.say_missing_packages(names + extra)
        else:
            packages.ensure_packages(names + extra)
        if not chosen:
            names = targets.kept_by_default(names, "run", say)
        self.targets = names
        self.extra = extra
        self.emulated = {t: targets.target(t).emulated for t in names if targets.emulated(t)}
        say("Targets: %s%s" % (" ".join(names), "".join(" (%s emulated)" % t for t in self.emulated)))

    def say_missing_packages(self, names):
        """--dry-run: the packages the run would install, named; none installed."""
        targets.probe_targets(names)
        missing = packages.missing_packages(names)
        if missing:
            say("Would install the Debian packages: %s" % " ".join(missing))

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
                valid += plan.monitor_names(table, tree)
            else:
                valid += plan.table_names(table, tree)
        for name in self.args.programs:
            why = plan.refusal(name, valid, table, names)
            if why:
                raise options.Refused(why)
        if self.copies > 1:
            why = plan.copies_refusal(self.args.programs, table)
            if why:
                raise options.Refused(why)

    def configure(self):
        """Each target's tree configured and its programs planned: (the trees to build, their
        steps, their seconds, the programs' seconds with their looks). Builds and programs
        are planned at the times measured here where there are some (measured.py)."""
        self.times = measured.read(self.root)
        known = []
        self.builds = []
        build_total = steps_total = total = 0
        built = []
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
            picked, seconds = self.pick(name, tree, rows, known)
            total += seconds
            # programs chosen by name: a tree with none of them is not built at all
            if self.args.programs and name != "monitor" and not picked:
                continue
            # only the executables that run (and thermwatch) are built: the unit tests and
            # GoogleTest are ./test.sh's
            self.builds.append((tree, picked))
            steps = trees.build_steps(tree, picked)
            if steps > 0:
                steps_total += steps
                build_total += trees.build_seconds(steps,
                                                   step_seconds=trees.step_seconds(tree, self.times))
                built.append(tree)
        for name in self.args.programs:
            if name not in known:
                raise options.Refused(plan.refusal(name, known, [], self.targets))
        return built, steps_total, build_total, total

    def pick(self, name, tree, rows, known):
        """The executables of a target's tree to build, its programs planned (and its
        thermwatch as the monitor): (the executables, the programs' seconds, each with its
        look at the machine's load)."""
        picked = []
        seconds = 0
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
            share = getattr(self.args, "share_dir", None)
            if not plan.chosen(row, self.args.programs, share):
                why = plan.left_out(row, self.args.programs, share)
                if why and why not in self.left_out:
                    self.left_out.append(why)
                    say(why)
                continue
            picked.append(row.exe)
            self.plan.append(plan.Entry(tree, tree, row))
            seconds += plan.alone_seconds(self.times, tree, row)
        return picked, seconds

    def configure_and_plan(self):
        built, steps_total, build_total, total = self.configure()
        if not self.plan and self.monitor_row:
            # nothing to watch: thermwatch runs on its own, with its own settings
            tree, row = self.monitor_row
            self.plan = [plan.Entry(tree, tree, row)]
            total = plan.alone_seconds(self.times, tree, row)
            self.monitor_row = None
        if not self.plan:
            complain("No programs to run.")
            raise SystemExit(1)
        repeat = self.args.repeat
        self.each = stats.AUTO_FIRST if repeat == "auto" else repeat
        self.runs_planned = len(self.plan) * self.each
        runs_time = total * self.each
        copied = [e for e in self.plan if self.with_copies(e)]
        if self.copies > 1:
            self.runs_planned += len(copied) * self.each
            runs_time += sum(self.copies_seconds(e) for e in copied) * self.each
        self.runs_time = plan.whole_seconds(runs_time)
        self.reports = plan.reports(len(self.plan) * self.each, len(copied) * self.each,
                                    self.copies, self.monitor_row is not None)
        self.finish_seconds = plan.finish_seconds(self.times, self.reports,
                                                  not self.args.no_archive)
        passed = self.elapsed()
        self.planned_at = time.monotonic()
        self.planned = passed + build_total + self.runs_time + self.finish_seconds
        building = "nothing to build"
        if built:
            building = "build %s (%s on %s), about %s" % (
                text.said(built), text.counted(steps_total, "step"),
                text.counted(trees.cores(), "core"), text.duration(build_total))
        self.say_plan(building, copied, passed)

    def say_plan(self, building, copied, passed):
        repeat = self.args.repeat
        repeats = ""
        if repeat == "auto":
            repeats = "%d of each program, up to %d while its figure spreads by more than %s %%; " \
                % (stats.AUTO_FIRST, stats.AUTO_MOST, stats.threshold_text())
        elif repeat > 1:
            repeats = "%d of each program; " % repeat
        if self.copies > 1:
            repeats += "%d copies at once of %s after each of their runs, %s; " % (
                self.copies, text.counted(len(copied), "program"),
                "free to run on any core" if self.core is None else
                "each on a core of its own" if self.copies <= len(self.allowed) else
                "sharing %s" % text.counted(len(self.allowed), "core"))
        say()
        say("Plan: %s; %s (%seach after a %d s look at the machine's load), about %s; the "
            "report, about %d s" % (building, text.counted(self.runs_planned, "program run"),
                                    repeats, CHECK_SECONDS, text.duration(self.runs_time),
                                    self.finish_seconds))
        say("Expected to take about %s in all, of which %s have passed"
            % (text.duration(self.planned), text.duration(passed)))
        if self.copies > len(self.allowed):
            say("Note: %d copies on %s: copies share cores" % (
                self.copies, text.counted(len(self.allowed), "core")))
        if self.copies > 1 and not copied:
            say("Note: none of the programs chosen runs as copies by default: name the file "
                "and drawing programs with --program to run them as copies")

    def build(self):
        for tree, picked in self.builds:
            if not trees.build(tree, picked or None):
                raise SystemExit(1)

    def choose_core(self):
        """The programs' core, where they are pinned: the quietest of those the run may use
        over a look at the machine's load, taken once the build's work is done."""
        if self.core is not None:
            look = load.look()
            self.core = launch.run_core(self.args.pin, look.shares, look.normal_shares)
            self.core_look = {str(c): [round(look.shares[c], 3),
                                       round(look.normal_shares.get(c, look.shares[c]), 3)]
                              for c in self.allowed if c in look.shares} or None

    # ---- the folder and what describes the run ----
    def make_folder(self):
        parent = self.args.results or os.path.join(self.root, "results")
        try:
            path, fd = folders.make(os.path.abspath(parent), machine.host_name())
        except folders.FolderError as e:
            raise Stop(str(e))
        self.folder = folders.Folder(path, fd)
        self.log = runlog.RunLog(self.folder)
        self.setting = settings.Setting(
            root=self.root, folder=self.folder, log=self.log,
            counts=results.Counts(self.folder), watchdog=self.watchdog, tool=self.tool,
            core=self.core, layout=self.args.layout, emulated=self.emulated,
            note=self.args.note, copies=self.copies, allowed=self.allowed,
            data_folders=options.data_folders(self.args))

    def describe(self):
        now = time.time()
        self.log.note_run("./run.sh run started %s, targets:%s"
                          % (machine.date_text(now), "".join(" " + t for t in self.targets)))
        facts = machine.describe(self.tool)
        note = self.args.note
        self.log.add(run_record.RunLine(
            format=record.FORMAT, started=record.iso(now), started_text=machine.date_text(now),
            targets=self.targets, emulated=self.emulated, note=note or None,
            repeat=self.args.repeat,
            suite=run_record.Suite(**suite_version.suite_commit(self.root)),
            layout=self.args.layout,
            pinning=None if self.core is None else run_record.Pinning(
                core=self.core, look=self.core_look)))
        self.log.add(facts)
        self.folder.write("machine.txt", machine.machine_text(
            facts, now, self.targets, self.emulated, note or "",
            self.monitor_row[0] if self.monitor_row else None, self.args.layout, self.core))
        for tree in unique([e.tree for e in self.plan] +
                           ([self.monitor_row[0]] if self.monitor_row else [])):
            compiler, flags = machine.compiler_of(paths.tree_dir(tree, self.root))
            self.log.add(run_record.BuildLine(tree=tree, target=tree, compiler=compiler,
                                              flags=flags))

    # ---- the programs ----
    def start_monitor(self):
        if not self.monitor_row:
            return
        tree, row = self.monitor_row
        self.monitor = monitor.Monitor(self.root, self.folder, tree, row.exe, self.watchdog,
                                       avoid=self.core)
        self.monitor.start(self.runs_time, say)
        self.setting.counts.note(monitor.RESULTS, 0)
        self.log.add(run_record.MonitorLine(
            tree=tree, executable=row.exe, results_file=monitor.RESULTS, first_line=1,
            interval=self.monitor.interval, samples=self.monitor.samples))

    def stop_monitor(self, why):
        if self.monitor and self.monitor.stop():
            self.log.note_run("thermwatch stopped by ./run.sh %s, %s"
                              % (why, machine.date_text()))
            self.monitor_stopped = why
            return True
        return False

    def drop_runs(self, count, entry):
        """Runs of a program left out of the plan: its count and the time to go."""
        self.runs_planned -= count
        self.to_go -= count * self.alone_seconds(entry)

    # ---- --copies ----
    def with_copies(self, entry):
        return self.copies > 1 and plan.with_copies(entry.row, self.args.programs)

    def alone_seconds(self, entry):
        """The plan's time of one run of a program alone, with its load look."""
        return plan.alone_seconds(self.times, entry.tree, entry.row)

    def copies_seconds(self, entry):
        """The plan's time of one run of a program's copies, with its load look: they run
        on the cores the run may use, sharing them where there are more copies."""
        return plan.copies_seconds(self.times, entry.tree, entry.row, self.copies,
                                   len(self.allowed))

    def drop_copies(self, entry, count):
        if count > 0 and self.with_copies(entry):
            self.runs_planned -= count
            self.to_go -= count * self.copies_seconds(entry)

    # ---- the steps in their order ----
    def heading(self, entry, what, run, runs, copied=False):
        """The console's line that a step begins (a program's run alone, or its copies): its
        number, what runs, its time as planned, and the time to go re-estimated from the
        steps done (plan.to_go). The step before it ends here, its time measured."""
        row, target = entry.row, entry.target
        seconds = self.copies_seconds(entry) if copied else self.alone_seconds(entry)
        key = (measured.copies_key(entry.tree, row.exe, self.copies, len(self.allowed))
               if copied else measured.program_key(entry.tree, row.exe))
        self.end_step()
        marker = targets.emulation_marker(target) if target in self.emulated else ""
        of_runs = "" if self.each == 1 else ", run %d of %d" % (run, runs)
        to_go = plan.to_go(self.to_go, self.planned_done, time.monotonic() - self.steps_started)
        say()
        say('=== [%d/%d] %s%s, about %d s%s; %s elapsed, about %s to go ===' % (
            self.step, self.runs_planned, what % (row.exe, target, row.label), of_runs,
            round(seconds - CHECK_SECONDS), marker, text.duration(self.elapsed()),
            text.duration(plan.whole_seconds(to_go) + self.finish_seconds)))
        self.to_go -= seconds
        self.in_step = (key, seconds, time.monotonic())

    def end_step(self):
        """The step running ended: its plan counted as done and its time kept, where it ran
        (a step shorter than its look ran nothing)."""
        if self.in_step is None:
            return
        key, seconds, started = self.in_step
        self.in_step = None
        self.planned_done += seconds
        took = time.monotonic() - started
        if took >= CHECK_SECONDS:
            self.measured[key] = took

    def run_all(self):
        """Every program's steps in the plan's order, the time each took measured."""
        self.to_go = self.runs_time
        self.planned_done = 0
        self.in_step = None
        self.measured = {}
        self.around = time.monotonic() - self.planned_at - trees.seconds_building()
        self.steps_started = time.monotonic()
        for entry in self.plan:
            self.run_entry(entry)
        self.end_step()
        self.steps_ended = time.monotonic()

    def run_entry(self, entry):
        """Every run of one program, each followed by its copies; with --repeat auto, as
        many as its figure's spread asks for."""
        row = entry.row
        runs = self.each
        figures = []
        run = 0
        while run < runs:
            run += 1
            self.step += 1
            self.heading(entry, '%s (%s, "%s")', run, runs)
            if "drive" in row.needs and run == 1:
                self.say_drive(entry)
            if "display" in row.needs and not self.display.ensure(say):
                say("=== %s skipped: no display to draw on, and no Xvfb to start one "
                    "(package xvfb) ===" % row.exe)
                self.log.program(program_step.skipped(self.setting, entry, self.step, run,
                                                      runs))
                self.drop_runs(runs - run, entry)
                self.drop_copies(entry, runs - run + 1)
                break
            before = copies_step.children_seconds()
            alone = program_step.run_program(self.setting, entry, self.step, run, runs)
            alone_processor = copies_step.children_seconds() - before
            if self.with_copies(entry):
                self.step += 1
                self.heading(entry, '%d copies of %%s (%%s, "%%s") at once' % self.copies,
                             run, runs, copied=True)
                copies_step.run_copies(self.setting, entry, self.step, run, runs, alone,
                                       alone_processor)
            if self.args.repeat != "auto":
                continue
            more = self.repeat_verdict(entry, run, runs, alone.grown, figures)
            if more is None:
                break
            runs += more

    def say_drive(self, entry):
        row, target = entry.row, entry.target
        named = self.setting.data_folders.get(row.program)
        if named:
            say("    Data files go in %s (%s): the drive measured is the one it lies on (%s)."
                % (named, plan.FOLDER_OPTIONS[row.program], self.drive(named)))
        else:
            say("    Data files go in the results folder: the drive measured is the results "
                "folder's drive (%s)." % self.drive(self.folder.path))
        say("    A complete run of %s ends with status 1." % row.program)
        if target in self.emulated:
            say("    Under %s the file system calls are the machine's own: these "
                "file speeds are real." % self.emulated[target])

    def repeat_verdict(self, entry, run, runs, grown, figures):
        """--repeat auto: the figure of this run, and after the first runs whether to run
        again: the runs added (0 or 1), or None where the program is not run again."""
        row, target = entry.row, entry.target
        if grown:
            path = os.path.join(self.folder.path, grown[0][0])
            name, value = headline.last_figure(path)
            why = "%s: %s" % (path, value)
        else:
            name, why = None, "no results file grew"
        if name is None:
            say("%s (%s): %s; no headline figure to compare (%s): not run again"
                % (row.exe, target, text.counted(run, "run"), why))
            self.drop_runs(runs - run, entry)
            self.drop_copies(entry, runs - run)
            return None
        figures.append(value)
        if run < runs:
            return 0
        decision = stats.repeat_decision(figures)
        cv = stats.cv_text(stats.coefficient_of_variation(figures))
        if decision == "settled":
            say("%s (%s): %d runs, spread %s %%, below %s %%"
                % (row.exe, target, run, cv, stats.threshold_text()))
            return 0
        if decision == "stopped":
            say("%s (%s): %d runs, spread still %s %%: stopped at %s"
                % (row.exe, target, run, cv, in_words(stats.AUTO_MOST)))
            return 0
        say("%s (%s): spread %s %% after %d runs, above %s %%: running it again"
            % (row.exe, target, cv, run, stats.threshold_text()))
        self.runs_planned += 1
        self.to_go += self.alone_seconds(entry)
        self.planned += plan.whole_seconds(self.alone_seconds(entry))
        if self.with_copies(entry):
            self.runs_planned += 1
            self.to_go += self.copies_seconds(entry)
            self.planned += plan.whole_seconds(self.copies_seconds(entry))
        return 1

    def drive(self, path):
        """The device and mount point of the file system a folder lies on."""
        try:
            out = subprocess.run(["df", "-P", path], capture_output=True,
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
        """The report of the run's folder written and its tables shown; whether it was
        written (a run without its page is a failed run)."""
        say()
        say("Writing the report of this run")
        run = subprocess.run([os.path.join(self.root, "report.sh"), self.folder.path],
                             stdout=subprocess.PIPE, text=True, errors="replace")
        if run.returncode == 0:
            say()
            sys.stdout.write(run.stdout)
            sys.stdout.flush()
            return True
        say("No report page was written (see the messages above)")
        return False

    def finish(self):
        if self.monitor and self.monitor.running():
            say()
            self.stop_monitor("when the last program ended")
            say("=== thermwatch stopped: it sampled from the first program to the end of the "
                "last ===")
        ended = time.time()
        self.log.note_run("./run.sh run ended %s" % machine.date_text(ended))
        say()
        say("Results files are in %s:" % self.folder.path)
        for name in self.folder.names():
            say("  " + name)
        # the record is whole before the report reads it
        self.end_line(ended, None)
        reporting = time.monotonic()
        written = self.show_report()
        reported = time.monotonic()
        self.log.copies_summary()
        archiving_at = time.monotonic()
        archived = self.args.no_archive or archiving.archive_run(self.args.archive, self.folder.path)
        regressed = archived and not self.args.no_archive and self.show_marks()
        self.keep_times(written and reported - reporting,
                        archived and not self.args.no_archive and time.monotonic() - archiving_at)
        took = self.elapsed()
        failed = self.log.failed
        if failed:
            complain("%s failed: %s" % (text.counted(len(failed), "program run"),
                                        ", ".join(failed)))
        say("This run took %s; it was expected to take about %s"
            % (text.duration(took), text.duration(self.planned)))
        self.log.note_run("./run.sh took %d s, planned %d s" % (took, self.planned))
        say("To write it again, or with other runs' folders beside it: %s" % self.report_command())
        return 1 if failed or not written or not archived or \
            (regressed and self.args.fail_on_regression) else 0

    def keep_times(self, report, archive):
        """The times this run measured kept for the plans of later runs: each step's, the
        report's and the archive's (where they were done: else False), and the run's own
        work around them."""
        figures = dict(self.measured)
        if report is not False:
            figures[measured.REPORT] = report / max(1, self.reports)
            figures[measured.AROUND] = self.around + time.monotonic() - self.steps_ended - \
                report - (archive or 0)
        if archive is not False:
            figures[measured.ARCHIVE] = archive
        measured.keep(figures, self.root)

    def show_marks(self):
        """This run's headline figures judged against the archive's earlier runs of this
        machine: one line per figure marked a regression or an improvement, or one saying
        none was; whether a regression was marked."""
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
        self.log.add(run_record.EndLine(
            ended=record.iso(ended), seconds=int(ended - self.started_wall),
            planned_seconds=self.planned, interrupted=interrupted, failed=self.log.failed,
            monitor_stopped=self.monitor_stopped))

    def stop_everything(self):
        """Whatever ends the run stops what it started: the step running (its programs, the
        clock sampler, the data files copied for it), the monitor and a private display."""
        if self.setting and self.setting.in_progress:
            self.setting.in_progress.stop()
        if self.monitor and self.monitor.running():
            self.stop_monitor("when the run was interrupted")
        if self.display:
            self.display.stop()

    def on_interrupt(self, name):
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        say()
        running = self.setting.in_progress if self.setting else None
        during = "during " + running.during if running else "before the first program"
        say("=== Interrupted by SIG%s %s: stopping ===" % (name, during))
        self.stop_everything()
        if self.folder is None:
            return
        if running:
            self.setting.in_progress = None
            running.partial()
        ended = time.time()
        runs_ended = self.step - 1 if self.step else 0
        self.log.note_run("Interrupted by SIG%s at %s %s, %d of %d program runs ended" % (
            name, machine.date_text(ended), during, runs_ended, self.runs_planned))
        self.end_line(ended, run_record.Interruption(
            signal=name, during=running.during if running else None, runs_ended=runs_ended,
            runs_planned=self.runs_planned))
        complain("The results in %s are those of an interrupted run (marked in run.txt)"
                 % self.folder.path)
        say("To write its report, or with other runs' folders beside it: %s"
            % self.report_command())

    def dry_run(self):
        """--dry-run: the builds and the program runs of the plan, in their order; nothing
        is built or run, and no results folder is made. The status."""
        say()
        for tree, picked in self.builds:
            say("Would build in %s: %s" % (tree, " ".join(picked)))
        step = 0
        for entry in self.plan:
            row = entry.row
            folder = options.data_folders(self.args).get(row.program)
            where = "" if "drive" not in row.needs else \
                ", data files in %s" % folder if folder else ", data files in the results folder"
            for run in range(1, self.each + 1):
                of_runs = "" if self.each == 1 else ", run %d of %d" % (run, self.each)
                step += 1
                say('Would run [%d/%d] %s (%s, "%s")%s, about %d s%s' % (
                    step, self.runs_planned, row.exe, entry.target, row.label, of_runs,
                    round(self.alone_seconds(entry) - CHECK_SECONDS), where))
                if self.with_copies(entry):
                    step += 1
                    say('Would run [%d/%d] %d copies of %s (%s) at once%s, about %d s' % (
                        step, self.runs_planned, self.copies, row.exe, entry.target, of_runs,
                        round(self.copies_seconds(entry) - CHECK_SECONDS)))
        if self.monitor_row:
            say("Would run %s in the background, from the first program to the end of the last"
                % self.monitor_row[1].exe)
        say("Nothing was built or run (--dry-run)")
        return 0

    def go(self):
        self.choose_targets()
        self.configure_and_plan()
        if getattr(self.args, "dry_run", False):
            return self.dry_run()
        self.build()
        self.choose_core()
        self.make_folder()
        self.describe()
        say()
        say("Running %d program run(s) in %s" % (self.runs_planned, self.folder.path))
        self.display = display.Display(self.root, self.watchdog, avoid=self.core)
        self.start_monitor()
        self.run_all()
        return self.finish()


NUMBER_WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                "ten", "eleven", "twelve"]


def in_words(n):
    """A count as the console words it ("ten"), in figures past twelve."""
    return NUMBER_WORDS[n] if 0 <= n < len(NUMBER_WORDS) else str(n)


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
    if args.list:
        for line in listing.lines(paths.ROOT):
            print(line)
        return 0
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
