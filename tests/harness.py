"""Shared harness of the end-to-end tests: runs one program of a build in a scratch folder,
under the target's emulator where there is one, and matches its output line by line.

A test script calls main() with its cases; ctest runs it as
    python3 script.py --exe PROGRAM [--emulator "qemu-arm-static ..."] --label LABEL
                      --time cpu|wall --case NAME [script options]

Patterns are literal lines with placeholders:
    %11.5f, %6.2f, %17.8e, %10d, %d ...  a number that, formatted again with the same
                                         conversion, gives exactly the same text (so field
                                         width, precision and alignment are all checked)
    %date                                an asctime date, "Wed Dec 30 04:04:55 2026"
    %text                                any text
    %%                                   a percent sign
A pattern line that begins with "%+" matches one or more consecutive lines.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                   "runtime error:")
VALGRIND_LINE = re.compile(r"^==[0-9]+== ", re.MULTILINE)


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


# ---- Running a program ------------------------------------------------------------------

# A drawing program's run that ends on the clock (each of its tests lasts fixed seconds)
# draws as many frames as it is given processor time for, and the cases check its lines and
# frames, not how many frames there were: such a run goes at this niceness, so that it lasts
# as long but leaves the cores to the tests and the builds beside it (./test.sh builds the
# trees to come at the lowest priority, and a whole cubeflight run takes a core for 160 s).
CLOCKED_RUN_NICENESS = 19


def at_clocked_run_niceness():
    """The preexec of a clocked run's child: its niceness raised to CLOCKED_RUN_NICENESS."""
    os.nice(max(0, CLOCKED_RUN_NICENESS - os.nice(0)))


class Result:
    def __init__(self, rc, out, err):
        self.rc = rc
        self.out = out
        self.err = err


class Program:
    def __init__(self, exe, emulator):
        self.exe = os.path.abspath(exe)
        self.prefix = shlex.split(emulator) if emulator else []

    def run(self, cwd, args=(), stdin=b"", timeout=1500, preexec=None):
        """Runs the program in cwd; stdin is the bytes typed, or None for a closed input;
        preexec, if given, runs in the child before the program starts (resource limits).
        The default timeout catches a hang, within ctest's limit of the test, not a slow run
        on a busy machine."""
        command = self.prefix + [self.exe] + list(args)
        proc = subprocess.run(command, cwd=cwd, input=stdin if stdin is not None else b"",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, preexec_fn=preexec)
        return self._result(proc)

    def run_without_input(self, cwd, args=(), timeout=300):
        """Runs the program with an input that stays open and never gives a character: a
        program that reads it waits, and the case fails when the timeout ends the wait."""
        command = self.prefix + [self.exe] + list(args)
        read_end, write_end = os.pipe()
        try:
            proc = subprocess.run(command, cwd=cwd, stdin=read_end, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.exe} {list(args)} did not end within {timeout} s: "
                          "it waits for input") from None
        finally:
            os.close(read_end)
            os.close(write_end)
        return self._result(proc)

    def _result(self, proc):
        out = proc.stdout.decode("latin-1")
        err = proc.stderr.decode("latin-1")
        for mark in SANITIZER_MARKS:
            check(mark not in err, f"sanitizer finding in {self.exe}:\n{err}")
        # valgrind's lines begin with its process number between "=="
        check(not VALGRIND_LINE.search(err), f"valgrind finding in {self.exe}:\n{err}")
        return Result(proc.returncode, out, err)


class Scratch:
    """A fresh folder for one case, removed when the case passes and kept when it fails."""

    def __init__(self, name):
        self.path = tempfile.mkdtemp(prefix=f"{name}-")

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            shutil.rmtree(self.path, ignore_errors=True)
        else:
            print(f"scratch folder kept: {self.path}")
        return False

    def file(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read().decode("latin-1")

    def listing(self):
        return sorted(os.listdir(self.path))


# Exit status of a run whose results file or data files could not be opened or written.
FILE_FAILURE_STATUS = 3
A_FOLDER = "a directory, not a regular file"


def open_failure_line(name, reason=A_FOLDER):
    """The line that names a results file that could not be opened, and why."""
    return f" Results file {name}: {reason}"


def check_open_failure(o, results, expected_out, status, runs=(([], b"\n"), ([], None))):
    """Runs the program in a scratch folder where a folder stands in the place of its results
    file, which therefore cannot be opened, once per (arguments, input) of runs; checks the
    exit status, the console (a text, or a list of pattern lines), an empty standard error,
    and that nothing was written."""
    with Scratch(os.path.basename(o.exe)) as scratch:
        blocked = os.path.join(scratch.path, results)
        os.mkdir(blocked)
        for args, stdin in runs:
            run = o.program.run(scratch.path, args, stdin=stdin, timeout=120)
            check_equal(run.rc, status, "exit status")
            if isinstance(expected_out, str):
                check_equal(run.out, expected_out, "console")
            else:
                match_lines(run.out, expected_out, "console")
            check_equal(run.err, "", "standard error")
            check_equal(scratch.listing(), [results], "files in the folder")
            check_equal(os.listdir(blocked), [], "nothing written")


# ---- Matching lines ---------------------------------------------------------------------

_PLACEHOLDER = re.compile(r"%%|%date|%text|%(-?)(\d*)(?:\.(\d+))?([dfeEg])")
_NUMBER = r"[-+]?(?:\d+\.?\d*(?:[eE][-+]?\d+)?|inf|nan)"
_DATE = r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d \d{4}"


def _compile(pattern):
    """Regex of one pattern line and the printf conversions of its number groups."""
    regex, conversions, pos = "", [], 0
    for m in _PLACEHOLDER.finditer(pattern):
        regex += re.escape(pattern[pos:m.start()])
        pos = m.end()
        token = m.group(0)
        if token == "%%":
            regex += "%"
        elif token == "%date":
            regex += _DATE
        elif token == "%text":
            regex += ".*"
        else:
            width = m.group(2)
            regex += f"(.{{{width}}})" if width else f"({_NUMBER})"
            conversions.append(token)
    regex += re.escape(pattern[pos:])
    return re.compile(regex + r"\Z"), conversions


def _reformat(conversion, text):
    try:
        value = int(text) if conversion.endswith("d") else float(text)
    except ValueError:
        return None
    return conversion % value


def line_matches(pattern, line):
    regex, conversions = _compile(pattern)
    m = regex.match(line)
    if not m:
        return False
    return all(_reformat(c, t) == t for c, t in zip(conversions, m.groups()))


def numbers(pattern, line):
    """The numbers of a matching line, in order."""
    regex, conversions = _compile(pattern)
    m = regex.match(line)
    check(m is not None, f"line {line!r} does not match {pattern!r}")
    return [int(t) if c.endswith("d") else float(t) for c, t in zip(conversions, m.groups())]


def match_lines(text, patterns, what):
    """Matches text (split at newlines) against a list of pattern lines, or raises with the
    first line that differs. Returns the matched lines, one list per pattern."""
    lines = text.split("\n")
    groups, i = [], 0
    for n, pattern in enumerate(patterns):
        repeat = pattern.startswith("%+")
        if repeat:
            pattern = pattern[2:]
        taken = []
        while i < len(lines) and line_matches(pattern, lines[i]):
            taken.append(lines[i])
            i += 1
            if not repeat:
                break
        if not taken:
            got = lines[i] if i < len(lines) else "(end of text)"
            context = "\n    ".join(lines[max(0, i - 3):i])
            raise Failure(f"{what}, line {i + 1} (pattern {n + 1}):\n  expected {pattern!r}\n"
                          f"  actual   {got!r}\n  after\n    {context}")
        groups.append(taken)
    if i != len(lines):
        raise Failure(f"{what}: unexpected text from line {i + 1}: {lines[i:i + 3]!r}")
    return groups


# ---- Shared blocks of the reports -------------------------------------------------------

def first_line(path):
    with open(path, "rb") as f:
        return f.read(1024).decode("latin-1").split("\n")[0]


def check_cpuinfo_block(block, what):
    """A /proc/cpuinfo block: the file's first bytes, at most 1024 of them."""
    check(0 < len(block) <= 1024, f"{what}: cpuinfo block of {len(block)} bytes")
    check(block.split("\n")[0] == first_line("/proc/cpuinfo"),
          f"{what}: cpuinfo block starts {block[:60]!r}")


def _split_details(text, start, heading, version_mark, version_end, what, name):
    """Splits text at a system description that begins at start with heading: returns the
    text before it, the cpuinfo block (up to version_mark) and the text after the version
    block, which must be /proc/version's own text followed by version_end."""
    check(start >= 0, f"{what}: no {name}")
    body = text[start + len(heading):]
    middle = body.find(version_mark)
    check(middle >= 0, f"{what}: no /proc/version {name}")
    block = body[:middle]
    rest = body[middle + len(version_mark):]
    version = open("/proc/version", "rb").read(1024).decode("latin-1")
    check(rest.startswith(version + version_end), f"{what}: version block {rest[:80]!r}")
    check_cpuinfo_block(block, what)
    return text[:start], block, rest[len(version) + len(version_end):]


def split_console_details(out, what, hash_line="##########################################"):
    """Splits console output around the (last) echo of the system description; returns the
    text before it, the cpuinfo block and the text after the version block."""
    heading = hash_line + "\n\nFrom File /proc/cpuinfo\n"
    return _split_details(out, out.rfind(heading), heading, "\n\nFrom File /proc/version\n",
                          "\n", what, "system description echo")


def split_report_details(report, what, heading="SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n"):
    """Splits one report at its system description block ("%s \n" blocks, then a newline);
    returns the text before it, the cpuinfo block and the text after it."""
    return _split_details(report, report.find(heading), heading,
                          " \n\nFrom File /proc/version\n", " \n\n", what,
                          "SYSTEM INFORMATION block")


# ---- Entry point ------------------------------------------------------------------------

def main(cases, add_options=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--label", required=True)
    parser.add_argument("--time", choices=["cpu", "wall"], required=True)
    parser.add_argument("--case", choices=sorted(cases), required=True)
    if add_options:
        add_options(parser)
    options = parser.parse_args()
    options.program = Program(options.exe, options.emulator)
    name = os.path.basename(options.exe)
    try:
        cases[options.case](options)
    except Failure as failure:
        print(f"FAIL {name} {options.case}: {failure}")
        sys.exit(1)
    print(f"PASS {name} {options.case}")
