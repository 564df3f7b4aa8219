# What the report tool's commands load and how they write their large JSON files: the
# commands that draw no picture never import matplotlib (the modules a real ./report.sh
# process imports, as Python's -X importtime lists them), those that draw still do and
# write their PNGs; results.json, history.json and marks.json one record a line.
import json
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

from archive_runs import make_run  # noqa: E402
from pibench_report.archive import store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

REPORT_SH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report.sh")


@pytest.fixture(scope="module")
def lab(tmp_path_factory):
    """Four runs of one machine in an archive, and a fifth folder not imported yet."""
    top = tmp_path_factory.mktemp("loading")
    folders = [make_run(str(top), "run%d" % n, 2600.0 + 10 * n, n + 1) for n in range(4)]
    path = str(top / "archive.sqlite")
    with store.open_archive(path) as archive:
        import_paths(archive, folders)
    return {"top": top, "archive": path, "folders": folders,
            "new": make_run(str(top), "new", 2000.0, 6)}


def imported_modules(args, cwd):
    """(status, the names of the modules the ./report.sh process imported, its stderr
    without them) of ./report.sh args."""
    env = dict(os.environ, PYTHONPROFILEIMPORTTIME="1")
    run = subprocess.run(["bash", REPORT_SH] + args, cwd=cwd, env=env, capture_output=True,
                         text=True, timeout=120)
    lines = run.stderr.splitlines()
    modules = {line.rsplit("|", 1)[1].strip() for line in lines
               if line.startswith("import time:") and "|" in line}
    said = [line for line in lines if not line.startswith("import time:")]
    return run.returncode, modules, said


def matplotlib_modules(modules):
    return sorted(m for m in modules if m.split(".")[0] in ("matplotlib", "mpl_toolkits"))


# each command that draws nothing: its arguments (ARCHIVE, NEW, OLD and OUT replaced) and
# the status it ends with
WITHOUT_PICTURES = [
    (["--help"], 0),
    (["--import", "--archive", "ARCHIVE", "NEW"], 0),
    (["--import", "--archive", "ARCHIVE", "OLD"], 0),  # known already
    (["--judge", "OLD", "--archive", "ARCHIVE"], 0),
    (["--export", "OUT/runs.csv", "--archive", "ARCHIVE"], 0),
    (["--export", "OUT/runs.json", "--archive", "ARCHIVE"], 0),
    (["--standing", "latest", "--archive", "ARCHIVE"], 0),
    (["--export", "OUT/none.json", "--machine", "nobody", "--archive", "ARCHIVE"], 1),
]


def filled(args, lab, out):
    names = {"ARCHIVE": lab["archive"], "NEW": lab["new"], "OLD": lab["folders"][0]}
    return [names.get(a, a.replace("OUT", str(out))) for a in args]


@pytest.mark.parametrize("args,status", WITHOUT_PICTURES,
                         ids=[" ".join(a[:2]) for a, _ in WITHOUT_PICTURES])
def test_a_command_without_pictures_never_imports_matplotlib(lab, tmp_path, args, status):
    ended, modules, said = imported_modules(filled(args, lab, tmp_path), str(tmp_path))
    assert ended == status, said
    assert "pibench_report.archive.cli" in modules  # the list is the tool's own
    assert matplotlib_modules(modules) == []


# each command that draws: its arguments and the page its pictures are on
DRAWING = [
    (["OLD", "-o", "OUT"], "report.html"),
    (["--history", "--archive", "ARCHIVE", "-o", "OUT"], "history.html"),
    (["--from-archive", "all", "--archive", "ARCHIVE", "-o", "OUT"], "report.html"),
]
PNG_ON_A_PAGE = 'src="data:image/png;base64,iVBORw0KGgo'  # a PNG's first bytes in base64


@pytest.mark.parametrize("args,page", DRAWING, ids=[a[0] for a, _ in DRAWING])
def test_a_command_that_draws_still_draws(lab, tmp_path, args, page):
    out = tmp_path / "out"
    ended, modules, said = imported_modules(filled(args, lab, out), str(tmp_path))
    assert ended == 0, said
    assert "matplotlib.pyplot" in matplotlib_modules(modules)
    assert PNG_ON_A_PAGE in (out / page).read_text(encoding="utf-8")


def records_of(text, member):
    """The lines of one list member of a JSON file written one record a line."""
    lines = text.splitlines()
    start = lines.index('"%s": [' % member)
    end = next(n for n in range(start, len(lines)) if lines[n] in ("]", "],", "]}"))
    return lines[start + 1:end]


@pytest.mark.parametrize("args,name,members", [
    (["OLD", "NEW", "-o", "OUT"], "results.json",
     ["columns", "runs", "reports", "observations"]),
    (["--from-archive", "all", "--archive", "ARCHIVE", "-o", "OUT"], "results.json",
     ["columns", "runs", "reports", "observations"]),
    (["--from-archive", "all", "--archive", "ARCHIVE", "-o", "OUT"], "marks.json",
     ["histories"]),
    (["--history", "--archive", "ARCHIVE", "-o", "OUT"], "history.json", ["histories"]),
], ids=["results.json", "--from-archive results.json", "marks.json", "history.json"])
def test_the_large_json_files_are_one_record_a_line(lab, tmp_path, args, name, members):
    out = tmp_path / "out"
    ended, _, said = imported_modules(filled(args, lab, out), str(tmp_path))
    assert ended == 0, said
    text = (out / name).read_text(encoding="utf-8")
    data = json.loads(text)
    for member in members:
        records = records_of(text, member)
        assert [json.loads(line.rstrip(",")) for line in records] == data[member]
        assert all(line.endswith(",") for line in records[:-1])
        assert not records[-1].endswith(",")
    assert len(text.splitlines()) == len(data) + sum(len(data[m]) + 1 for m in members)
