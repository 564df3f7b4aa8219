"""python3 -m pibench_driver COMMAND [ARGUMENTS]: the suite's drivers, run, test and fleet
(./run.sh, ./test.sh and ./fleet.sh start them)."""

import importlib
import sys

from pibench_report import options_table
from pibench_report.options_table import Option

# each command's module, whose main(argv) gives the exit status
COMMANDS = {"run": "run", "test": "suite_test", "fleet": "fleet", "fuzz": "fuzz",
            "fleet-install": "fleet_install", "fleet-host": "fleet_host"}
OPTIONS = [Option("command", choices=tuple(COMMANDS), help="the driver to run")]
# what it says of a command line it does not take, whatever is wrong with it
USAGE = "usage: python3 -m pibench_driver {%s} [ARGUMENTS]" % ",".join(COMMANDS)


def main(argv=None):
    p = options_table.Parser(prog="python3 -m pibench_driver", add_help=False, allow_abbrev=False)
    options_table.add_options(p, OPTIONS)
    argv = sys.argv[1:] if argv is None else argv
    try:
        # the command word alone: what follows is the command's own, handed over as it is
        # (argparse would take a -- out of it)
        command = p.parse_args(argv[:1]).command
    except options_table.UsageError:
        print(USAGE, file=sys.stderr)
        return 2
    module = importlib.import_module("pibench_driver." + COMMANDS[command])
    try:
        return module.main(argv[1:])
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
