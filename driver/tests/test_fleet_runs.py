"""Tests of ./fleet.sh's driver as Ansible users run it: Ansible's own options passed to
ansible-playbook and those refused, the refusals before anything runs, --retry into the same
fleet folder, and SIGTERM stopping the hosts' runs (the stop playbook), with stand-ins for
ansible-inventory, ansible-playbook and report.sh (those of test_fleet)."""

import json
import os
import re
import signal

import pytest

from conftest import fleet_folders, tool
from test_fleet import checkout  # noqa: F401 - the fixture
from pibench_driver import fleet


def playbook_calls(folder):
    return open(folder / "playbook.args").read().splitlines()


def vars_of(folder):
    return open(folder / "vars.yml").read().splitlines()


# (the arguments, with INV for the inventory; what reaches ansible-playbook between the
# inventory and the variables file; the run.sh options)
PASSED = [
    (["--limit", "b", "-K", "INV"], "--forks 2 --limit b --ask-become-pass", []),
    (["-l", "a:b", "-f", "1", "-u", "pi", "--private-key", "/k/id", "-T", "9", "-k", "-vvv", "INV",
      "--", "--program", "dhry", "-v"],
     "--forks 1 --limit a:b --user pi --private-key /k/id --timeout 9 --ask-pass -vvv",
     ["--program", "dhry", "-v"]),
    (["--key-file", "/k", "--verbose", "-v", "--ask-become-pass", "INV", "--limit", "x"],
     "--forks 2 --private-key /k --ask-become-pass -vv", ["--limit", "x"]),
    (["INV", "--", "--", "--note", "--"], "--forks 2", ["--", "--note", "--"]),
]


@pytest.mark.parametrize("args, passed, run_options", PASSED)
def test_ansible_options_reach_ansible_playbook(checkout, monkeypatch, args, passed, run_options):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/x\t0:00:01\t-\n")
    assert fleet.main([inventory if a == "INV" else a for a in args]) == 0
    call = playbook_calls(folder)[0]
    assert re.fullmatch(r"-i %s %s -e @\S+/vars.yml %s/fleet/run.yml"
                        % (re.escape(inventory), re.escape(passed), root), call), call
    listed = [l for l in vars_of(folder) if l.startswith("  - ")]
    assert listed == ['  - !unsafe %s' % json.dumps(o) for o in run_options]


def test_extra_vars_are_data_never_templates(checkout, monkeypatch):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/x\t0:00:01\t-\n")
    # (Ansible's own variables are refused: test_fleet_hostile)
    assert fleet.main(["-e", "board_python=/usr/bin/python3", "-e",
                       "x={{ lookup('pipe', 'id') }}", "--extra-vars", "empty=", inventory]) == 0
    assert vars_of(folder)[:3] == ['"board_python": !unsafe "/usr/bin/python3"',
                                   '"x": !unsafe "{{ lookup(\'pipe\', \'id\') }}"',
                                   '"empty": !unsafe ""']
    # no -e of its own for ansible-playbook: the variables go in the fleet's file alone
    assert playbook_calls(folder)[0].count(" -e ") == 1


# Refusals: (the arguments, with INV for the inventory; what stderr says), each status 2,
# nothing run and no fleet folder made
REFUSED = [
    (["none.ini"], "The inventory file none.ini does not exist"),
    (["LOOP"], "The inventory file LOOP cannot be read: Too many levels of symbolic links"),
    (["EMPTY"], "No hosts in the inventory EMPTY"),
    (["-x", "INV"], "Unknown option: -x (see ./fleet.sh --help)"),
    (["--vault-password-file", "v.sh", "INV"], "Unknown option: --vault-password-file (see ./fleet.sh --help)"),
    (["-e", "@vars.yml", "INV"], "-e/--extra-vars takes NAME=VALUE alone, its value as data (@FILE, "
                                 "YAML and JSON are refused: they can run templates here): @vars.yml"),
    (["-e", '{"a": "{{ 1 }}"}', "INV"], "-e/--extra-vars takes NAME=VALUE alone, its value as data "
                                        "(@FILE, YAML and JSON are refused: they can run templates "
                                        'here): {"a": "{{ 1 }}"}'),
    (["-e", "1x=2", "INV"], "-e/--extra-vars takes NAME=VALUE alone, its value as data (@FILE, "
                            "YAML and JSON are refused: they can run templates here): 1x=2"),
    (["-e", "fleet_local=/tmp", "INV"], "-e/--extra-vars cannot set the fleet's own variable fleet_local"),
    (["--forks", "0", "INV"], "argument -f/--forks: not a whole number above 0: '0' (see ./fleet.sh --help)"),
    (["--poll", "1.5", "INV"], "argument --poll: not a whole number above 0: '1.5' (see ./fleet.sh --help)"),
    (["--retry", "RESULTS", "INV", "--program", "x"], "--retry runs the hosts again with the run.sh "
                                                      "options of their first run: give nothing "
                                                      "after the inventory"),
    (["--limit", "a", "--retry", "RESULTS"], "--retry takes the hosts that did not run: no --limit with it"),
    (["--retry", "RESULTS"], "RESULTS is not a fleet folder (no fleet.json in it)"),
]


@pytest.mark.parametrize("args, error", REFUSED)
def test_refusals_each_in_one_line_with_status_2(checkout, monkeypatch, capsys, args, error):
    root, folder, inventory = checkout
    os.symlink("LOOP", folder / "LOOP")
    empty = folder / "EMPTY"
    empty.write_text("")
    (root / "results").mkdir()
    names = {"INV": inventory, "LOOP": str(folder / "LOOP"), "EMPTY": str(empty),
             "RESULTS": str(root / "results")}
    monkeypatch.setenv("HOSTS", "0" if "EMPTY" in args else "2")
    try:
        code = fleet.main([names.get(a, a) for a in args])
    except SystemExit as stop:  # refused by the options' parser
        code = stop.code
    err = capsys.readouterr().err
    for name, path in names.items():
        err = err.replace(path, name)
    assert (code, err) == (2, error + "\n")
    assert not os.path.exists(folder / "playbook.args") and fleet_folders(root / "results") == []


def test_a_limit_that_matched_no_host(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS_TSV", "\n")  # a table without rows
    assert fleet.main(["--limit", "nosuch", inventory]) == 2
    said = capsys.readouterr()
    assert said.out.startswith("Fleet run of the host(s) matching --limit nosuch into %s/results/fleet-"
                               % root)
    assert said.err == "No host of the inventory %s matched the --limit given\n" % inventory


def test_retry_runs_the_hosts_that_did_not_run_into_the_same_folder(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS", "3")
    monkeypatch.setenv("INVENTORY_JSON", json.dumps({"all": {"hosts": ["a", "b", "c"]}}))
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/a-1\t0:00:05\t-\n"
                                    "b\tfailed\tb/b-1\t0:00:01\trunning ./run.sh: status 1: x\n"
                                    "c\tinterrupted\t-\t-\tinterrupted by SIGINT: y\n")
    assert fleet.main(["--one-at-a-time", inventory, "--program", "dhry"]) == 1
    [made] = fleet_folders(root / "results")
    out = root / "results" / made
    assert open(out / "hosts.retry").read() == "b\nc\n"
    (out / "b" / "b-1").mkdir(parents=True)
    (out / "b" / "console.txt").write_text("first\n")
    capsys.readouterr()

    # b runs, c fails again: the table keeps the hosts' order, the page is made over all
    monkeypatch.setenv("HOSTS_TSV", "b\tok\tb/b-2\t0:00:07\t-\nc\tfailed\t-\t-\tunreachable: z\n")
    os.remove(folder / "report.args")
    assert fleet.main(["-K", "--retry", str(out), inventory]) == 1
    call = playbook_calls(folder)[0]
    assert re.fullmatch(r"-i %s --forks 3 --limit @%s/hosts.retry --ask-become-pass -e @\S+/vars.yml "
                        r"%s/fleet/run.yml" % (inventory, out, root), call), call
    assert [l for l in vars_of(folder) if l.startswith("  - ")] == ['  - !unsafe "--program"',
                                                                   '  - !unsafe "dhry"']
    assert "fleet_serial: 0" in vars_of(folder)
    assert fleet_folders(root / "results") == [made]
    assert open(out / "hosts.tsv").read() == ("a\tok\ta/a-1\t0:00:05\t-\nb\tok\tb/b-2\t0:00:07\t-\n"
                                              "c\tfailed\t-\t-\tunreachable: z\n")
    assert open(out / "hosts.retry").read() == "c\n"
    assert open(out / "retried-1" / "b" / "console.txt").read() == "first\n"
    assert not os.path.exists(out / "b")
    assert open(folder / "report.args").read() == "report -o report --fleet-hosts hosts.tsv a/a-1 b/b-2\n"
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == "Retry of 2 host(s) into %s (their earlier folders moved to %s/retried-1)" % (out, out)
    assert re.fullmatch(r"Retry of 2 host\(s\) in %s took \d+ s:" % out, lines[2])
    assert lines[3:6] == ["  a: ./run.sh took 5 s, results in a/a-1",
                          "  b: ./run.sh took 7 s, results in b/b-2", "  c: FAILED: unreachable: z"]
    assert lines[-2] == "2 of 3 host(s) ran; 1 failed"

    # every host ran at last: the retry file goes, and a retry then has nothing to do
    monkeypatch.setenv("HOSTS_TSV", "c\tok\tc/c-3\t0:00:02\t-\n")
    assert fleet.main(["--retry", str(out), inventory]) == 0
    assert not os.path.exists(out / "hosts.retry")
    assert not os.path.exists(out / "retried-2")  # c had no folder to set aside
    os.remove(folder / "playbook.args")
    assert fleet.main(["--retry", str(out)]) == 0
    assert capsys.readouterr().out.splitlines()[-1] == "Every host of %s ran: none to run again" % out
    assert not os.path.exists(folder / "playbook.args")


@pytest.mark.parametrize("record, error", [
    ("{", "is not the record of a fleet run"),
    ('{"inventory": 1, "run_options": []}', "is not the record of a fleet run"),
    ('{"inventory": "x", "run_options": ["a", 2]}', "is not the record of a fleet run"),
    ("[" * 100000, "is not the record of a fleet run"),
    ('{"inventory": "x", "run_options": [%s"a"]}' % ('"a", ' * 300000),
     "is not the record of a fleet run: larger than 1 MB"),
], ids=["cut", "inventory", "option", "nested", "large"])
def test_retry_of_a_damaged_record(checkout, capsys, record, error):
    root, folder, _ = checkout
    fleet_folder = folder / "fleet-x"
    fleet_folder.mkdir()
    (fleet_folder / "fleet.json").write_text(record)
    assert fleet.main(["--retry", str(fleet_folder)]) == 2
    assert capsys.readouterr().err == "%s/fleet.json %s\n" % (fleet_folder, error)


def test_retry_when_the_inventory_lost_the_host(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    fleet_folder = folder / "fleet-x"
    fleet_folder.mkdir()
    (fleet_folder / "fleet.json").write_text(json.dumps({"inventory": inventory, "run_options": []}))
    (fleet_folder / "hosts.tsv").write_text("gone\tfailed\t-\t-\tunreachable\n")
    assert fleet.main(["--retry", str(fleet_folder), inventory]) == 2
    assert capsys.readouterr().err == ("The inventory %s no longer has the host(s) gone of %s\n"
                                       % (inventory, fleet_folder))


# The playbook stand-in for a run stopped by SIGTERM: run.yml sends it to ./fleet.sh and
# waits for the SIGINT that ./fleet.sh passes on; stop.yml writes the table of $STOP_TSV.
STOPPED = """\
echo "$*" >>{calls}/playbook.args
while [ $# -gt 0 ]; do case "$1" in -e) vars=${{2#@}}; shift ;; esac; playbook=$1; shift; done
cp "$vars" {calls}/vars-$(basename "$playbook" .yml).yml
table=$(sed -n 's/^fleet_table: !unsafe "\\(.*\\)"$/\\1/p' "$vars")
case "$playbook" in
  */run.yml) trap 'echo INT >>{calls}/signals; exit 99' INT; kill -TERM $PPID
             i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done; exit 98 ;;
  */stop.yml) printf "$STOP_TSV" >"$table" ;;
esac
"""


def test_sigterm_stops_every_hosts_run_and_lists_them_interrupted(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    tool(folder / "bin", "ansible-playbook", STOPPED.format(calls=folder))
    monkeypatch.setenv("STOP_TSV", "a\tok\ta/a-1\t-\t-\n"
                                   "b\tinterrupted\tb/b-1\t-\tinterrupted by SIGTERM: status 143\n")
    handlers = {n: signal.getsignal(n) for n in (signal.SIGINT, signal.SIGTERM)}
    assert fleet.main(["-K", "-u", "pi", inventory, "--program", "dhry"]) == 128 + signal.SIGTERM
    assert open(folder / "signals").read() == "INT\n"
    run, stop = playbook_calls(folder)
    assert run.startswith("-i %s --forks 2 --user pi --ask-become-pass -e @" % inventory)
    # the same hosts and connection, no become password asked again
    assert re.fullmatch(r"-i %s --forks 2 --user pi -e @\S+/vars.yml %s/fleet/stop.yml"
                        % (inventory, root), stop), stop
    stop_vars = open(folder / "vars-stop.yml").read().splitlines()
    assert 'fleet_stopped_by: !unsafe "SIGTERM"' in stop_vars
    assert [l for l in stop_vars if l.startswith("fleet_token")] == \
        [l for l in open(folder / "vars-run.yml").read().splitlines() if l.startswith("fleet_token")]
    out = capsys.readouterr().out.splitlines()
    assert "=== SIGTERM: stopping every host's ./run.sh ===" in out
    assert "  a: ./run.sh ran, results in a/a-1" in out
    assert "  b: INTERRUPTED: interrupted by SIGTERM: status 143; its results in b/b-1" in out
    assert "1 of 2 host(s) ran; 0 failed, 1 interrupted" in out
    assert {n: signal.getsignal(n) for n in handlers} == handlers
