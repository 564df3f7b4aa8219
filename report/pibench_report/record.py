# The run record of a results folder (run.jsonl, one JSON object per line, written by the
# run as it goes): the run, its machine, the trees built, the monitor, one line per program
# run and the end. Each report of the folder takes its target, tree, emulation, build,
# arithmetic, load, other work and clock from the program line of the part of its file it
# lies in.
import datetime
import os

from .reading import Problem, folder_text, within_bound
from .run_record import (BuildLine, CopiesLine, EndLine, Interruption, MachineLine, MonitorLine,
                         NotALine, Pinning, ProgramLine, RunLine, Suite, clock_values, line_of,
                         parsed, read_as)
from .stats import clock_held

RECORD_FILE = "run.jsonl"
NO_END = "this run ended without its end record: killed or still running"


def scalar_text(value):
    """A fact as machine.txt writes it, or None for one that is no number or text."""
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        return None
    return str(value)


class RunRecord:
    """The lines of one run record, by kind (run_record's types); problems get what is wrong
    with them."""

    def __init__(self, path, problems):
        self.path, self.problems = path, problems
        self.run, self.machine, self.end = RunLine(), MachineLine(), None
        self.builds, self.programs, self.monitor = [], [], None  # programs: (line, ProgramLine)
        self.copies = []  # the copies lines, each its JSON object (copies.Copies reads them)
        self.end_line = 0

    # ---- the reports' facts ----

    def program_of(self, name, line):
        """The program line whose part of results file name holds the report beginning at
        line, or None."""
        found = None
        for _, p in self.programs:
            if p.results_file == name and p.first_line is not None and \
                    p.last_line is not None and p.first_line <= line <= p.last_line:
                found = p
        return found

    def monitor_of(self, name, line):
        m = self.monitor
        if m and m.results_file == name and m.first_line is not None and m.first_line <= line:
            return m
        return None

    def emulation(self):
        """Target -> the emulation's name, of the emulated targets."""
        return {k: v for k, v in (self.run.emulated or {}).items() if isinstance(v, str)}

    def target_of_tree(self, tree):
        return next((b.target for b in self.builds if b.tree == tree), tree)

    def apply(self, rep):
        """The report's facts from its program line (or the monitor line)."""
        rep.record = self
        name = os.path.basename(rep.path)
        p = self.program_of(name, rep.line)
        if p is not None:
            rep.target, rep.tree = p.target, p.tree
            rep.executable, rep.build_label = p.executable, p.label
            rep.emulator, rep.emulated_by = p.emulator, p.emulated_by
            rep.emulated = bool(rep.emulated_by or rep.emulator)
            rep.arithmetic = p.arithmetic
            rep.busy = float(p.busy_cores) if p.busy_cores is not None else None
            rep.during = p.interference
            rep.clock = self.clock(rep, p)
            rep.interrupted = p.interrupted is True or p.outcome == "interrupted"
            return
        m = self.monitor_of(name, rep.line)
        if m is not None:
            rep.tree, rep.executable = m.tree, m.executable
            rep.target = self.target_of_tree(rep.tree)
            rep.emulated_by = self.emulation().get(rep.target)
            rep.emulated = bool(rep.emulated_by)
            rep.interrupted = bool(self.end and self.end.interrupted)
            return
        self.problems.append(Problem(rep.path, rep.line, "no line of %s holds this report: "
                                     "its target and emulation are not known" % self.path))

    def clock(self, rep, p):
        """The clock held of a program line's clock and throttled flags, or None."""
        clock, flags, wrong = clock_values(p.clock, p.throttled)
        if wrong:
            self.problems.append(Problem(rep.path, rep.line, "its program line's clock or "
                                         "throttled flags in %s are not of their form, left "
                                         "out" % self.path))
            return None
        return clock_held(clock, flags)

    def spans(self, since):
        """(program, target, start, seconds) of each program line that says when it started
        and how long it took: start in seconds after since (a datetime; one without a
        time zone is taken in the zone of the programs' start)."""
        spans = []
        for _, p in self.programs:
            try:
                started = datetime.datetime.fromisoformat(p.started or "")
            except ValueError:
                continue
            if p.seconds is None:
                continue
            origin = since if since.tzinfo or not started.tzinfo else \
                since.replace(tzinfo=started.tzinfo)
            if started.tzinfo is None and origin.tzinfo:
                continue
            spans.append((p.program or p.executable or "?", p.target or "",
                          (started - origin).total_seconds(), float(p.seconds)))
        return spans

    def monitor_stopped(self, rep):
        """The note of the monitor's report that the run stopped (its end line says how),
        or "" where it is not that report or the run has no end line."""
        if self.monitor_of(os.path.basename(rep.path), rep.line) is None or not self.end:
            return ""
        how = self.end.monitor_stopped
        return "%s stopped by ./run.sh %s" % (rep.program, how) if how else ""

    # ---- the run's facts ----

    def machine_facts(self):
        """The machine line's facts in the keys of machine.txt (caches as its text), with
        the run's start, targets, emulation and note; facts without a value left out."""
        facts = {}
        for key, value in line_of(self.machine).items():
            if key != "record" and scalar_text(value) is not None:
                facts[key] = scalar_text(value)
        if self.machine.caches is not None:
            facts["caches"] = ", ".join("%s %d KB" % (c.name, c.KB)
                                        for c in self.machine.caches if c.name and c.KB is not None)
        firmware = {k: scalar_text(v) for k, v in (self.machine.firmware or {}).items()
                    if scalar_text(v) is not None}
        if firmware:
            facts["firmware"] = firmware
        if self.run.started_text:
            facts["started"] = self.run.started_text
        if self.run.targets is not None:
            facts["targets"] = " ".join(self.run.targets)
        facts["emulated"] = " ".join(self.emulation())
        for target, name in self.emulation().items():
            facts["emulator %s" % target] = name
        facts["note"] = self.run.note or ""
        return facts

    def provenance(self, target):
        """Where the run's figures come from: the suite's commit, the compilers and flags
        of the target's trees, the governor, the firmware's settings, the layout and the
        core the programs were pinned to."""
        suite = self.run.suite or Suite()
        return {"suite commit": suite.commit, "suite changes": suite.changes,
                "builds": [{"tree": b.tree, "target": b.target, "compiler": b.compiler,
                            "flags": b.flags} for b in self.builds if b.target == target],
                "governor": self.machine.governor,
                "firmware": self.machine_facts().get("firmware"),
                "layout": self.run.layout,
                "pinning core": (self.run.pinning or Pinning()).core}


def read_record(folder, problems):
    """The run record of a results folder, or None where it has none."""
    path, text = folder_text(folder, RECORD_FILE, problems)
    return None if text is None else record_of_text(text, path, problems)


def record_of_text(text, path, problems):
    """The run record of a run.jsonl's text held in memory, shown under path (the file's,
    or where it would be), or None where it is too large to be read."""
    if not within_bound(text, path, problems):
        return None
    content = text.split("\n")
    record = RunRecord(path, problems)
    for at, line in enumerate(content, 1):
        if not line.strip():
            continue
        try:
            obj = parsed(line)
        except NotALine as e:
            problems.append(Problem(path, at, str(e)))
            continue
        if not isinstance(obj, dict) or not isinstance(obj.get("record"), str):
            problems.append(Problem(path, at, "not a record (a JSON object with its "
                                    "\"record\" kind), left out"))
            continue
        kind = obj["record"]
        if kind == RunLine.KIND:
            record.run = read_as(RunLine, obj)
        elif kind == MachineLine.KIND:
            record.machine = read_as(MachineLine, obj)
        elif kind == BuildLine.KIND:
            record.builds.append(read_as(BuildLine, obj))
        elif kind == MonitorLine.KIND:
            record.monitor = read_as(MonitorLine, obj)
        elif kind == ProgramLine.KIND:
            record.programs.append((at, read_as(ProgramLine, obj)))
        elif kind == CopiesLine.KIND:
            record.copies.append(obj)
        elif kind == EndLine.KIND:
            record.end, record.end_line = read_as(EndLine, obj), at
        # lines of other kinds are for newer readers
    if record.end is None:
        problems.append(Problem(path, 0, NO_END))
    elif record.end.interrupted:
        problems.append(Problem(path, record.end_line, "this run was interrupted: " +
                                interruption(record.end)))
    return record


def interruption(end):
    """How an interrupted run's end line says it stopped, as run.txt says it to people:
    "Interrupted by SIGTERM at Sat Jan  2 06:32:01 2027 during second (host), 1 of 2
    program runs ended" (the parts the line lacks left out)."""
    stop = end.interrupted or Interruption()
    said = "Interrupted by SIG%s" % (stop.signal or "?")
    try:
        when = datetime.datetime.fromisoformat(end.ended or "")
        said += " at " + when.strftime("%a %b ") + "%2d" % when.day + when.strftime(" %H:%M:%S %Y")
    except ValueError:
        pass
    during = stop.during
    said += " during " + during if during else " before the first program"
    ended, planned = stop.runs_ended, stop.runs_planned
    if ended is not None and planned is not None:
        said += ", %d of %d program runs ended" % (ended, planned)
    return said
