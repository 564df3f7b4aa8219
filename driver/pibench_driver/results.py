"""Which report a program appended: the results files the report tool knows, their line
counts before and after the program, and whether the lines it added make a complete report."""

import os

from pibench_report import parse

# the driver's own files and the monitor's, never a program's results
DRIVER_FILES = {"run.txt", "machine.txt", "thermwatch-console.txt"} | set(
    parse.PROGRAMS["thermwatch"].files)


def candidates(folder, program):
    """The files a program's report may go to: its own results files where the report tool
    knows the program, else any text file of the folder but the driver's and the monitor's."""
    if program in parse.PROGRAMS:
        return sorted(parse.PROGRAMS[program].files)
    return [n for n in folder.names() if n.endswith(".txt") and not any(c.isspace() for c in n)
            and n not in DRIVER_FILES and folder.is_file(n)]


class Counts:
    """The line counts of the folder's results files as last seen."""

    def __init__(self, folder):
        self.folder, self.seen = folder, {}

    def grown(self, program):
        """[(file, first line, last line)] of the files that grew since last seen, in name
        order; their counts are noted."""
        found = []
        for name in candidates(self.folder, program):
            lines = self.folder.lines(name)
            before = self.seen.get(name, 0)
            if lines > before:
                found.append((name, before + 1, lines))
            self.seen[name] = lines
        return found

    def note(self, name, lines):
        self.seen[name] = lines


def reports_in(folder, program, name, first, last):
    """The reports the report tool's parser reads in lines first to last of a results file
    (a folder.Folder's), or None where the tool does not know the file."""
    if parse.RESULTS_FILES.get(name) is None:
        return None
    text = "".join(folder.read_lines(name, first, last))
    return parse.parse_text(text, os.path.join(folder.path, name), [],
                            program if program in parse.PROGRAMS else None)


def complete(folder, program, name, first, last):
    """Whether the lines first to last of a results file hold complete reports of the
    program (the report tool's parser); None where the tool does not know the file."""
    reports = reports_in(folder, program, name, first, last)
    if reports is None:
        return None
    if not reports:
        return False
    if parse.PROGRAMS[parse.RESULTS_FILES[name]].monitor:
        return True  # stopped by the driver, never at its own end
    return all(r.complete for r in reports)
