"""Tests of ./fleet.sh's driver (pibench_driver.fleet): its options, the inventory's checks,
the playbook's variables, the summary of the hosts and the report page, with ansible-inventory,
ansible-playbook and report.sh stand-ins and a git checkout of a few files; and hostile
inventory host names against the real Ansible, where it is installed."""

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

import pytest

from conftest import fleet_folders, tool

SUITE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SUITE, "report"))

from pibench_driver import fleet, paths  # noqa: E402

# The playbook stand-in: notes its arguments, keeps the variables file and the archive's
# names, and writes hosts.tsv in the fleet's folder from $HOSTS_TSV (none where it is unset).
PLAYBOOK = """\
echo "$*" >{calls}/playbook.args
echo "log=$ANSIBLE_LOG_PATH skipped=$ANSIBLE_DISPLAY_SKIPPED_HOSTS" >>{calls}/playbook.args
while [ $# -gt 0 ]; do case "$1" in -e) vars=${{2#@}}; shift ;; esac; shift; done
cp "$vars" {calls}/vars.yml
archive=$(sed -n 's/^fleet_archive: !unsafe "\\(.*\\)"$/\\1/p' "$vars")
table=$(sed -n 's/^fleet_table: !unsafe "\\(.*\\)"$/\\1/p' "$vars")
tar -tzf "$archive" | sort >{calls}/archive.names
[ -n "$HOSTS_TSV" ] && printf "$HOSTS_TSV" >"$table"
exit ${{PLAYBOOK_STATUS:-0}}
"""

# The inventory listing stand-in: notes its arguments and lists $INVENTORY_JSON, else the
# first $HOSTS (default 2) of the hosts a and b, as ansible-inventory --list does.
INVENTORY = """\
echo "$*" >{calls}/inventory.args
[ -n "$INVENTORY_JSON" ] && {{ printf '%s\\n' "$INVENTORY_JSON"; exit 0; }}
case ${{HOSTS:-2}} in 0) h= ;; 1) h='"a"' ;; *) h='"a", "b"' ;; esac
echo '{{"_meta": {{"hostvars": {{}}}}, "all": {{"children": ["ungrouped"]}}, "ungrouped": {{"hosts": ['"$h"']}}}}'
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
                            '{ printf "report: cannot read%%s\\n" "$REPORT_SAYS"; exit 1; }\n'
                            'mkdir -p report\n' % tmp_path)
    git = lambda *args: subprocess.run(["git", "-C", str(root)] + list(args), check=True,
                                       capture_output=True)
    git("init", "-q")
    git("add", "fleet/run.yml", "gone.txt", "report.sh")
    os.remove(root / "gone.txt")
    (root / "untracked.txt").write_text("y\n")
    monkeypatch.setattr(paths, "ROOT", str(root))
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    tool(bin_dir, "ansible-inventory", INVENTORY.format(calls=tmp_path))
    tool(bin_dir, "ansible-playbook", PLAYBOOK.format(calls=tmp_path))
    tool(bin_dir, "dpkg-query", 'echo "install ok installed"\n')
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    for name in ("HOSTS", "HOSTS_TSV", "PLAYBOOK_STATUS", "REPORT_FAILS", "REPORT_SAYS",
                 "INVENTORY_JSON", "ANSIBLE_LOG_PATH", "ANSIBLE_DISPLAY_SKIPPED_HOSTS"):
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
    [made] = fleet_folders(root / "results")
    assert re.fullmatch(r"fleet-\d{8}-\d{6}", made)
    out = root / "results" / made
    lines = [TOOK.sub("took T", l) if l.startswith("Fleet run of") else l
             for l in capsys.readouterr().out.splitlines()]
    assert lines == ["Fleet run of 2 host(s) into %s" % out, "",
                     "Fleet run of 2 host(s) in %s took T:" % out,
                     "  a: ./run.sh took 7 min 05 s, results in a/pi-1",
                     "  b: FAILED: unreachable: no route\twith a tab", "",
                     "Report page: %s/report/report.html" % out,
                     # the host that ran, into the archive beside the fleet folder (its stand-in
                     # results folder holds no report)
                     "Archived in %s/results/archive.sqlite: 0 runs (0 new), 0 reports added, "
                     "0 already there" % root,
                     "1 of 2 host(s) ran; 1 failed",
                     "To run again those that did not run: ./fleet.sh --retry %s %s" % (out, inventory)]
    args = open(folder / "playbook.args").read().splitlines()
    assert re.fullmatch(r"-i %s --forks 2 -e @\S+/vars.yml %s/fleet/run.yml" % (inventory, root), args[0])
    assert args[1] == "log=%s/ansible.log skipped=false" % out
    # every text of the variables as it is, never a template
    vars_file = open(folder / "vars.yml").read().splitlines()
    assert vars_file[1] == 'fleet_local: !unsafe "%s"' % out
    assert vars_file[4:] == ["fleet_serial: 1", "fleet_poll: 30", "fleet_run_limit: 86400",
                             "fleet_ssh_retries: 8", "fleet_run_options:",
                             '  - !unsafe "--note"', '  - !unsafe "it\'s {{ x }}"',
                             '  - !unsafe "--repeat"', '  - !unsafe "3"']
    assert re.fullmatch(r'fleet_archive: !unsafe "\S+/checkout.tar.gz"', vars_file[0])
    assert re.fullmatch(r'fleet_table: !unsafe "\S+/fleet\.\w+/hosts.tsv"', vars_file[2])
    assert vars_file[3] == 'fleet_token: !unsafe "%s-%s"' % (made, vars_file[3].split("-")[-1][:-1])
    # the table, the retry file and the record of the run in the fleet folder
    assert open(out / "hosts.tsv").read() == ("a\tok\ta/pi-1\t0:07:05.123456\t-\n"
                                              "b\tfailed\t-\t-\tunreachable: no route\twith a tab\n")
    assert open(out / "hosts.retry").read() == "b\n"
    assert json.load(open(out / "fleet.json")) == {
        "inventory": inventory, "run_options": ["--note", "it's {{ x }}", "--repeat", "3"]}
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
    assert open(folder / "vars.yml").read().splitlines()[4:] == [
        "fleet_serial: 0", "fleet_poll: 30", "fleet_run_limit: 86400", "fleet_ssh_retries: 8",
        "fleet_run_options: []"]
    assert not os.path.exists(root / "results" / fleet_folders(root / "results")[0] / "hosts.retry")
    # a second run gets a folder of its own
    assert fleet.main([inventory]) == 0
    assert len(fleet_folders(root / "results")) == 2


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
    [made] = fleet_folders(root / "results")
    out = capsys.readouterr()
    if shown:
        assert shown in out.out.splitlines()
    assert out.err.splitlines() == [e % (root / "results" / made) if "%s" in e else e for e in errors]


def test_a_playbook_that_ended_before_listing_its_hosts(checkout, monkeypatch, capsys):
    root, _, inventory = checkout
    monkeypatch.setenv("PLAYBOOK_STATUS", "4")
    assert fleet.main([inventory]) == 1
    [made] = fleet_folders(root / "results")
    assert capsys.readouterr().err == (
        "The fleet run ended with status 4 before it listed its hosts (log: %s/ansible.log)\n"
        % (root / "results" / made))


# Refusals before anything runs: (arguments, hosts in the inventory, status, the error's end)
REFUSALS = [
    (["none.ini"], 2, 2, "The inventory file none.ini does not exist\n"),
    (["INVENTORY"], 0, 2, "No hosts in the inventory INVENTORY\n"),
    (["-x", "INVENTORY"], 2, 2, "Unknown option: -x (see ./fleet.sh --help)\n"),
    ([], 2, 2, "What follows INVENTORY (after a -- if given) goes to ./run.sh.\n"),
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
    assert out.startswith("usage: ./fleet.sh [options] [Ansible options] INVENTORY [--] [run.sh options]\n"
                          "       ./fleet.sh [options] [Ansible options] --retry FLEET_FOLDER INVENTORY\n")
    for option in ("--one-at-a-time", "--poll SECONDS", "--retry FLEET_FOLDER", "INVENTORY",
                   "run.sh options", "-h, --help", "-l SUBSET, --limit SUBSET", "-K, --ask-become-pass",
                   "-v, --verbose", "-e NAME=VALUE, --extra-vars NAME=VALUE"):
        assert re.search(r"^  %s( |\n)" % re.escape(option), out, re.M), option


# ---- Text from the inventory and from the hosts: data, never templates, and shown escaped ----

TEMPLATE_NAME = "{{ lookup('pipe', 'touch MARK') }}"
OSC_NAME = "board\x1b]0;owned\x07"


def listing(hosts, hostvars=None):
    return json.dumps({"_meta": {"hostvars": hostvars or {}}, "all": {"children": ["ungrouped", "lab"]},
                       "ungrouped": {"hosts": hosts[:1]}, "lab": {"hosts": hosts[1:]}})


# (a host name of the inventory, what the refusal shows of it; None: a plain name, taken)
HOST_NAMES = [
    (TEMPLATE_NAME, TEMPLATE_NAME),
    (OSC_NAME, "board\\x1b]0;owned\\x07"),
    ("-oProxyCommand=id", "-oProxyCommand=id"),
    ("two words", "two words"),
    ("../up", "../up"),
    (".hidden", ".hidden"),
    ("b\u00e4r", "b\u00e4r"),
    ("", ""),
    ("Pi-4.lab_2", None),
    ("9", None),
]


@pytest.mark.parametrize("name, shown", HOST_NAMES)
def test_host_names_that_are_not_plain_are_refused_before_anything_runs(checkout, monkeypatch, capsys,
                                                                        name, shown):
    root, folder, inventory = checkout
    monkeypatch.setenv("INVENTORY_JSON", listing(["a", name]))
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/x\t0:00:01\t-\n")
    code = fleet.main([inventory])
    out = capsys.readouterr()
    assert open(folder / "inventory.args").read() == "-i %s --list\n" % inventory
    if shown is None:
        assert code == 0 and os.path.exists(folder / "playbook.args")
        assert "Fleet run of 2 host(s) into " in out.out
        return
    assert code == 2
    assert out.err == ("The inventory's host name '%s' is not a plain name (a letter or digit, then "
                       "letters, digits, '.', '_', '-'): nothing was run\n" % shown)
    assert not os.path.exists(folder / "playbook.args") and not os.path.exists(root / "results")


def test_fleet_checkout_reaches_the_playbook_as_data(checkout, monkeypatch):
    _, folder, inventory = checkout
    monkeypatch.setenv("INVENTORY_JSON", listing(["a", "b"], {
        "a": {"ansible_host": "10.0.0.1"},
        "b": {"fleet_checkout": "/srv/{{ lookup('pipe', 'id') }}", "ansible_user": "pi"}}))
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/x\t0:00:01\t-\n")
    fleet.main([inventory])
    vars_file = open(folder / "vars.yml").read().splitlines()
    assert vars_file[-2:] == ["fleet_checkouts:", '  "b": !unsafe "/srv/{{ lookup(\'pipe\', \'id\') }}"']


def test_the_summary_and_the_report_errors_shown_escaped(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS_TSV", "%s\tok\ta/x\t0:00:01\t-\n"
                                    "b\tfailed\t-\t-\trunning ./run.sh: status 2: \x1b]0;t\x07\x9b2J\n"
                                    % OSC_NAME)
    monkeypatch.setenv("REPORT_FAILS", "1")
    monkeypatch.setenv("REPORT_SAYS", ": \x1b[31mred\x1b[0m")
    assert fleet.main([inventory]) == 1
    out = capsys.readouterr()
    assert "  board\\x1b]0;owned\\x07: ./run.sh took 1 s, results in a/x" in out.out.splitlines()
    assert "  b: FAILED: running ./run.sh: status 2: \\x1b]0;t\\x07\\x9b2J" in out.out.splitlines()
    assert out.err.splitlines()[0] == "report: cannot read: \\x1b[31mred\\x1b[0m"
    assert not re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", out.out + out.err)


def test_an_inventory_file_name_shown_escaped(checkout, capsys):
    assert fleet.main(["lab\x1b]0;x\x07.ini"]) == 2
    assert capsys.readouterr().err == "The inventory file lab\\x1b]0;x\\x07.ini does not exist\n"


# ---- The real Ansible, on this machine as a local host ----

def real_ansible():
    for tool_name in ("ansible-playbook", "ansible-inventory"):
        if not shutil.which(tool_name):
            pytest.skip("no %s here (package ansible)" % tool_name)


def local_inventory(tmp_path, name):
    mark = tmp_path / "MARK"
    host = name.replace("MARK", str(mark))
    inventory = tmp_path / "local.ini"
    inventory.write_text('"%s" ansible_connection=local ansible_python_interpreter=%s\n'
                         % (host.replace('"', '\\"'), sys.executable))
    return host, mark, str(inventory)


@pytest.fixture
def ansible_env(tmp_path, monkeypatch):
    real_ansible()
    monkeypatch.setenv("ANSIBLE_LOCAL_TEMP", str(tmp_path / "ansible-tmp"))
    monkeypatch.setenv("ANSIBLE_NOCOLOR", "1")
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    monkeypatch.delenv("ANSIBLE_LOG_PATH", raising=False)


@pytest.mark.parametrize("name, shown", [(TEMPLATE_NAME, None), (OSC_NAME, "board\\x1b]0;owned\\x07")])
def test_fleet_sh_refuses_a_hostile_host_name_with_the_real_ansible(tmp_path, monkeypatch, capsys,
                                                                    ansible_env, name, shown):
    root = tmp_path / "suite"
    shutil.copytree(os.path.join(SUITE, "fleet"), root / "fleet")
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "fleet"], check=True)
    monkeypatch.setattr(paths, "ROOT", str(root))
    host, mark, inventory = local_inventory(tmp_path, name)
    assert fleet.main([inventory, "--program", "nosuch"]) == 2
    err = capsys.readouterr().err
    assert err.startswith("The inventory's host name '%s' is not a plain name" % (shown or host))
    assert not mark.exists(), "the host name was evaluated as a template"
    assert not os.path.exists(root / "results")


def test_the_playbook_lists_a_template_host_name_verbatim_and_runs_nothing(tmp_path, ansible_env):
    host, mark, inventory = local_inventory(tmp_path, TEMPLATE_NAME)
    out = tmp_path / "fleet"
    out.mkdir()
    variables = tmp_path / "vars.yml"
    variables.write_text(fleet.playbook_vars(str(tmp_path / "none.tar.gz"), str(out), False, [], {}))
    done = subprocess.run(["ansible-playbook", "-i", inventory, "-e", "@%s" % variables,
                           os.path.join(SUITE, "fleet", "run.yml")], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    # the host that did not run marked failed, as Ansible's recap and status count it
    assert done.returncode == 2, done.stdout + done.stderr
    assert re.search(r": ok=\d+ +changed=\d+ +unreachable=0 +failed=1 ", done.stdout, re.M), done.stdout
    assert not mark.exists(), "the host name was evaluated as a template"
    [row] = [line.split("\t") for line in open(out / "hosts.tsv").read().splitlines()]
    assert row[:4] == [re.sub(r"\s+", "_", host), "failed", "-", "-"]
    assert row[4].startswith("the inventory host name: its inventory name cannot name a folder")
    assert os.listdir(out) == ["hosts.tsv"]


def test_fleet_checkout_with_a_template_is_taken_as_written_with_the_real_ansible(tmp_path, monkeypatch,
                                                                                   capsys, ansible_env):
    root = tmp_path / "suite"
    shutil.copytree(os.path.join(SUITE, "fleet"), root / "fleet")
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "fleet"], check=True)
    monkeypatch.setattr(paths, "ROOT", str(root))
    mark = tmp_path / "MARK"
    checkout = "%s/co-{{ lookup('pipe', 'touch %s') }}" % (tmp_path, mark)
    inventory = tmp_path / "local.ini"
    inventory.write_text('local1 ansible_connection=local ansible_python_interpreter=%s '
                         'fleet_checkout="%s"\n' % (sys.executable, checkout))
    # the copy holds fleet/ alone, without the tools/ its install.sh needs: the host fails
    # once its checkout is there
    assert fleet.main([str(inventory), "--program", "nosuch"]) == 1
    assert not mark.exists(), "fleet_checkout was evaluated as a template"
    assert os.path.isfile(os.path.join(checkout, "fleet", "run.yml"))
    assert re.search(r"^  local1: FAILED: [a-z ]+ the packages[a-z ]*: status 127: ",
                     capsys.readouterr().out, re.M)
