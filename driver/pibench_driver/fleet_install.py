"""fleet/install.sh: the fleet's installation step on one host, the Debian packages that
./run.sh with the options given needs there. With --check it installs nothing and prints
one line: the user id, then the packages missing."""

import os
import sys

from pibench_report.options_table import VALUE, VALUES, named

from . import options, packages, targets


def run_targets(argv):
    """The targets of run.sh's options (--target T, --target=T), read as run.sh's table of
    options declares them: the word after an option that takes a value is that value,
    whatever it looks like. None given: the targets run.sh takes by default. Nothing is
    refused here (argparse would refuse a value that looks like an option): ./run.sh
    refuses what it cannot take, in its own words."""
    chosen, i = [], 0
    while i < len(argv):
        name, equals, value = argv[i].partition("=")
        option = named(options.OPTIONS, name)
        taken = option is not None and option.takes in (VALUE, VALUES) and not equals
        if taken and i + 1 < len(argv):
            value = argv[i + 1]
        if option is not None and option.name == "--target" and (equals or taken):
            chosen += value.split()
        i += 2 if taken else 1
    return chosen or targets.default_targets("run")


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    check = argv[:1] == ["--check"]
    if check:
        argv = argv[1:]
    names = run_targets(argv) + ["monitor"]
    if check:
        targets.probe_targets(names)
        print(" ".join([str(os.geteuid())] + packages.missing_packages(names)))
        return 0
    packages.ensure_packages(names)
    missing = packages.missing_packages(names)
    if missing:
        print("Still missing: %s" % " ".join(missing), file=sys.stderr)
        return 1
    return 0
