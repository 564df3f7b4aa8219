"""Settings of the driver's unit tests: the package importable from driver/, and nothing that
one test found out about the machine (the table, uname, the probes' verdicts) kept for the next."""
import os
import sys
import textwrap

import pytest

DRIVER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, DRIVER)

from pibench_driver import targets, trees  # noqa: E402


@pytest.fixture(autouse=True)
def fresh_state():
    targets.forget()
    trees._configured_now.clear()
    yield
    targets.forget()
    trees._configured_now.clear()


def tool(folder, name, body):
    """A stand-in command in folder: a shell script with the given body."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + textwrap.dedent(body))
    os.chmod(path, 0o755)
    return path


def fleet_folders(results):
    """The names of the fleet folders in a results folder, beside the archive the hosts'
    runs were imported into (./fleet.sh's default, as ./run.sh's)."""
    return [name for name in os.listdir(results) if name != "archive.sqlite"]
