"""Checks a build tree's programs.tsv, the list ./run.sh reads: one row per built program with
nine tab-separated columns, none of them empty (files, needs, arithmetic and flags are "-"
when there is nothing to say), the data files it names made in bin/, the needs column naming
exactly what each program needs of ./run.sh as its record in the report tool declares it (a
display for the programs that draw, a drive for the file programs, the monitor's place for
thermwatch), the arithmetic one of the builds table's and the time source cpu or wall.

    PYTHONPATH=report python3 programs_manifest_test.py MANIFEST BIN_DIR [--require EXE]...

--require names an executable the tree must list (the drawing programs built there).
"""

import argparse
import os
import sys

from pibench_report.programs import PROGRAMS
from pibench_report.programs.facts import NEEDS

COLUMNS = ["executable", "program", "label", "seconds", "files", "needs", "arithmetic", "flags",
           "time"]
ARITHMETIC = {"x87", "ieee", "fused", "-"}
TIME_SOURCES = {"cpu", "wall"}


def needs_column(program):
    """The needs column a program's rows hold: its declared needs in the order of NEEDS,
    joined by commas, or "-" for none."""
    return ",".join(need for need in NEEDS if need in program.needs) or "-"


def row_problems(fields, bin_dir):
    """What is wrong with one row split at its tabs; empty when nothing is."""
    if len(fields) != len(COLUMNS):
        return [f"{len(fields)} columns, not {len(COLUMNS)}"]
    problems = [f"the {name} column is empty" for name, value in zip(COLUMNS, fields)
                if value == ""]
    exe, program, _label, seconds, files, needs, arithmetic, _flags, time = fields
    if arithmetic not in ARITHMETIC:
        problems.append(f"arithmetic {arithmetic!r} is none of {sorted(ARITHMETIC)}")
    if time not in TIME_SOURCES:
        problems.append(f"time source {time!r} is none of {sorted(TIME_SOURCES)}")
    if exe and not os.path.isfile(os.path.join(bin_dir, exe)):
        problems.append(f"no executable {exe} in {bin_dir}")
    if seconds and not (seconds.isdigit() and int(seconds) > 0):
        problems.append(f"seconds {seconds!r} is not a whole number above 0")
    if files and files != "-":
        problems += [f"data file {name} is not in {bin_dir}" for name in files.split(" ")
                     if name == "" or not os.path.isfile(os.path.join(bin_dir, name))]
    if program not in PROGRAMS:
        return problems + [f"program {program!r} has no record in the report tool"]
    expected = needs_column(PROGRAMS[program])
    if needs != expected:
        problems.append(f"needs column {needs!r}, expected {expected!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("manifest")
    parser.add_argument("bin_dir")
    parser.add_argument("--require", action="append", default=[],
                        help="an executable that must have a row")
    options = parser.parse_args()

    with open(options.manifest, encoding="utf-8") as f:
        text = f.read()
    failures = []
    if text and not text.endswith("\n"):
        failures.append("the last row has no line end")
    executables = []
    for number, line in enumerate(text.split("\n")[:-1], 1):
        fields = line.split("\t")
        executables.append(fields[0])
        failures += [f"row {number} ({fields[0] or line!r}): {p}"
                     for p in row_problems(fields, options.bin_dir)]
    if not executables:
        failures.append("no rows")
    failures += [f"{exe} listed {executables.count(exe)} times" for exe in sorted(set(executables))
                 if executables.count(exe) > 1]
    failures += [f"no row for {exe}" for exe in options.require if exe not in executables]

    for failure in failures:
        print(f"FAIL {options.manifest}: {failure}")
    if failures:
        sys.exit(1)
    print(f"PASS {options.manifest}: {len(executables)} rows")


if __name__ == "__main__":
    main()
