"""Tests of ./fleet.sh's driver (pibench_driver.fleet): its options, the inventory's checks,
the playbook's variables, the summary of the hosts and the report page, with ansible,
ansible-playbook and report.sh stand-ins and a git checkout of a few files."""

import os
import re
import subprocess
import tarfile

import pytest

from conftest import tool
from pibench_driver import fleet, paths

# The playbook stand-in: notes its arguments, keeps the variables file and the archive's
# names, and writes hosts.tsv in the fleet's folder from $HOSTS_TSV (none where it is unset).
PLAYBOOK = """\
echo "$*" >{calls}/playbook.args
echo "log=$ANSIBLE_LOG_PATH skipped=$ANSIBLE_DISPLAY_SKIPPED_HOSTS" >>{calls}/playbook.args
while [ $# -gt 0 ]; do case "$1" in -e) vars=${{2#@}}; shift ;; esac; shift; done
cp "$vars" {calls}/vars.yml
archive=$(sed -n 's/^fleet_archive: !unsafe "\\(.*\\)"$/\\1/p' "$vars")
local=$(sed -n 's/^fleet_local: !unsafe "\\(.*\\)"$/\\1/p' "$vars")
tar -tzf "$archive" | sort >{calls}/archive.names
[ -n "$HOSTS_TSV" ] && printf "$HOSTS_TSV" >"$local/hosts.tsv"
exit ${{PLAYBOOK_STATUS:-0}}
"""


@pytest.fixture
def checkout(tmp_path, monkeypatch):
    """A git checkout as the suite (a file tracked and deleted, one not tracked), stand-ins
    for Ansible with an inventory of two hosts, and Ansible installed."""
    root = tmp_path / "suite"
    (root / "fleet").mkdir(parents=True)
    (root / "fleet" / "run.yml").write_text("- hosts: all\n")
    (root / "gone.txt").write_text("x\n")
    tool(root, "report.sh", 'echo "report $*" >>%s/report.args\n[ -z "$REPORT_FAILS" ] || '
                            '{ echo "report: cannot read"; exit 1; }\nmkdir -p report\n' % tmp_path)
    git = lambda *args: subprocess.run(["git", "-C", str(root)] + list(args), check=True,
                                       capture_output=True)
    git("init", "-q")
    git("add", "fleet/run.yml", "gone.txt", "report.sh")
    os.remove(root / "gone.txt")
    (root / "untracked.txt").write_text("y\n")
    monkeypatch.setattr(paths, "ROOT", str(root))
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    tool(bin_dir, "ansible", 'echo "  hosts (${HOSTS:-2}):"\necho "    a"\necho "    b"\n')
    tool(bin_dir, "ansible-playbook", PLAYBOOK.format(calls=tmp_path))
    tool(bin_dir, "dpkg-query", 'echo "install ok installed"\n')
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    for name in ("HOSTS", "HOSTS_TSV", "PLAYBOOK_STATUS", "REPORT_FAILS", "ANSIBLE_LOG_PATH",
                 "ANSIBLE_DISPLAY_SKIPPED_HOSTS"):
        monkeypatch.delenv(name, raising=False)
    inventory = tmp_path / "hosts.ini"
    inventory.write_text("a\nb\n")
    return root, tmp_path, str(inventory)


TOOK = re.compile(r"took (\d+ s|\d+ min \d\d s)")


def test_a_fleet_run_of_two_hosts_one_failed(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/pi-1\t0:07:05.123456\t-\n"
                                    "b\tfailed\t-\t-\tunreachable: no route\\twith a tab\n")
    assert fleet.main(["--one-at-a-time", inventory, "--note", "it's {{ x }}", "--repeat", "3"]) == 1
    [made] = os.listdir(root / "results")
    assert re.fullmatch(r"fleet-\d{8}-\d{6}", made)
    out = root / "results" / made
    lines = [TOOK.sub("took T", l) if l.startswith("Fleet run of") else l
             for l in capsys.readouterr().out.splitlines()]
    assert lines == ["Fleet run of 2 host(s) into %s" % out, "",
                     "Fleet run of 2 host(s) in %s took T:" % out,
                     "  a: ./run.sh took 7 min 05 s, results in a/pi-1",
                     "  b: FAILED: unreachable: no route\twith a tab", "",
                     "Report page: %s/report/report.html" % out,
                     "1 of 2 host(s) ran; 1 failed"]
    args = open(folder / "playbook.args").read().splitlines()
    assert re.fullmatch(r"-i %s --forks 2 -e @\S+/vars.yml %s/fleet/run.yml" % (inventory, root), args[0])
    assert args[1] == "log=%s/ansible.log skipped=false" % out
    # every text of the variables as it is, never a template
    vars_file = open(folder / "vars.yml").read().splitlines()
    assert vars_file[1:] == ['fleet_local: !unsafe "%s"' % out, "fleet_serial: 1", "fleet_run_options:",
                             '  - !unsafe "--note"', '  - !unsafe "it\'s {{ x }}"',
                             '  - !unsafe "--repeat"', '  - !unsafe "3"']
    assert re.fullmatch(r'fleet_archive: !unsafe "\S+/checkout.tar.gz"', vars_file[0])
    # the tracked files that are there, nothing else; the work folder removed
    assert open(folder / "archive.names").read().splitlines() == ["fleet/run.yml", "report.sh"]
    assert not [n for n in os.listdir(folder) if n.startswith("fleet.")]
    assert open(folder / "report.args").read() == "report -o report --fleet-hosts hosts.tsv a/pi-1\n"


def test_all_hosts_ran(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS", "1")
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/x\t1:00:00.5\t-\n")
    assert fleet.main([inventory]) == 0
    lines = capsys.readouterr().out.splitlines()
    assert lines[3] == "  a: ./run.sh took 1 h 00 min 00 s, results in a/x"
    assert lines[-1] == "1 of 1 host(s) ran; 0 failed"
    assert open(folder / "vars.yml").read().splitlines()[2:] == ["fleet_serial: 0", "fleet_run_options: []"]
    # a second run gets a folder of its own
    assert fleet.main([inventory]) == 0
    assert len(os.listdir(root / "results")) == 2


@pytest.mark.parametrize("hosts_tsv, report_fails, shown, errors", [
    ("b\tfailed\t-\t-\tno route\n", False, "No report page: no host gave results", []),
    ("a\tok\ta/x\t0:00:01\t-\n", True, None, ["report: cannot read", "No report page was written (see %s/report.txt)"]),
])
def test_the_report_page_not_written(checkout, monkeypatch, capsys, hosts_tsv, report_fails, shown, errors):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS", "1")
    monkeypatch.setenv("HOSTS_TSV", hosts_tsv)
    if report_fails:
        monkeypatch.setenv("REPORT_FAILS", "1")
    fleet.main([inventory])
    [made] = os.listdir(root / "results")
    out = capsys.readouterr()
    if shown:
        assert shown in out.out.splitlines()
    assert out.err.splitlines() == [e % (root / "results" / made) if "%s" in e else e for e in errors]


def test_a_playbook_that_ended_before_listing_its_hosts(checkout, monkeypatch, capsys):
    root, _, inventory = checkout
    monkeypatch.setenv("PLAYBOOK_STATUS", "4")
    assert fleet.main([inventory]) == 1
    [made] = os.listdir(root / "results")
    assert capsys.readouterr().err == (
        "The fleet run ended with status 4 before it listed its hosts (log: %s/ansible.log)\n"
        % (root / "results" / made))


# Refusals before anything runs: (arguments, hosts in the inventory, status, the error's end)
REFUSALS = [
    (["none.ini"], 2, 2, "The inventory file none.ini does not exist\n"),
    (["INVENTORY"], 0, 2, "No hosts in the inventory INVENTORY\n"),
    (["-x", "INVENTORY"], 2, 2, "Unknown option: -x (see ./fleet.sh --help)\n"),
    ([], 2, 2, "The run.sh options: see ./run.sh --help.\n"),
]


@pytest.mark.parametrize("args, hosts, status, error", REFUSALS)
def test_refusals(checkout, monkeypatch, capsys, args, hosts, status, error):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS", str(hosts))
    try:
        code = fleet.main([inventory if a == "INVENTORY" else a for a in args])
    except SystemExit as stop:  # refused by the options' parser
        code = stop.code
    assert code == status
    out = capsys.readouterr()
    assert out.err.replace(inventory, "INVENTORY").endswith(error)
    assert not os.path.exists(folder / "playbook.args") and not os.path.exists(root / "results")


def test_a_list_of_hosts_is_an_inventory(checkout, monkeypatch):
    root, folder, _ = checkout
    monkeypatch.setenv("HOSTS", "0")
    assert fleet.main(["a,b,"]) == 2  # passed to Ansible, which found none


def test_without_ansible_playbook(checkout, monkeypatch, capsys):
    _, folder, inventory = checkout
    os.remove(folder / "bin" / "ansible-playbook")
    monkeypatch.setenv("PATH", str(folder / "bin"))
    assert fleet.main([inventory]) == 1
    assert capsys.readouterr().err == "No ansible-playbook here (package ansible)\n"


def test_not_a_git_checkout(checkout, monkeypatch, capsys, tmp_path):
    _, _, inventory = checkout
    bare = tmp_path / "plain"
    bare.mkdir()
    monkeypatch.setattr(paths, "ROOT", str(bare))
    assert fleet.main([inventory]) == 1
    assert capsys.readouterr().err == "%s is not a git checkout: the fleet copies its tracked files\n" % bare
    assert not os.path.exists(bare / "results")


def test_the_help_is_made_from_the_options(capsys):
    with pytest.raises(SystemExit) as stop:
        fleet.main(["--help"])
    assert stop.value.code == 0
    out = capsys.readouterr().out
    assert out.startswith("usage: ./fleet.sh [--one-at-a-time] INVENTORY [run.sh options]\n")
    for option in ("--one-at-a-time", "INVENTORY", "run.sh options", "-h, --help"):
        assert re.search(r"^  %s " % re.escape(option), out, re.M), option
