"""Tests of what every command of the suite does alike: --version, the short options, the
"did you mean" of a near miss, the one usage form; and ./run.sh --list, which lists the
programs and the targets with their builds."""

import os
import re
import subprocess

import pytest

from pibench_driver import __main__ as driver_main
from pibench_driver import fleet, options, paths, plan, run, suite_test, targets
from pibench_report import __main__ as report_main, suite_version
from pibench_report.archive import cli as archive_cli, views as archive_views
from pibench_report.options_table import option_names

TARGETS = ["x86", "x86-64", "host"]


def git(root, *args):
    return subprocess.run(["git", "-C", str(root)] + list(args), capture_output=True,
                          text=True, check=True).stdout


def test_the_suite_version_of_a_checkout(tmp_path):
    assert suite_version.suite_commit(str(tmp_path)) == {"commit": None, "changes": None}
    assert suite_version.text(str(tmp_path)) == "not a git checkout: no commit known"
    git(tmp_path, "init", "-q")
    (tmp_path / "a.txt").write_text("one\n")
    git(tmp_path, "add", "a.txt")
    git(tmp_path, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "one")
    head = git(tmp_path, "rev-parse", "HEAD").strip()
    assert suite_version.text(str(tmp_path)) == "commit %s, no changes in the checkout" % head
    (tmp_path / "a.txt").write_text("two\n")
    assert suite_version.text(str(tmp_path)) == "commit %s, with changes in the checkout" % head


# (the command's name, its main function) of the four commands
COMMANDS = [("./run.sh", run.main), ("./test.sh", suite_test.main), ("./fleet.sh", fleet.main),
            ("./report.sh", report_main.main)]


@pytest.mark.parametrize("name, main", COMMANDS)
@pytest.mark.parametrize("flag", ["--version", "-V"])
def test_every_command_says_its_version(name, main, flag, capsys):
    with pytest.raises(SystemExit) as ended:
        main([flag])
    assert ended.value.code == 0
    # the checkout's commit and changes, as git says them
    head = git(paths.ROOT, "rev-parse", "HEAD").strip()
    changed = bool(git(paths.ROOT, "status", "--porcelain", "--untracked-files=no").strip())
    assert capsys.readouterr().out == "%s of the benchmark suite: commit %s, %s in the checkout\n" \
        % (name, head, "with changes" if changed else "no changes")


def test_the_short_options_of_run():
    args = options.parse(["-t", "x86", "-p", "dhry", "-r", "3", "-n"], TARGETS, TARGETS)
    assert (args.targets, args.programs, args.repeat, args.dry_run) == (["x86"], ["dhry"], 3, True)
    args = options.parse(["-tx86", "--target", "host"], TARGETS, TARGETS)
    assert (args.targets, args.dry_run) == (["x86", "host"], False)


def test_the_short_options_of_report():
    args = report_main.parser().parse_args(["-t", "x86", "-p", "dhrystone", "-o", "out", "r"])
    assert (args.target, args.program, args.output, args.results) == \
        ("x86", "dhrystone", "out", ["r"])


def test_a_short_option_means_one_thing_in_every_command():
    tables = [options.OPTIONS, suite_test.OPTIONS, fleet.OPTIONS, fleet.ANSIBLE_OPTIONS,
              report_main.OPTIONS, archive_cli.ARCHIVE_OPTIONS, archive_views.VIEW_OPTIONS]
    meaning = {}
    for table in tables:
        for option in table:
            if option.short:
                meaning.setdefault(option.short, set()).add(option.name)
    assert {short: names for short, names in meaning.items() if len(names) > 1} == {}
    # the common ones of ./run.sh have theirs, and --version and --help theirs everywhere
    assert {meaning[s].pop() for s in ("-t", "-p", "-r", "-n")} == \
        {"--target", "--program", "--repeat", "--dry-run"}
    for table in (options.OPTIONS, suite_test.OPTIONS, fleet.OPTIONS, report_main.OPTIONS):
        assert [o.short for o in table if o.name == "--version"] == ["-V"]


@pytest.mark.parametrize("argv, message", [
    (["--target", "x86_64"], "Unknown target: x86_64, did you mean x86-64? (x86, x86-64, host)"),
    (["--tagret", "x86"], "Unknown option: --tagret, did you mean --target? (see ./run.sh --help)"),
    (["--repaet=3"], "Unknown option: --repaet=3, did you mean --repeat? (see ./run.sh --help)"),
    (["--dryrun"], "Unknown option: --dryrun, did you mean --dry-run? (see ./run.sh --help)"),
    (["--frobnicate"], "Unknown option: --frobnicate (see ./run.sh --help)"),
    (["--target", "sparc"], "Unknown target: sparc (x86, x86-64, host)")])
def test_run_names_the_near_miss(argv, message):
    with pytest.raises(options.Refused) as refused:
        options.parse(argv, TARGETS, TARGETS)
    assert str(refused.value) == message


@pytest.mark.parametrize("name, why", [
    ("dhrystne", "Unknown program: dhrystne, did you mean dhrystone? (dhry, dhrystone)"),
    ("dhyr", "Unknown program: dhyr, did you mean dhry? (dhry, dhrystone)"),
    ("linpack", "Unknown program: linpack (dhry, dhrystone)")])
def test_a_near_miss_of_a_program(name, why):
    assert plan.refusal(name, ["dhry", "dhrystone"], [], ["x86"]) == why


def test_test_names_the_near_miss(capsys):
    assert suite_test.main(["x86_64"]) == 2
    assert capsys.readouterr().err == "Unknown target: x86_64, did you mean x86-64? (%s)\n" \
        % ", ".join(targets.tree_targets())


def test_fleet_names_the_near_miss(capsys):
    assert fleet.main(["--one-at-time", "hosts.ini"]) == 2
    assert capsys.readouterr().err == "Unknown option: --one-at-time, did you mean " \
        "--one-at-a-time? (see ./fleet.sh --help)\n"


def test_report_names_the_near_miss(capsys):
    with pytest.raises(SystemExit) as ended:
        report_main.main(["--basline", "x86", "results"])
    assert ended.value.code == 2
    assert capsys.readouterr().err.splitlines()[-1] == \
        "./report.sh: error: unrecognized arguments: --basline, did you mean --baseline?"


def test_one_usage_form(monkeypatch, capsys):
    monkeypatch.setenv("COLUMNS", "100")
    usages = [options.parser(TARGETS, TARGETS).format_usage(), suite_test.parser().format_usage(),
              fleet.parser().format_usage(), report_main.parser().format_usage()]
    assert [u.split()[:2] for u in usages] == [["usage:", "./run.sh"], ["usage:", "./test.sh"],
                                               ["usage:", "./fleet.sh"], ["usage:", "./report.sh"]]
    assert driver_main.main([]) == 2
    assert capsys.readouterr().err.startswith("usage: python3 -m pibench_driver ")


def listed(out):
    """./run.sh --list's target lines: {target: [its executables]}."""
    lines = out.splitlines()
    at = next(i for i, l in enumerate(lines) if l.startswith("Targets"))
    return {l.split()[0].rstrip(":"): l.split()[1:] for l in lines[at + 1:] if l.startswith("  ")}


def test_run_lists_programs_and_targets(capsys):
    assert run.main(["--list"]) == 0
    out = capsys.readouterr().out
    table = plan.builds_table(paths.ROOT)
    # each target --target takes, with the executables of its builds in the table's order
    assert listed(out) == {name: [exe for program, t, exe in table
                                  if t == targets.target(name).builds]
                           for name in targets.runnable_targets()}
    programs = list(dict.fromkeys(program for program, t, exe in table))
    lines = out.splitlines()
    assert lines[0].startswith("Programs")
    assert [l.split()[0] for l in lines[1:1 + len(programs)]] == programs
    assert re.search(r"taken by default here: (\S+, )*\S+$", next(
        l for l in lines if l.startswith("Targets")))


def test_x86_and_x86_64_have_the_same_file_programs():
    table = plan.builds_table(paths.ROOT)
    files = {t: [p for p, target, exe in table if target == t and p in ("platterpacer",
                                                                        "sharepacer")]
             for t in ("x86", "x86-64")}
    assert sorted(files["x86"]) == sorted(files["x86-64"]) == ["platterpacer", "sharepacer"]


README = os.path.join(paths.ROOT, "README.md")


def readme_option_names(heading):
    """The option names of the README's table that follows the line heading, in the order
    its rows name them (each name once; -vv, a count given again, left out)."""
    lines = open(README, encoding="utf-8").read().splitlines()
    at = lines.index(heading)
    rows = []
    for line in lines[at + 1:]:
        if rows and not line.startswith("|"):
            break
        if line.startswith("|"):
            rows.append(line)
    names = []
    for row in rows[2:]:
        cell = row[2:].split(" | ", 1)[0]
        names += [n for n in re.findall(r"`(-{1,2}[A-Za-z][-A-Za-z]*)", cell)
                  if not re.fullmatch(r"-(\w)\1+", n)]
    return list(dict.fromkeys(names))


@pytest.mark.parametrize("heading, table", [
    ("`./run.sh` options:", options.OPTIONS),
    ("`./fleet.sh`'s own options:", fleet.OPTIONS),
    ("Ansible's options that reach `ansible-playbook` as they are (any other option is refused",
     fleet.ANSIBLE_OPTIONS)])
def test_the_readme_tables_of_options(heading, table):
    assert readme_option_names(heading) == option_names(table)
