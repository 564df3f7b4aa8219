# Import into the archive: a results folder (by its run record, its machine description or
# neither) or a loose results file, read by the report tool's parser, each given path in one
# transaction; every report is known by its text and its run, so nothing is added twice.
import datetime
import hashlib
import os
import time

from .. import parse, runs as runs_of, stats
from ..parse import PROGRAMS
from ..reading import Problem, Unreadable, open_input, text_lines
from ..record import RECORD_FILE
from ..runs import MACHINE_FILE
from ..tidy import report_observations as entries  # the tidy rows of a report's figures
from .store import failure, engine_errors, ArchiveError

DIRECTIONS = {"higher": "more", "lower": "less"}  # the report tool's words -> the archive's
REPORT_DATE = "%a %b %d %H:%M:%S %Y"


def digest(*parts):
    """sha256 of the parts, told apart (None is "")."""
    h = hashlib.sha256()
    for p in parts:
        h.update(("" if p is None else str(p)).encode("utf-8", "surrogatepass"))
        h.update(b"\x1f")
    return h.hexdigest()


def utc_text(iso):
    """ISO 8601 with an offset as the archive's UTC text, or None."""
    try:
        when = datetime.datetime.fromisoformat(iso)
    except (TypeError, ValueError):
        return None
    if when.tzinfo is not None:
        when = when.astimezone(datetime.timezone.utc)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def date_text(text):
    """A report's date ("Wed Dec 30 05:26:45 2026") as the archive's time text, or None. The
    reports say no zone: their time is taken as it is written."""
    try:
        return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.strptime(text, REPORT_DATE))
    except (TypeError, ValueError):
        return None


def whole_text(path):
    """A small file of the folder as it is (run.jsonl, machine.txt), or None."""
    try:
        return "\n".join(text_lines(path)) + "\n"
    except Unreadable:
        return None


class Imported:
    """What one import added and found known."""

    def __init__(self):
        self.runs = self.new_runs = self.reports = self.known = 0

    def add(self, other):
        self.runs += other.runs
        self.new_runs += other.new_runs
        self.reports += other.reports
        self.known += other.known

    def text(self):
        return "%d run%s (%d new), %d report%s added, %d already there" % (
            self.runs, "" if self.runs == 1 else "s", self.new_runs, self.reports,
            "" if self.reports == 1 else "s", self.known)


# the bytes read at a time where the reports' places in their file are looked for
READ_BLOCK = 1 << 20


def line_offsets(f, wanted):
    """{line: byte offset of its start} of the line numbers wanted (from 0) that the open
    file has, read in blocks from its start."""
    wanted, found = sorted(set(wanted)), {}
    if wanted and wanted[0] == 0:
        found[0] = 0
        wanted.pop(0)
    line, at, i = 0, 0, 0  # lines ended before the block, its offset, the next wanted
    while i < len(wanted):
        block = f.read(READ_BLOCK)
        if not block:
            break
        ends = block.count(b"\n")
        n, end = 0, -1  # the block's line ends passed, the last one's index
        while i < len(wanted) and wanted[i] <= line + ends:
            # line wanted[i] begins after the file's wanted[i]-th line end
            while line + n < wanted[i]:
                end = block.index(b"\n", end + 1)
                n += 1
            found[wanted[i]] = at + end + 1
            i += 1
        line += ends
        at += len(block)
    return found


def report_places(path, reports):
    """Where each report's own text lies in its file: (first byte, the byte after its last,
    its first line, from 0) by the report, found in one reading of the file; the text is
    from its first line to the next report's (the last report's to the file's end)."""
    ordered = sorted(reports, key=lambda r: r.line)
    with open_input(path) as f:
        offsets = line_offsets(f, [r.line - 1 for r in ordered])
        size = os.fstat(f.fileno()).st_size
    places = {}
    for i, rep in enumerate(ordered):
        end = offsets.get(ordered[i + 1].line - 1, size) if i + 1 < len(ordered) else size
        places[id(rep)] = (path, offsets.get(rep.line - 1, size), end, rep.line - 1)
    return places


def report_text(f, place):
    """A report's own text, byte for byte as the open file holds it at its place
    (report_places), and its last line that is not empty (its first where none is); bytes
    that are not UTF-8 become U+FFFD, as the report tool shows them."""
    _, start, end, first = place
    f.seek(start)
    chunk = f.read(max(0, end - start))
    lines = chunk.split(b"\n")
    last = next((first + j for j in range(len(lines) - 1, -1, -1) if lines[j].strip()), first)
    return chunk.decode("utf-8", errors="replace"), last + 1


class RunFacts:
    """The archive's rows of one run of the report tool (a target of a folder, or a loose
    file's reports)."""

    def __init__(self, run, folder, loose):
        self.run, self.folder, self.loose = run, folder, loose
        record = run.machine.record if run.machine else None
        self.record = record
        memory = run.fact("memory MB")
        self.machine = (run.fact("host") or None, run.fact("board") or None,
                        run.fact("processor") or next(
                            (r.machine for r in run.reports if r.machine is not None),
                            None),
                        int_or_none(run.fact("cores")),
                        int_or_none(memory) * 1024 if int_or_none(memory) is not None else None,
                        run.fact("os") or None)
        self.kernel = run.fact("kernel") or None
        self.machine_key = digest(*self.machine)
        started = utc_text(record.run.started) if record else None
        first = next((r.date for r in run.reports if r.date), "")
        self.started = started or date_text(run.fact("started")) or date_text(first)
        self.target = run.target
        # a loose file's run is told apart by its first report's build label where no
        # target is known (reports appended to the file later leave it the same run)
        label = next((r.label for r in sorted(run.reports, key=lambda r: r.line) if r.label), "")
        name = os.path.basename(folder.rstrip("/")) or folder
        self.key = digest(self.machine_key, self.started, self.target or label, name)

    def beside(self):
        """The folder of the run's files."""
        return os.path.dirname(self.folder) if self.loose else self.folder

    def row(self):
        run = self.run
        provenance = run.provenance() or {}
        note = run.fact("note") or next((r.additional for r in run.reports if r.additional), None)
        emulated = {True: 1, False: 0}.get(run.emulated)
        where = os.path.realpath(self.folder)
        return {"started": self.started, "target": self.target,
                "emulator": run.emulated_by or None, "note": note,
                "suite_commit": provenance.get("suite commit"), "folder": where,
                "busy": int(any(stats.busy_run(r.busy, r.during) for r in run.reports)),
                "clock_reduced": int(any(r.clock and r.clock["reduced"] for r in run.reports)),
                "record": int(self.record is not None), "key": self.key,
                # what the report tool read beside the reports (a loose file's folder's too)
                "record_text": whole_text(os.path.join(self.beside(), RECORD_FILE)),
                "machine_text": whole_text(os.path.join(self.beside(), MACHINE_FILE)),
                "emulated": emulated}


def int_or_none(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def figure_rows(rep, entries):
    """(test, size, data type, unit, direction, value, headline) of each number of the
    report, as the report tool's CSV has them."""
    facts = PROGRAMS[rep.program]
    rows = []
    for e in entries(rep):
        value = e.value
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            continue
        headline = facts.headline_of(e.name) if e.name else None
        test = "%s %s" % (e.test, e.where) if e.where else e.test
        rows.append((test, e.size if isinstance(e.size, int) else None, e.data_type or None,
                     e.unit or None, DIRECTIONS.get(headline.better) if headline else None,
                     float(value), int(headline is not None)))
    return rows


def report_row(rep, text, last, run_key):
    program_line = None
    if rep.record is not None:
        program_line = rep.record.program_of(os.path.basename(rep.path), rep.line)
    seconds = program_line.seconds if program_line is not None else None
    started = utc_text(program_line.started) if program_line is not None else None
    precision = rep.values.get("precision")
    return {"program": rep.program, "build_label": rep.label or None,
            "precision": str(precision) if precision is not None else None,
            "arithmetic": rep.arithmetic, "results_file": os.path.basename(rep.path),
            "first_line": rep.line, "last_line": last, "complete": int(bool(rep.complete)),
            "verdict": rep.verdict or None, "started": started or date_text(rep.date),
            "seconds": float(seconds) if isinstance(seconds, (int, float)) and
            not isinstance(seconds, bool) else None,
            "copy": None, "text": text, "digest": digest(own_lines(text), run_key)}


def own_lines(text):
    """The text a report is known by: its lines without the empty ones around them (the
    parser gives a file's last report the empty lines after it, and the next report appended
    takes them back)."""
    lines = text.split("\n")
    first = next((i for i, l in enumerate(lines) if l.strip()), len(lines))
    last = next((i for i in range(len(lines) - 1, -1, -1) if lines[i].strip()), -1)
    return "\n".join(lines[first:last + 1])


def insert(archive, table, row, conflict):
    """Inserts the row; its id, or None where a row of the same key was there (conflict:
    what is updated then, as "col = excluded.col, ...", or "" to leave it)."""
    columns = list(row)
    action = ("DO UPDATE SET " + conflict) if conflict else "DO NOTHING"
    found = archive.rows("INSERT INTO %s (%s) VALUES (%s) ON CONFLICT (%s) %s RETURNING id"
                         % (table, ", ".join(columns), ", ".join("?" * len(columns)),
                            "digest" if table == "reports" else "key", action),
                         [row[c] for c in columns])
    return found[0][0] if found else None


def store_run(archive, facts, texts, entries):
    """The run's machine, run, reports and figures rows; (new run, reports added, known).
    texts(rep): the report's own text and its last line."""
    machine = dict(zip(("host", "board", "processor", "cores", "memory_kb", "os"),
                       facts.machine), kernel=facts.kernel, key=facts.machine_key)
    machine_id = insert(archive, "machines", machine,
                        "kernel = COALESCE(excluded.kernel, machines.kernel)")
    row = dict(facts.row(), machine_id=machine_id)
    before = archive.rows("SELECT id FROM runs WHERE key = ?", (facts.key,))
    # a folder appended to: its run record and description grow with it
    run_id = insert(archive, "runs", row,
                    "record_text = excluded.record_text, machine_text = excluded.machine_text, "
                    "busy = excluded.busy, clock_reduced = excluded.clock_reduced, "
                    "record = excluded.record")
    added = known = 0
    for rep in facts.run.reports:
        text, last = texts(rep)
        report_id = insert(archive, "reports", dict(report_row(rep, text, last, facts.key),
                                                    run_id=run_id), "")
        if report_id is None:
            known += 1
            continue
        added += 1
        archive.many("INSERT INTO figures (report_id, test, size, data_type, unit, direction, "
                     "value, headline) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     [(report_id,) + f for f in figure_rows(rep, entries)])
    return not before, added, known


def read_runs(path):
    """The runs of a results folder or a loose file, as the report tool reads them, with
    the places of the reports' texts in their files (the texts are read one at a time as
    they are stored); (runs, places by report, problems, whether loose)."""
    reports, problems = parse.parse_all([path])
    found = runs_of.group(reports, problems)
    places = {}
    by_file = {}
    for rep in reports:
        by_file.setdefault(rep.path, []).append(rep)
    for file, reps in by_file.items():
        try:
            places.update(report_places(file, reps))
        except OSError as e:
            problems.append(Problem(file, 0, "cannot be read: %s" % e.strerror))
            return [], {}, problems, False
        except Unreadable as e:
            problems.append(Problem(file, 0, str(e)))
            return [], {}, problems, False
    return found, places, problems, not os.path.isdir(path)


class TextUnread(Exception):
    """A results file whose reports' texts could not be read as they were stored: its path,
    and why."""

    def __init__(self, path, why):
        super().__init__(why)
        self.path = path


def import_path(archive, path, entries):
    """One results folder or loose file into the archive, whole or not at all; (Imported,
    problems)."""
    found, places, problems, loose = read_runs(path)
    done = Imported()
    if not found:
        return done, problems
    rows = [RunFacts(run, path, loose) for run in found]
    opened = {}  # each results file read once open, by its path

    def texts(rep):
        place = places[id(rep)]
        try:
            if place[0] not in opened:
                opened[place[0]] = open_input(place[0])
            return report_text(opened[place[0]], place)
        except OSError as e:
            raise TextUnread(place[0], "cannot be read: %s" % e.strerror) from None
        except Unreadable as e:
            raise TextUnread(place[0], str(e)) from None
    try:
        with archive.transaction():
            for facts in rows:
                new, added, known = store_run(archive, facts, texts, entries)
                done.runs += 1
                done.new_runs += int(new)
                done.reports += added
                done.known += known
    except TextUnread as e:
        problems.append(Problem(e.path, 0, str(e)))
        return Imported(), problems
    finally:
        for f in opened.values():
            f.close()
    return done, problems


def import_paths(archive, paths, say=None):
    """Every folder and file into the archive, each in a transaction of its own; the sum of
    what was added. Raises ArchiveError (one line) where the archive fails; problems of the
    inputs are given to say, as the report tool says them."""
    total = Imported()
    for path in paths:
        try:
            done, problems = import_path(archive, path, entries)
        except engine_errors() as e:
            raise ArchiveError(failure(archive.where, e, "refused the import of %s" % path,
                                       "%s was not imported" % path))
        for p in problems:
            if say:
                say(str(p))
        total.add(done)
    return total
