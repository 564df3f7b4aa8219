# Reading the results files of the twelve programs: splitting each file into its appended
# reports and taking every value, the date, build label, machine and note out of each (the
# programs' own parsers are in programs/), with the run record of their folder.
import os
import re

from .record import RECORD_FILE, read_record
from .programs import PROGRAMS
from .reading import DATE, HASHES, NUMBER, Printed, Problem, Report, numbers, table_rows  # noqa: F401

# results file name -> program name
RESULTS_FILES = {f: p.name for p in PROGRAMS.values() for f in p.files}


# ARM processors by the "CPU implementer" and "CPU part" lines of /proc/cpuinfo, which is
# all that a 64-bit ARM kernel says of the processor (it has no "model name" line)
ARM_IMPLEMENTERS = {"0x41": "ARM", "0x42": "Broadcom", "0x43": "Cavium", "0x48": "HiSilicon",
                    "0x4e": "NVIDIA", "0x51": "Qualcomm", "0x61": "Apple", "0xc0": "Ampere"}
ARM_PARTS = {
    "0xb76": "ARM1176", "0xc07": "Cortex-A7", "0xc08": "Cortex-A8", "0xc09": "Cortex-A9",
    "0xc0d": "Cortex-A17", "0xc0f": "Cortex-A15", "0xd03": "Cortex-A53", "0xd04": "Cortex-A35",
    "0xd05": "Cortex-A55", "0xd07": "Cortex-A57", "0xd08": "Cortex-A72", "0xd09": "Cortex-A73",
    "0xd0a": "Cortex-A75", "0xd0b": "Cortex-A76", "0xd0c": "Neoverse-N1", "0xd0d": "Cortex-A77",
    "0xd0e": "Cortex-A76AE", "0xd40": "Neoverse-V1", "0xd41": "Cortex-A78", "0xd44": "Cortex-X1",
    "0xd46": "Cortex-A510", "0xd47": "Cortex-A710", "0xd48": "Cortex-X2", "0xd49": "Neoverse-N2",
    "0xd4b": "Cortex-A78C", "0xd4d": "Cortex-A715", "0xd4e": "Cortex-X3", "0xd80": "Cortex-A520",
    "0xd81": "Cortex-A720", "0xd82": "Cortex-X4",
}


def arm_processors(lines):
    """The ARM processor kinds the cpuinfo block names by implementer and part, in the order
    they first appear (a board may have two kinds of core), or "" where it names none."""
    kinds, implementer = [], None
    for line in lines:
        m = re.match(r"^\s*CPU (implementer|part)\s*:\s*(0x[0-9a-fA-F]+)\s*$", line)
        if not m:
            continue
        if m.group(1) == "implementer":
            implementer = m.group(2).lower()
            continue
        part = m.group(2).lower()
        maker = ARM_IMPLEMENTERS.get(implementer, "implementer %s" % implementer)
        if implementer == "0x41" and part in ARM_PARTS:
            kind = "ARM " + ARM_PARTS[part]
        else:
            kind = "%s part %s" % (maker, part)
        if kind not in kinds:
            kinds.append(kind)
    return ", ".join(kinds)


def machine_of(lines):
    """The machine's name from the cpuinfo block: Model, model name or the ARM processor by its
    part number, then Hardware and Revision. The block holds the first 1024 bytes of the file,
    which on a 64-bit board with several cores may end within the Model line or before it; a
    line cut there (the last of the block, where the frame's " " follows its text on the same
    line) is shown with "..." and the processor after it."""
    fields, cut = {}, set()
    for i, line in enumerate(lines):
        m = re.match(r"^\s*(model name|Model|Hardware|Revision)\s*:\s*(.*?)\s*$", line)
        if m and m.group(1) not in fields:
            fields[m.group(1)] = m.group(2)
            last = (i + 2 < len(lines) and lines[i + 1].strip() == ""
                    and lines[i + 2].startswith("From File /proc/version"))
            if last and line.endswith(" "):
                cut.add(m.group(1))
    processors = arm_processors(lines)
    name = fields.get("Model") or fields.get("model name") or ""
    if name and ("Model" in cut if "Model" in fields else "model name" in cut):
        name += "..." + (", " + processors if processors else "")
    if not name:
        name = processors
    if "Hardware" in fields:
        name = (name + ", " if name else "") + fields["Hardware"]
    if not name:
        return "unknown machine"
    if "Revision" in fields:
        name += " rev " + fields["Revision"]
    return name


def common_fields(rep, lines):
    """Date, machine and additional information, which every program writes the same way."""
    for line in lines:
        m = DATE.search(line)
        if m:
            rep.date = m.group(0)
            break
    rep.machine = machine_of(lines)
    block = []
    for line in lines:
        if line.startswith("From File /proc/version"):
            break
        if block or line.startswith("From File /proc/cpuinfo"):
            block.append(line)
    rep.cpuinfo = "\n".join(block[1:])
    for line in lines:
        m = re.match(r"^\s*Additional information - (.*)$", line)
        if m:
            rep.additional = m.group(1).rstrip()


def has(lines, pattern):
    rx = re.compile(pattern)
    return any(rx.search(l) for l in lines)


def sysinfo_present(lines):
    return has(lines, r"From File /proc/cpuinfo")


def headline_names(program, reports):
    """The names of the program's headline figures that the reports have, in its order."""
    names = []
    for headline in PROGRAMS[program].headlines:
        for r in reports:
            for n in r.values:
                if headline.takes(n) and n not in names:
                    names.append(n)
    return names


def headline_of(program, name):
    """The program's Headline that takes the value name, or None."""
    return PROGRAMS[program].headline_of(name)


def report_starts(program, lines):
    """Indexes of the lines where the program's reports begin."""
    return PROGRAMS[program].report_starts(lines)


def detect(lines):
    """The program whose title lines the file holds, or None."""
    for line in lines:
        for program in PROGRAMS.values():
            if program.title.match(line):
                return program.name
    return None


def read_lines(path, problems):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        problems.append(Problem(path, 0, "cannot be read: %s" % e.strerror))
        return None
    if b"\0" in data:
        line = data[:data.index(b"\0")].count(b"\n") + 1
        problems.append(Problem(path, line, "binary data (a NUL byte), not a results file"))
        return None
    text = data.decode("utf-8", errors="replace")
    if "\ufffd" in text:
        line = text[:text.index("\ufffd")].count("\n") + 1
        problems.append(Problem(path, line, "bytes that are not text; they are shown as \ufffd"))
    return text.split("\n")


RUN_TXT = "run.txt"  # what ./run.sh did in its results folder, for people


def run_txt(folder):
    """The lines of run.txt of a results folder of ./run.sh, numbered from 1."""
    try:
        with open(os.path.join(folder, RUN_TXT), encoding="utf-8", errors="replace") as f:
            return list(enumerate(f.read().splitlines(), 1))
    except OSError:
        return []


def monitor_stopped(path):
    """How run.txt of this file's folder says ./run.sh stopped its monitor, or "" (also
    where the folder has its run record, which says it instead)."""
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.exists(os.path.join(folder, RECORD_FILE)):
        return ""
    for _, line in run_txt(folder):
        if line.startswith("thermwatch stopped by ./run.sh"):
            return line
    return ""


def parse_file(path, problems, program=None, record=None):
    """Every report of one results file; problems get the messages about it. With the run
    record of its folder, each report takes its facts from the record's line of it."""
    lines = read_lines(path, problems)
    if lines is None:
        return []
    if lines and lines[-1] == "":
        lines = lines[:-1]
    if not any(l.strip() for l in lines):
        problems.append(Problem(path, 0, "empty file, no reports"))
        return []
    named = program or RESULTS_FILES.get(os.path.basename(path))
    found = detect(lines)
    if named is None:
        if found is None:
            problems.append(Problem(path, 1, "not a results file of the suite (no report title)"))
            return []
        named = found
    own = any(PROGRAMS[named].title.match(l) for l in lines)
    if found is not None and found != named and not own:
        line = next(i for i, l in enumerate(lines) if PROGRAMS[found].title.match(l)) + 1
        problems.append(Problem(path, line, "holds %s reports, not %s ones: read as %s"
                                % (found, named, found)))
        named = found
    facts = PROGRAMS[named]
    starts = facts.report_starts(lines)
    reports = []
    if not starts:
        problems.append(Problem(path, 1, "no %s report found in the file" % named))
        return []
    head = [l for l in lines[:starts[0]] if l.strip()]
    if head:
        first = next(i for i, l in enumerate(lines) if l.strip())
        orphan(named, path, lines[:starts[0]], first, reports, problems)
    for k, start in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(lines)
        chunk = facts.split(path, lines[start:end], start, end, reports, problems)
        rep = Report(named, path, start + 1)
        common_fields(rep, chunk)
        facts.parser(rep, chunk)
        if facts.monitor and not rep.complete:
            stopped = record.monitor_stopped(rep) if record is not None else \
                monitor_stopped(path) if k + 1 == len(starts) else ""
            if stopped:
                # given samples for a day and stopped when the run's last program ended
                rep.complete, rep.ended = True, ""
                rep.notes.append(stopped)
        if facts.described and rep.complete and not sysinfo_present(chunk):
            rep.early("no system description")
        if not rep.complete:
            problems.append(Problem(path, start + 1, "%s report of %s ended early: %s "
                                    "(its last line is line %d)"
                                    % (named, rep.date or "unknown date", rep.ended,
                                       last_line(lines, start, end))))
        reports.append(rep)
    reports.sort(key=lambda r: r.line)
    if record is not None:
        for rep in reports:
            record.apply(rep)
    return reports


def last_line(lines, start, end):
    """Number of the last non-empty line of lines[start:end], from 1."""
    for i in range(end - 1, start - 1, -1):
        if lines[i].strip():
            return i + 1
    return start + 1


def orphan(program, path, chunk, first, reports, problems):
    """Lines before the first report: a run too short for a report, or a cut one."""
    rep = Report(program, path, first + 1)
    common_fields(rep, chunk)
    if PROGRAMS[program].too_short and rep.additional:
        rep.early(PROGRAMS[program].too_short)
    else:
        rep.early("lines without the report's beginning")
    problems.append(Problem(path, first + 1, "%s report ended early: %s" % (program, rep.ended)))
    reports.append(rep)


class Records:
    """The run records of the folders read, each read once (its problems said once)."""

    def __init__(self, problems):
        self.problems, self.read = problems, {}

    def of(self, folder):
        key = os.path.realpath(folder)
        if key not in self.read:
            self.read[key] = read_record(folder, self.problems)
        return self.read[key]


def collect(paths, problems, records=None):
    """Results files named or found in the folders given, each once, in the order given."""
    records = records or Records(problems)
    files = []
    for p in paths:
        if os.path.isdir(p):
            names = sorted(n for n in os.listdir(p) if n in RESULTS_FILES and
                           os.path.isfile(os.path.join(p, n)))
            if not names:
                problems.append(Problem(p, 0, "no results files in this folder"))
            if records.of(p) is None:
                for number, line in run_txt(p):
                    if line.startswith("Interrupted by"):
                        problems.append(Problem(os.path.join(p, RUN_TXT), number,
                                                "this run was interrupted: " + line))
            files += [os.path.join(p, n) for n in names]
        elif os.path.isfile(p):
            files.append(p)
        else:
            problems.append(Problem(p, 0, "no such file or folder"))
    seen, unique = set(), []
    for f in files:
        key = os.path.realpath(f)
        if key not in seen:
            seen.add(key)
            unique.append(f)
    return unique


def parse_all(paths):
    problems = []
    records = Records(problems)
    reports = []
    for f in collect(paths, problems, records):
        record = records.of(os.path.dirname(os.path.abspath(f)))
        reports += parse_file(f, problems, record=record)
    # thermwatch writes no system description: its machine is that of its folder's reports
    known = {}
    for r in reports:
        if r.machine != "unknown machine":
            known.setdefault(os.path.dirname(os.path.realpath(r.path)), r.machine)
    for r in reports:
        if r.machine == "unknown machine":
            r.machine = known.get(os.path.dirname(os.path.realpath(r.path)), r.machine)
    return reports, problems
