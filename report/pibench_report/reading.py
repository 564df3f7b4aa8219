# What every program's parser shares: the report as read (Report, Problem, Printed), the
# helpers that take dates, numbers and table rows out of a report's lines, and the opening of
# every input file (regular files only, within a size bound, read line by line).
import os
import re
import stat

DATE = re.compile(r"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct"
                  r"|Nov|Dec) [ \d]\d \d\d:\d\d:\d\d \d{4}")
HASHES = re.compile(r"^\s*#{20,}\s*$")
# a number as printf writes it, with the nan and inf of a run gone wrong (impossible
# figures, which the parser names)
NUMBER = r"[-+]?(?:\d+(?:\.\d+)?(?:e[-+]?\d+)?|(?<![A-Za-z])(?:nan|inf)(?![A-Za-z]))"


# how a machine that nothing names is shown (a report's machine None, an archived run's
# machine without host, board or processor)
UNKNOWN_MACHINE = "unknown machine"


class Printed(float):
    """A number as its report printed it: arithmetic on its value, its text kept for the
    tables and exports ("1024.0" stays "1024.0")."""

    __slots__ = ("text",)  # no dict of its own: a file may hold a million of them

    def __new__(cls, text):
        number = float.__new__(cls, text)
        number.text = text
        return number

    def __str__(self):
        return self.text

    __repr__ = __str__


class Report:
    """One report: where it is, whose it is, its values and whether it ran to its end."""

    # no dict of its own: a results file may hold a hundred thousand reports
    __slots__ = ("program", "path", "line", "date", "label", "machine", "x86_processor",
                 "additional", "complete", "ended", "damaged", "verdict", "values", "rows",
                 "notes", "target", "emulated", "run", "busy", "during", "clock", "spread", "summary",
                 "record", "tree", "executable", "emulator", "emulated_by", "build_label",
                 "arithmetic", "interrupted", "archive_report", "archive_run")

    def __init__(self, program, path, line):
        self.program = program
        self.path = path
        self.line = line          # first line of the report in its file, from 1
        self.date = ""
        self.label = ""
        self.machine = None       # the machine its cpuinfo block names, None where none
        self.x86_processor = False  # whether its cpuinfo block names an Intel or AMD processor
        self.additional = ""
        self.complete = True
        self.ended = ""           # why the report ended early
        self.damaged = False      # not complete for an impossible figure, not for a cut
        self.verdict = ""         # as expected / non-standard / wrong, when the program checks
        self.values = {}          # name -> number or text: the headline figures and the rest
        self.rows = []            # table rows: dicts of the columns of the program's table
        self.notes = []           # verdict lines and error messages, as the report says them
        self.target = None        # set with the runs (runs.py): the target, where known
        self.emulated = None      # True, False, or None where nothing says
        self.run = None
        self.busy = None          # cores of other work before it ran, where known
        self.during = None        # the other work while it ran (run_record.Interference)
        self.clock = None         # the clock held while it ran (stats.clock_held), where known
        self.spread = {}          # headline name -> Spread, for a report run more than once
        self.summary = None       # the report shown for its repeated runs, where it has some
        # from the run record (run.jsonl), where its folder has one: its program line
        self.record = None        # the RunRecord of its folder
        self.tree = None
        self.executable = None
        self.emulator = None      # the emulator's command line
        self.emulated_by = None
        self.build_label = None   # the build's label as the run gave it
        self.arithmetic = None    # "x87", "ieee", "fused" or None
        self.interrupted = None   # True where the run was interrupted during it
        # read from the archive (archive/selecting.py): the ids of its row and of its run's
        self.archive_report = None
        self.archive_run = None

    def early(self, why):
        self.complete = False
        if not self.ended:
            self.ended = why

    def damage(self, why):
        """An impossible figure: the report is not complete, but was not cut either."""
        if self.complete:
            self.complete, self.ended, self.damaged = False, why, True


class Problem:
    """A message about the input: a file and line that could not be read as a report."""

    def __init__(self, path, line, text):
        self.path, self.line, self.text = path, line, text

    def __str__(self):
        return "%s:%s: %s" % (self.path, self.line, self.text) if self.line else \
            "%s: %s" % (self.path, self.text)


def numbers(text):
    return [Printed(x) for x in re.findall(NUMBER, text)]


def table_rows(lines, names, first_int=True, min_values=None):
    """Rows of numbers with a size first: a dict per row, named columns."""
    rows = []
    for line in lines:
        s = line.strip()
        if not re.match(r"^\d+\+?\s", s):
            continue
        vals = numbers(s.replace("+", " "))
        need = min_values if min_values is not None else len(names)
        if len(vals) < need or len(vals) > len(names):
            continue
        rows.append({n: (int(v) if first_int and i == 0 else v)
                     for i, (n, v) in enumerate(zip(names, vals))})
    return rows


def has(lines, pattern):
    rx = re.compile(pattern)
    return any(rx.search(l) for l in lines)


def end_check(rep, lines, pattern, what):
    if not has(lines, pattern):
        rep.early("no %s line" % what)


def label_from_title(rep, lines, title):
    """The build label: group 1 of the report's title line, stripped."""
    for line in lines:
        mm = title.match(line)
        if mm:
            rep.label = mm.group(1).strip()


# the most the tool reads of any input file: a larger one is named and skipped (a results
# file of a year of daily runs is a few MB)
MAX_FILE_BYTES = 256 * 1024 * 1024

KINDS = [(stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
         (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
         (stat.S_ISSOCK, "a socket")]


class Unreadable(Exception):
    """Why an input file is not read, as said after its path; missing: it is not there."""

    def __init__(self, why, missing=False):
        super().__init__(why)
        self.missing = missing


def not_regular(mode):
    kind = next((k for test, k in KINDS if test(mode)), "not a file")
    return "not a regular file (%s), skipped" % kind


def check_size(size):
    """Unreadable where an input of size bytes is larger than MAX_FILE_BYTES."""
    if size > MAX_FILE_BYTES:
        raise Unreadable("larger than the %d bytes read of a file (%d bytes), skipped"
                         % (MAX_FILE_BYTES, size))


def within_bound(text, path, problems):
    """Whether a text held in memory (shown under path) is within MAX_FILE_BYTES in UTF-8,
    as the file that held it would have to be; where not, problems get why, as they would
    for the file."""
    if len(text) * 4 > MAX_FILE_BYTES:  # a character is at most 4 bytes: only then counted
        try:
            check_size(len(text.encode("utf-8", errors="surrogatepass")))
        except Unreadable as e:
            problems.append(Problem(path, 0, str(e)))
            return False
    return True


def open_input(path):
    """The regular file at path opened for reading (binary): never a FIFO or a device, which
    could block or never end, nor a file larger than MAX_FILE_BYTES; Unreadable otherwise."""
    try:
        st = os.stat(path)
        if not stat.S_ISREG(st.st_mode):
            raise Unreadable(not_regular(st.st_mode))
        # without blocking, should a FIFO have taken the file's place since
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise Unreadable("cannot be read: %s" % e.strerror,
                         missing=isinstance(e, FileNotFoundError)) from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise Unreadable(not_regular(st.st_mode))
        check_size(st.st_size)
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def binary_lines(f):
    """The lines of an open input file as bytes with their line ends, one at a time, up to
    MAX_FILE_BYTES (a file that grows past it while read ends there)."""
    total = 0
    for line in f:
        total += len(line)
        if total > MAX_FILE_BYTES:
            return
        yield line


# the bytes read at a time by line_blocks
READ_BLOCK = 1 << 20


def line_blocks(f):
    """The bytes of an open input file in blocks that end at a line end (the last block
    where the file does, or within its last line), holding the lines binary_lines gives:
    up to MAX_FILE_BYTES, the line that would pass it and those after it left out."""
    total = 0
    pending, pending_bytes = [], 0  # the pieces read of a line not yet ended
    while True:
        read = f.read(READ_BLOCK)
        if not read:
            break
        end = read.rfind(b"\n") + 1
        if not end:
            pending.append(read)
            pending_bytes += len(read)
            if total + pending_bytes > MAX_FILE_BYTES:
                return  # a line past the bound: neither it nor any after it is given
            continue
        block = b"".join(pending + [read[:end]]) if pending else read[:end]
        pending = [read[end:]] if end < len(read) else []
        pending_bytes = len(read) - end
        if total + len(block) > MAX_FILE_BYTES:
            end = block.rfind(b"\n", 0, MAX_FILE_BYTES - total) + 1
            if end:
                yield block[:end]
            return
        total += len(block)
        yield block
    if pending and total + pending_bytes <= MAX_FILE_BYTES:
        yield b"".join(pending)


def folder_text(folder, name, problems):
    """(path, text) of a file of a results folder, the text None where it is missing or cannot
    be read (said in problems, but for a missing one)."""
    path = os.path.join(folder, name)
    try:
        return path, "\n".join(text_lines(path))
    except Unreadable as e:
        if not e.missing:
            problems.append(Problem(path, 0, str(e)))
        return path, None


def text_lines(path):
    """The lines of a small input file of the tool's own (run.txt, machine.txt, run.jsonl,
    hosts.tsv) as text without their line ends, one at a time; Unreadable where it is not
    read."""
    with open_input(path) as f:
        try:
            for line in binary_lines(f):
                yield line.rstrip(b"\n").decode("utf-8", errors="replace")
        except OSError as e:
            raise Unreadable("cannot be read: %s" % e.strerror) from None
