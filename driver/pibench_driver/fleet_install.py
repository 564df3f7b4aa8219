"""fleet/install.sh: the fleet's installation step on one host, the Debian packages that
./run.sh with the options given needs there. With --check it installs nothing and prints
one line: the user id, then the packages missing."""

import os
import sys

from . import packages, targets


def run_targets(options):
    """The targets of run.sh's options (--target T, --target=T); the values of --note and
    --program are passed over. None given: the targets run.sh takes by default."""
    chosen, i = [], 0
    while i < len(options):
        option = options[i]
        if option == "--target":
            if i + 1 < len(options):
                chosen += options[i + 1].split()
            i += 2
        elif option.startswith("--target="):
            chosen += option[len("--target="):].split()
            i += 1
        elif option in ("--note", "--program"):
            i += 2
        else:
            i += 1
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
