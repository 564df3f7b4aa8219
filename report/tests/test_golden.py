# The report tool's whole output on the golden results against the expected files (golden.py).
import os
import sys

import pytest

import golden

sys.path.insert(0, os.path.dirname(golden.HERE))
from pibench_report.parse import PROGRAMS  # noqa: E402


@pytest.fixture(scope="module")
def outputs():
    made = {}

    def of(case):
        if case not in made:
            made[case] = golden.produce(case)
        return made[case]
    return of


@pytest.fixture(scope="module")
def produced(outputs):
    return outputs("machine.txt")


@pytest.mark.parametrize("case", golden.CASES)
@pytest.mark.parametrize("name", golden.OUTPUTS)
def test_output_is_the_expected_file(outputs, case, name):
    diff = golden.difference(name, outputs(case)[name], case)
    if diff:
        pytest.fail("%s differs from its expected file:\n%s\nIf the change is intended, write "
                    "the expected files again with `%s`; the diff must be read before the "
                    "new files are committed." % (name, diff, golden.REGENERATE), pytrace=False)


def test_every_program_is_in_the_tables(produced):
    # the fixture keeps reports of every program the tool reads, each under its heading
    headings = [l.split()[1] for l in produced["headline.txt"].splitlines() if l.startswith("== ")]
    assert headings == ["runs"] + list(PROGRAMS) + ["input"]
