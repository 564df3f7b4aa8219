"""End-to-end tests of one build of platterpacer or sharepacer: complete runs on the machine's
disk (default options, "m 32", F and M in either order, a directory at the name limit), the
early stops and failures (results file, directory, names, free space, full and refusing file
systems on tmpfs and hugetlbfs mounts), data file names and the data folder taken by what
the run did not make, the three signals that end a run while its data files exist, files the
run made swapped for other files before its end and, for sharepacer, a run on a real network
share: an SSH server on loopback mounted with sshfs.

Cases that need mounts skip with status 77 and a message saying why when the machine does not
allow them (no root, no FUSE, no sshd)."""

import concurrent.futures
import contextlib
import os
import pwd
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import harness
from harness import Failure, check, check_equal, line_matches, match_lines, numbers

HASH_CONSOLE = " " + "#" * 42
HASH_REPORT = " " + "#" * 53
TOTAL = " Total MB %7.0f, Free MB %7.0f, Used MB %7.0f"
ROW = "%4d" + " %8.2f" * 6
RANDOM_ROW = " msecs  " + "%9.3f" * 3 + "%9.2f" * 3
MBSEC_ROW = " MB/sec " + "%9.2f" * 6
MSFILE_ROW = " ms/file" + "%9.2f" * 6 + "%9.3f"
REPORT_DETAILS = " SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n"
NOTE = "disk of the test machine"


class Skip(Exception):
    pass


def add_options(parser):
    parser.add_argument("--file-program", choices=["platterpacer", "sharepacer"], required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--second-choice", action="store_true")


def title(o):
    return "Platterpacer" if o.program_name == "platterpacer" else "Sharepacer"


def cached(o):
    return o.program_name == "platterpacer"


def longest_directory(o):
    return 4096 - 2 - (14 if o.second_choice else 13)


def literal(text):
    return text.replace("%", "%%")


# ---- Expected lines ---------------------------------------------------------------------

def dir_lines(path=None, cwd=None):
    if path is not None:
        return [" Selected File Path: ", " " + literal(path) + "/"]
    return [" Current Directory Path: " + literal(cwd)]


def table_lines(o, rows=2):
    lines = ["                        MBytes/Second",
             "  MB   Write1   Write2   Write3    Read1    Read2    Read3", ""]
    lines += [ROW] * rows
    if cached(o):
        lines += [" Cached", ROW]
    return lines + [""]


RANDOM_LINES = [" Random         Read                       Write",
                " From MB        4        8       16        4        8       16", RANDOM_ROW, ""]
SMALL_HEADINGS = [" 200 Files      Write                      Read                  Delete",
                  " File KB        4        8       16        4        8       16     secs"]
WARNING = [" WARNING, writing small files can take many seconds", ""]


def console_start(o, where, total=TOTAL):
    return [f"    {title(o)} {literal(o.label)} %date", " "] + where + [total, ""]


def report_start(o, where, total=TOTAL):
    return [HASH_REPORT, "", f"   {title(o)} {literal(o.label)} %date", " "] + where + [total, ""]


def complete_console(o, where):
    return (console_start(o, where) + table_lines(o) + RANDOM_LINES + WARNING + SMALL_HEADINGS
            + [MBSEC_ROW, MSFILE_ROW, "", "",
               f" Type additional information to include in {o.results} - Press Enter", ""])


def complete_report(o, where):
    return (report_start(o, where) + table_lines(o) + RANDOM_LINES + SMALL_HEADINGS
            + [MBSEC_ROW, MSFILE_ROW, "", "", "                End of test %date", "", ""])


# ---- Checking runs ----------------------------------------------------------------------

def split_console(out, what):
    """The console text before the system description echo and the lines after it."""
    before, block, after = harness.split_console_details(out, what, hash_line=HASH_CONSOLE)
    return before, block, after


def check_sizes(lines, expected, what):
    sizes = [numbers(ROW, line)[0] for line in lines if line_matches(ROW, line)]
    check_equal(sizes, expected, f"{what}: sizes of the large-file rows")


def check_space_line(line, directory, what):
    """The Total MB line against the file system of the directory: total exact, free
    counted with the blocks reserved for the superuser."""
    total, free, used = numbers(TOTAL, line)
    fs = os.statvfs(directory)
    check_equal("%7.0f" % total, "%7.0f" % (fs.f_frsize * fs.f_blocks / 1048576), f"{what}: Total MB")
    all_free = fs.f_frsize * fs.f_bfree / 1048576
    available = fs.f_frsize * fs.f_bavail / 1048576
    if all_free - available > 8192:
        check(abs(free - all_free) < abs(free - available),
              f"{what}: Free MB {free} is not all free blocks ({all_free:.0f}, available {available:.0f})")
    else:
        check(abs(free - all_free) < 4096, f"{what}: Free MB {free}, the file system has {all_free:.0f}")
    check(abs(total - free - used) <= 1, f"{what}: Used MB {used} is not Total - Free")


def check_values(lines, what):
    """Every rate of a complete run is positive; times (rounded to their format) are not
    negative."""
    for pattern, first, rates in ((ROW, 1, True), (MBSEC_ROW, 0, True), (RANDOM_ROW, 0, False),
                                  (MSFILE_ROW, 0, False)):
        for line in lines:
            if line_matches(pattern, line):
                values = numbers(pattern, line)[first:]
                good = all(v > 0 for v in values) if rates else all(v >= 0 for v in values)
                check(good, f"{what}: values {line!r}")


def check_small_file_rates(lines, what):
    """Each of the small-file test's MB/sec values (write, then read, of 4, 8 and 16 KB) is
    recomputed from the ms/file value of the same stage: 200 files of KB x 1024 bytes (in
    megabytes of 10^6 bytes) in 200 x ms / 1000 seconds, both within their printed rounding."""
    rates = [numbers(MBSEC_ROW, line) for line in lines if line_matches(MBSEC_ROW, line)]
    times = [numbers(MSFILE_ROW, line) for line in lines if line_matches(MSFILE_ROW, line)]
    check_equal((len(rates), len(times)), (1, 1), f"{what}: one MB/sec and one ms/file row")
    half = 0.005 + 1e-9  # half the last printed decimal, and a margin for the binary fraction
    for i, (rate, ms) in enumerate(zip(rates[0], times[0][:6])):
        stage = f"{'write' if i < 3 else 'read'} {(4, 8, 16)[i % 3]} KB"
        megabytes = (4, 8, 16)[i % 3] * 200 * 1024 / 1e6
        lowest = megabytes / (200 * (ms + half) / 1000) - half
        highest = megabytes / (200 * (ms - half) / 1000) + half if ms > half else float("inf")
        check(lowest <= rate <= highest,
              f"{what}: {stage}: {rate:.2f} MB/sec does not follow from {ms:.2f} ms/file "
              f"({lowest:.2f} to {highest:.2f})")


def check_complete(o, run, report, where, sizes, directory, entry, what, before="\n"):
    """A complete run: exit status 1, every console and report line, the row sizes and the
    free-space line. Returns the console lines after the echo and the report lines."""
    check_equal(run.rc, 1, f"{what}: exit status")
    check_equal(run.err, "", f"{what}: standard error")
    head, cpu_block, tail = split_console(run.out, what)
    check_equal(head, before, f"{what}: console before the system description")
    console_groups = match_lines(tail, complete_console(o, where), f"{what}: console")
    console = [line for group in console_groups for line in group]
    front, report_block, after = harness.split_report_details(report, what, heading=REPORT_DETAILS)
    report_groups = match_lines(front, complete_report(o, where), f"{what}: report")
    lines = [line for group in report_groups for line in group]
    check_equal(report_block, cpu_block, f"{what}: report and console show the same cpuinfo block")
    check_equal(after, entry, f"{what}: text after the system description")
    expected_sizes = sizes + ([8] if cached(o) else [])
    check_sizes(console, expected_sizes, f"{what} console")
    check_sizes(lines, expected_sizes, f"{what} report")
    check_values(lines, what)
    check_small_file_rates(console, f"{what} console")
    check_small_file_rates(lines, f"{what} report")
    for shown in (console, lines):
        check_equal([l for l in shown if l.startswith(" Total MB")],
                    [l for l in lines if l.startswith(" Total MB")], f"{what}: one Total MB line")
    check_space_line(next(l for l in lines if l.startswith(" Total MB")), directory, what)
    check_equal([l for l in console if l not in lines and not l.startswith("    ")],
                [l for l in WARNING if l] + [f" Type additional information to include in {o.results} - Press Enter"],
                f"{what}: console lines that are not in the report")
    return console, lines


def masked(lines, drop):
    """Lines with every date and number replaced and the given lines left out: the shape of
    a run."""
    return [re.sub(r"\s*\d+(?:\.\d+)?", " N", re.sub(harness._DATE, "DATE", line)) for line in lines
            if line not in drop]


# ---- Folders deeper than one path can name ------------------------------------------------

def make_long_directory(base, length):
    """Makes a relative directory path of exactly length characters below base, in parts of
    at most 200 characters; returns the path."""
    parts, left = [], length
    while left > 200:
        size = 199 if left == 201 else 200
        parts.append("d" * size)
        left -= size + 1
    parts.append("d" * left)
    path = "/".join(parts)
    check_equal(len(path), length, "long directory length")
    fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for part in parts:
            os.mkdir(part, dir_fd=fd)
            child = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
    finally:
        os.close(fd)
    return path


@contextlib.contextmanager
def directory_fd(base, relative):
    fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for part in relative.split("/"):
            child = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
        yield fd
    finally:
        os.close(fd)


def read_at(fd, name):
    handle = os.open(name, os.O_RDONLY, dir_fd=fd)
    with os.fdopen(handle, "rb") as f:
        return f.read().decode("latin-1")


def run_deep(o, base, relative, args, stdin):
    """Runs the program with its current directory at base/relative, however long."""
    def enter():
        os.chdir(base)
        for part in relative.split("/"):
            os.chdir(part)
    proc = subprocess.run(o.program.prefix + [o.program.exe] + list(args), preexec_fn=enter,
                          input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    err = proc.stderr.decode("latin-1")
    for mark in harness.SANITIZER_MARKS:
        check(mark not in err, f"sanitizer finding:\n{err}")
    return harness.Result(proc.returncode, proc.stdout.decode("latin-1"), err)


# ---- Complete runs ----------------------------------------------------------------------

def case_runs(o):
    """Three complete runs at once: default options in the current directory; "m 32" before
    F; F (a directory name of the longest length allowed) before "M 32", with closed input.
    The second-choice build's third run finds no results file in its current directory and
    writes its report into the F directory."""
    with harness.Scratch(o.program_name) as scratch:
        cwd = [os.path.join(scratch.path, name) for name in ("one", "two", "three")]
        for folder in cwd:
            os.mkdir(folder)
        data = os.path.join(cwd[1], "data")
        os.mkdir(data)
        long_dir = make_long_directory(cwd[2], longest_directory(o))
        if o.second_choice:
            os.mkdir(os.path.join(cwd[2], o.results))  # the results file cannot be opened here
        note = (NOTE + "\n").encode()
        plans = [(cwd[0], [], note), (cwd[1], ["m", "32", "F", data], note),
                 (cwd[2], ["F", long_dir, "M", "32"], None)]
        with concurrent.futures.ThreadPoolExecutor(len(plans)) as pool:
            futures = [pool.submit(o.program.run, c, args, stdin) for c, args, stdin in plans]
            runs = [f.result() for f in futures]

        entry = f" Additional information - {NOTE}\n\n"
        check_complete(o, runs[0], scratch.file(f"one/{o.results}"), dir_lines(cwd=cwd[0]),
                       [8, 16], cwd[0], entry, "default options")
        check_equal(sorted(os.listdir(cwd[0])), [o.results], "files left by the default run")

        console2, report2 = check_complete(
            o, runs[1], scratch.file(f"two/{o.results}"), dir_lines(path=data), [32, 64], data,
            entry, "m 32 F")
        check_equal(os.listdir(data), [], "data files left in the F directory")
        check_equal(sorted(os.listdir(cwd[1])), ["data", o.results], "files left by m 32 F")

        with directory_fd(cwd[2], long_dir) as fd:
            if o.second_choice:
                report3 = read_at(fd, "sharepacer.txt")
                before = (f" Results file {o.results}: a directory, not a regular file\n"
                          f"Cannot open results file try {long_dir}/sharepacer.txt\n\n\n")
            else:
                report3 = scratch.file(f"three/{o.results}")
                before = "\n"
            console3, lines3 = check_complete(
                o, runs[2], report3, dir_lines(path=long_dir), [32, 64], data, "",
                "F at the name limit M 32, input closed", before=before)
            left = sorted(os.listdir(fd))
        check_equal(left, ["sharepacer.txt"] if o.second_choice else [],
                    "files left in the F directory at the name limit")

        # either order of the options gives the same run
        drop = set(dir_lines(path=data) + dir_lines(path=long_dir))
        check_equal(masked(console3, drop), masked(console2, drop), "console of F M against m F")
        check_equal(masked(lines3, drop), masked(report2, drop), "report of F M against m F")


# ---- Early stops and failures on the machine's disk -------------------------------------

def case_failures(o):
    with harness.Scratch(o.program_name) as scratch:
        # The results file cannot be opened: a folder holds its name.
        cwd = os.path.join(scratch.path, "blocked")
        os.mkdir(cwd)
        os.mkdir(os.path.join(cwd, o.results))
        elsewhere = os.path.join(scratch.path, "elsewhere")
        os.mkdir(elsewhere)
        os.mkdir(os.path.join(elsewhere, "sharepacer.txt"))
        attempts = [([], None), (["F", elsewhere], b"\n")]
        for args, stdin in attempts:
            run = o.program.run(cwd, args, stdin=stdin, timeout=120)
            first = harness.open_failure_line(o.results)
            if o.second_choice:
                second = f"{elsewhere}/sharepacer.txt" if args else ""
                why = harness.A_FOLDER if args else "No such file or directory"
                expected = (f"{first}\nCannot open results file try {second}\n\n"
                            f"Cannot open results file {second}\n\n"
                            f"{harness.open_failure_line(second, why)}\n Press Enter\n")
            else:
                expected = f"Cannot open results file \n\n{first}\n Press Enter\n"
            check_equal(run.rc, harness.FILE_FAILURE_STATUS,
                        f"results file cannot be opened {args}: exit status")
            check_equal(run.out, expected, f"results file cannot be opened {args}: console")
            check_equal(run.err, "", "standard error")
            check_equal(sorted(os.listdir(cwd)), [o.results], "files in the current directory")
            check_equal(os.listdir(os.path.join(cwd, o.results)), [], "nothing written")
            check_equal(os.listdir(elsewhere), ["sharepacer.txt"], "nothing written in F")

        # A directory name too long for the data file names is refused before anything is made.
        for length in (longest_directory(o) + 1, 5000):
            cwd = os.path.join(scratch.path, f"long{length}")
            os.mkdir(cwd)
            run = o.program.run(cwd, ["M", "4", "F", "x" * length], stdin=b"\n", timeout=120)
            check_equal(run.rc, 0, f"directory of {length} characters: exit status")
            check_equal(run.out, f"\n Directory name of {length} characters is too long, at most "
                                 f"{longest_directory(o)} are allowed\n\n Press Enter\n",
                        f"directory of {length} characters: console")
            check_equal(os.listdir(cwd), [], f"directory of {length} characters: files made")

        # A missing F directory: its free space is not available.
        cwd = os.path.join(scratch.path, "missing")
        os.mkdir(cwd)
        missing = os.path.join(cwd, "no-such-directory")
        run = o.program.run(cwd, ["F", missing], stdin=b"\n", timeout=120)
        check_stop(o, run, scratch.file(f"missing/{o.results}"), dir_lines(path=missing), None,
                   [" Free Disk Space not available - Exit"], "missing F directory")
        check_equal(os.listdir(cwd), [o.results], "files left with a missing F directory")

        # A current directory whose path is longer than getcwd's buffer.
        deep = make_long_directory(scratch.path, 4500)
        run = run_deep(o, scratch.path, deep, [], b"\n")
        with directory_fd(scratch.path, deep) as fd:
            report = read_at(fd, o.results)
            left = os.listdir(fd)
        check_stop(o, run, report, [" Current Directory Path not available"], None,
                   [" Free Disk Space not available - Exit"], "current directory path too long")
        check_equal(left, [o.results], "files left in the deep directory")


def data_failure_line(folder, name, reason):
    """Pattern of the line after a data file's failure: its path (name a pattern) and why."""
    return f" Data file {literal(folder)}/{name}: {literal(reason)}"


def check_stop(o, run, report, where, total, stop, what, before="\n", press=True):
    """An early stop after the directory line (and the Total MB line when one is given):
    the stop lines on the console and in the report, exit status 0."""
    check_equal(run.rc, 0, f"{what}: exit status")
    check_equal(run.err, "", f"{what}: standard error")
    head, _, tail = split_console(run.out, what)
    check_equal(head, before, f"{what}: console before the system description")
    space = [total, ""] if total is not None else []
    ending = [" Press Enter", ""] if press else [""]
    match_lines(tail, [f"    {title(o)} {literal(o.label)} %date", " "] + where + space + stop
                + ending, f"{what}: console")
    match_lines(report, [HASH_REPORT, "", f"   {title(o)} {literal(o.label)} %date", " "] + where
                + space + stop + [""], f"{what}: report")


# ---- Mounted file systems ---------------------------------------------------------------

class Mounts:
    """tmpfs and hugetlbfs mounts below one scratch folder, all unmounted at the end."""

    def __init__(self, base):
        self.base = base
        self.points = []

    def mount(self, kind, name, options):
        point = os.path.join(self.base, name)
        os.mkdir(point)
        proc = subprocess.run(["mount", "-t", kind, "-o", options, kind, point],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        check(proc.returncode == 0, f"cannot mount {kind} ({options}): "
                                    f"{proc.stdout.decode(errors='replace').strip()}")
        self.points.append(point)
        return point

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        for point in reversed(self.points):
            if subprocess.run(["umount", point], timeout=60).returncode != 0:
                subprocess.run(["umount", "-l", point], timeout=60)
        return False


def need_mounts(kind, options):
    """Skips the case unless a file system of this kind can be mounted here."""
    if shutil.which("mount") is None or shutil.which("umount") is None:
        raise Skip("no mount command")
    if os.geteuid() != 0:
        raise Skip(f"mounting {kind} needs root; these tests run as root in CI")
    point = tempfile.mkdtemp(prefix="files-probe-")
    try:
        proc = subprocess.run(["mount", "-t", kind, "-o", options, kind, point],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if proc.returncode != 0:
            raise Skip(f"cannot mount {kind} here: "
                       f"{proc.stdout.decode(errors='replace').strip() or 'mount failed'}")
        subprocess.run(["umount", point], timeout=60, check=True)
    finally:
        os.rmdir(point)


def case_mounts(o):
    """Free space at 59 and 61 MB, a full file system during the large-file test, a full
    inode table during the small-file test and a read-only current directory, on tmpfs."""
    need_mounts("tmpfs", "size=1m")
    with harness.Scratch(o.program_name) as scratch, Mounts(scratch.path) as mounts:
        small = mounts.mount("tmpfs", "tmpfs59", "size=59m")
        enough = mounts.mount("tmpfs", "tmpfs61", "size=61m,nr_inodes=151")
        full = mounts.mount("tmpfs", "tmpfs70", "size=70m")
        readonly = mounts.mount("tmpfs", "readonly", "ro,size=1m")
        cwd = os.path.join(scratch.path, "work")
        os.mkdir(cwd)

        # 59 MB free: the run stops after the Total MB line.
        run = o.program.run(cwd, ["F", small], stdin=b"\n", timeout=120)
        check_stop(o, run, scratch.file(f"work/{o.results}"), dir_lines(path=small),
                   " Total MB      59, Free MB      59, Used MB       0",
                   [" Not Enough Free Disk Space - Exit"], "59 MB free")
        check_equal(os.listdir(small), [], "files on the 59 MB tmpfs")
        os.remove(os.path.join(cwd, o.results))

        # 61 MB free runs the tests; 150 free inodes (one of them the folder lock's) end the
        # small-file test at its 150th file, and every small file written is removed.
        run = o.program.run(cwd, ["F", enough, "M", "1"], stdin=b"\n", timeout=300)
        cannot = " Cannot open a data file for writing" if o.program_name == "sharepacer" \
            else " Cannot open data file for writing"
        where = dir_lines(path=enough)
        total = " Total MB      61, Free MB      61, Used MB       0"
        check_equal(run.rc, harness.FILE_FAILURE_STATUS, "inodes run out: exit status")
        _, _, tail = split_console(run.out, "inodes run out")
        no_inode = data_failure_line(enough, "zzztestz7%d", "No space left on device")
        groups = match_lines(tail, console_start(o, where, total) + table_lines(o) + RANDOM_LINES
                             + WARNING + SMALL_HEADINGS + [" MB/sec ", cannot, "", no_inode, "",
                                                           " Press Enter", ""],
                             "inodes run out: console")
        check_sizes([l for g in groups for l in g], [1, 2] + ([8] if cached(o) else []),
                    "inodes run out")
        match_lines(scratch.file(f"work/{o.results}"),
                    report_start(o, where, total) + table_lines(o) + RANDOM_LINES + SMALL_HEADINGS
                    + [" MB/sec ", " Cannot open data file for writing", "", no_inode, "", ""],
                    "inodes run out: report")
        check_equal(os.listdir(enough), [], "files left when the small-file test failed")
        os.remove(os.path.join(cwd, o.results))

        # 70 MB: the second large-file pass (three files of 40 MB) fills the file system.
        run = o.program.run(cwd, ["M", "20", "F", full], stdin=b"\n", timeout=300)
        head = console_start(o, dir_lines(path=full), " Total MB      70, Free MB      70, Used MB       0")
        check_equal(run.rc, harness.FILE_FAILURE_STATUS, "full file system: exit status")
        _, _, tail = split_console(run.out, "full file system")
        first_rows = table_lines(o)[:4]
        no_space = data_failure_line(full, "zzztestz%d", "No space left on device")
        match_lines(tail, head + first_rows + ["  40 %8.2f", " Error writing file", "", no_space,
                                               "", " Press Enter", ""], "full file system: console")
        match_lines(scratch.file(f"work/{o.results}"),
                    report_start(o, dir_lines(path=full), " Total MB      70, Free MB      70, Used MB       0")
                    + first_rows + ["  40 %8.2f", " Error writing file", "", no_space, "", ""],
                    "full file system: report")
        check_sizes(tail.split("\n"), [20], "full file system")
        check_equal(os.listdir(full), [], "files left on the full file system")
        os.remove(os.path.join(cwd, o.results))

        # A read-only current directory: the results file cannot be made there. The second
        # choice build writes its report into the F directory instead.
        run = o.program.run(readonly, ["F", small], stdin=b"\n", timeout=120)
        if o.second_choice:
            check_stop(o, run, open(os.path.join(small, "sharepacer.txt"), "rb").read().decode(
                "latin-1"), dir_lines(path=small), " Total MB      59, Free MB      59, Used MB       0",
                [" Not Enough Free Disk Space - Exit"], "read-only current directory",
                before=harness.open_failure_line(o.results, "Read-only file system")
                + f"\nCannot open results file try {small}/sharepacer.txt\n\n\n")
            check_equal(os.listdir(small), ["sharepacer.txt"], "files in the F directory")
        else:
            check_equal(run.rc, harness.FILE_FAILURE_STATUS, "read-only current directory: exit status")
            check_equal(run.out, "Cannot open results file \n\n%s\n Press Enter\n"
                        % harness.open_failure_line(o.results, "Read-only file system"),
                        "read-only current directory: console")
            check_equal(os.listdir(small), [], "files in the F directory")
        check_equal(os.listdir(readonly), [], "files in the read-only directory")


def case_refusing(o):
    """hugetlbfs refuses direct I/O opens and ordinary writes alike (EINVAL)."""
    need_mounts("hugetlbfs", "size=128M")
    with harness.Scratch(o.program_name) as scratch, Mounts(scratch.path) as mounts:
        huge = mounts.mount("hugetlbfs", "huge", "size=128M")
        cwd = os.path.join(scratch.path, "work")
        os.mkdir(cwd)
        run = o.program.run(cwd, ["F", huge, "M", "1"], stdin=b"\n", timeout=120)
        refused = data_failure_line(huge, "zzztestz0", "Invalid argument")
        if o.program_name == "platterpacer":
            error = [" Cannot open data file for writing", "", refused, "",
                     " This file system does not support direct I/O (open with O_DIRECT: "
                     "Invalid argument)", ""]
        else:
            error = [" Error writing file", "", refused, ""]
        total = " Total MB     128, Free MB     128, Used MB       0"
        check_equal(run.rc, harness.FILE_FAILURE_STATUS, "hugetlbfs: exit status")
        _, _, tail = split_console(run.out, "hugetlbfs")
        match_lines(tail, console_start(o, dir_lines(path=huge), total) + table_lines(o)[:3]
                    + ["   1"] + error + [" Press Enter", ""], "hugetlbfs: console")
        match_lines(scratch.file(f"work/{o.results}"),
                    report_start(o, dir_lines(path=huge), total) + table_lines(o)[:3]
                    + ["   1"] + error + [""], "hugetlbfs: report")
        check_equal(os.listdir(huge), [], "files left on hugetlbfs")


# ---- A real network share ---------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SshShare:
    """A directory served by a private sshd on a loopback port and mounted with sshfs. The
    server runs as the user of the test, or as nobody when that is root; its keys, settings
    and log are in a scratch folder. Unmounted and stopped at the end, whatever happened."""

    def __init__(self):
        self.base = None
        self.server = None
        self.mounted = False
        self.fusermount = shutil.which("fusermount3") or shutil.which("fusermount")

    def __enter__(self):
        for tool in ("/usr/sbin/sshd", "ssh-keygen", "sshfs"):
            if shutil.which(tool) is None:
                raise Skip(f"{tool} not found (Debian packages openssh-server and sshfs)")
        if not os.path.exists("/dev/fuse"):
            raise Skip("FUSE is not available here: no /dev/fuse")
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            raise Skip("FUSE is not available to this user: /dev/fuse cannot be opened")
        if self.fusermount is None:
            raise Skip("fusermount not found (Debian package fuse3)")
        root = os.geteuid() == 0
        if root and shutil.which("setpriv") is None:
            raise Skip("setpriv not found: sshd would have to run as root")
        try:
            self._start(root)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self, root):
        self.base = tempfile.mkdtemp(prefix="files-share-")
        os.chmod(self.base, 0o755)
        account = pwd.getpwnam("nobody") if root else pwd.getpwuid(os.geteuid())
        host_key = os.path.join(self.base, "host_key")
        user_key = os.path.join(self.base, "user_key")
        for key in (host_key, user_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True,
                           stdout=subprocess.DEVNULL, timeout=60)
        authorized = os.path.join(self.base, "authorized_keys")
        shutil.copy(user_key + ".pub", authorized)
        self.share = os.path.join(self.base, "share")
        self.point = os.path.join(self.base, "mnt")
        state = os.path.join(self.base, "state")
        for folder in (self.share, self.point, state):
            os.mkdir(folder)
        if root:
            for path in (host_key, authorized, self.share, state):
                os.chown(path, account.pw_uid, account.pw_gid)
        self.log = os.path.join(state, "sshd.log")
        port = free_port()
        config = os.path.join(self.base, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {host_key}\n"
                    f"AuthorizedKeysFile {authorized}\nPidFile {state}/sshd.pid\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                    "UsePAM yes\nStrictModes no\nPermitRootLogin no\n"
                    "Subsystem sftp internal-sftp\n")
        as_user = (["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                    "--clear-groups"] if root else [])
        self.server = subprocess.Popen(as_user + ["/usr/sbin/sshd", "-D", "-f", config, "-E", self.log],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            if self.server.poll() is not None:
                raise Failure(f"sshd ended with status {self.server.returncode}: {self.server_log()}")
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            if time.monotonic() > deadline:
                raise Failure(f"sshd does not listen on port {port}: {self.server_log()}")
            time.sleep(0.1)
        proc = subprocess.run(
            ["sshfs", "-F", "/dev/null", "-p", str(port), "-o",
             f"IdentityFile={user_key},IdentitiesOnly=yes,BatchMode=yes,"
             "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null",
             f"{account.pw_name}@127.0.0.1:{self.share}", self.point],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if proc.returncode != 0:
            raise Failure(f"sshfs failed: {proc.stdout.decode(errors='replace')}\n{self.server_log()}")
        self.mounted = True
        check(os.path.ismount(self.point), "the share is mounted")

    def server_log(self):
        try:
            return open(self.log).read()
        except OSError:
            return "(no sshd log)"

    def __exit__(self, kind, value, trace):
        if self.mounted:
            if subprocess.run([self.fusermount, "-u", self.point], timeout=60).returncode != 0:
                subprocess.run([self.fusermount, "-u", "-z", self.point], timeout=60)
            self.mounted = False
        if self.server is not None:
            self.server.terminate()
            try:
                self.server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait(timeout=20)
            self.server = None
        if self.base is not None:
            shutil.rmtree(self.base, ignore_errors=True)
            self.base = None
        return False


def case_share(o):
    """A complete run with F on a directory of an sshfs mount served over loopback."""
    with SshShare() as share, harness.Scratch(o.program_name) as scratch:
        run = o.program.run(scratch.path, ["F", share.point], stdin=(NOTE + "\n").encode())
        check_complete(o, run, scratch.file(o.results), dir_lines(path=share.point), [8, 16],
                       share.point, f" Additional information - {NOTE}\n\n", "network share")
        check_equal(os.listdir(share.point), [], "files left on the share (client side)")
        check_equal(os.listdir(share.share), [], "files left on the share (server side)")
        check_equal(scratch.listing(), [o.results], "files left in the current directory")


# ---- Names taken in the data folder, a second copy, signals -------------------------------

LOCK = "zzztestzlock"
VICTIM = b"the victim: 17 b\n"


def taken_line(path, kind):
    return (" Data file name " + literal(path) + " is taken by " + kind
            + ", which is left untouched - Exit")


def in_use_line(lock, pid, host):
    return (" Another run makes its data files here: " + literal(lock) + " names process "
            + pid + " on " + literal(host) + "; if that run has ended, remove it - Exit")


def lines_before(o, stage):
    """The console and report lines of a run refused at a stage, up to the refusal: "lock"
    (before any data file), "largeN" (at large file N of the first row), "rand" or "small"."""
    if stage == "lock":
        return [""], [""]  # the message's line end follows the empty line after Total MB
    if stage.startswith("large"):
        row = "   1" + " %8.2f" * int(stage[5:])
        lines = table_lines(o)[:3] + [row]
        return lines, lines
    lines = table_lines(o) + RANDOM_LINES[:2] + [" msecs  "]
    if stage == "rand":
        return lines, lines
    lines = lines[:-1] + RANDOM_LINES[2:]
    return lines + WARNING + SMALL_HEADINGS + [" MB/sec "], lines + SMALL_HEADINGS + [" MB/sec "]


def check_refused(o, run, report, where, stage, message, what):
    """A run refused with a message at a stage: status 2, the lines measured so far, the
    message and " Press Enter" on the console, the same lines and message in the report."""
    check_equal(run.rc, 2, f"{what}: exit status")
    check_equal(run.err, "", f"{what}: standard error")
    _, _, tail = split_console(run.out, what)
    console, lines = lines_before(o, stage)
    match_lines(tail, console_start(o, where) + console + [message, "", " Press Enter", ""],
                f"{what}: console")
    match_lines(report, report_start(o, where) + lines + [message, "", ""], f"{what}: report")


def dead_pid():
    """The number of a process that has ended."""
    proc = subprocess.Popen(["true"])
    proc.wait()
    return proc.pid


def snapshot(path):
    """What stands at path, without following a link: kind, inode, links, owner and the
    link's target or the file's bytes (a directory: its listing)."""
    st = os.lstat(path)
    if os.path.islink(path):
        content = os.readlink(path)
    elif os.path.isdir(path):
        content = sorted(os.listdir(path))
    elif os.path.isfile(path):
        content = open(path, "rb").read()
    else:
        content = None
    return (st.st_mode, st.st_ino, st.st_nlink, st.st_uid, content)


def plant(kind, path, victim):
    if kind == "a symbolic link":
        os.symlink(victim, path)
    elif kind == "a directory":
        os.mkdir(path)
        with open(os.path.join(path, "inside"), "wb") as f:
            f.write(VICTIM)
    elif kind == "a special file":
        os.mkfifo(path)
    elif kind == "a file with more than one link":
        os.link(victim, path)
    elif kind == "a file of another user":
        with open(path, "wb") as f:
            f.write(VICTIM)
        os.chown(path, 65534, 65534)


# Names planted in the F folder: what, the name, what stands there, where the run stops.
TAKEN = [
    ("link at a large file", "zzztestz0", "a symbolic link", "large0"),
    ("directory at a large file", "zzztestz1", "a directory", "large1"),
    ("FIFO at a large file", "zzztestz2", "a special file", "large2"),
    ("second link of a file", "zzztestz0", "a file with more than one link", "large0"),
    ("file of another user", "zzztestz1", "a file of another user", "large1"),
    ("link at the random-test file", "zzztestz7rand", "a symbolic link", "rand"),
    ("link at a small file", "zzztestz71000", "a symbolic link", "small"),
    ("link at the folder lock", LOCK, "a symbolic link", "lock"),
]


def refuse_taken(o, scratch, what, name, kind, stage):
    base = os.path.join(scratch.path, what.replace(" ", "-"))
    cwd, data = os.path.join(base, "work"), os.path.join(base, "data")
    os.makedirs(cwd)
    os.mkdir(data)
    victim = os.path.join(base, "victim")
    with open(victim, "wb") as f:
        f.write(VICTIM)
    path = os.path.join(data, name)
    plant(kind, path, victim)
    before = snapshot(path)
    run = o.program.run(cwd, ["F", data, "M", "1"], stdin=b"\n", timeout=120)
    check_refused(o, run, open(os.path.join(cwd, o.results), "rb").read().decode("latin-1"),
                  dir_lines(path=data), stage, taken_line(data + "/" + name, kind), what)
    check_equal(open(victim, "rb").read(), VICTIM, f"{what}: the victim")
    check_equal(snapshot(path), before, f"{what}: what stands at {name}")
    check_equal(os.listdir(data), [name], f"{what}: files left in the F folder")


def leftovers_reclaimed(o, scratch):
    """A run killed earlier left its lock (this host, a process that has ended) and data
    files of its own: a complete run removes and makes them again, and leaves nothing."""
    cwd, data = os.path.join(scratch.path, "leftovers"), os.path.join(scratch.path, "left-data")
    os.mkdir(cwd)
    os.mkdir(data)
    with open(os.path.join(data, LOCK), "w") as f:
        f.write(f"{socket.gethostname()} {dead_pid()}\n")
    for name in ("zzztestz0", "zzztestz7rand", "zzztestz71199"):
        with open(os.path.join(data, name), "wb") as f:
            f.write(b"\0" * 5000)
    run = o.program.run(cwd, ["F", data, "M", "1"], stdin=(NOTE + "\n").encode(), timeout=300)
    check_complete(o, run, open(os.path.join(cwd, o.results), "rb").read().decode("latin-1"),
                   dir_lines(path=data), [1, 2], data, f" Additional information - {NOTE}\n\n",
                   "leftovers of a killed run")
    check_equal(os.listdir(data), [], "leftovers of a killed run: files left")


def refuse_held(o, scratch, what, content):
    """A lock that may belong to a running copy: refused before any data file, untouched."""
    base = os.path.join(scratch.path, "held-" + what.replace(" ", "-"))
    cwd, data = os.path.join(base, "work"), os.path.join(base, "data")
    os.makedirs(cwd)
    os.mkdir(data)
    lock = os.path.join(data, LOCK)
    with open(lock, "w") as f:
        f.write(content)
    before = snapshot(lock)
    run = o.program.run(cwd, ["F", data, "M", "1"], stdin=b"\n", timeout=120)
    host, pid = content.split()
    check_refused(o, run, open(os.path.join(cwd, o.results), "rb").read().decode("latin-1"),
                  dir_lines(path=data), "lock", in_use_line(data + "/" + LOCK, pid, host), what)
    check_equal(snapshot(lock), before, f"{what}: the lock")
    check_equal(os.listdir(data), [LOCK], f"{what}: files left in the F folder")


def second_copy(o, scratch):
    """Two copies on one F folder, each with its own current folder: the second starts
    while the first makes its data files and is refused; the first runs to its end."""
    base = os.path.join(scratch.path, "two-copies")
    first_cwd, second_cwd, data = (os.path.join(base, n) for n in ("first", "second", "data"))
    for folder in (first_cwd, second_cwd, data):
        os.makedirs(folder)
    first = start(o, first_cwd, ["F", data, "M", "1"])
    try:
        wait_until(lambda: any(n.startswith("zzztestz") for n in os.listdir(data)), 60,
                   "the first copy makes its data files")
        run = o.program.run(second_cwd, ["F", data, "M", "1"], stdin=b"\n", timeout=120)
        during = sorted(os.listdir(data))
    finally:
        first_run = finish(first, (NOTE + "\n").encode())
    check_refused(o, run, open(os.path.join(second_cwd, o.results), "rb").read().decode("latin-1"),
                  dir_lines(path=data), "lock",
                  in_use_line(data + "/" + LOCK, str(first.pid), socket.gethostname()),
                  "second copy")
    check(LOCK in during, f"second copy: the first copy's lock stays ({during})")
    check_complete(o, first_run, open(os.path.join(first_cwd, o.results), "rb").read().decode("latin-1"),
                   dir_lines(path=data), [1, 2], data, f" Additional information - {NOTE}\n\n",
                   "first copy")
    check_equal(os.listdir(data), [], "two copies: files left in the F folder")


def case_taken(o):
    """Data file names taken in the F folder by what the program did not make (links to a
    victim, a directory, a FIFO, a file with two links, another user's file) are refused and
    left as they are; leftovers of a killed run are made again; a lock of a live run or of
    another host, and a second copy on the same folder, are refused."""
    with harness.Scratch(o.program_name) as scratch:
        jobs = [(refuse_taken, (o, scratch) + row) for row in TAKEN
                if row[2] != "a file of another user" or os.geteuid() == 0]
        jobs += [(leftovers_reclaimed, (o, scratch)), (second_copy, (o, scratch)),
                 (refuse_held, (o, scratch, "live process", f"{socket.gethostname()} 1\n")),
                 (refuse_held, (o, scratch, "other host", f"elsewhere.invalid {dead_pid()}\n"))]
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            futures = [pool.submit(job, *args) for job, args in jobs]
            for future in futures:
                future.result()


def no_core():
    """In the child: the default action of every signal sent here, and no core file from one
    whose action dumps one."""
    default_signals()
    for number, _, _ in OTHER_ENDING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def default_signals():
    """In the child: the ending signals as a terminal gives them, even when the tests run
    under nohup or in the background."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def hangup_ignored():
    """In the child: as under nohup."""
    default_signals()
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


def start(o, cwd, args, preexec=default_signals):
    """Starts the program in cwd with its input and console on pipes."""
    return subprocess.Popen(o.program.prefix + [o.program.exe] + list(args), cwd=cwd,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=preexec)


def wait_until(ready, timeout, what):
    deadline = time.monotonic() + timeout
    while not ready():
        check(time.monotonic() < deadline, f"{what}: not within {timeout} s")
        time.sleep(0.01)


def read_until(proc, text, timeout, what):
    """Reads the console of proc until it holds text; returns what was read."""
    seen, deadline = b"", time.monotonic() + timeout
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        check(left > 0 and proc.poll() is None,
              f"{what}: {text!r} not seen within {timeout} s: {seen.decode('latin-1')!r}")
        ready, _, _ = select.select([proc.stdout], [], [], left)
        if ready:
            seen += os.read(proc.stdout.fileno(), 65536)
    return seen.decode("latin-1")


def finish(proc, stdin=b""):
    """Waits for proc to end; the rest of its console and standard error as a Result."""
    try:
        out, err = proc.communicate(stdin, timeout=300)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise Failure("the program did not end within 300 s")
    err = err.decode("latin-1")
    for mark in harness.SANITIZER_MARKS:
        check(mark not in err, f"sanitizer finding:\n{err}")
    return harness.Result(proc.returncode, out.decode("latin-1"), err)


def interrupted(o, scratch, number, planted, ready):
    """One run ended by a signal once ready(proc, data) holds: no data file of its own is
    left (what was planted stays), and the status is the signal's."""
    what = signal.Signals(number).name
    cwd, data = os.path.join(scratch.path, what), os.path.join(scratch.path, what + "-data")
    os.mkdir(cwd)
    os.mkdir(data)
    if planted is not None:
        plant(planted[1], os.path.join(data, planted[0]), None)
    proc = start(o, cwd, ["F", data, "M", "1"], preexec=no_core)
    try:
        ready(proc, data, what)
    except BaseException:
        proc.kill()
        proc.communicate()
        raise
    proc.send_signal(number)
    run = finish(proc)
    check_equal(run.rc, -number, f"{what}: ended by the signal")
    err = run.err
    if o.program.prefix:
        # qemu says so when the program it runs ends by a signal whose default dumps core
        err = re.sub(r"^qemu: uncaught target signal %d \([^)]*\) - core dumped\n" % number, "",
                     err)
    check_equal(err, "", f"{what}: standard error")
    check_equal(os.listdir(data), [planted[0]] if planted else [], f"{what}: files left")
    check_equal(sorted(os.listdir(cwd)), [o.results], f"{what}: files in the current folder")


def at_prompt(proc, data, what):
    """The run waits at " Press Enter" after a refusal, its own files still made."""
    read_until(proc, " Press Enter\n", 60, what)
    check(len(os.listdir(data)) > 2, f"{what}: data files of the run exist ({os.listdir(data)})")


def in_random_test(proc, data, what):
    wait_until(lambda: "zzztestz7rand" in os.listdir(data), 60, f"{what}: the random test")


def hangup_stays_ignored(o, scratch):
    """Started with SIGHUP ignored (nohup), the run goes on after a hangup."""
    cwd, data = os.path.join(scratch.path, "nohup"), os.path.join(scratch.path, "nohup-data")
    os.mkdir(cwd)
    os.mkdir(data)
    plant("a special file", os.path.join(data, "zzztestz2"), None)
    proc = start(o, cwd, ["F", data, "M", "1"], preexec=hangup_ignored)
    try:
        at_prompt(proc, data, "nohup")
        proc.send_signal(signal.SIGHUP)
        time.sleep(0.5)
        check(proc.poll() is None, f"nohup: a hangup ended the run (status {proc.returncode})")
    finally:
        run = finish(proc, b"\n")
    check_equal(run.rc, 2, "nohup: exit status after the refusal")
    check_equal(os.listdir(data), ["zzztestz2"], "nohup: files left")


# Every other signal that ends a program and can be caught, sent while data files exist: in
# the random test (its 16 MB file) or at the prompt after a refusal in the small-file test
# (a hundred files made). The faults the processor raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL)
# are left to a sanitizer where there is one, and are not sent here.
OTHER_ENDING_SIGNALS = [
    (signal.SIGQUIT, None, "random"), (signal.SIGUSR1, None, "random"),
    (signal.SIGUSR2, ("zzztestz71100", "a directory"), "prompt"),
    (signal.SIGPIPE, None, "random"), (signal.SIGALRM, None, "random"),
    (signal.SIGXCPU, ("zzztestz71100", "a directory"), "prompt"),
    (signal.SIGXFSZ, None, "random"), (signal.SIGVTALRM, None, "random"),
    (signal.SIGPROF, None, "random"), (signal.SIGABRT, None, "random"),
    (signal.SIGSYS, None, "random"), (signal.SIGPWR, None, "random"),
]


def case_signals(o):
    """SIGINT, SIGTERM and SIGHUP while data files are made: at the prompt after a refusal in
    the large-file and the small-file test (two and a hundred files made), and in the middle
    of the random test; every other catchable signal that ends a program likewise (the first
    real-time one too where no emulator stands between); a hangup the run was started to
    ignore."""
    others = list(OTHER_ENDING_SIGNALS)
    if not o.program.prefix:
        others.append((signal.SIGRTMIN, None, "random"))
    with harness.Scratch(o.program_name) as scratch:
        jobs = [(interrupted, (o, scratch, signal.SIGINT, ("zzztestz2", "a special file"),
                               at_prompt)),
                (interrupted, (o, scratch, signal.SIGTERM, None, in_random_test)),
                (interrupted, (o, scratch, signal.SIGHUP, ("zzztestz71100", "a directory"),
                               at_prompt)),
                (hangup_stays_ignored, (o, scratch))]
        jobs += [(interrupted, (o, scratch, number, planted,
                                at_prompt if stage == "prompt" else in_random_test))
                 for number, planted, stage in others]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            futures = [pool.submit(job, *args) for job, args in jobs]
            for future in futures:
                future.result()


# Names of files the run made, swapped while it waits at its prompt: the name and what is
# put there in place of the run's file.
SWAPS = [("zzztestz71000", "a hard link to a victim"), ("zzztestz71001", "a victim moved there"),
         (LOCK, "a hard link to a victim")]


def left_line(folder, name):
    return (f" Data file {folder}/{name} is no longer the file this run made, which is left "
            "as it stands")


def swapped_at_prompt(o, scratch, ending):
    """The run refuses a directory at a small file's name and waits at its prompt, a hundred
    small files and its lock made. Meanwhile names of files it made are swapped for other
    files (SWAPS). Ending the run then, by SIGTERM or by the key, removes its other files and
    leaves each swapped name, and the file it names, as it stands, saying so in one line each
    in the order of the removals."""
    what = f"swapped, then {ending}"
    base = os.path.join(scratch.path, ending.replace(" ", "-"))  # F takes one word
    cwd, data = os.path.join(base, "work"), os.path.join(base, "data")
    os.makedirs(cwd)
    os.mkdir(data)
    plant("a directory", os.path.join(data, "zzztestz71100"), None)
    proc = start(o, cwd, ["F", data, "M", "1"], preexec=no_core)
    try:
        at_prompt(proc, data, what)
        for n, (name, how) in enumerate(SWAPS):
            victim = os.path.join(base, f"victim{n}")
            with open(victim, "wb") as f:
                f.write(VICTIM)
            path = os.path.join(data, name)
            os.unlink(path)
            if how == "a victim moved there":
                os.rename(victim, path)
            else:
                os.link(victim, path)
        planted = {name: snapshot(os.path.join(data, name)) for name, _ in SWAPS}
    except BaseException:
        proc.kill()
        proc.communicate()
        raise
    if ending == "SIGTERM":
        proc.send_signal(signal.SIGTERM)
        run = finish(proc)
        check_equal(run.rc, -signal.SIGTERM, f"{what}: ended by the signal")
    else:
        run = finish(proc, b"\n")
        check_equal(run.rc, 2, f"{what}: exit status after the refusal")
    check_equal(run.err, "", f"{what}: standard error")
    for name, how in SWAPS:
        path = os.path.join(data, name)
        check(os.path.lexists(path), f"{what}: {how} at {name} was removed")
        check_equal(snapshot(path), planted[name], f"{what}: {how} at {name}")
    for n, (name, how) in enumerate(SWAPS):
        if how == "a hard link to a victim":
            check_equal(open(os.path.join(base, f"victim{n}"), "rb").read(), VICTIM,
                        f"{what}: the victim linked at {name}")
    check_equal(sorted(os.listdir(data)), sorted([name for name, _ in SWAPS] + ["zzztestz71100"]),
                f"{what}: files left")
    # the signal removes the files from the last made back, the small-file test's stop from
    # its first file on; the lock goes last
    order = sorted((name for name, _ in SWAPS if name != LOCK),
                   reverse=ending == "SIGTERM") + [LOCK]
    check_equal(run.out, "".join(left_line(data, name) + "\n" for name in order),
                f"{what}: console after the prompt")


def case_swapped(o):
    """Files the run made swapped for other files while it waits at its prompt: the run's end
    by SIGTERM and by the key."""
    with harness.Scratch(o.program_name) as scratch:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            futures = [pool.submit(swapped_at_prompt, o, scratch, ending)
                       for ending in ("SIGTERM", "the key")]
            for future in futures:
                future.result()


def skipping(case):
    def run(o):
        o.program_name = o.file_program
        try:
            case(o)
        except Skip as reason:
            print(f"SKIP {os.path.basename(o.exe)} {o.case}: {reason}")
            sys.exit(77)
    return run


if __name__ == "__main__":
    harness.main({name: skipping(case) for name, case in {
        "runs": case_runs, "failures": case_failures, "mounts": case_mounts,
        "refusing": case_refusing, "share": case_share, "taken": case_taken,
        "signals": case_signals, "swapped": case_swapped}.items()}, add_options)
