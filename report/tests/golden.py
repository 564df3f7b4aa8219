"""The report tool's whole output on a fixed folder of results, against the expected files
kept beside it: golden/runs/ holds reports of every program of the suite from three
machines (see golden/README.md), golden/expected/ what ./report.sh writes from them, the
side-by-side tables (headline.txt), the page (report.html), the CSV and the JSON, every row
and column. test_golden.py compares them; after an intended change of the output, write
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
# the results folders, as given on the command line from GOLDEN, and the run compared with
INPUTS = ["runs/pc", "runs/pi", "runs/pi64"]
BASELINE = "x86"
OUTPUTS = ["headline.txt", "report.html", "results.csv", "results.json"]
REGENERATE = "python3 report/tests/golden.py --regenerate"

PLOT_DATA = re.compile(r'src="data:image/png;base64,[A-Za-z0-9+/=]*"')


def normalised(name, text):
    """An output with what varies by checkout and by matplotlib put in a fixed form."""
    text = text.replace(os.path.realpath(GOLDEN), "{golden}")
    if name == "report.html":
        text = PLOT_DATA.sub('src="data:image/png;base64,{plot}"', text)
    return text


def produce():
    """{output name: its normalised text} of ./report.sh run on the golden results."""
    with tempfile.TemporaryDirectory(prefix="report-golden.") as out:
        run = subprocess.run(["bash", os.path.join(SOURCE, "report.sh")] + INPUTS
                             + ["--baseline", BASELINE, "-o", out], cwd=GOLDEN,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise RuntimeError("report.sh ended with status %d:\n%s%s"
                               % (run.returncode, run.stdout, run.stderr))
        texts = {}
        for name in OUTPUTS:
            with open(os.path.join(out, name), encoding="utf-8") as f:
                texts[name] = normalised(name, f.read())
        return texts


def expected(name):
    with open(os.path.join(EXPECTED, name), encoding="utf-8") as f:
        return f.read()


def difference(name, produced):
    """The unified diff from the expected file to the output ("" where they agree)."""
    return "".join(difflib.unified_diff(
        expected(name).splitlines(keepends=True), produced.splitlines(keepends=True),
        fromfile="report/tests/golden/expected/" + name, tofile="report.sh output"))


def regenerate():
    os.makedirs(EXPECTED, exist_ok=True)
    changed = []
    for name, text in produce().items():
        path = os.path.join(EXPECTED, name)
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            changed.append(name)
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
