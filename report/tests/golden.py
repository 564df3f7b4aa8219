"""The report tool's whole output on a fixed folder of results, against the expected files
kept beside it: golden/runs/ holds reports of every program of the suite from three
machines, and a folder read from its run record (see golden/README.md); golden/expected/
holds what ./report.sh writes from the three, golden/expected/record/ what it writes from
the recorded one: the side-by-side tables (headline.txt), the page (report.html), the CSV
and the JSON, every row and column. test_golden.py compares them; after an intended change of the output, write
them again with

    python3 report/tests/golden.py --regenerate

and read the diff (git diff report/tests/golden/expected) before the new files are
committed. Only what differs from one checkout or matplotlib to another is normalised: the
folder's absolute path and the plots' PNG data."""

import difflib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
GOLDEN = os.path.join(HERE, "golden")
EXPECTED = os.path.join(GOLDEN, "expected")
# the results folders, as given on the command line from GOLDEN: the three machines', then
# the folder of each program added after them (runs/<program>/) in name order; and the run
# compared with
MACHINES = ["runs/pc", "runs/pi", "runs/pi64"]
RECORDED = "runs/record"
INPUTS = MACHINES + sorted(
    "runs/" + name for name in os.listdir(os.path.join(GOLDEN, "runs"))
    if "runs/" + name not in MACHINES + [RECORDED])
BASELINE = "x86"
# each case: its expected files' folder under EXPECTED, its inputs, its --baseline or None
CASES = {"machine.txt": ("", INPUTS, BASELINE), "run.jsonl": ("record", [RECORDED], None)}
OUTPUTS = ["headline.txt", "report.html", "results.csv", "results.json"]
REGENERATE = "python3 report/tests/golden.py --regenerate"

PLOT_DATA = re.compile(r'src="data:image/png;base64,[A-Za-z0-9+/=]*"')


def normalised(name, text):
    """An output with what varies by checkout and by matplotlib put in a fixed form."""
    text = text.replace(os.path.realpath(GOLDEN), "{golden}")
    if name == "report.html":
        text = PLOT_DATA.sub('src="data:image/png;base64,{plot}"', text)
    return text


def produce(case="machine.txt"):
    """{output name: its normalised text} of ./report.sh run on the golden results of
    the case."""
    _, inputs, baseline = CASES[case]
    with tempfile.TemporaryDirectory(prefix="report-golden.") as out:
        run = subprocess.run(["bash", os.path.join(SOURCE, "report.sh")] + inputs
                             + (["--baseline", baseline] if baseline else []) + ["-o", out],
                             cwd=GOLDEN,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise RuntimeError("report.sh ended with status %d:\n%s%s"
                               % (run.returncode, run.stdout, run.stderr))
        texts = {}
        for name in OUTPUTS:
            with open(os.path.join(out, name), encoding="utf-8") as f:
                texts[name] = normalised(name, f.read())
        return texts


def expected_path(name, case="machine.txt"):
    return os.path.join(EXPECTED, CASES[case][0], name)


def expected(name, case="machine.txt"):
    with open(expected_path(name, case), encoding="utf-8") as f:
        return f.read()


def difference(name, produced, case="machine.txt"):
    """The unified diff from the expected file to the output ("" where they agree)."""
    return "".join(difflib.unified_diff(
        expected(name, case).splitlines(keepends=True), produced.splitlines(keepends=True),
        fromfile=os.path.relpath(expected_path(name, case), SOURCE), tofile="report.sh output"))


def regenerate():
    changed = []
    for case in CASES:
        os.makedirs(os.path.dirname(expected_path("x", case)), exist_ok=True)
        for name, text in produce(case).items():
            path = expected_path(name, case)
            old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
            if old != text:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                changed.append(os.path.relpath(path, EXPECTED))
    if changed:
        print("Written again: %s" % ", ".join(changed))
        print("Read the diff (git diff report/tests/golden/expected) before the new files "
              "are committed.")
    else:
        print("The expected files are up to date.")


if __name__ == "__main__":
    if sys.argv[1:] != ["--regenerate"]:
        print("usage: %s" % REGENERATE, file=sys.stderr)
        sys.exit(2)
    regenerate()
