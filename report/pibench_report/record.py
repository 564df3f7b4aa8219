# The run record of a results folder (run.jsonl, one JSON object per line, written by the
# run as it goes): the run, its machine, the trees built, the monitor, one line per program
# run and the end. Each report of the folder takes its target, tree, emulation, build,
# arithmetic, load and clock from the program line of the part of its file it lies in.
import datetime
import json
import os

from .reading import Problem, Unreadable, text_lines, within_bound
from .stats import clock_held

RECORD_FILE = "run.jsonl"
NO_END = "this run ended without its end record: killed or still running"


# a record's values as the tool uses them: a value of another type counts as not given
def text(obj, key):
    value = obj.get(key) if isinstance(obj, dict) else None
    return value if isinstance(value, str) else None


def whole(obj, key):
    value = obj.get(key) if isinstance(obj, dict) else None
    return value if isinstance(value, int) and not isinstance(value, bool) else None


def number(obj, key):
    value = obj.get(key) if isinstance(obj, dict) else None
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) else None


def table(obj, key):
    value = obj.get(key) if isinstance(obj, dict) else None
    return value if isinstance(value, dict) else {}


def scalar_text(value):
    """A fact as machine.txt writes it, or None for one that is no number or text."""
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        return None
    return str(value)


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
            first, last = whole(p, "first line"), whole(p, "last line")
            if text(p, "results file") == name and first is not None and last is not None \
                    and first <= line <= last:
                found = p
        return found

    def monitor_of(self, name, line):
        m = self.monitor
        first = whole(m, "first line")
        if m and text(m, "results file") == name and first is not None and first <= line:
            return m
        return None

    def emulation(self):
        """Target -> the emulation's name, of the emulated targets."""
        return {k: v for k, v in table(self.run, "emulated").items() if isinstance(v, str)}

    def target_of_tree(self, tree):
        return next((text(b, "target") for b in self.builds if text(b, "tree") == tree), tree)

    def apply(self, rep):
        """The report's facts from its program line (or the monitor line)."""
        rep.record = self
        name = os.path.basename(rep.path)
        p = self.program_of(name, rep.line)
        if p is not None:
            rep.target, rep.tree = text(p, "target"), text(p, "tree")
            rep.executable, rep.build_label = text(p, "executable"), text(p, "label")
            rep.emulator, rep.emulated_by = text(p, "emulator"), text(p, "emulated by")
            rep.emulated = bool(rep.emulated_by or rep.emulator)
            rep.arithmetic = text(p, "arithmetic")
            busy = number(p, "busy cores")
            rep.busy = float(busy) if busy is not None else None
            rep.clock = self.clock(rep, p)
            rep.interrupted = p.get("interrupted") is True or text(p, "outcome") == "interrupted"
            return
        m = self.monitor_of(name, rep.line)
        if m is not None:
            rep.tree, rep.executable = text(m, "tree"), text(m, "executable")
            rep.target = self.target_of_tree(rep.tree)
            rep.emulated_by = self.emulation().get(rep.target)
            rep.emulated = bool(rep.emulated_by)
            rep.interrupted = bool(table(self.end, "interrupted"))
            return
        self.problems.append(Problem(rep.path, rep.line, "no line of %s holds this report: "
                                     "its target and emulation are not known" % self.path))

    def clock(self, rep, p):
        """The clock held of a program line's clock and throttled flags, or None."""
        clock, flags = p.get("clock"), p.get("throttled")
        try:
            if clock is not None:
                clock = (whole(clock, "min MHz"), whole(clock, "max MHz"), clock["max C"],
                         whole(clock, "samples below"), whole(clock, "samples"))
                if None in clock[:2] + clock[3:] or clock[4] <= 0 or clock[3] > clock[4] or \
                        clock[2] is not None and number({"C": clock[2]}, "C") is None:
                    raise ValueError
                clock = clock[:2] + (None if clock[2] is None else float(clock[2]),) + clock[3:]
            if flags is not None:
                flags = (int(text(flags, "before"), 16), int(text(flags, "after"), 16))
        except (KeyError, TypeError, ValueError):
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
                started = datetime.datetime.fromisoformat(text(p, "started") or "")
            except ValueError:
                continue
            seconds = number(p, "seconds")
            if seconds is None:
                continue
            origin = since if since.tzinfo or not started.tzinfo else \
                since.replace(tzinfo=started.tzinfo)
            if started.tzinfo is None and origin.tzinfo:
                continue
            spans.append((text(p, "program") or text(p, "executable") or "?",
                          text(p, "target") or "", (started - origin).total_seconds(),
                          float(seconds)))
        return spans

    def monitor_stopped(self, rep):
        """The note of the monitor's report that the run stopped (its end line says how),
        or "" where it is not that report or the run has no end line."""
        if self.monitor_of(os.path.basename(rep.path), rep.line) is None or not self.end:
            return ""
        how = text(self.end, "monitor stopped")
        return "%s stopped by ./run.sh %s" % (rep.program, how) if how else ""

    # ---- the run's facts ----

    def machine_facts(self):
        """The machine line's facts in the keys of machine.txt (caches as its text), with
        the run's start, targets, emulation and note; facts without a value left out."""
        facts = {}
        for key, value in self.machine.items():
            if key != "record" and scalar_text(value) is not None:
                facts[key] = scalar_text(value)
        caches = self.machine.get("caches")
        if isinstance(caches, list):
            facts["caches"] = ", ".join(
                "%s %d KB" % (text(c, "name"), whole(c, "KB")) for c in caches
                if text(c, "name") and whole(c, "KB") is not None)
        firmware = {k: scalar_text(v) for k, v in table(self.machine, "firmware").items()
                    if scalar_text(v) is not None}
        if firmware:
            facts["firmware"] = firmware
        if text(self.run, "started text"):
            facts["started"] = text(self.run, "started text")
        targets = self.run.get("targets")
        if isinstance(targets, list):
            facts["targets"] = " ".join(t for t in targets if isinstance(t, str))
        facts["emulated"] = " ".join(self.emulation())
        for target, name in self.emulation().items():
            facts["emulator %s" % target] = name
        facts["note"] = text(self.run, "note") or ""
        return facts

    def provenance(self, target):
        """Where the run's figures come from: the suite's commit, the compilers and flags
        of the target's trees, the governor, the firmware's settings, the layout and the
        core the programs were pinned to."""
        suite = table(self.run, "suite")
        changes = suite.get("changes")
        return {"suite commit": text(suite, "commit"),
                "suite changes": changes if isinstance(changes, bool) else None,
                "builds": [{k: text(b, k) for k in ("tree", "target", "compiler", "flags")}
                           for b in self.builds if text(b, "target") == target],
                "governor": text(self.machine, "governor"),
                "firmware": self.machine_facts().get("firmware"),
                "layout": text(self.run, "layout"),
                "pinning core": whole(table(self.run, "pinning"), "core")}


def read_record(folder, problems):
    """The run record of a results folder, or None where it has none."""
    path = os.path.join(folder, RECORD_FILE)
    try:
        text = "\n".join(text_lines(path))
    except Unreadable as e:
        if not e.missing:
            problems.append(Problem(path, 0, str(e)))
        return None
    return record_of_text(text, path, problems)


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
            obj = json.loads(line)
        except ValueError:
            problems.append(Problem(path, at, "not a line of JSON, left out"))
            continue
        if not isinstance(obj, dict) or not isinstance(obj.get("record"), str):
            problems.append(Problem(path, at, "not a record (a JSON object with its "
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
            record.programs.append((at, obj))
        elif kind == "end":
            record.end, record.end_line = obj, at
        # lines of other kinds are for newer readers
    if record.end is None:
        problems.append(Problem(path, 0, NO_END))
    elif table(record.end, "interrupted"):
        problems.append(Problem(path, record.end_line, "this run was interrupted: " +
                                interruption(record.end)))
    return record


def interruption(end):
    """How an interrupted run's end line says it stopped, as run.txt says it to people:
    "Interrupted by SIGTERM at Sat Jan  2 06:32:01 2027 during second (host), 1 of 2
    program runs ended" (the parts the line lacks left out)."""
    stop = table(end, "interrupted")
    said = "Interrupted by SIG%s" % (text(stop, "signal") or "?")
    try:
        when = datetime.datetime.fromisoformat(text(end, "ended") or "")
        said += " at " + when.strftime("%a %b ") + "%2d" % when.day + when.strftime(" %H:%M:%S %Y")
    except ValueError:
        pass
    during = text(stop, "during")
    said += " during " + during if during else " before the first program"
    ended, planned = whole(stop, "runs ended"), whole(stop, "runs planned")
    if ended is not None and planned is not None:
        said += ", %d of %d program runs ended" % (ended, planned)
    return said
