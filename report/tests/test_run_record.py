# Tests of the run record's types (run_record.py): the lines the driver wrote read back and
# written again unchanged, a value of another type read as not given, the clock summary's
# one reader, and the README's description of run.jsonl against the types.
import dataclasses
import json
import os
import re
import sys
import typing

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import copies, run_record  # noqa: E402

RECORDED = os.path.join(HERE, "golden", "runs", "record", "run.jsonl")
README = os.path.join(os.path.dirname(os.path.dirname(HERE)), "README.md")
KINDS = {cls.KIND: cls for cls in run_record.LINES}


def inner_types(cls, found=None):
    """The record types of the objects inside a type's lines, at any depth."""
    found = [] if found is None else found
    for f in dataclasses.fields(cls):
        kinds = [f.type] + list(typing.get_args(f.type))
        kinds += [a for k in kinds for a in typing.get_args(k)]
        for kind in kinds:
            if dataclasses.is_dataclass(kind) and kind not in found:
                found.append(kind)
                inner_types(kind, found)
    return found


def test_the_recorded_lines_come_back_unchanged():
    with open(RECORDED, encoding="utf-8") as f:
        lines = [json.loads(l) for l in f]
    assert {l["record"] for l in lines} >= {"run", "machine", "build", "monitor", "program",
                                            "end"}
    for obj in lines:
        back = run_record.line_of(run_record.read_as(KINDS[obj["record"]], obj))
        # the same keys in the same order, the same values
        assert list(back.items()) == list(obj.items())


def test_every_field_is_its_key_with_spaces():
    for cls in run_record.LINES + inner_types(run_record.CopiesLine) + \
            inner_types(run_record.EndLine) + inner_types(run_record.RunLine) + \
            inner_types(run_record.MachineLine):
        for f in dataclasses.fields(cls):
            key = run_record.key_of(f.name)
            assert " " not in f.name and key.replace(" ", "_") == f.name
            assert key == key.strip() and "  " not in key
        assert "record" not in run_record.keys_of(cls)


@pytest.mark.parametrize("cls, obj, expected", [
    # values of another type than the field's count as not given
    (run_record.ProgramLine, {"step": "2", "seconds": True, "results file": 7,
                              "busy cores": 1, "interrupted": "yes"},
     {"step": None, "seconds": None, "results_file": None, "busy_cores": 1,
      "interrupted": None}),
    (run_record.ProgramLine, {"run": 2.0, "of runs": 3, "complete": False},
     {"run": None, "of_runs": 3, "complete": False}),
    # a number or "auto"; a list keeps the items of its type
    (run_record.RunLine, {"repeat": "auto", "targets": ["x86", 3, None, "armv7"]},
     {"repeat": "auto", "targets": ["x86", "armv7"]}),
    (run_record.RunLine, {"repeat": [3], "targets": "x86"}, {"repeat": None, "targets": None}),
    # the objects inside a line as their types; one of another form as not given
    (run_record.RunLine, {"pinning": {"core": 3}, "suite": "abc"},
     {"pinning": run_record.Pinning(core=3), "suite": None}),
    (run_record.EndLine, {"interrupted": {"signal": "INT", "runs ended": "1"}},
     {"interrupted": run_record.Interruption(signal="INT")}),
    (run_record.CopiesLine, {"each": [{"copy": 1, "outcome": "ok"}, "copy 2", None]},
     {"each": [run_record.CopyOutcome(copy=1, outcome="ok")]}),
])
def test_a_line_is_read_as_its_types(cls, obj, expected):
    line = run_record.read_as(cls, obj)
    for name, value in expected.items():
        assert getattr(line, name) == value, name
    # keys the line lacks are not given
    assert all(getattr(line, f.name) is None for f in dataclasses.fields(cls)
               if f.name not in expected)


CLOCK = {"min MHz": 600, "max MHz": 1500, "max C": 61, "samples below": 3, "samples": 30}


@pytest.mark.parametrize("clock, throttled, values, flags, wrong", [
    (CLOCK, {"before": "0x0", "after": "0x50005"}, (600, 1500, 61.0, 3, 30), (0, 0x50005),
     False),
    (dict(CLOCK, **{"max C": None}), None, (600, 1500, None, 3, 30), None, False),
    (None, None, None, None, False),
    # not of their form: left out, and said
    (dict(CLOCK, samples=0, **{"samples below": 0}), None, None, None, True),
    (dict(CLOCK, **{"samples below": 31}), None, None, None, True),
    (dict(CLOCK, **{"min MHz": "600"}), None, None, None, True),
    (CLOCK, {"before": "0x0", "after": "fast"}, (600, 1500, 61.0, 3, 30), None, True),
    (CLOCK, {"before": "0x0"}, (600, 1500, 61.0, 3, 30), None, True),
])
def test_the_clock_summary_is_read_once(clock, throttled, values, flags, wrong):
    line = run_record.read_as(run_record.ProgramLine, {"clock": clock, "throttled": throttled})
    assert run_record.clock_values(line.clock, line.throttled) == (values, flags, wrong)
    # the copies' lines read it the same way
    c = copies.Copies({"clock": clock, "throttled": throttled, "each": []})
    if values is None and flags is None:
        assert c.held is None
    else:
        assert (c.held["min MHz"], c.held["throttled after"]) == (
            values[0] if values else None, "0x%x" % flags[1] if flags else None)


def readme_items():
    """Each kind of line the README describes in its section on run.jsonl, with its text."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("### The run record: run.jsonl"):]
    section = section[:section.index("\n### ", 5)]
    items = re.split(r"\n(?=\d+\. `)", section)[1:]
    return section, [(re.match(r"\d+\. `(\w+)`", i).group(1), re.sub(r"\s+", " ", i))
                     for i in items]


def named(text):
    """The keys a text of the README names: `key`, and the keys of `{"key": ...}`."""
    names = set()
    for quoted in re.findall(r"`([^`]*)`", text):
        if re.search(r"[{}]", quoted):
            names |= set(re.findall(r'"([^"]*)"\s*[:,}]', quoted))
        else:
            names.add(quoted)
    return names


def test_the_readme_describes_every_key_of_the_record():
    section, items = readme_items()
    # every kind of line, in the order a run writes them
    assert [kind for kind, _ in items] == [cls.KIND for cls in run_record.LINES]
    everywhere = named(re.sub(r"\s+", " ", section))
    for kind, text in items:
        cls = KINDS[kind]
        missing = set(run_record.keys_of(cls)) - named(text)
        assert not missing, "the README's %s line lacks %s" % (kind, sorted(missing))
        # the objects inside a line are described once, in the line that has them first
        for inner in inner_types(cls):
            missing = set(run_record.keys_of(inner)) - everywhere
            assert not missing, "the README lacks %s of %s" % (sorted(missing),
                                                               inner.__name__)
    # a copies line's figures: copies.combine's rows
    row = copies.combine("dhrystone", ({"VAX MIPS": 1.0}, {}), [({"VAX MIPS": 2.0}, {})], 2)[0]
    missing = set(row) - named(dict(items)["copies"])
    assert not missing, "the README's copies line lacks the figures' %s" % sorted(missing)
