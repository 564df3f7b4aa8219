"""Fuzzing of the report tool's parser with Hypothesis: results files made from the real
ones of fixtures/ by cutting, repeating, moving and changing their lines and bytes, saved
under their own name, another program's or none of the suite's, with or without a run
record (run.jsonl) made from the golden one by dropping, cutting and changing its lines
and values, and read as report.sh reads a results folder. Whatever the file holds, the parser ends without an exception; every
report starts at a line of the file, each at its own; a report that ended early says why
and is named among the problems at its first line; and the tables, the CSV, the JSON
(JSON that any reader takes) and the page (without its plots, which take too long for
many examples) are written from what it read.

    python3 parse_fuzz.py --seconds N [--findings FOLDER]

Runs batches of examples until N seconds have passed (SUITE_FUZZ_SECONDS in the environment
replaces N). A failing example, shrunk, is printed and, with --findings, saved there as a
results file to make a fixture of.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

from hypothesis import HealthCheck, given, settings, strategies as st
from hypothesis.configuration import set_hypothesis_home_dir

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import output, page, parse, runs as runs_of, tidy  # noqa: E402

FIXTURES = os.path.join(HERE, "fixtures")


def fixture_files():
    """(path, name) of every results file among the fixtures."""
    found = []
    for folder, _, names in sorted(os.walk(FIXTURES)):
        found += [(os.path.join(folder, n), n) for n in sorted(names) if n.endswith(".txt")]
    return found


SEEDS = [(name, open(path, "rb").read()) for path, name in fixture_files()]
ALL_LINES = sorted({l for _, data in SEEDS for l in data.split(b"\n")})
FILE_NAMES = sorted(parse.RESULTS_FILES) + ["results.txt"]
with open(os.path.join(HERE, "golden", "runs", "record", "run.jsonl")) as record_file:
    RECORD_LINES = [json.loads(l) for l in record_file]
JSON_VALUES = st.recursive(st.none() | st.booleans() | st.integers(-10**20, 10**20) |
                           st.floats() | st.text(max_size=12),
                           lambda inner: st.lists(inner, max_size=3) |
                           st.dictionaries(st.text(max_size=8), inner, max_size=3),
                           max_leaves=6)

# what may stand where a number stood
NUMBERS = st.one_of(st.integers(-10**30, 10**30).map(str),
                    st.floats(allow_nan=True, allow_infinity=True).map(repr),
                    st.sampled_from(["", "-", ".", "1e999", "-1e999", "nan", "inf", "0.0.0",
                                     "1e-999", "+", "99999999999999999999999"]))
TEXT = st.text(st.characters(blacklist_categories=("Cs",)), max_size=80)


def mutate(draw, lines):
    """One change of the file's lines, drawn."""
    n = len(lines)
    kind = draw(st.sampled_from(["delete", "repeat", "insert", "number", "replace", "swap",
                                 "foreign"]))
    at = draw(st.integers(0, max(n - 1, 0)))
    span = draw(st.integers(1, 40))
    if kind == "delete":
        del lines[at:at + span]
    elif kind == "repeat":
        lines[at:at] = lines[at:at + span]
    elif kind == "insert":
        lines.insert(at, draw(TEXT).encode("utf-8"))
    elif kind == "foreign":
        lines.insert(at, draw(st.sampled_from(ALL_LINES)))
    elif kind == "swap" and n:
        other = draw(st.integers(0, n - 1))
        lines[at], lines[other] = lines[other], lines[at]
    elif kind == "replace" and n:
        lines[at] = draw(TEXT).encode("utf-8")
    elif kind == "number" and n:
        words = lines[at].split(b" ")
        digits = [i for i, w in enumerate(words) if any(c in b"0123456789" for c in w)]
        if digits:
            words[draw(st.sampled_from(digits))] = draw(NUMBERS).encode("utf-8")
            lines[at] = b" ".join(words)


@st.composite
def results_files(draw):
    """(name, bytes) of a results file made from one or two real ones."""
    name, data = draw(st.sampled_from(SEEDS))
    if draw(st.integers(0, 9)) == 0:  # two files one after the other
        data += draw(st.sampled_from(SEEDS))[1]
    lines = data.split(b"\n")
    for _ in range(draw(st.integers(0, 8))):
        mutate(draw, lines)
    data = b"\n".join(lines)
    if data and draw(st.integers(0, 4)) == 0:  # cut within a line, or bytes that are no text
        at = draw(st.integers(0, len(data)))
        data = data[:at] + draw(st.binary(max_size=8)) + (data[at:] if draw(st.booleans()) else b"")
    if draw(st.integers(0, 4)) == 0:
        name = draw(st.sampled_from(FILE_NAMES))
    return name, data


@st.composite
def run_records(draw, name):
    """The bytes of a run record for a results file of this name, or None: the golden
    record's lines, some dropped, their values changed (the results file's name and its
    lines among them), some cut within the line."""
    if draw(st.integers(0, 2)) != 0:
        return None
    lines = []
    for line in RECORD_LINES:
        if draw(st.integers(0, 5)) == 0:
            continue
        line = dict(line)
        if line.get("results file") and draw(st.booleans()):
            line["results file"] = name
        for _ in range(draw(st.integers(0, 2))):
            key = draw(st.sampled_from(sorted(line) + ["first line", "last line", "clock"]))
            line[key] = draw(JSON_VALUES | st.integers(-2, 200))
        text = json.dumps(line)
        if draw(st.integers(0, 9)) == 0:
            text = text[:draw(st.integers(0, len(text)))]
        lines.append(text)
    return ("\n".join(lines) + "\n").encode("utf-8")


@st.composite
def examples(draw):
    name, data = draw(results_files())
    return name, data, draw(run_records(name))


def check_file(folder, name, data, record=None):
    """The rules of the parser for one file in a folder of its own (with its run record)."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    if record is not None:
        with open(os.path.join(folder, "run.jsonl"), "wb") as f:
            f.write(record)
    reports, problems = parse.parse_all([folder])
    runs = runs_of.group(reports, problems)
    line_count = max(1, data.count(b"\n") + 1)
    starts = [r.line for r in reports]
    assert starts == sorted(set(starts)), f"reports at lines {starts}: one a line, in order"
    for r in reports:
        assert r.program in parse.PROGRAMS, r.program
        assert 1 <= r.line <= line_count, f"report at line {r.line} of {line_count}"
        if not r.complete:
            assert r.ended, f"report at line {r.line} ended early without a reason"
            assert any(p.line == r.line for p in problems), \
                f"report at line {r.line} ended early, no problem names it"
    for p in problems:
        assert isinstance(p.text, str) and p.text, "a problem says what it is"
    written = os.path.join(folder, "report")
    os.mkdir(written)
    baseline, why = runs_of.choose_baseline(runs, None)
    assert baseline is not None or not reports, f"no baseline among the runs: {why}"
    output.text_tables(reports, problems, runs, baseline)
    tidy.write_csv(os.path.join(written, "results.csv"), reports)
    tidy.write_json(os.path.join(written, "results.json"), reports, problems, runs)
    with open(os.path.join(written, "results.json")) as f:
        json.loads(f.read(), parse_constant=no_constant)
    page.write_html(os.path.join(written, "report.html"), reports, problems, [], [folder],
                    runs, baseline)


def no_constant(word):
    raise ValueError(f"{word} in results.json is not JSON")


class Batch:
    examples = 0
    last = None  # (name, bytes) of the latest example: the failing one after shrinking


def batch(folder, size):
    @settings(max_examples=size, deadline=None, database=None,
              suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                     HealthCheck.large_base_example])
    @given(examples())
    def one(made):
        name, data, record = made
        Batch.examples += 1
        Batch.last = made
        work = tempfile.mkdtemp(dir=folder)
        try:
            check_file(work, name, data, record)
        finally:
            shutil.rmtree(work)
    one()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--findings", help="folder for a failing example's results file")
    options = parser.parse_args()
    seconds = int(os.environ.get("SUITE_FUZZ_SECONDS") or options.seconds)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="parse-fuzz-") as folder:
        set_hypothesis_home_dir(os.path.join(folder, ".hypothesis"))  # its caches, not here
        try:
            while time.monotonic() - started < seconds:
                batch(folder, 200)
        except Exception as failure:
            name, data, record = Batch.last
            print(f"FAIL fuzz-report-parse: {type(failure).__name__}: {failure}")
            print(f"  the file, as {name}: {data!r}")
            if record is not None:
                print(f"  its run.jsonl: {record!r}")
            if options.findings:
                os.makedirs(options.findings, exist_ok=True)
                for kept_name, kept_data in ((name, data), ("run.jsonl", record)):
                    if kept_data is not None:
                        kept = os.path.join(options.findings, kept_name)
                        with open(kept, "wb") as f:
                            f.write(kept_data)
                        print(f"  kept as {kept}")
            sys.exit(1)
    print(f"FUZZ fuzz-report-parse: {Batch.examples} examples in {seconds} s")


if __name__ == "__main__":
    main()
