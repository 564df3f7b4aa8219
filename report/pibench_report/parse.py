# Reading the results files of the twelve programs: splitting each file into its appended
# reports and taking every value, the date, build label, machine and note out of each (the
# programs' own parsers are in programs/), with the run record of their folder.
import codecs
import itertools
import math
import os
import re
import stat
import sys

from . import reading
from .record import RECORD_FILE, read_record
from .programs import PROGRAMS
from .reading import DATE, Problem, Report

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


# the lines of a cpuinfo block that the machine's name is made of, each matched only on the
# lines holding the words its pattern needs
ARM_CORE = re.compile(r"^\s*CPU (implementer|part)\s*:\s*(0x[0-9a-fA-F]+)\s*$")
NAME_FIELD = re.compile(r"^\s*(model name|Model|Hardware|Revision)\s*:\s*(.*?)\s*$")
ADDITIONAL = re.compile(r"^\s*Additional information - (.*)$")
ADDITIONAL_WORDS = "Additional information - "
# an x86 processor in the cpuinfo block (an ARM build's report from it can only come from
# an emulator)
X86_CPUINFO = re.compile(r"^vendor_id\s*:\s*(GenuineIntel|AuthenticAMD)", re.M)


def arm_processors(lines):
    """The ARM processor kinds the cpuinfo block names by implementer and part, in the order
    they first appear (a board may have two kinds of core), or "" where it names none."""
    kinds, implementer = [], None
    for line in lines:
        m = ARM_CORE.match(line) if "CPU " in line else None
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
    """The machine's name from the cpuinfo block (None where it names none): Model, model name or the ARM processor by its
    part number, then Hardware and Revision. The block holds the first 1024 bytes of the file,
    which on a 64-bit board with several cores may end within the Model line or before it; a
    line cut there (the last of the block, where the frame's " " follows its text on the same
    line) is shown with "..." and the processor after it."""
    fields, cut = {}, set()
    for i, line in enumerate(lines):
        m = NAME_FIELD.match(line) if ":" in line else None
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
        return None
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
    # one string of each, shared by the reports of a machine (a file may hold many)
    machine = machine_of(lines)
    rep.machine = sys.intern(machine) if machine is not None else None
    block = []
    for line in lines:
        if line.startswith("From File /proc/version"):
            break
        if block or line.startswith("From File /proc/cpuinfo"):
            block.append(line)
    rep.x86_processor = bool(X86_CPUINFO.search("\n".join(block[1:])))
    for line in lines:
        m = ADDITIONAL.match(line) if ADDITIONAL_WORDS in line else None
        if m:
            rep.additional = sys.intern(m.group(1).rstrip())


def sysinfo_present(lines):
    return any("From File /proc/cpuinfo" in line for line in lines)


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


BINARY = "binary data (a NUL byte), not a results file"


def check_bytes(f, path, problems):
    """Whether the open results file is text: no NUL byte (a problem names its line, and the
    file is not read) and bytes that are UTF-8 (a problem names the first line that is not,
    shown as \ufffd). Read in blocks; the file is left at its start."""
    decoder = codecs.getincrementaldecoder("utf-8")()
    line, bad = 1, False
    total = 0
    while True:
        block = f.read(1 << 20)
        total += len(block)
        if not block or total > reading.MAX_FILE_BYTES:
            break
        if b"\0" in block:
            problems.append(Problem(path, line + block[:block.index(b"\0")].count(b"\n"),
                                    BINARY))
            return False
        if not bad:
            try:
                decoder.decode(block)
            except UnicodeDecodeError as e:
                bad = True
                at = line + block[:max(0, e.start)].count(b"\n")
                problems.append(Problem(path, at, "bytes that are not text; they are shown "
                                        "as \ufffd"))
        line += block.count(b"\n")
    if not bad:
        try:
            decoder.decode(b"", final=True)
        except UnicodeDecodeError:
            problems.append(Problem(path, line, "bytes that are not text; they are shown "
                                    "as \ufffd"))
    f.seek(0)
    return True


def file_blocks(f):
    """The lines of an open results file as text, without their ends, a list of them for
    each block read; the last line is "" where the file ends with a line end (as str.split
    gives them)."""
    last = b"\n"
    for block in reading.line_blocks(f):
        last = block
        lines = block.decode("utf-8", errors="replace").split("\n")
        if block.endswith(b"\n"):
            lines.pop()  # the "" after the block's last line end
        yield lines
    if last.endswith(b"\n"):
        yield [""]


RUN_TXT = "run.txt"  # what ./run.sh did in its results folder, for people


def run_txt(folder, problems=None):
    """The lines of run.txt of a results folder of ./run.sh, numbered from 1 (none where it
    cannot be read: problems, where given, say why, unless it is not there)."""
    path = os.path.join(folder, RUN_TXT)
    try:
        return list(enumerate(reading.text_lines(path), 1))
    except reading.Unreadable as e:
        if problems is not None and not e.missing:
            problems.append(Problem(path, 0, str(e)))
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


# the lines read before the report boundaries are looked for again (the looking is done
# again each time the lines kept have grown by as many as there were, at least this many)
SCAN_LINES = 1024
# a boundary this near the end of the lines kept may yet move with the lines after it
BOUNDARY_MARGIN = 16


def parse_file(path, problems, program=None, record=None):
    """Every report of one results file; problems get the messages about it. With the run
    record of its folder, each report takes its facts from the record's line of it. The
    file is read a report at a time: only the reports are kept."""
    try:
        f = reading.open_input(path)
    except reading.Unreadable as e:
        problems.append(Problem(path, 0, str(e)))
        return []

    def blocks():
        f.seek(0)
        return file_blocks(f)
    try:
        with f:
            if not check_bytes(f, path, problems):
                return []
            return read_reports(blocks, path, problems, program, record,
                                lambda: monitor_stopped(path))
    except OSError as e:
        problems.append(Problem(path, 0, "cannot be read: %s" % e.strerror))
        return []


def parse_text(text, path, problems, program=None, record=None):
    """Every report of a results file's text held in memory, as parse_file reads the file,
    the reports and problems shown under path (the file's path, or where it would be; its
    name tells the program where none is given). Nothing is read from the disk: how the
    run stopped the monitor is known from the record alone."""
    if not reading.within_bound(text, path, problems):
        return []
    if "\0" in text:
        problems.append(Problem(path, text.count("\n", 0, text.index("\0")) + 1, BINARY))
        return []
    held = text.split("\n")  # as file_blocks gives a file's lines
    return read_reports(lambda: iter([held]), path, problems, program, record, None)


def first_lines(lines, test):
    """The index of the first of the lines that test takes, and that line, or (None,
    None)."""
    for i, line in enumerate(lines):
        if test(line):
            return i, line
    return None, None


def read_reports(blocks, path, problems, program, record, run_txt_note):
    """The reports of a results file's lines (blocks: a function giving them anew from the
    first each time it is called, in lists); run_txt_note: a function giving what run.txt
    of the file's folder says of the monitor's stop, or None where the file has no
    folder."""
    def lines():
        return itertools.chain.from_iterable(blocks())
    if first_lines(lines(), lambda l: l.strip())[0] is None:
        problems.append(Problem(path, 0, "empty file, no reports"))
        return []
    named = program or RESULTS_FILES.get(os.path.basename(path))
    at, title = first_lines(lines(), lambda l: detect([l]) is not None)
    found = detect([title]) if title is not None else None
    if named is None:
        if found is None:
            problems.append(Problem(path, 1, "not a results file of the suite (no report title)"))
            return []
        named = found
    if found is not None and found != named and \
            first_lines(lines(), PROGRAMS[named].title.match)[0] is None:
        problems.append(Problem(path, at + 1, "holds %s reports, not %s ones: read as %s"
                                % (found, named, found)))
        named = found
    reader = ReportReader(PROGRAMS[named], path, problems, record, run_txt_note)
    for block in blocks():
        reader.extend(block)
    reader.finish()
    if not reader.started:
        problems.append(Problem(path, 1, "no %s report found in the file" % named))
        return []
    reports = reader.reports
    reports.sort(key=lambda r: r.line)
    if record is not None:
        for rep in reports:
            record.apply(rep)
    return reports


class ReportReader:
    """The reports of one program's results file from its lines, given one at a time: the
    lines of a report are kept until the next report's beginning is certain, then read.
    Without a record, the monitor's last report takes how the run stopped it from
    run_txt_note (a function giving run.txt's line of it, or None for a text held)."""

    def __init__(self, facts, path, problems, record, run_txt_note=None):
        self.facts, self.path, self.problems, self.record = facts, path, problems, record
        self.run_txt_note = run_txt_note
        self.reports = []
        self.lines = []       # the lines kept: from the file's line self.offset (from 0)
        self.offset = 0
        self.scanned = 0      # how many lines were kept when the boundaries were looked for
        self.started = False  # whether the lines kept begin with a report's beginning
        self.cut = False      # whether the file's last line has no line end

    def add(self, line):
        self.lines.append(line)
        if len(self.lines) - self.scanned >= max(SCAN_LINES, self.scanned):
            self.read(final=False)

    def extend(self, lines):
        """Adds the lines of a list, as add does one at a time (read at the same lines)."""
        at = 0
        while at < len(lines):
            # the lines to add before the next reading
            room = self.scanned + max(SCAN_LINES, self.scanned) - len(self.lines)
            taken = lines[at:at + max(room, 1)]
            self.lines += taken
            at += len(taken)
            if len(self.lines) - self.scanned >= max(SCAN_LINES, self.scanned):
                self.read(final=False)

    def finish(self):
        lines = self.lines
        if lines and lines[-1] == "":
            lines.pop()  # the file's last line end
        else:
            self.cut = bool(lines)
        self.read(final=True)

    def read(self, final):
        lines, facts = self.lines, self.facts
        starts = facts.report_starts(lines)
        if not self.started:
            if not starts:
                self.scanned = len(lines)
                return
            if any(l.strip() for l in lines[:starts[0]]):
                first = next(i for i, l in enumerate(lines) if l.strip())
                orphan(facts.name, self.path, lines[:starts[0]], self.offset + first,
                       self.reports, self.problems)
            self.drop(starts[0])
            self.started = True
            starts = [s - starts[0] for s in starts]
        if not final:
            starts = [s for s in starts if s <= len(self.lines) - BOUNDARY_MARGIN]
        if starts[:1] != [0]:
            starts.insert(0, 0)
        ends = starts[1:] + ([len(self.lines)] if final else [])
        for start, end in zip(starts, ends):
            self.report(start, end, last=final and end == len(self.lines))
        if not final:
            self.drop(starts[-1])
        self.scanned = len(self.lines)

    def drop(self, count):
        del self.lines[:count]
        self.offset += count

    def report(self, start, end, last):
        """Reads the report of the kept lines start to end (the file's last, where last)."""
        facts, path, problems = self.facts, self.path, self.problems
        whole = self.lines[start:end]
        at = self.offset + start
        chunk = facts.split(path, whole, at, self.offset + end, self.reports, problems)
        rep = Report(facts.name, path, at + 1)
        common_fields(rep, chunk)
        facts.parser(rep, chunk)
        shared_texts(rep)
        if facts.monitor and not rep.complete:
            stopped = self.record.monitor_stopped(rep) if self.record is not None else \
                self.run_txt_note() if last and self.run_txt_note is not None else ""
            if stopped:
                # given samples for a day and stopped when the run's last program ended
                rep.complete, rep.ended = True, ""
                rep.notes.append(stopped)
        if facts.described and rep.complete and not sysinfo_present(chunk):
            rep.early("no system description")
        if facts.described and rep.complete:
            cut = description_cut(chunk)
            if cut:
                rep.early(cut)
        if last and self.cut:
            rep.early("its last line is cut (the file ends within it)")
        if not rep.complete:
            problems.append(Problem(path, at + 1, "%s report of %s ended early: %s "
                                    "(its last line is line %d)"
                                    % (facts.name, rep.date or "unknown date", rep.ended,
                                       at + last_line(whole, 0, len(whole)))))
        impossible_figures(rep, facts, problems)
        self.reports.append(rep)


def shared_texts(rep):
    """The report's build label and text values made the one string of each text that the
    reports read share (a file may hold a hundred thousand reports of one build)."""
    rep.label = sys.intern(rep.label)
    for name, value in rep.values.items():
        if type(value) is str:
            rep.values[name] = sys.intern(value)


def description_cut(lines):
    """Why the report's system description is cut, or "": its /proc/cpuinfo block must be
    followed by the /proc/version block and the frame's " " that ends it."""
    first = next((i for i, l in enumerate(lines) if l.strip() == "From File /proc/cpuinfo"), None)
    if first is None:
        return ""
    version = next((i for i in range(first, len(lines))
                    if lines[i].strip() == "From File /proc/version"), None)
    if version is None:
        return "its system description is cut (no /proc/version block)"
    if not any(l.endswith(" ") for l in lines[version + 1:]):
        return "its system description is cut (within its /proc/version block)"
    return ""


def impossible(value, signed):
    """Why a figure cannot be (not a number, infinite, negative), or ""."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return ""
    if math.isnan(value):
        return "not a number"
    if math.isinf(value):
        return "infinite"
    if value < 0 and not signed:
        return "negative"
    return ""


def impossible_figures(rep, facts, problems):
    """Figures that cannot be are no figures: each is an input problem, its value None, and
    a report that was complete is not (it is damaged, not cut)."""
    said = []
    for name, value in rep.values.items():
        why = impossible(value, facts.signed(name))
        if why:
            said.append("%s %s (%s)" % (name, value, why))
            rep.values[name] = None
    if said:
        rep.damage(", ".join(said) + ", left out")
        problems.append(Problem(rep.path, rep.line, "%s report of %s has impossible figures, "
                                "left out: %s" % (rep.program, rep.date or "unknown date",
                                                  ", ".join(said))))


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
    """Results files named or found in the folders given, each once, in the order given;
    anything else is named among the problems and skipped."""
    records = records or Records(problems)
    files = []
    for p in paths:
        try:
            mode = os.stat(p).st_mode
        except OSError as e:
            problems.append(Problem(p, 0, "no such file or folder"
                                    if isinstance(e, FileNotFoundError) else
                                    "cannot be read: %s" % e.strerror))
            continue
        if stat.S_ISDIR(mode):
            hosts = fleet_hosts(p, problems)
            for folder in ([p] if hosts is None else hosts):
                files += folder_files(folder, problems, records)
        elif stat.S_ISREG(mode):
            files.append(p)
        else:
            problems.append(Problem(p, 0, reading.not_regular(mode)))
    seen, unique = set(), []
    for f in files:
        key = os.path.realpath(f)
        if key not in seen:
            seen.add(key)
            unique.append(f)
    return unique


FLEET_TABLE = "hosts.tsv"


def fleet_hosts(folder, problems):
    """The results folders of a fleet folder (one that ./fleet.sh made: hosts.tsv and no
    results files of its own), those its table lists, each inside it; None for any other
    folder. A row naming a folder outside it or not there is a problem."""
    table = os.path.join(folder, FLEET_TABLE)
    try:
        if not os.path.isfile(table) or any(n in RESULTS_FILES for n in os.listdir(folder)):
            return None
        lines = list(reading.text_lines(table))
    except reading.Unreadable as e:
        problems.append(Problem(table, 0, str(e)))
        return []
    except OSError as e:
        problems.append(Problem(folder, 0, "cannot be read: %s" % e.strerror))
        return []
    inside, found = os.path.realpath(folder), []
    for number, line in enumerate(lines, 1):
        fields = line.split("\t")
        if len(fields) != 5 or fields[2] == "-":
            continue
        path = os.path.join(folder, fields[2])
        real = os.path.realpath(path)
        if os.path.isabs(fields[2]) or not real.startswith(inside + os.sep):
            problems.append(Problem(table, number, "%s: not a folder of this fleet run" % fields[2]))
        elif not os.path.isdir(real):
            problems.append(Problem(table, number, "%s: no such results folder" % fields[2]))
        else:
            found.append(path)
    if not found:
        problems.append(Problem(folder, 0, "no host of this fleet run gave results"))
    return found


def folder_files(folder, problems, records):
    """The results files of one folder (those of its names that are not files named among
    the problems), after what its run record or run.txt says of the run."""
    try:
        listed = sorted(n for n in os.listdir(folder) if n in RESULTS_FILES)
    except OSError as e:
        problems.append(Problem(folder, 0, "cannot be read: %s" % e.strerror))
        return []
    names = []
    for n in listed:
        try:
            mode = os.stat(os.path.join(folder, n)).st_mode
        except OSError as e:
            problems.append(Problem(os.path.join(folder, n), 0, "cannot be read: %s"
                                    % e.strerror))
            continue
        if stat.S_ISREG(mode):
            names.append(n)
        else:
            problems.append(Problem(os.path.join(folder, n), 0, reading.not_regular(mode)))
    if not listed:
        problems.append(Problem(folder, 0, "no results files in this folder"))
    if records.of(folder) is None:
        for number, line in run_txt(folder, problems):
            if line.startswith("Interrupted by"):
                problems.append(Problem(os.path.join(folder, RUN_TXT), number,
                                        "this run was interrupted: " + line))
    return [os.path.join(folder, n) for n in names]


def parse_all(paths):
    problems = []
    records = Records(problems)
    reports, of_folders = [], []  # of_folders: (a file's real folder, its reports)
    for f in collect(paths, problems, records):
        record = records.of(os.path.dirname(os.path.abspath(f)))
        found = parse_file(f, problems, record=record)
        reports += found
        of_folders.append((os.path.dirname(os.path.realpath(f)), found))
    # thermwatch writes no system description: its machine is that of its folder's reports
    known = {}
    for folder, found in of_folders:
        for r in found:
            if r.machine is not None:
                known.setdefault(folder, r.machine)
    for folder, found in of_folders:
        for r in found:
            if r.machine is None:
                r.machine = known.get(folder)
    return reports, problems
