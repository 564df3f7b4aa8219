"""Tests of tools/import_graph.py on small trees of its two packages made for each case."""

import os
import subprocess
import sys
import textwrap

import pytest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "import_graph.py")


def tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(textwrap.dedent(text))


def figures(root, *options):
    out = subprocess.run([sys.executable, TOOL, "--root", str(root), "--edges", *options],
                         capture_output=True, text=True, check=True).stdout
    return out.splitlines()


BASE = {"driver/pibench_driver/__init__.py": "", "report/pibench_report/__init__.py": "",
        "report/pibench_report/low.py": "X = 1\n",
        "report/pibench_report/mid.py": "from .low import X\n",
        "driver/pibench_driver/top.py": "from pibench_report import mid\n"}

CASES = [
    # (what, extra files, circles, back up, levels, a line that must be there)
    ("layered", {}, 0, 0, 3, None),
    ("a lazy import closing a circle",
     {"report/pibench_report/low.py": "def f():\n    from . import mid\n"},
     1, 1, 3, "back up: pibench_report.low -> pibench_report.mid (lazy)"),
    ("the report tool reaching the driver by sys.path",
     {"report/pibench_report/low.py": "import sys\nsys.path.append('x')\n"
                                      "from pibench_driver import top\n"},
     1, 1, 3, "back up: pibench_report.low -> pibench_driver.top (sys.path)"),
    ("a package loading its modules by importlib",
     {"report/pibench_report/progs/__init__.py":
          "import importlib\nP = [importlib.import_module('.' + n, __name__) for n in 'ab']\n",
      "report/pibench_report/progs/a.py": "from . import P\n",
      "report/pibench_report/progs/b.py": "X = 2\n"},
     1, 1, 3, "circle: pibench_report.progs pibench_report.progs.a"),
    ("tests are not counted",
     {"report/pibench_report/tests/test_x.py": "from pibench_driver import top\n"}, 0, 0, 3, None),
]


@pytest.mark.parametrize("what,extra,circles,up,levels,line", CASES, ids=[c[0] for c in CASES])
def test_counts(tmp_path, what, extra, circles, up, levels, line):
    tree(tmp_path, dict(BASE, **extra))
    out = figures(tmp_path)
    assert out[1] == "circles: %d; imports running back up: %d; levels: %d" % (circles, up, levels)
    if line:
        assert line in out


def test_long_functions(tmp_path):
    body = "def long():\n" + "    x = 1\n" * 80 + "\ndef short():\n    pass\n"
    tree(tmp_path, dict(BASE, **{"report/pibench_report/low.py": body}))
    out = figures(tmp_path, "--functions", "80")
    assert [l for l in out if l.startswith("function")] == [
        "function of 81 lines: report/pibench_report/low.py:long"]
    assert not [l for l in figures(tmp_path, "--functions", "81") if l.startswith("function")]
