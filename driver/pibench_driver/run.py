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

from pibench_report import copies as copies_figures, headline, parse, stats

from .text import say, complain
from . import archiving
from . import (clock, copies, display, firmware, folder as folders, launch, load, machine,
               monitor, options, packages, paths, plan, record, results, targets, text, trees)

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
        # --copies: the copies of each program after each of its runs
        self.copies = getattr(args, "copies", 1)
        self.allowed = sorted(os.sched_getaffinity(0))
        self.launch = None            # the copies.Launch of the copies running
        self.copying = None           # (entry, run, runs, started wall, busy, alone) of them
        self.copies_lines = []        # the record's copies lines of this run
        self.copy_folders = {}        # (tree, exe) -> [(folder.Folder, results.Counts)]
        self.alone = None             # what the run alone just left, for its copies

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
        copied = [e for e in self.plan if self.with_copies(e)]
        if self.copies > 1:
            self.runs_planned += len(copied) * self.each
            self.runs_time += sum(self.copies_seconds(e.row) for e in copied) * self.each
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
                                    plan.FINISH_SECONDS))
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

    def note_of(self, entry):
        """The line typed at the program's "additional information" prompt."""
        target = entry.target
        return self.args.note or '%s target, %s build "%s"%s' % (
            target, entry.row.program, entry.row.label,
            targets.emulation_note(target) if target in self.emulated else "")

    @staticmethod
    def load_before(what):
        """The machine's load in the second before what starts: (busy cores, as read), or
        (None, None) where it could not be read; a busy machine is said on the console."""
        cores, files = load.measure()
        if cores is None:
            say("    (the machine's load could not be read from %s)" % files)
            return None, None
        busy = float(cores)
        if stats.busy(busy):
            say("Machine busy before %s: other work kept %.1f cores busy" % (what, busy))
        return busy, cores

    def run_program(self, entry, run, runs):
        """One run of a program: its load look, its data files, the program in a session of
        its own with the note on its standard input, and what it left."""
        row = entry.row
        target = entry.target
        prefix = targets.emulator_here(target) if target in self.emulated else []
        note = self.note_of(entry)
        busy, cores = self.load_before("%s (%s)" % (row.exe, target))
        if busy is not None:
            self.note_machine(machine.fact("busy", "%s %s %s" % (target, row.exe, cores)))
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
        self.alone = {"entry": entry, "step": self.step, "ok": ok, "grown": grown,
                      "seconds": seconds, "status": status}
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

    # ---- --copies ----
    def with_copies(self, entry):
        return self.copies > 1 and plan.with_copies(entry.row, self.args.programs)

    def copies_seconds(self, row):
        """The plan's time of one run of a program's copies, with its load look."""
        return row.seconds * copies.sharing(self.copies, len(self.allowed)) + CHECK_SECONDS

    def drop_copies(self, entry, count):
        if count > 0 and self.with_copies(entry):
            self.runs_planned -= count
            self.to_go -= count * self.copies_seconds(entry.row)

    def folders_of_copies(self, entry):
        """[(folder, counts)] of each copy of the entry: copies-<tree>-<exe>/copy-<k>/."""
        key = (entry.tree, entry.row.exe)
        if key not in self.copy_folders:
            parent = self.folder.subfolder("copies-%s-%s" % key)
            made = []
            for k in range(1, self.copies + 1):
                sub = parent.subfolder("copy-%d" % k)
                made.append((sub, results.Counts(sub)))
            parent.close()
            self.copy_folders[key] = made
        return self.copy_folders[key]

    def run_copies(self, entry, run, runs):
        """The program's copies after its run alone: the load look, each copy made ready in
        its own folder and on its own core, all released at once, their ends awaited within
        the limit the run alone sets, and their reports judged and added up."""
        row, target = entry.row, entry.target
        alone, self.alone = self.alone, None
        self.step += 1
        marker = targets.emulation_marker(target) if target in self.emulated else ""
        seconds = self.copies_seconds(entry.row) - CHECK_SECONDS
        say()
        say('=== [%d/%d] %d copies of %s (%s, "%s") at once%s, about %d s%s; %s elapsed, '
            'about %s to go ===' % (self.step, self.runs_planned, self.copies, row.exe, target,
                                    row.label, "" if self.each == 1 else
                                    ", run %d of %d" % (run, runs), seconds, marker,
                                    text.duration(self.elapsed()),
                                    text.duration(self.to_go + plan.FINISH_SECONDS)))
        self.to_go -= seconds + CHECK_SECONDS
        base = {"step": self.step, "run": run, "of runs": runs, "target": target,
                "tree": entry.tree, "executable": row.exe, "program": row.program,
                "label": row.label, "copies": self.copies, "counted": 0,
                "folder": "copies-%s-%s" % (folders.safe_name(entry.tree),
                                            folders.safe_name(row.exe)),
                "cores": None, "sharing cores": self.copies > len(self.allowed),
                "single": None, "each": [], "started": None, "start spread ms": None,
                "seconds": None, "limit seconds": None, "busy cores": None, "clock": None,
                "throttled": None, "layout": self.args.layout, "outcome": "skipped",
                "failed copies": 0, "figures": [], "interrupted": False}
        single = self.alone_entry(alone)
        base["single"] = single
        self.copying = (entry, run, runs, None, None, base)
        if single is None:
            self.copying = None
            say("=== %d copies of %s skipped: its run alone failed, so there is nothing to "
                "compare them with ===" % (self.copies, row.exe))
            self.add_copies_line(base)
            return
        busy, _ = self.load_before("the copies of %s (%s)" % (row.exe, target))
        base["busy cores"] = busy
        made = self.folders_of_copies(entry)
        where = copies.cores_for(self.copies, self.allowed, self.core is not None)
        prefix = targets.emulator_here(target) if target in self.emulated else []
        command = prefix + [os.path.join(self.root, "build", entry.tree, "bin", row.exe)]
        note = self.note_of(entry)
        group = [copies.Copy(k, made[k - 1][0], where[k - 1]) for k in range(1, self.copies + 1)]
        copied = []
        for c in group:
            for name in row.files:
                if os.path.lexists(os.path.join(c.folder.path, name)):
                    continue
                try:
                    shutil.copy(os.path.join(self.root, "build", entry.tree, "bin", name),
                                c.folder.path)
                    copied.append((c.folder, name))
                except OSError as e:
                    say("    could not copy %s: %s" % (name, e.strerror or e))
        limit = copies.limit_seconds(alone["seconds"], self.copies, len(self.allowed))
        base.update({"cores": [c.core for c in group] if self.core is not None else None,
                     "limit seconds": round(limit, 1)})
        before = firmware.throttled(self.tool)
        most = clock.limit()
        avoid = {c.core for c in group if c.core is not None}
        self.launch = copies.Launch(group, command, note, self.watchdog, self.fixed)
        self.copying = (entry, run, runs, None, busy, base)
        sys.stdout.flush()
        try:
            ready = self.launch.start()
            if len(ready) < len(group):
                say("    %d of %d copies could not be made ready: %s" % (
                    len(group) - len(ready), len(group),
                    "; ".join("copy %d: %s" % (c.number, c.error) for c in group if c.error)))
            self.sampler = clock.Sampler(most, avoid=avoid) if most else None
            started_wall = time.time()
            self.copying = (entry, run, runs, started_wall, busy, base)
            if self.sampler:
                self.sampler.start()
            self.launch.release()
            self.launch.wait(limit)
        finally:
            for folder, name in copied:
                folder.remove(name)
        took = time.monotonic() - self.launch.released
        held = self.sampler.stop() if self.sampler else None
        self.sampler = None
        after = firmware.throttled(self.tool)
        spread = self.launch.start_spread()
        line = dict(base, started=record.iso(started_wall), seconds=round(took, 1),
                    clock=self.clock_fields(held),
                    throttled={"before": before, "after": after} if before and after else None)
        line["start spread ms"] = None if spread is None else round(spread * 1000, 1)
        line["each"] = [self.copy_entry(entry, c, made[c.number - 1][1], single, limit)
                        for c in group]
        self.launch = self.copying = None
        self.finish_copies(entry, line, took)

    def alone_entry(self, alone):
        """The run alone's part of a copies line (its report and rates), or None where it
        failed and the copies have nothing to be compared with."""
        if not alone or not alone["ok"]:
            return None
        entry, grown = alone["entry"], alone["grown"]
        single = {"step": alone["step"], "results file": None, "first line": None,
                  "last line": None, "seconds": round(alone["seconds"], 1),
                  "numeric check": None, "figures": {}, "sizes": {}}
        if grown:
            name, first, last = grown[0]
            single.update({"results file": name, "first line": first, "last line": last})
            reports = results.reports_in(self.folder, entry.row.program, name, first, last)
            if reports:
                single["numeric check"] = reports[-1].verdict or None
                single.update(copies_figures.rates_as_record(
                    copies_figures.rates_of(reports[-1])))
        return single

    def copy_entry(self, entry, c, counts, single, limit):
        """One copy's part of the copies line: where it ran, how it ended, its report and its
        rates; its outcome "ok" where it counts, else why it does not."""
        row = entry.row
        grown = counts.grown(row.program)
        status = None if c.code is None else exit_status(c.code)
        normal = normal_status(row.program)
        out = {"copy": c.number, "folder": os.path.relpath(c.folder.path, self.folder.path),
               "core": c.core, "results file": None, "first line": None, "last line": None,
               "status": status, "normal status": normal, "complete": None,
               "numeric check": None, "seconds": None if c.ended is None or c.went is None
               else round(c.ended - c.went, 1), "outcome": "ok", "why": None,
               "figures": {}, "sizes": {}}
        report = None
        if grown:
            name, first, last = grown[0]
            out.update({"results file": name, "first line": first, "last line": last})
            reports = results.reports_in(c.folder, row.program, name, first, last)
            if reports is not None:
                out["complete"] = bool(reports) and all(r.complete for r in reports)
            if reports:
                report = reports[-1]
                out["numeric check"] = report.verdict or None
                out.update(copies_figures.rates_as_record(copies_figures.rates_of(report)))
        why = None
        if c.error:
            why, out["outcome"] = "it could not start: %s" % c.error, "failed"
        elif c.hung:
            why, out["outcome"] = "it hung: ended after the limit of %.0f s" % limit, "hung"
        elif c.stopped:
            why, out["outcome"] = "the run was interrupted while it ran", "interrupted"
        elif status != normal:
            why = "it ended with status %s (its normal end is %d)" % (status, normal)
        elif not grown and row.program in parse.PROGRAMS:
            why = "it wrote no report"
        elif out["complete"] is False:
            why = "its report ended early" + (": " + report.ended if report and report.ended
                                              else "")
        elif out["numeric check"] != single["numeric check"]:
            why = "its numeric check, %s, differs from the run alone's, %s" % (
                out["numeric check"] or "none", single["numeric check"] or "none")
        if why:
            out["why"] = why
            if out["outcome"] == "ok":
                out["outcome"] = "failed"
        return out

    def finish_copies(self, entry, line, took):
        """Judges and adds up the copies, says so and writes their record line."""
        row, target = entry.row, entry.target
        counted = [c for c in line["each"] if c["outcome"] == "ok"]
        failed = [c for c in line["each"] if c["outcome"] != "ok"]
        line["counted"], line["failed copies"] = len(counted), len(failed)
        line["figures"] = copies_figures.combine(
            row.program, copies_figures.rates_from_record(line["single"]),
            [copies_figures.rates_from_record(c) for c in counted], self.copies)
        if not line["outcome"] == "interrupted":
            line["outcome"] = "ok" if not failed else "failed"
        shown = text.duration(int(took))
        spread = line["start spread ms"]
        started = "" if spread is None else ", started within %s ms" % spread
        for c in failed:
            say("    copy %d of %s: %s" % (c["copy"], row.exe, c["why"]))
            if line["outcome"] != "interrupted":
                self.failed.append("%s (%s) copy %d of %d" % (row.exe, target, c["copy"],
                                                               self.copies))
        first = next((f for f in line["figures"] if f["size KB"] is None and
                      f["scaling"] is not None), None)
        figure = "" if first is None else "; %s %s of %s copies, scaling %.2f, efficiency %.2f" % (
            first["figure"], copies_figures.fmt(first["aggregate"]),
            first["counted"], first["scaling"], first["efficiency"])
        if failed:
            say("=== %d copies of %s: %d FAILED, %d counted, after %s%s%s ===" % (
                self.copies, row.exe, len(failed), len(counted), shown, started, figure))
        else:
            say("=== %d copies of %s ended as they should after %s%s%s ===" % (
                self.copies, row.exe, shown, started, figure))
        self.note_run("%d copies of %s (%s) ended after %.1f s: %d counted, %d failed%s" % (
            self.copies, row.exe, target, int(took * 10) / 10, len(counted), len(failed),
            "" if spread is None else ", started within %s ms" % spread))
        self.add_copies_line(line)

    def add_copies_line(self, line):
        self.copies_lines.append(line)
        self.add_record(copies_figures.KIND, line)

    def copies_summary(self):
        """The copies' figures as the console shows them at the end."""
        if not self.copies_lines:
            return
        say()
        say("Copies at once (aggregate = the sum of the copies that count; scaling = "
            "aggregate / the run alone; efficiency = scaling / the copies added up):")
        programs = copies_figures.group([("", None, copies_figures.Copies(l))
                                         for l in self.copies_lines])
        for line in copies_figures.text_lines(programs):
            say(line)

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
                    self.drop_copies(entry, runs - run + 1)
                    break
                grown = self.run_program(entry, run, runs)
                if self.with_copies(entry):
                    self.run_copies(entry, run, runs)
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
                    self.drop_copies(entry, runs - run)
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
                    if self.with_copies(entry):
                        self.runs_planned += 1
                        self.to_go += self.copies_seconds(row)
                        self.planned += self.copies_seconds(row)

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
        self.copies_summary()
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
        if self.launch is not None:
            self.launch.stop()
            self.launch = None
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
        current, copying, launched = self.current, self.copying, self.launch
        if current:
            during = "during %s (%s)" % (current[0].row.exe, current[0].target)
        elif copying:
            during = "during %d copies of %s (%s)" % (self.copies, copying[0].row.exe,
                                                      copying[0].target)
        say("=== Interrupted by SIG%s %s: stopping ===" % (name, during))
        self.stop_everything()
        if self.folder is None:
            return
        if copying:
            # the copies that ended keep their reports; the others are marked
            entry, run, runs, started_wall, busy, base = copying
            made = self.folders_of_copies(entry)
            took = time.monotonic() - launched.released if launched and launched.released \
                else 0
            line = dict(base, started=record.iso(started_wall) if started_wall else None,
                        seconds=round(took, 1), outcome="interrupted", interrupted=True)
            line["each"] = [self.copy_entry(entry, c, made[c.number - 1][1], base["single"],
                                            base["limit seconds"] or 0)
                            for c in (launched.copies if launched else [])]
            line["counted"] = sum(c["outcome"] == "ok" for c in line["each"])
            line["failed copies"] = len(line["each"]) - line["counted"]
            line["figures"] = copies_figures.combine(
                entry.row.program, copies_figures.rates_from_record(base["single"]),
                [copies_figures.rates_from_record(c) for c in line["each"]
                 if c["outcome"] == "ok"], self.copies)
            self.add_copies_line(line)
        if current and not copying:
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
                              if current or copying else None,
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
