"""Runs several shares of one pytest file side by side in one process's time (the --shard
option of tools/conftest.py), for tests that spend most of their time waiting on the
programs they start: ctest gives one test one core, and two shares that mostly wait fill
it better than one. Prints each share's output whole, one after another, and exits with the
first status of theirs that is not 0.

    python3 pytest_shares.py --of N --shares K [K ...] -- PYTEST-ARGUMENTS"""

import argparse
import subprocess
import sys
import tempfile


def parser():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--of", type=int, required=True, help="the number of shares in all")
    p.add_argument("--shares", type=int, nargs="+", required=True,
                   help="the shares run here, each from 1 to --of")
    p.add_argument("pytest", nargs=argparse.REMAINDER, help="-- then pytest's arguments")
    return p


def worst(statuses):
    """The status of the shares together: 0 when every share passed, otherwise the first
    share's that did not."""
    return next((s for s in statuses if s != 0), 0)


def main(argv=None):
    o = parser().parse_args(argv)
    arguments = o.pytest[1:] if o.pytest[:1] == ["--"] else o.pytest
    bad = [k for k in o.shares if not 1 <= k <= o.of]
    if bad:
        parser().error("share %d is not from 1 to %d" % (bad[0], o.of))
    runs = []
    for k in o.shares:
        out = tempfile.TemporaryFile()
        proc = subprocess.Popen([sys.executable, "-m", "pytest"] + arguments
                                + ["--shard", "%d/%d" % (k, o.of)], stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        runs.append((k, proc, out))
    statuses = []
    for k, proc, out in runs:
        statuses.append(proc.wait())
        out.seek(0)
        sys.stdout.write("== share %d of %d: status %d\n" % (k, o.of, statuses[-1]))
        sys.stdout.flush()
        sys.stdout.buffer.write(out.read())
        sys.stdout.flush()
        out.close()
    return worst(statuses)


if __name__ == "__main__":
    sys.exit(main())
