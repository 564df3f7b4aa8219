# The runs the reports belong to: the run record (run.jsonl) or, in older folders, the
# machine description (machine.txt) ./run.sh writes beside its results files, the target of
# each report and whether it ran emulated, each run's short label and the baseline the
# others are compared with.
import collections
import os
import re
import time

from .reading import UNKNOWN_MACHINE, Problem, Unreadable, folder_text, text_lines, within_bound
from .record import RECORD_FILE
from .programs import PROGRAMS
from .stats import clock_held as held_of

# the suite's table of targets, whose order chooses the default baseline: the drivers read
# all of it, the report tool its first column (it never imports the drivers)
TARGETS_TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "cmake", "targets.tsv")

MACHINE_FILE = "machine.txt"  # written by ./run.sh in its results folder (see README)

# folders without a run record: the default note of ./run.sh: "<target> target, <program> build "<label>"[, emulated by X]"
DEFAULT_NOTE = re.compile(r'^(\S+) target, \S+ build(?: ".*")?(?:, emulated by (\S+))?')
# builds whose labels only the ARM targets have: on an x86 processor (the report's
# x86_processor) the report can only come from an emulator
ARM_LABEL = re.compile(r"vfpv4|NEON|\bA7 32 Bit|^V 1\.0$|^RasPi ")


class Machine:
    """The machine description of one results folder: its facts (key -> value), the targets
    it names as emulated, and which target wrote which reports of each results file (with
    the machine's load before the program ran, where ./run.sh measured it)."""

    def __init__(self, path, facts, results, record=None):
        self.path, self.facts, self.results = path, facts, results
        self.emulated = facts.get("emulated", "").split()
        self.record = record  # the RunRecord the facts come from, where they do

    @classmethod
    def of_record(cls, record):
        return cls(record.path, record.machine_facts(), [], record)

    def part_of(self, name, line):
        """(target, first line, busy cores or None, clock or None) of the part of the
        results file name where the report that begins at line lies, or None: the last
        results line of the file at or before it."""
        found = None
        for target, file, first, busy, clock in self.results:
            if file == name and first <= line and (found is None or first >= found[1]):
                found = (target, first, busy, clock)
        return found

    def caches(self):
        """(name, KB) of each cache the description names: "L1d 32 KB, L2 512 KB"."""
        return [(m.group(1), int(m.group(2))) for m in
                re.finditer(r"(\w+) (\d+) KB", self.facts.get("caches", ""))]


def read_machine(folder, problems):
    """The machine description of a results folder, or None where it has none."""
    path, content = folder_text(folder, MACHINE_FILE, problems)
    return None if content is None else machine_of_text(content, path, problems)


def machine_of_text(content, path, problems):
    """The machine description of a machine.txt's text held in memory, shown under path
    (the file's, or where it would be), or None where it is too large to be read."""
    if not within_bound(content, path, problems):
        return None
    lines = content.split("\n")
    facts, results = {}, []
    busy = None  # the last "busy: TARGET EXE CORES": the load before the results lines after it
    clock = throttled = None  # the last clock and throttled lines of the program that ran
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            continue
        key, sep, value = line.partition(":")
        key, value = key.strip(), value.strip()
        if not sep or not key:
            problems.append(Problem(path, number, "not a \"key: value\" line, left out"))
            continue
        if key == "results":
            m = re.fullmatch(r"(\S+) (\S+) (\d+)", value)
            if not m:
                problems.append(Problem(path, number, "a results line is \"results: TARGET "
                                        "FILE LINE\", left out"))
                continue
            load = busy[1] if busy and busy[0] == m.group(1) else None
            held = clock_held(clock if clock and clock[0] == m.group(1) else None,
                              throttled if throttled and throttled[0] == m.group(1) else None)
            results.append((m.group(1), m.group(2), int(m.group(3)), load, held))
        elif key == "busy":
            m = re.fullmatch(r"(\S+) (\S+) (\d+(?:\.\d+)?)", value)
            if not m:
                problems.append(Problem(path, number, "a busy line is \"busy: TARGET EXE "
                                        "CORES\", left out"))
                continue
            busy = (m.group(1), float(m.group(3)))
            clock = throttled = None  # the next program's
        elif key == "clock":
            m = re.fullmatch(r"(\S+) (\S+) (\d+) (\d+) (-|-?\d+(?:\.\d+)?) (\d+) (\d+)", value)
            if not m or int(m.group(7)) == 0 or int(m.group(6)) > int(m.group(7)):
                problems.append(Problem(path, number, "a clock line is \"clock: TARGET EXE "
                                        "MINMHZ MAXMHZ MAXTEMP BELOW SAMPLES\", left out"))
                continue
            clock = (m.group(1), int(m.group(3)), int(m.group(4)),
                     None if m.group(5) == "-" else float(m.group(5)), int(m.group(6)),
                     int(m.group(7)))
        elif key == "throttled":
            m = re.fullmatch(r"(\S+) (\S+) (0x[0-9a-fA-F]+) (0x[0-9a-fA-F]+)", value)
            if not m:
                problems.append(Problem(path, number, "a throttled line is \"throttled: "
                                        "TARGET EXE BEFORE AFTER\", left out"))
                continue
            throttled = (m.group(1), int(m.group(3), 16), int(m.group(4), 16))
        else:
            facts[key] = value
    return Machine(path, facts, results)


def clock_held(clock, throttled):
    """The clock held of a program from its clock and throttled lines (with their targets
    first), or None where neither."""
    return held_of(clock[1:] if clock else None, throttled[1:] if throttled else None)


class Run:
    """The reports of one target in one results folder (or of one loose file's folder)."""

    def __init__(self, folder, target, machine, place=None):
        self.folder, self.target, self.machine = folder, target, machine
        # what tells its folder from the others read: the folder's real path, or the place
        # of the texts held it was read from (group's held)
        self.place = folder if place is None else place
        self.reports = []
        self.emulated = None   # True, False, "partly", or None where nothing says
        self.emulated_by = ""
        self.how_known = ""    # where the run's target and emulation were read
        self.label = ""
        self.number = 0        # from 1, in the order of the inputs
        self.baseline = False
        self.folder_runs = [self]  # the runs of its folder, itself among them

    def fact(self, key):
        return self.machine.facts.get(key, "") if self.machine else ""

    def provenance(self):
        """The run record's provenance of the run (None without a record)."""
        record = self.machine.record if self.machine else None
        return record.provenance(self.target) if record else None

    def date(self):
        """The day the run started: its description's start, else its first report's."""
        text = self.fact("started") or next((r.date for r in self.reports if r.date), "")
        try:
            return time.strftime("%Y-%m-%d", time.strptime(text, "%a %b %d %H:%M:%S %Y"))
        except ValueError:
            return "no date"

    def time_of_day(self):
        text = self.fact("started") or next((r.date for r in self.reports if r.date), "")
        return text[11:16]

    def name(self):
        """The host name (what the user calls the machine), or, without a description, the
        machine of its reports' cpuinfo blocks."""
        name = self.fact("host")
        if not name:
            name = next((r.machine for r in self.reports if r.machine is not None),
                        UNKNOWN_MACHINE).split(",")[0]
            name = re.sub(r"(-compatible)? processor\b", "", name)
        return name if len(name) <= 32 else name[:29] + "..."

    def note(self):
        """The --note of the run's description, or the note of its first report."""
        return self.fact("note") or next((r.additional for r in self.reports if r.additional),
                                         "")

    def speeds(self):
        """Whether the run holds a report of a program whose figures are speeds (any but
        the monitor's)."""
        return any(PROGRAMS[r.program].category for r in self.reports)

    def kind(self):
        """How the run's speeds are to be read: native, emulated or not known."""
        if self.emulated == "partly":
            return "partly emulated"
        if self.emulated:
            return "emulated" + (" by " + self.emulated_by if self.emulated_by else "")
        return "native" if self.emulated is False else "not known"

    def as_dict(self):
        return {"label": self.label, "number": self.number, "baseline": self.baseline,
                "folder": self.folder, "target": self.target, "emulated": self.emulated,
                "emulated by": self.emulated_by, "how known": self.how_known,
                "machine": self.machine.facts if self.machine else None,
                "machine description": self.machine.path if self.machine else None,
                "provenance": self.provenance()}


def emulation_from_report(rep):
    """Target and emulation as the report itself says them: the default note of ./run.sh,
    or an ARM-only build label beside an x86 processor; (target, emulated, by, how)."""
    m = DEFAULT_NOTE.match(rep.additional)
    if m:
        return m.group(1), bool(m.group(2)), m.group(2) or "", "the report's note"
    if ARM_LABEL.search(rep.label) and rep.x86_processor:
        return None, True, "", "an ARM build on an x86 processor"
    return None, None, "", ""


def group(reports, problems, held=None):
    """The runs of the reports, in the order of the inputs; every report gets its run,
    target and emulation (rep.run, rep.target, rep.emulated: True, False or None).
    held: for reports read from texts held in memory (the archive's), in place of their
    folders on disk, a function of a report giving its place (a key that tells its folder
    from the others), its folder as shown and the text of the folder's machine.txt (or
    None)."""
    machines, runs = {}, {}
    real = {}  # the real folder of each results file's path, looked up once
    for rep in reports:
        if held is None:
            if rep.path not in real:
                real[rep.path] = os.path.dirname(os.path.realpath(rep.path))
            folder = place = real[rep.path]
        else:
            place, folder, machine_text = held(rep)
        if place not in machines:
            if rep.record:
                machines[place] = Machine.of_record(rep.record)
            elif held is None:
                machines[place] = read_machine(folder, problems)
            else:
                machines[place] = None if machine_text is None else \
                    machine_of_text(machine_text, os.path.join(folder, MACHINE_FILE), problems)
        machine = machines[place]
        if rep.record:
            # the record says it all: nothing is guessed from the report
            target, emulated, by, how = rep.target, rep.emulated, rep.emulated_by or "", \
                RECORD_FILE
        else:
            target, emulated, by, how = emulation_from_report(rep)
        if machine and not rep.record:
            part = machine.part_of(os.path.basename(rep.path), rep.line)
            described = part[0] if part else None
            if described:
                target, how, rep.busy, rep.clock = described, MACHINE_FILE, part[2], part[3]
                emulated = described in machine.emulated
                by = machine.facts.get("emulator %s" % described, "") if emulated else ""
        rep.target, rep.emulated = target, emulated
        # a described folder holds one run per target; a folder of loose files is one run
        key = (place, target if how in (MACHINE_FILE, RECORD_FILE) else None)
        if key not in runs:
            runs[key] = Run(folder, key[1], machine, place)
        run = runs[key]
        run.reports.append(rep)
        run.emulated_by = run.emulated_by or by
        run.how_known = run.how_known or how
        rep.run = run
    ordered = join_monitors(list(runs.values()))
    for number, run in enumerate(ordered, 1):
        run.number = number
        kinds = [r.emulated for r in run.reports]
        run.emulated = True if all(kinds) else False if not any(k is not False for k in kinds) \
            else None if True not in kinds else "partly"
        if run.target is None:
            seen = []
            for r in run.reports:
                if r.target and r.target not in seen:
                    seen.append(r.target)
            run.target = "/".join(seen) or None
    of_place = {}
    for run in ordered:
        of_place.setdefault(run.place, []).append(run)
    for run in ordered:
        run.folder_runs = list(of_place[run.place])
    name_runs(ordered)
    return ordered


def join_monitors(found):
    """The monitor's reports are the machine's track, no run: each joins the first run of its
    folder that holds other programs (a folder of the monitor alone keeps it as its run)."""
    kept = []
    for run in found:
        host = None
        if all(PROGRAMS[r.program].monitor for r in run.reports):
            host = next((o for o in found if o.place == run.place and o is not run and
                         not all(PROGRAMS[r.program].monitor for r in o.reports)), None)
        if host is None:
            kept.append(run)
            continue
        host.reports += run.reports
        for r in run.reports:
            r.run = host
    return kept


def name_runs(runs):
    """Short labels: host, day, target (and "emulated"), told apart where they clash by
    what differs between the clashing runs: the time of day, then the note, then a number."""
    def label(run, *more):
        emulated = "emulated" if run.emulated is True else ""
        return " ".join(x for x in (run.name(), run.date(), run.target or "") + more +
                        (emulated,) if x)
    for run in runs:
        run.label = label(run)
    extras = {id(run): [] for run in runs}
    for tell in (lambda r: r.time_of_day(), lambda r: "(%s)" % short(r.note()) if r.note()
                 else ""):
        taken = collections.Counter(x.label for x in runs)
        clashing = [r for r in runs if taken[r.label] > 1]
        groups = {}
        for run in clashing:
            groups.setdefault(run.label, []).append(run)
        for same in groups.values():
            if len({tell(r) for r in same}) > 1:  # it tells them apart, at least in part
                for run in same:
                    extras[id(run)].append(tell(run))
                    run.label = label(run, *extras[id(run)])
    labels = collections.Counter(r.label for r in runs)
    counts = {}
    for run in runs:
        if labels[run.label] > 1:
            counts[run.label] = counts.get(run.label, 0) + 1
            run.label = label(run, *extras[id(run)] + ["#%d" % counts[run.label]])


def short(text, width=24):
    return text if len(text) <= width else text[:width - 3] + "..."


def target_order(path=TARGETS_TABLE):
    """The suite's targets in the order of its table (the first cell of each row of
    cmake/targets.tsv, the table the drivers read), or None where it cannot be read."""
    try:
        lines = list(text_lines(path))
    except (OSError, Unreadable):
        return None
    return [line.split("\t")[0] for line in lines if line and not line.startswith("#")]


def default_baseline(runs, order=None):
    """The run the others are compared with by default: the first run of the first target,
    in the suite's target order, whose run measured the processor (a program of the CPU
    category); else the first run with any speed; else the first run. Runs of a target
    the table does not name come after those it names, in the order given."""
    order = target_order() if order is None else order
    rank = {name: k for k, name in enumerate(order or [])}
    def place(run):
        return rank.get(run.target, len(rank)), run.number
    cpu = [r for r in runs if any(PROGRAMS[x.program].category == "CPU" for x in r.reports)]
    for chosen in (cpu, [r for r in runs if r.speeds()], runs):
        if chosen:
            return min(chosen, key=place)
    return None


def choose_baseline(runs, wanted, order=None):
    """The baseline run: the default one (default_baseline), or the one --baseline names:
    its label or number, else the runs whose target or host is it, else those whose label
    has it as a part; a name several runs have is taken where they are the runs of one
    target and host (the first of them), and refused otherwise with the runs it names and
    how to choose one. Returns (run, "") or (None, why)."""
    if not runs:
        return None, "no runs"
    chosen = default_baseline(runs, order)
    if wanted:
        exact = [r for r in runs if r.label == wanted or str(r.number) == wanted]
        named = [r for r in runs if wanted in (r.target, r.name())]
        part = [r for r in runs if wanted in r.label]
        found = exact or named or part
        if not found:
            listed = "; ".join("%d: %s" % (r.number, r.label) for r in runs)
            return None, "--baseline %s names none of the runs (%s)" % (wanted, listed)
        if len({(r.target, r.name()) for r in found}) > 1:
            listed = "; ".join("%d: %s" % (r.number, r.label) for r in found)
            return None, ("--baseline %s names %d runs (%s); give one of their numbers or "
                          "a longer part of its label" % (wanted, len(found), listed))
        chosen = found[0]
    chosen.baseline = True
    return chosen, ""
