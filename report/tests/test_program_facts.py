# Tests that what the suite says of each program outside its record agrees with the record
# (programs/<program>.py), where its results files, normal exit status and needs are declared
# once: the results files its C++ sources open, the programs the builds table builds, the
# results-file cases' table, and the README's programs table, exit statuses, program
# sections and Layout rows.
import ast
import os
import re
import shlex
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report.programs import ORDER, PROGRAMS  # noqa: E402

# a C++ source opening its results file by name: ResultsFile results("Dhry.txt", ...)
OPENS_BY_NAME = re.compile(r'\bResultsFile\s+\w+\s*\(\s*"([^"]+)"')
OPENS = re.compile(r"\bResultsFile\b")
BUILD_FUNCTION = re.compile(r"^\s*function\(\s*(\w+)_build\s*\)", re.M)
SKIPPED_FOLDERS = {".git", "results", "__pycache__"}  # and the build trees, build*/


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def build_rows():
    """(program, target, executable, settings) of every row of cmake/builds.cmake, the
    settings as a dict of each keyword's first value."""
    source = re.sub(r"#.*", "", read("cmake", "builds.cmake"))
    rows = []
    for body in re.findall(r'\bsuite_build\(((?:"[^"]*"|[^")])*)\)', source):
        words = shlex.split(body)
        settings = {word: words[i + 1] for i, word in enumerate(words[3:-1], 3)
                    if re.fullmatch(r"[A-Z]+", word)}
        rows.append((words[0], words[1], words[2], settings))
    return rows


def build_folders():
    """program -> the folder (relative to the checkout) whose CMakeLists.txt defines its
    <program>_build function."""
    folders = {}
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("build")]
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                for program in BUILD_FUNCTION.findall(f.read()):
                    folders[program] = os.path.relpath(folder, ROOT)
    return folders


def program_sources(program, folders):
    """The C++ sources of the program (not its tests or fuzz targets) in its folder: all of
    them where the folder builds one program, else those named after it."""
    folder = folders[program]
    shared = sum(1 for f in folders.values() if f == folder) > 1
    return sorted(os.path.join(folder, name) for name in os.listdir(os.path.join(ROOT, folder))
                  if name.endswith(".cpp") and not re.search(r"_(test|fuzz)\.cpp$", name)
                  and (not shared or name.startswith(program)))


def markdown_table(text, header):
    """The rows (lists of cells, without the header and its rule) of the README table whose
    header line begins with header."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(header))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split(" | ")])
    return rows


def section(text, heading):
    """The README's text from the heading line to the next heading of its level or above."""
    level = heading.split(" ")[0]
    start = text.index("\n" + heading + "\n")
    end = re.search(r"\n#{1,%d} " % len(level), text[start + 1:])
    return text[start:start + 1 + end.start()] if end else text[start:]


README = read("README.md")
PROGRAMS_PART = section(README, "## The programs")


def test_every_program_built_has_a_record_and_every_record_a_build():
    built = {row[0] for row in build_rows()}
    assert built == set(ORDER)


@pytest.mark.parametrize("program", ORDER)
def test_the_results_files_the_sources_and_builds_open_are_the_declared(program):
    # by name in its sources, or through its builds' RESULTS where the build names it
    sources = program_sources(program, build_folders())
    texts = [read(path) for path in sources]
    assert any(OPENS.search(text) for text in texts), \
        "none of %s opens a results file" % sources
    opened = {name for text in texts for name in OPENS_BY_NAME.findall(text)}
    opened |= {settings["RESULTS"] for p, _, _, settings in build_rows()
               if p == program and "RESULTS" in settings}
    assert opened == set(PROGRAMS[program].files)


def test_the_results_file_cases_name_declared_files():
    tree = ast.parse(read("common", "results_e2e.py"))
    [table] = [node.value for node in tree.body if isinstance(node, ast.Assign)
               and [t.id for t in node.targets if isinstance(t, ast.Name)] == ["PROGRAMS"]]
    cases = ast.literal_eval(table)
    assert cases
    for program, (name, _args, _typed) in cases.items():
        if name is None:  # the build names it: --results
            assert len(PROGRAMS[program].files) > 1
        else:
            assert name in PROGRAMS[program].files, program


def test_the_readme_programs_table():
    rows = markdown_table(PROGRAMS_PART, "| Program | Measures | Results file |")
    assert [row[0].split()[0] for row in rows] == ORDER
    for row in rows:
        assert re.findall(r"`([^`]+)`", row[-1]) == PROGRAMS[row[0].split()[0]].files, row


def test_the_readme_exit_statuses():
    said = {}
    for status, when in markdown_table(PROGRAMS_PART, "| Status | When |"):
        for listed in re.findall(r"a normal run of ([^;|]+)", when):
            for name in re.split(r",\s*|\s+and\s+", listed.strip()):
                assert name not in said, name
                said[name] = int(status)
    assert said == {name: PROGRAMS[name].normal_status for name in ORDER}


def test_each_program_has_its_readme_section():
    headings = re.findall(r"^### (.+?):", PROGRAMS_PART, re.M)
    named = {word for heading in headings for word in re.split(r",\s*|\s+and\s+", heading)}
    assert set(ORDER) <= named


def test_the_readme_layout_names_each_program_folder_once():
    rows = markdown_table(section(README, "## Layout"), "| Folder | Holds |")
    folders = [row[0].strip("`") for row in rows]
    assert sorted(folders) == sorted(set(folders))
    for program, folder in build_folders().items():
        assert folder + "/" in folders, program
