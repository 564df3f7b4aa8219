# Tests of the readers' text entries: a results file's, a run record's and a machine
# description's text held in memory give what reading the file gives, under the same name,
# with the same problems, on every folder of the fixtures and the golden runs and on inputs
# that are refused or broken.
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse, reading, record, runs  # noqa: E402

FIXTURES = os.path.join(HERE, "fixtures")
GOLDEN = os.path.join(HERE, "golden", "runs")
FOLDERS = [os.path.join(FIXTURES, n) for n in (
    "vm", "pi", "pi64", "three/x86", "three/armv6", "three/armv7", "bad/binary", "bad/other",
    "bad/truncated")] + [os.path.join(GOLDEN, n) for n in ("pc", "pi", "pi64", "record")]


def held(path):
    """The file's text as the archive and the driver hold it: bytes not UTF-8 as U+FFFD."""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def report_facts(reports):
    # every attribute of every report, numbers as they were printed
    return [{k: repr(getattr(r, k)) for k in r.__slots__} for r in reports]


def record_facts(found):
    return None if found is None else {k: v for k, v in vars(found).items() if k != "problems"}


def machine_facts(found):
    return None if found is None else vars(found)


def said(problems):
    return [str(p) for p in problems]


@pytest.mark.parametrize("folder", FOLDERS, ids=[os.path.relpath(f, HERE) for f in FOLDERS])
def test_a_folders_texts_read_as_its_files(folder):
    by_file, by_text = [], []
    from_file = record.read_record(folder, by_file)
    path = os.path.join(folder, record.RECORD_FILE)
    from_text = record.record_of_text(held(path), path, by_text) \
        if os.path.exists(path) else None
    assert record_facts(from_text) == record_facts(from_file)
    path = os.path.join(folder, runs.MACHINE_FILE)
    described = runs.read_machine(folder, by_file)
    again = runs.machine_of_text(held(path), path, by_text) if os.path.exists(path) else None
    assert machine_facts(again) == machine_facts(described)
    names = sorted(n for n in os.listdir(folder) if n in parse.RESULTS_FILES)
    assert names
    read = 0
    for name in names:
        path = os.path.join(folder, name)
        # as the report tool reads a folder, with its record; and alone, without one
        for rec in ({from_file} if from_file is None else {from_file, None}):
            reports = parse.parse_file(path, by_file, record=rec)
            again = parse.parse_text(held(path), path, by_text, record=rec)
            assert report_facts(again) == report_facts(reports), name
            read += len(reports)
    assert said(by_text) == said(by_file)
    if "bad" not in folder:
        assert read >= len(names)


def write(folder, name, content):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(content)
    return path


with open(os.path.join(FIXTURES, "vm", "Linpack.txt"), "rb") as f:
    LINPACK = f.read()
with open(os.path.join(FIXTURES, "vm", "Dhry.txt"), "rb") as f:
    DHRY = f.read()

# (name, content, program given, the problem said): what the parser refuses or finds broken
BROKEN = [
    ("Linpack.txt", b"", None, "empty file, no reports"),
    ("Linpack.txt", b"\n  \n\t\n", None, "empty file, no reports"),
    ("Linpack.txt", b"one\ntwo\nthree\0four\n", None, "binary data (a NUL byte)"),
    ("notes.txt", b"a line\nanother\n", None, "not a results file of the suite"),
    ("notes.txt", b"a line\nanother\n", "linpack", "no linpack report found"),
    ("whets.txt", DHRY, None, "holds dhrystone reports, not whetstone ones"),
    ("Linpack.txt", LINPACK[:LINPACK.index(b"From File /proc/cpuinfo")], None, "ended early"),
    ("Linpack.txt", LINPACK.rstrip(b"\n"), None, ""),  # no line end after the last line
]


@pytest.mark.parametrize("name, content, program, message", BROKEN,
                         ids=["empty", "blank", "nul", "no title", "not the program's",
                              "another program's", "cut", "no last line end"])
def test_a_broken_text_is_named_as_its_file(tmp_path, name, content, program, message):
    path = write(str(tmp_path), name, content)
    by_file, by_text = [], []
    reports = parse.parse_file(path, by_file, program)
    again = parse.parse_text(content.decode("utf-8"), path, by_text, program)
    assert report_facts(again) == report_facts(reports)
    assert said(by_text) == said(by_file)
    assert all(p.startswith(path) for p in said(by_text))
    if message:
        assert any(message in p for p in said(by_text)), said(by_text)


RECORD = (b'{"record": "run", "started": "2026-12-30T05:26:45+00:00"}\nnot json\n[1, 2]\n'
          b'{"record": "program", "program": "linpack", "results file": "Linpack.txt", '
          b'"first line": 1, "last line": 40}\n')
MACHINE = b"host: pc\nno colon here\nresults: x86 Linpack.txt one\nbusy: x86 linpack\n"


@pytest.mark.parametrize("name, content", [(record.RECORD_FILE, RECORD),
                                           (runs.MACHINE_FILE, MACHINE)])
def test_a_broken_record_or_description_is_named_as_its_file(tmp_path, name, content):
    path = write(str(tmp_path), name, content)
    by_file, by_text = [], []
    if name == record.RECORD_FILE:
        found = record_facts(record.read_record(str(tmp_path), by_file))
        again = record_facts(record.record_of_text(content.decode(), path, by_text))
    else:
        found = machine_facts(runs.read_machine(str(tmp_path), by_file))
        again = machine_facts(runs.machine_of_text(content.decode(), path, by_text))
    assert found is not None and again == found
    assert said(by_text) == said(by_file)
    assert len(by_text) >= 2 and all(p.startswith(path + ":") for p in said(by_text))


@pytest.mark.parametrize("name", ["Linpack.txt", record.RECORD_FILE, runs.MACHINE_FILE])
def test_a_text_over_the_size_bound_is_skipped_as_its_file(tmp_path, monkeypatch, name):
    content = LINPACK if name == "Linpack.txt" else RECORD if name == record.RECORD_FILE \
        else MACHINE
    # a character of two bytes: the bound is on the bytes the file would have
    content += "\u00e9\n".encode()
    path = write(str(tmp_path), name, content)
    text = content.decode()
    assert len(text) < len(content)
    monkeypatch.setattr(reading, "MAX_FILE_BYTES", len(content) - 1)
    by_file, by_text = [], []
    if name == "Linpack.txt":
        assert parse.parse_file(path, by_file) == parse.parse_text(text, path, by_text) == []
    elif name == record.RECORD_FILE:
        assert record.read_record(str(tmp_path), by_file) is None
        assert record.record_of_text(text, path, by_text) is None
    else:
        assert runs.read_machine(str(tmp_path), by_file) is None
        assert runs.machine_of_text(text, path, by_text) is None
    assert said(by_text) == said(by_file) == [
        "%s: larger than the %d bytes read of a file (%d bytes), skipped"
        % (path, len(content) - 1, len(content))]
    # at the bound, read
    monkeypatch.setattr(reading, "MAX_FILE_BYTES", len(content))
    if name == "Linpack.txt":
        assert len(parse.parse_text(text, path, [])) == 1
    elif name == record.RECORD_FILE:
        assert record.record_of_text(text, path, []) is not None
    else:
        assert runs.machine_of_text(text, path, []) is not None
