"""Tests of the commands' option tables across the drivers and the report tool: --archive is
one option in ./run.sh, ./fleet.sh and ./report.sh (each naming its own default), and python3 -m pibench_driver hands each
command its arguments as they were given."""

import re

import pytest

from pibench_driver import __main__ as driver_main
from pibench_driver import fleet, fleet_install, options
from pibench_report import __main__ as report_main
from pibench_report.archive.cli import ARCHIVE


def archive_entry(help_text):
    """The --archive entry of a --help: its first line and those that go on with its text."""
    lines = help_text.splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("  --archive "))
    entry = [lines[at]]
    for line in lines[at + 1:]:
        if not re.match(r" {20,}\S", line):
            break
        entry.append(line)
    return entry


def test_the_archive_option_is_the_same_in_every_command(monkeypatch):
    monkeypatch.setenv("COLUMNS", "100")
    helps = [options.help_text(["x86"], ["x86"]), fleet.parser().format_help(),
             report_main.parser().format_help()]
    entries = [" ".join(" ".join(archive_entry(text)).split()) for text in helps]
    # one text, each command's own default after it
    assert entries == ["--archive FILE|URL " + ARCHIVE.help + default for default in (
        "; default: the PIBENCH_ARCHIVE setting, else archive.sqlite beside the results folders",
        "; default: the PIBENCH_ARCHIVE setting, else archive.sqlite beside the fleet folder, "
        "as ./run.sh's beside its results folders", "")]


@pytest.mark.parametrize("argv", [[], ["nosuch"], ["--help"], ["-x", "run"], ["--", "run"],
                                  ["run=1"]])
def test_a_command_line_without_its_command(argv, capsys):
    assert driver_main.main(argv) == 2
    assert capsys.readouterr().err == "usage: python3 -m pibench_driver {run,test,fleet,fuzz," \
                                      "fleet-install,fleet-host} [ARGUMENTS]\n"


@pytest.mark.parametrize("arguments", [[], ["--check"], ["--", "--target", "x86"],
                                       ["--help", "-x"]])
def test_the_command_gets_its_arguments_as_given(monkeypatch, arguments):
    given = []
    monkeypatch.setattr(fleet_install, "main", lambda argv: given.append(argv) or 7)
    assert driver_main.main(["fleet-install"] + arguments) == 7
    assert given == [arguments]
