# The run record of a results folder (run.jsonl, one JSON object per line, written by the
# run as it goes): the run, its machine, the trees built, the monitor, one line per program
# run and the end. Each report of the folder takes its target, tree, emulation, build,
# arithmetic, load and clock from the program line of the part of its file it lies in.
import json
import os

from .reading import Problem
from .stats import clock_held

RECORD_FILE = "run.jsonl"
NO_END = "this run ended without its end record: killed or still running"


class RunRecord:
    """The lines of one run record, by kind; problems get what is wrong with them."""

    def __init__(self, path, problems):
        self.path, self.problems = path, problems
        self.run, self.machine, self.end = {}, {}, None
        self.builds, self.programs, self.monitor = [], [], None  # programs: (line, object)
        self.end_line = 0

    # ---- the reports' facts ----

    def program_of(self, name, line):
        """The program line whose part of results file name holds the report beginning at
        line, or None."""
        found = None
        for _, p in self.programs:
            first, last = p.get("first line"), p.get("last line")
            if p.get("results file") == name and isinstance(first, int) and \
                    isinstance(last, int) and first <= line <= last:
                found = p
        return found

    def monitor_of(self, name, line):
        m = self.monitor
        if m and m.get("results file") == name and isinstance(m.get("first line"), int) and \
                m["first line"] <= line:
            return m
        return None

    def emulation(self):
        """Target -> the emulation's name, of the emulated targets."""
        emulated = self.run.get("emulated")
        return emulated if isinstance(emulated, dict) else {}

    def target_of_tree(self, tree):
        return next((b.get("target") for b in self.builds if b.get("tree") == tree), tree)

    def apply(self, rep):
        """The report's facts from its program line (or the monitor line)."""
        rep.record = self
        name = os.path.basename(rep.path)
        p = self.program_of(name, rep.line)
        if p is not None:
            rep.target, rep.tree = p.get("target"), p.get("tree")
            rep.executable, rep.build_label = p.get("executable"), p.get("label")
            rep.emulator, rep.emulated_by = p.get("emulator"), p.get("emulated by")
            rep.emulated = bool(rep.emulated_by or rep.emulator)
            rep.arithmetic = p.get("arithmetic")
            busy = p.get("busy cores")
            rep.busy = float(busy) if isinstance(busy, (int, float)) else None
            rep.clock = self.clock(rep, p)
            rep.interrupted = bool(p.get("interrupted")) or p.get("outcome") == "interrupted"
            return
        m = self.monitor_of(name, rep.line)
        if m is not None:
            rep.tree, rep.executable = m.get("tree"), m.get("executable")
            rep.target = self.target_of_tree(rep.tree)
            rep.emulated_by = self.emulation().get(rep.target)
            rep.emulated = bool(rep.emulated_by)
            rep.interrupted = bool(self.end and self.end.get("interrupted"))
            return
        self.problems.append(Problem(rep.path, rep.line, "no line of %s holds this report: "
                                     "its target and emulation are not known" % self.path))

    def clock(self, rep, p):
        """The clock held of a program line's clock and throttled flags, or None."""
        clock, flags = p.get("clock"), p.get("throttled")
        try:
            if clock is not None:
                temp = clock["max C"]
                clock = (int(clock["min MHz"]), int(clock["max MHz"]),
                         None if temp is None else float(temp), int(clock["samples below"]),
                         int(clock["samples"]))
                if clock[4] <= 0 or clock[3] > clock[4]:
                    raise ValueError
            if flags is not None:
                flags = (int(flags["before"], 16), int(flags["after"], 16))
        except (KeyError, TypeError, ValueError):
            self.problems.append(Problem(rep.path, rep.line, "its program line's clock or "
                                         "throttled flags in %s are not of their form, left "
                                         "out" % self.path))
            return None
        return clock_held(clock, flags)

    def monitor_stopped(self, rep):
        """The note of the monitor's report that the run stopped (its end line says how),
        or "" where it is not that report or the run has no end line."""
        if self.monitor_of(os.path.basename(rep.path), rep.line) is None or not self.end:
            return ""
        how = self.end.get("monitor stopped")
        return "%s stopped by ./run.sh %s" % (rep.program, how) if how else ""

    # ---- the run's facts ----

    def machine_facts(self):
        """The machine line's facts in the keys of machine.txt (caches as its text), with
        the run's start, targets, emulation and note; facts without a value left out."""
        facts = {k: v for k, v in self.machine.items() if k != "record" and v is not None}
        caches = self.machine.get("caches")
        if isinstance(caches, list):
            facts["caches"] = ", ".join("%s %s KB" % (c.get("name"), c.get("KB"))
                                        for c in caches if isinstance(c, dict))
        if self.run.get("started text"):
            facts["started"] = self.run["started text"]
        targets = self.run.get("targets")
        if isinstance(targets, list):
            facts["targets"] = " ".join(str(t) for t in targets)
        facts["emulated"] = " ".join(self.emulation())
        for target, name in self.emulation().items():
            facts["emulator %s" % target] = name
        facts["note"] = self.run.get("note") or ""
        return facts

    def provenance(self, target):
        """Where the run's figures come from: the suite's commit, the compilers and flags
        of the target's trees, the governor, the firmware's settings, the layout and the
        core the programs were pinned to."""
        suite = self.run.get("suite") if isinstance(self.run.get("suite"), dict) else {}
        pinning = self.run.get("pinning")
        return {"suite commit": suite.get("commit"), "suite changes": suite.get("changes"),
                "builds": [{k: b.get(k) for k in ("tree", "target", "compiler", "flags")}
                           for b in self.builds if b.get("target") == target],
                "governor": self.machine.get("governor"),
                "firmware": self.machine.get("firmware"),
                "layout": self.run.get("layout"),
                "pinning core": pinning.get("core") if isinstance(pinning, dict) else None}


def read_record(folder, problems):
    """The run record of a results folder, or None where it has none."""
    path = os.path.join(folder, RECORD_FILE)
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    except OSError as e:
        problems.append(Problem(path, 0, "cannot be read: %s" % e.strerror))
        return None
    record = RunRecord(path, problems)
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        try:
            obj = json.loads(line)
        except ValueError:
            problems.append(Problem(path, number, "not a line of JSON, left out"))
            continue
        if not isinstance(obj, dict) or not isinstance(obj.get("record"), str):
            problems.append(Problem(path, number, "not a record (a JSON object with its "
                                    "\"record\" kind), left out"))
            continue
        kind = obj["record"]
        if kind == "run":
            record.run = obj
        elif kind == "machine":
            record.machine = obj
        elif kind == "build":
            record.builds.append(obj)
        elif kind == "monitor":
            record.monitor = obj
        elif kind == "program":
            record.programs.append((number, obj))
        elif kind == "end":
            record.end, record.end_line = obj, number
        # lines of other kinds are for newer readers
    if record.end is None:
        problems.append(Problem(path, 0, NO_END))
    elif isinstance(record.end.get("interrupted"), dict):
        stop = record.end["interrupted"]
        problems.append(Problem(path, record.end_line, "this run was interrupted: SIG%s during "
                                "%s" % (stop.get("signal"), stop.get("during"))))
    return record
