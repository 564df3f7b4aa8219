# The report tool's order of the targets, which chooses its default baseline, is the drivers'
# targets table read by the report tool on its own (it never imports the drivers).
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(ROOT, "driver"), os.path.join(ROOT, "report")]

from pibench_driver import targets  # noqa: E402
from pibench_report import runs  # noqa: E402


def test_the_report_tool_reads_the_targets_in_the_drivers_order():
    assert runs.target_order() == list(targets.table())


def test_a_table_of_its_own(tmp_path):
    # rows in the file's order, its comment and header lines left out; the drivers agree
    table = tmp_path / "targets.tsv"
    lines = open(os.path.join(ROOT, "cmake", "targets.tsv")).read().splitlines()
    header = next(line for line in lines if line.startswith("#target"))
    host = next(line for line in lines if line.startswith("host\t"))
    table.write_text("# a comment\n%s\n\n%s\n%s\n" % (
        header, host.replace("host\t", "zeta\t", 1), host.replace("host\t", "alpha\t", 1)))
    assert runs.target_order(str(table)) == ["zeta", "alpha"] == \
        list(targets.read_table(str(table)))


def test_no_table(tmp_path):
    assert runs.target_order(str(tmp_path / "none.tsv")) is None
