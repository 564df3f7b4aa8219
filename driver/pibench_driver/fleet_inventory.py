"""What ./fleet.sh takes from an Ansible inventory: static inventory files alone (INI, YAML or
a list of hosts; never a script or a plugin's configuration, which Ansible would run here),
read by Ansible's static plugins, and its hosts with their fleet_checkout as listed."""

import json
import os
import re
import subprocess

from pibench_report.escaping import shown

# The inventory plugins Ansible may read an inventory with: those of static files and of
# lists of hosts, none that runs a script or a plugin's configuration here
STATIC_PLUGINS = "host_list,ini,yaml"
STATIC_ONLY = "only static inventory files (INI or YAML) are taken"
# an inventory file (of YAML or JSON) that configures an inventory plugin, and its plugin
PLUGIN_KEY = re.compile(r"""^\{?\s*["']?plugin["']?\s*:\s*["']?([^"',}\s]*)""", re.M)


class Refused(Exception):
    """What makes ./fleet.sh stop before anything runs, with status 2."""


def check_inventory(inventory):
    """Refuses an inventory file that is not there or cannot be read (a list of hosts,
    "a,b,", is no file), and one that Ansible would run code of here to read it: an
    executable file (an inventory script) or an inventory plugin's configuration, alone or
    in an inventory folder."""
    if "," in inventory:
        return
    try:
        if os.path.isdir(inventory):
            os.listdir(inventory)
            files = []
            for where, folders, names in os.walk(inventory):
                folders[:] = sorted(f for f in folders if f not in ("group_vars", "host_vars"))
                files += [os.path.join(where, n) for n in sorted(names)]
        else:
            open(inventory, "rb").close()
            files = [inventory]
    except FileNotFoundError:
        raise Refused("The inventory file %s does not exist" % shown(inventory))
    except OSError as e:
        raise Refused("The inventory file %s cannot be read: %s" % (shown(inventory), e.strerror))
    for path in files:
        why = code_in_inventory(path)
        if why:
            raise Refused("The inventory file %s %s: %s" % (shown(path), why, STATIC_ONLY))


def code_in_inventory(path):
    """Why Ansible would run code here to read this inventory file, else None."""
    try:
        if os.stat(path).st_mode & 0o111:
            return "is executable: Ansible would run it here as an inventory script"
        with open(path, "rb") as f:
            start = f.read(1 << 20).decode("utf-8", "replace")
    except OSError:
        return None  # Ansible says what it cannot read
    plugin = PLUGIN_KEY.search(start)
    if plugin:
        return ("is the configuration of the inventory plugin %s, which Ansible would run here"
                % shown(plugin.group(1)))
    return None


def inventory_hosts(inventory):
    """The inventory as Ansible reads it with its static plugins alone, its texts as written
    (they evaluate no template and run nothing): (its host names, {host: its fleet_checkout}
    for the hosts that set one). No hosts where Ansible reads none; Refused where its
    listing is not one of a static inventory's hosts."""
    env = dict(os.environ, ANSIBLE_INVENTORY_ENABLED=STATIC_PLUGINS)
    listed = subprocess.run(["ansible-inventory", "-i", inventory, "--list"], text=True, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL).stdout
    try:
        groups = json.loads(listed)
    except (ValueError, RecursionError):
        return [], {}
    if not isinstance(groups, dict):
        return [], {}
    try:
        return listed_hosts(groups)
    except (TypeError, AttributeError):
        raise Refused("ansible-inventory listed the inventory %s as no static inventory lists "
                      "its hosts: nothing was run" % shown(inventory))


def listed_hosts(groups):
    """The host names and fleet_checkouts of ansible-inventory's listing; TypeError or
    AttributeError where a part of it is not what a static inventory's listing holds (a
    host's name not a text, a list where a table is)."""
    def texts(items):
        if not isinstance(items, list) or not all(isinstance(i, str) for i in items):
            raise TypeError("not a list of names")
        return items

    hostvars = groups.get("_meta", {}).get("hostvars", {})
    if not isinstance(hostvars, dict):
        raise TypeError("hostvars not a table")
    names, seen, todo = [], set(), ["all"]
    visited = set()
    while todo:
        group = todo.pop(0)
        if group in visited or not isinstance(groups.get(group), dict):
            continue
        visited.add(group)
        for host in texts(groups[group].get("hosts", [])):
            if host not in seen:
                seen.add(host)
                names.append(host)
        todo += texts(groups[group].get("children", []))
    for host in hostvars:
        if host not in seen:
            seen.add(host)
            names.append(host)
    checkouts = {}
    for host in names:
        variables = hostvars.get(host, {})
        if "fleet_checkout" in variables:
            if not isinstance(variables["fleet_checkout"], (str, int, float)):
                raise TypeError("fleet_checkout not a text")
            checkouts[host] = str(variables["fleet_checkout"])
    return names, checkouts


def same_inventory(given, recorded):
    """Whether the inventory given is the one a fleet folder's record names: the same list
    of hosts, or the same file or folder."""
    if "," in given or "," in recorded:
        return given == recorded
    return os.path.realpath(given) == os.path.realpath(recorded)
