"""Tests of ./fleet.sh against hostile input: inventories that would run code on this machine
(an executable file, an inventory plugin's configuration), listings that are not Ansible's,
-e, -u and --private-key values that would run a command, host names that are not plain,
hosts.tsv rows naming folders outside the fleet folder, and a board whose results folder
holds links, a FIFO or a device. With the stand-ins of test_fleet, ./fleet.sh itself, and
the real Ansible where it is installed."""

import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

import pytest

from conftest import fleet_folders, tool
from test_fleet import SUITE, checkout, real_ansible  # noqa: F401 - the fixture
from pibench_driver import fleet, fleet_fetched, paths

STATIC_ONLY = "only static inventory files (INI or YAML) are taken"


def refused(args, capsys):
    try:
        code = fleet.main(args)
    except SystemExit as stop:  # refused by the options' parser
        code = stop.code
    return code, capsys.readouterr().err


# ---- Inventories that would run code here ----

SCRIPT = "#!/bin/sh\ntouch %s\necho '{\"all\": {\"hosts\": [\"a\"]}}'\n"
GENERATOR = ("plugin: ansible.builtin.generator\nhosts:\n"
             "  name: \"{{ lookup('pipe', 'touch %s') }}h{{ n }}\"\nlayers:\n  n: [\"1\", \"2\"]\n")


def hostile_inventory(tmp_path, kind):
    """An inventory of that kind whose reading by Ansible would make the file MARK; its path
    and the file refused in it."""
    mark = tmp_path / "MARK"
    if kind == "script":
        path = tmp_path / "lab.sh"
        path.write_text(SCRIPT % mark)
        path.chmod(0o755)
        return str(path), str(path)
    if kind == "plugin":
        path = tmp_path / "lab.yml"
        path.write_text(GENERATOR % mark)
        return str(path), str(path)
    folder = tmp_path / "lab"
    folder.mkdir()
    (folder / "static.ini").write_text("a\n")
    path = folder / ("hosts.py" if kind == "folder-script" else "gen.yaml")
    path.write_text(SCRIPT % mark if kind == "folder-script" else GENERATOR % mark)
    if kind == "folder-script":
        path.chmod(0o700)
    return str(folder), str(path)


@pytest.mark.parametrize("kind, reason", [
    ("script", "is executable: Ansible would run it here as an inventory script"),
    ("folder-script", "is executable: Ansible would run it here as an inventory script"),
    ("plugin", "is the configuration of the inventory plugin ansible.builtin.generator, "
               "which Ansible would run here"),
    ("folder-plugin", "is the configuration of the inventory plugin ansible.builtin.generator, "
                      "which Ansible would run here"),
])
def test_an_inventory_that_would_run_code_here_is_refused_with_the_real_ansible(
        checkout, capsys, kind, reason):
    real_ansible()
    root, folder, _ = checkout
    os.remove(folder / "bin" / "ansible-inventory")  # the real one reads it
    inventory, culprit = hostile_inventory(folder, kind)
    code, err = refused([inventory], capsys)
    assert not (folder / "MARK").exists(), "reading the inventory ran its code"
    assert (code, err) == (2, "The inventory file %s %s: %s\n" % (culprit, reason, STATIC_ONLY))
    assert not os.path.exists(folder / "playbook.args") and not os.path.exists(root / "results")


def test_ansible_reads_the_inventory_with_its_static_plugins_alone(checkout, monkeypatch):
    root, folder, inventory = checkout
    for name in ("ansible-inventory", "ansible-playbook"):
        body = open(folder / "bin" / name).read().split("\n", 1)[1]
        tool(folder / "bin", name, 'echo "$ANSIBLE_INVENTORY_ENABLED" >>%s/plugins\n%s' % (folder, body))
    monkeypatch.setenv("ANSIBLE_INVENTORY_ENABLED", "script,auto")
    monkeypatch.setenv("HOSTS_TSV", "a\tok\t-\t0:00:01\t-\n")
    fleet.main([inventory])
    assert open(folder / "plugins").read() == "host_list,ini,yaml\n" * 2


# What ansible-inventory --list printed, not a listing of hosts as Ansible makes them (a
# generator's names came as {"__ansible_unsafe": ...})
LISTINGS = [
    {"all": {"children": ["ungrouped"]}, "ungrouped": {"hosts": [{"__ansible_unsafe": "h1"}]}},
    {"all": {"children": [["x"]]}},
    {"all": {"hosts": "a"}},
    {"_meta": {"hostvars": ["a"]}, "all": {"hosts": ["a"]}},
    {"_meta": {"hostvars": {"a": {"fleet_checkout": {"x": 1}}}}, "all": {"hosts": ["a"]}},
    {"_meta": [], "all": {"hosts": ["a"]}},
]


@pytest.mark.parametrize("listing", LISTINGS)
def test_a_listing_that_is_not_one_of_hosts_is_refused_in_one_line(checkout, monkeypatch, capsys,
                                                                   listing):
    root, folder, inventory = checkout
    monkeypatch.setenv("INVENTORY_JSON", json.dumps(listing))
    code, err = refused([inventory], capsys)
    assert (code, err) == (2, "ansible-inventory listed the inventory %s as no static inventory "
                              "lists its hosts: nothing was run\n" % inventory)
    assert not os.path.exists(folder / "playbook.args") and not os.path.exists(root / "results")


def test_a_retry_runs_no_inventory_that_the_fleet_folder_names(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    fleet_folder = folder / "fleet-x"
    fleet_folder.mkdir()
    planted = folder / "planted.ini"
    planted.write_text("b ansible_ssh_executable=/tmp/x.sh\n")
    (fleet_folder / "fleet.json").write_text(json.dumps({"inventory": str(planted), "run_options": []}))
    (fleet_folder / "hosts.tsv").write_text("b\tfailed\t-\t-\tunreachable\n")
    os.symlink(planted, folder / "link.ini")
    for args, error in [
            ([], "--retry takes the inventory of the folder's first run, given again: "
                 "./fleet.sh --retry %s %s" % (fleet_folder, planted)),
            ([inventory], "The inventory %s is not the one of the first run of %s (%s)"
                          % (inventory, fleet_folder, planted)),
            (["a,b,"], "The inventory a,b, is not the one of the first run of %s (%s)"
                       % (fleet_folder, planted))]:
        assert refused(["--retry", str(fleet_folder)] + args, capsys) == (2, error + "\n")
        assert not os.path.exists(folder / "inventory.args")
    # the same file, by any of its names, is the user's own choice again
    monkeypatch.setenv("HOSTS_TSV", "b\tok\tb/b-1\t0:00:07\t-\n")
    assert fleet.main(["--retry", str(fleet_folder), str(folder / "link.ini")]) == 0
    assert open(folder / "inventory.args").read() == "-i %s --list\n" % (folder / "link.ini")


@pytest.mark.parametrize("name, kind", [("hosts.tsv", "regular file"), ("fleet.json", "regular file"),
                                        ("ansible.log", "regular file"), ("report.txt", "regular file"),
                                        ("hosts.retry", "regular file"), ("report", "folder")])
def test_a_retry_refuses_a_link_at_a_file_of_the_fleet_folder(checkout, capsys, name, kind):
    root, folder, inventory = checkout
    fleet_folder = folder / "fleet-x"
    fleet_folder.mkdir()
    (fleet_folder / "fleet.json").write_text(json.dumps({"inventory": inventory, "run_options": []}))
    (fleet_folder / "hosts.tsv").write_text("b\tfailed\t-\t-\tunreachable\n")
    victim = folder / "victim"
    victim.write_text("kept\n")
    os.replace(fleet_folder / name, folder / "moved") if os.path.exists(fleet_folder / name) else None
    os.symlink(victim, fleet_folder / name)
    assert refused(["--retry", str(fleet_folder), inventory], capsys) == (2, (
        "%s/%s is not a %s: the fleet reads and writes no file of its folder through a link\n"
        % (fleet_folder, name, kind)))
    assert open(victim).read() == "kept\n"
    assert not os.path.exists(folder / "playbook.args")


# ---- -e, -u, --private-key and -T: data, never a command ----

TEMPLATE = "{{ lookup('pipe', 'id') }}"
PLAIN_VALUE = ("its value must be plain text: no template ({{, {%, {#), no shell syntax "
               "($, `, ;, |, &, <, >, (, ), quotes, \\, *, ?, [, ], !, spaces or control "
               "characters), no leading -")


def own_variable(name):
    """The refusal of -e setting one of Ansible's own variables."""
    return ("-e/--extra-vars cannot set Ansible's own variable %s: its connection and "
            "privilege variables are the inventory's" % name)


# (the arguments, with INV for the inventory; the one line refused)
CONNECTION_REFUSALS = [
    (["-e", 'ansible_ssh_common_args=-o ProxyCommand="touch /tmp/x"', "INV"],
     own_variable("ansible_ssh_common_args")),
    (["-e", "ansible_ssh_extra_args=-oProxyCommand=id", "INV"],
     own_variable("ansible_ssh_extra_args")),
    (["-e", "ansible_ssh_executable=/tmp/x.sh", "INV"],
     own_variable("ansible_ssh_executable")),
    (["-e", "ansible_python_interpreter=/usr/bin/python3", "INV"],
     own_variable("ansible_python_interpreter")),
    (["-e", "ANSIBLE_BECOME_EXE=/tmp/x", "INV"],
     own_variable("ANSIBLE_BECOME_EXE")),
    (["-e", "inventory_hostname=../x", "INV"],
     own_variable("inventory_hostname")),
    (["-u", TEMPLATE, "INV"], "-u/--user %s: %s" % (TEMPLATE, PLAIN_VALUE)),
    (["-u", "pi$(id)", "INV"], "-u/--user pi$(id): %s" % PLAIN_VALUE),
    (["--user=-oProxyCommand=id", "INV"], "-u/--user -oProxyCommand=id: %s" % PLAIN_VALUE),
    (["--private-key", "{%print(1)%}", "INV"], "--private-key {%print(1)%}: " + PLAIN_VALUE),
    (["--key-file", "/k;id", "INV"], "--private-key /k;id: %s" % PLAIN_VALUE),
    (["--private-key", "/k/`id`", "INV"], "--private-key /k/`id`: %s" % PLAIN_VALUE),
    (["--private-key", "/k\nid", "INV"], "--private-key /k\\x0aid: %s" % PLAIN_VALUE),
    (["-T", "{{ 1 }}", "INV"], "-T/--timeout {{ 1 }}: %s" % PLAIN_VALUE),
]


@pytest.mark.parametrize("args, error", CONNECTION_REFUSALS)
def test_connection_options_that_could_run_a_command_are_refused(checkout, capsys, args, error):
    root, folder, inventory = checkout
    code, err = refused([inventory if a == "INV" else a for a in args], capsys)
    assert (code, err) == (2, error + "\n")
    assert not os.path.exists(folder / "playbook.args") and not os.path.exists(root / "results")


def test_plain_connection_values_reach_ansible_playbook(checkout, monkeypatch):
    root, folder, inventory = checkout
    monkeypatch.setenv("HOSTS_TSV", "a\tok\t-\t0:00:01\t-\n")
    assert fleet.main(["-u", "bench.user-2", "--private-key", "~/.ssh/id_ed25519", "-T", "20",
                       "-e", "board_note=a {{ b }}", inventory]) == 0
    call = open(folder / "playbook.args").read().splitlines()[0]
    assert " --user bench.user-2 --private-key ~/.ssh/id_ed25519 --timeout 20 -e @" in call
    assert open(folder / "vars.yml").read().splitlines()[0] == '"board_note": !unsafe "a {{ b }}"'


# ---- Host names through ./fleet.sh itself ----

@pytest.mark.parametrize("name, shown", [
    ("lab/pi", "lab/pi"), ("..", ".."), ("pi{x", "pi{x"), ("-pi", "-pi"),
    ("pi\x1b[2J", "pi\\x1b[2J"),
])
def test_fleet_sh_refuses_a_host_name_that_is_not_plain_before_anything_runs(tmp_path, name, shown):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    listing = json.dumps({"all": {"hosts": ["a", name]}})
    tool(bin_dir, "ansible-inventory", "cat <<'EOF'\n%s\nEOF\n" % listing)
    tool(bin_dir, "ansible-playbook", "touch %s/PLAYBOOK\n" % tmp_path)
    tool(bin_dir, "dpkg-query", 'echo "install ok installed"\n')
    inventory = tmp_path / "lab.ini"
    inventory.write_text("a\n")
    results = os.path.join(SUITE, "results")
    before = sorted(os.listdir(results)) if os.path.isdir(results) else None
    env = dict(os.environ, PATH="%s:%s" % (bin_dir, os.environ["PATH"]), TMPDIR=str(tmp_path))
    done = subprocess.run([os.path.join(SUITE, "fleet.sh"), str(inventory)], env=env,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", (
        "The inventory's host name '%s' is not a plain name (a letter or digit, then letters, "
        "digits, '.', '_', '-'): nothing was run\n" % shown))
    assert not (tmp_path / "PLAYBOOK").exists()
    assert (sorted(os.listdir(results)) if os.path.isdir(results) else None) == before


# ---- The rows of a fleet folder's hosts.tsv stay inside it ----

def sibling_fleet(root, inventory):
    """results/fleet-20270102-101500, whose hosts.tsv names a folder of its sibling
    fleet-20270102-101500-2 (its name begins with the fleet folder's own), beside it."""
    fleet_folder = root / "results" / "fleet-20270102-101500"
    sibling = root / "results" / "fleet-20270102-101500-2"
    run = sibling / "a" / "a-1"
    run.mkdir(parents=True)
    shutil.copy(os.path.join(SUITE, "report", "tests", "fixtures", "vm", "Dhry.txt"), run / "Dhry.txt")
    (fleet_folder / "a").mkdir(parents=True)
    (fleet_folder / "fleet.json").write_text(json.dumps({"inventory": inventory, "run_options": []}))
    (fleet_folder / "hosts.tsv").write_text(
        "a\tok\t../fleet-20270102-101500-2/a/a-1\t0:00:05\t-\n"
        "c\tok\t%s\t0:00:05\t-\nb\tfailed\t-\t-\tunreachable\n" % run)
    return fleet_folder


def test_a_retry_passes_on_no_row_naming_a_folder_outside_the_fleet_folder(checkout, monkeypatch,
                                                                             capsys):
    root, folder, inventory = checkout
    monkeypatch.setenv("INVENTORY_JSON", json.dumps({"all": {"hosts": ["a", "b", "c"]}}))
    fleet_folder = sibling_fleet(root, inventory)
    monkeypatch.setenv("HOSTS_TSV", "b\tok\tb/b-1\t0:00:07\t-\n")
    assert fleet.main(["--retry", str(fleet_folder), inventory]) == 1
    assert open(folder / "report.args").read() == "report -o report --fleet-hosts hosts.tsv b/b-1\n"
    out = capsys.readouterr().out.splitlines()
    outside = "FAILED: its row of hosts.tsv names a folder outside this fleet folder: "
    assert "  a: %s../fleet-20270102-101500-2/a/a-1" % outside in out
    assert "  c: %s%s/results/fleet-20270102-101500-2/a/a-1" % (outside, root) in out
    assert open(fleet_folder / "hosts.retry").read() == "a\nc\n"


def test_report_sh_reads_no_folder_of_a_sibling_fleet_folder(checkout, tmp_path):
    root, folder, inventory = checkout
    fleet_folder = sibling_fleet(root, inventory)
    done = subprocess.run([os.path.join(SUITE, "report.sh"), "-o", str(tmp_path / "page"),
                           str(fleet_folder)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    assert "%s/hosts.tsv:1: ../fleet-20270102-101500-2/a/a-1: not a folder of this fleet run" \
        % fleet_folder in done.stderr
    assert "%s/hosts.tsv:2: %s/results/fleet-20270102-101500-2/a/a-1: not a folder of this " \
           "fleet run" % (fleet_folder, root) in done.stderr
    assert done.returncode == 1  # no reports


# ---- A hostile board: its results unpacked as regular files and folders only ----

def hostile_archive(path, secret):
    """The results folder pi-1 of a hostile board as the fetch packs it: a results file, a
    link to the control machine's file, a link to a folder, a hard link, a FIFO, a device,
    and names that leave the folder."""
    with tarfile.open(path, "w:gz") as tar:
        def add(name, kind=tarfile.REGTYPE, data=b"", link=""):
            info = tarfile.TarInfo(name)
            info.type, info.size, info.linkname, info.mode = kind, len(data), link, 0o644
            tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
        add("pi-1", tarfile.DIRTYPE)
        add("pi-1/Dhry.txt", data=b"Dhrystone\n")
        add("pi-1/sub", tarfile.DIRTYPE)
        add("pi-1/sub/note.txt", data=b"note\n")
        add("pi-1/Linpack.txt", tarfile.SYMTYPE, link=secret)
        add("pi-1/report", tarfile.SYMTYPE, link=os.path.dirname(secret))
        add("pi-1/Whets.txt", tarfile.LNKTYPE, link="pi-1/Dhry.txt")
        add("pi-1/fifo", tarfile.FIFOTYPE)
        add("pi-1/tty", tarfile.CHRTYPE)
        add("pi-1/../../escape.txt", data=b"x\n")
        add("/tmp/absolute.txt", data=b"x\n")
        add("other/x.txt", data=b"x\n")
        add("pi-1/Dhry.txt", data=b"again\n")


REFUSED_MEMBERS = ("pi-1/Linpack.txt (a symbolic link), pi-1/report (a symbolic link), "
                   "pi-1/Whets.txt (a hard link), pi-1/fifo (a FIFO), pi-1/tty (a device), "
                   "pi-1/../../escape.txt (outside pi-1), /tmp/absolute.txt (outside pi-1), "
                   "other/x.txt (outside pi-1), pi-1/Dhry.txt (named twice)")


def every_entry(top):
    return sorted(os.path.relpath(os.path.join(d, n), top)
                  for d, dirs, files in os.walk(top) for n in dirs + files)


def test_a_hostile_boards_results_are_unpacked_as_regular_files_and_folders(tmp_path):
    secret = tmp_path / "control" / "Linpack.txt"
    secret.parent.mkdir()
    secret.write_text("the control machine's own\n")
    into = tmp_path / "fleet" / "a"
    into.mkdir(parents=True)
    hostile_archive(str(tmp_path / "fleet" / "a.tar.gz"), str(secret))
    refusals = fleet_fetched.unpack(str(tmp_path / "fleet" / "a.tar.gz"), str(into), "pi-1")
    assert ", ".join(refusals) == REFUSED_MEMBERS
    assert every_entry(tmp_path / "fleet") == ["a", "a.tar.gz", "a/pi-1", "a/pi-1/Dhry.txt",
                                               "a/pi-1/sub", "a/pi-1/sub/note.txt"]
    assert open(into / "pi-1" / "Dhry.txt").read() == "Dhrystone\n"
    assert every_entry(tmp_path / "control") == ["Linpack.txt"]
    assert not os.path.exists(tmp_path / "escape.txt") and not os.path.exists("/tmp/absolute.txt")


def test_a_hostile_boards_row_names_its_first_refused_entries_and_counts_the_rest(checkout, monkeypatch):
    root, folder, inventory = checkout
    body = open(folder / "bin" / "ansible-playbook").read().split("\n", 1)[1]
    tool(folder / "bin", "ansible-playbook", body.replace(
        "[ -n \"$HOSTS_TSV\" ]",
        "local=$(sed -n 's/^fleet_local: !unsafe \"\\(.*\\)\"$/\\1/p' \"$vars\")\n"
        "mkdir \"$local/a\" && cp %s/a.tar.gz \"$local\"\n[ -n \"$HOSTS_TSV\" ]" % folder))
    with tarfile.open(folder / "a.tar.gz", "w:gz") as tar:
        for n in range(20):
            info = tarfile.TarInfo("pi-1/link%02d" % n)
            info.type, info.linkname = tarfile.SYMTYPE, "/etc/passwd"
            tar.addfile(info)
    monkeypatch.setenv("HOSTS", "1")
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/pi-1\t0:00:05\t-\n")
    assert fleet.main([inventory]) == 1
    [made] = fleet_folders(root / "results")
    [row] = [l.split("\t") for l in open(root / "results" / made / "hosts.tsv").read().splitlines()]
    assert row[4] == ("unpacking the results: refused what is not a regular file or folder: " +
                      ", ".join("pi-1/link%02d (a symbolic link)" % n for n in range(12)) +
                      ", and 8 more")


def test_a_fleet_run_names_a_hostile_boards_refused_entries_in_its_row(checkout, monkeypatch, capsys):
    root, folder, inventory = checkout
    secret = folder / "secret.txt"
    secret.write_text("the control machine's own\n")
    # the playbook stand-in leaves each host's fetched archive as the fetch step does
    body = open(folder / "bin" / "ansible-playbook").read().split("\n", 1)[1]
    tool(folder / "bin", "ansible-playbook", body.replace(
        "[ -n \"$HOSTS_TSV\" ]",
        "local=$(sed -n 's/^fleet_local: !unsafe \"\\(.*\\)\"$/\\1/p' \"$vars\")\n"
        "mkdir \"$local/a\" \"$local/b\" && cp %s/a.tar.gz %s/b.tar.gz \"$local\"\n"
        "echo console >\"$local/a/console.txt\"\n[ -n \"$HOSTS_TSV\" ]" % (folder, folder)))
    hostile_archive(str(folder / "a.tar.gz"), str(secret))
    with tarfile.open(folder / "b.tar.gz", "w:gz") as tar:
        info = tarfile.TarInfo("b-1/Dhry.txt")
        info.size = 3
        tar.addfile(info, io.BytesIO(b"ok\n"))
    monkeypatch.setenv("HOSTS_TSV", "a\tok\ta/pi-1\t0:00:05\t-\nb\tok\tb/b-1\t0:00:06\t-\n")
    assert fleet.main([inventory]) == 1
    [made] = fleet_folders(root / "results")
    out = root / "results" / made
    reason = "unpacking the results: refused what is not a regular file or folder: " + REFUSED_MEMBERS
    assert open(out / "hosts.tsv").read() == ("a\tfailed\ta/pi-1\t0:00:05\t%s\n"
                                              "b\tok\tb/b-1\t0:00:06\t-\n" % reason)
    said = capsys.readouterr().out.splitlines()
    assert "  a: FAILED: %s; its results in a/pi-1" % reason in said
    assert every_entry(out / "a") == ["console.txt", "pi-1", "pi-1/Dhry.txt", "pi-1/sub",
                                      "pi-1/sub/note.txt"]
    assert every_entry(out / "b") == ["b-1", "b-1/Dhry.txt"]
    assert not os.path.exists(out / "a.tar.gz") and not os.path.exists(out / "b.tar.gz")


# The hostile board's ./run.sh: a results folder holding a link to the control machine's
# file, a link to one of its folders, a hard link and a FIFO
HOSTILE_RUN = """\
mkdir -p results/pi-1 && cd results/pi-1
echo Dhrystone >Dhry.txt
ln -s {secret} Linpack.txt
ln -s {victim} report
ln Dhry.txt Whets.txt
mkfifo fifo
echo "Running 1 program run(s) in $PWD"
"""


def test_a_hostile_boards_links_never_reach_the_control_machine_with_the_real_ansible(
        tmp_path, monkeypatch, capsys):
    real_ansible()
    monkeypatch.setenv("ANSIBLE_LOCAL_TEMP", str(tmp_path / "ansible-tmp"))
    monkeypatch.setenv("ANSIBLE_NOCOLOR", "1")
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    monkeypatch.delenv("ANSIBLE_LOG_PATH", raising=False)
    secret, victim = tmp_path / "control" / "Linpack.txt", tmp_path / "control" / "pages"
    victim.mkdir(parents=True)
    secret.write_text("the control machine's own\n")
    (victim / "report.html").write_text("kept\n")
    root = tmp_path / "suite"
    shutil.copytree(os.path.join(SUITE, "fleet"), root / "fleet")
    for package in ("driver/pibench_driver", "report/pibench_report"):
        shutil.copytree(os.path.join(SUITE, package), root / package,
                        ignore=shutil.ignore_patterns("__pycache__"))
    (root / "tools").mkdir()
    shutil.copy(os.path.join(SUITE, "tools", "setup.sh"), root / "tools" / "setup.sh")
    tool(root / "fleet", "install.sh", "echo 0\n")  # root, nothing to install
    tool(root, "run.sh", HOSTILE_RUN.format(secret=secret, victim=victim))
    tool(root, "report.sh", "mkdir -p report\n")
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "."], check=True)
    monkeypatch.setattr(paths, "ROOT", str(root))
    inventory = tmp_path / "lab.ini"
    inventory.write_text("board ansible_connection=local ansible_python_interpreter=%s "
                         "fleet_checkout=%s\n" % (sys.executable, tmp_path / "board"))
    assert fleet.main(["--poll", "1", str(inventory)]) == 1
    [made] = fleet_folders(root / "results")
    out = root / "results" / made
    [row] = [line.split("\t") for line in open(out / "hosts.tsv").read().splitlines()]
    assert row[:3] == ["board", "failed", "board/pi-1"]
    said = "unpacking the results: refused what is not a regular file or folder: "
    assert row[4].startswith(said), row[4]
    # of Dhry.txt and its hard link Whets.txt, the one tar packed first is the file
    [kept] = [n for n in ("Dhry.txt", "Whets.txt") if os.path.exists(out / "board" / "pi-1" / n)]
    linked = "Whets.txt" if kept == "Dhry.txt" else "Dhry.txt"
    assert sorted(row[4][len(said):].split(", ")) == sorted([
        "pi-1/Linpack.txt (a symbolic link)", "pi-1/%s (a hard link)" % linked,
        "pi-1/fifo (a FIFO)", "pi-1/report (a symbolic link)"])
    assert every_entry(out / "board") == ["console.txt", "pi-1", "pi-1/" + kept]
    assert open(out / "board" / "pi-1" / kept).read() == "Dhrystone\n"
    assert every_entry(tmp_path / "control") == ["Linpack.txt", "pages", "pages/report.html"]
    assert open(victim / "report.html").read() == "kept\n"
    assert "  board: FAILED: %s" % said in capsys.readouterr().out
