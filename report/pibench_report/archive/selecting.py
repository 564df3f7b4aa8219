# Selecting from the archive: its runs by machine, board, program, target, build and dates,
# and the reports of runs read again from their stored texts by the report tool's parser,
# as the Report objects (with their runs) that reading the folders would have given.
import datetime
import os
import re

from .. import parse, runs as runs_of
from ..parse import PROGRAMS
from ..record import RECORD_FILE, record_of_text

RUN_COLUMNS = ("id", "machine_id", "started", "target", "emulator", "note", "suite_commit",
               "folder", "busy", "clock_reduced", "record", "key", "record_text",
               "machine_text", "emulated")
MACHINE_COLUMNS = ("host", "board", "processor", "cores", "memory_kb", "os", "kernel")
DAY = re.compile(r"\d{4}-\d{2}-\d{2}\Z")


class Refused(Exception):
    """A selection that cannot be made (a date not of its form), in one line."""


class Selection:
    """Which runs: each given field narrows them (None: any). machine: the host name; board:
    a part of the board model, in any case; program, build: runs with a report of it; since,
    until: days (YYYY-MM-DD), both included."""

    FIELDS = ("machine", "board", "program", "target", "build", "since", "until")

    def __init__(self, **given):
        for name in self.FIELDS:
            setattr(self, name, given.pop(name, None))
        if given:
            raise TypeError("no selection field %s" % ", ".join(given))
        for name in ("since", "until"):
            day = getattr(self, name)
            if day is not None and not valid_day(day):
                raise Refused("--%s takes a day as YYYY-MM-DD, not \"%s\"" % (name, day))

    def where(self):
        """The SQL condition on runs r and machines m, and its parameters."""
        conditions, params = [], []
        if self.machine is not None:
            conditions.append("m.host = ?")
            params.append(self.machine)
        if self.board is not None:
            # the text ends a word of the model: "Pi 4" is a "Raspberry Pi 4 Model B", never
            # a "Raspberry Pi 400"
            conditions.append("(LOWER(m.board) LIKE LOWER(?) ESCAPE '!' OR "
                              "LOWER(m.board) LIKE LOWER(?) ESCAPE '!')")
            params += ["%" + like_escaped(self.board) + " %", "%" + like_escaped(self.board)]
        if self.target is not None:
            conditions.append("r.target = ?")
            params.append(self.target)
        for column, value in (("program", self.program), ("build_label", self.build)):
            if value is not None:
                conditions.append("EXISTS (SELECT 1 FROM reports p WHERE p.run_id = r.id "
                                  "AND p.%s = ?)" % column)
                params.append(value)
        if self.since is not None:
            conditions.append("r.started >= ?")
            params.append(self.since)
        if self.until is not None:
            conditions.append("r.started < ?")
            params.append(next_day(self.until))
        return " AND ".join(conditions) or "1 = 1", params


def valid_day(text):
    if not DAY.match(text):
        return False
    try:
        datetime.date.fromisoformat(text)
    except ValueError:
        return False
    return True


def next_day(day):
    return (datetime.date.fromisoformat(day) + datetime.timedelta(days=1)).isoformat()


def like_escaped(text):
    return text.replace("!", "!!").replace("%", "!%").replace("_", "!_")


class ArchivedRun:
    """A run of the archive: the columns of its runs row and of its machine."""

    def __init__(self, values):
        for name, value in zip(RUN_COLUMNS + MACHINE_COLUMNS, values):
            setattr(self, name, value)




def select_runs(archive, selection=None):
    """The runs the selection takes, oldest first."""
    where, params = (selection or Selection()).where()
    columns = ", ".join(["r." + c for c in RUN_COLUMNS] + ["m." + c for c in MACHINE_COLUMNS])
    rows = archive.rows("SELECT %s FROM runs r JOIN machines m ON r.machine_id = m.id WHERE %s "
                        "ORDER BY r.started, r.id" % (columns, where), params)
    return [ArchivedRun(row) for row in rows]


REPORT_COLUMNS = ("id", "run_id", "program", "build_label", "results_file", "first_line",
                  "text")


def report_rows(archive, run_ids, program=None, build=None):
    """The stored reports of the runs (ids), in the order of their files and lines."""
    found = []
    ids = list(run_ids)
    for at in range(0, len(ids), 500):
        chunk = ids[at:at + 500]
        sql = "SELECT %s FROM reports WHERE run_id IN (%s)" % (
            ", ".join(REPORT_COLUMNS), ", ".join("?" * len(chunk)))
        params = list(chunk)
        if program is not None:
            sql += " AND program = ?"
            params.append(program)
        if build is not None:
            sql += " AND build_label = ?"
            params.append(build)
        found += archive.rows(sql, params)
    order = {run_id: n for n, run_id in enumerate(ids)}
    found.sort(key=lambda r: (order[r[1]], r[4] or "", r[5] or 0))
    return [dict(zip(REPORT_COLUMNS, r)) for r in found]


def in_folder_order(rows, runs):
    """The report rows as the report tool reads their folders: folder by folder in the order
    of the runs, each folder's files by name, each file's reports by line."""
    folder_of = {run.id: (run.machine_id, run.folder) for run in runs}
    first = {}
    for run in runs:
        first.setdefault(folder_of[run.id], len(first))
    rows.sort(key=lambda r: (first[folder_of[r["run_id"]]], r["results_file"] or "",
                             r["first_line"] or 0))
    return rows


def reread(text, program, path, first_line, record, before=None):
    """The reports of a stored text, as the parser reads them at their place in their file,
    and the problems of that reading. before: the text and first line of the report before
    it in its file, where it is stored."""
    problems, facts = [], PROGRAMS[program]
    lines = text.split("\n")
    reader = parse.ReportReader(facts, path, problems, record)
    reader.offset = (first_line or 1) - 1  # the lines of the file before the text
    if not facts.report_starts(lines):
        if before is not None and before[1] + before[0].count("\n") == first_line:
            # lines the parser took out of the report before them (a run too short to
            # rate after a report): read with that report, and kept alone
            found, said = reread(before[0] + text, program, path, before[1], record)
            return ([r for r in found if r.line >= first_line],
                    [p for p in said if p.line >= first_line])
        # lines before a file's first report, read as the parser reads them there
        first = next((i for i, l in enumerate(lines) if l.strip()), 0)
        parse.orphan(program, path, lines, reader.offset + first, reader.reports, problems)
    else:
        for line in lines:
            reader.add(line)
        reader.finish()
    found = sorted(reader.reports, key=lambda r: r.line)
    if record is not None:
        for rep in found:
            record.apply(rep)
    return found, problems


def reports_of(archive, runs, program=None, build=None):
    """The reports of the archived runs (of the program and build, where given), read again
    from their texts, each with its run as the report tool groups them (rep.run, a Run of
    runs.py), and the problems of that reading; (reports, runs of the report tool,
    problems). Each report knows its archive ids: rep.archive_report, rep.archive_run.
    Nothing is read from the disk nor written to it: the reports, their runs and their
    problems name the places they were imported from."""
    by_id = {run.id: run for run in runs}
    rows = in_folder_order(report_rows(archive, [run.id for run in runs], program, build), runs)
    reports, problems, places = [], [], {}
    # each folder's run record first, as the report tool reads it before the results files
    for row in rows:
        run = by_id[row["run_id"]]
        place = (run.machine_id, run.folder)
        if place in places:
            continue
        # a loose file's run has the file for its folder
        loose = os.path.basename(run.folder or "") == row["results_file"]
        real = os.path.dirname(run.folder) if loose else run.folder
        record = record_of_text(run.record_text, os.path.join(real, RECORD_FILE), problems) \
            if run.record_text else None
        places[place] = (real, record, run.machine_text)
    place_of = {}  # report id -> its place
    previous = {}  # (place, file) -> the text and first line of its last report read
    for row in rows:
        run = by_id[row["run_id"]]
        place = (run.machine_id, run.folder)
        real, record, _ = places[place]
        path = os.path.join(real, row["results_file"])
        found, said = reread(row["text"], row["program"], path, row["first_line"], record,
                             previous.get((place, row["results_file"])))
        previous[(place, row["results_file"])] = (row["text"], row["first_line"])
        problems += said
        for rep in found:
            rep.archive_report, rep.archive_run = row["id"], run.id
            place_of[id(rep)] = place
        reports += found
    # thermwatch writes no system description: its machine is that of its folder's reports
    known = {}
    for rep in reports:
        if rep.machine is not None:
            known.setdefault(place_of[id(rep)], rep.machine)
    for rep in reports:
        if rep.machine is None:
            rep.machine = known.get(place_of[id(rep)])

    def held(rep):
        place = place_of[id(rep)]
        real, _, machine_text = places[place]
        return place, real, machine_text
    return reports, runs_of.group(reports, problems, held), problems
