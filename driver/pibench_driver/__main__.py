"""python3 -m pibench_driver COMMAND [ARGUMENTS]: the suite's drivers, run, test and fleet
(./run.sh, ./test.sh and ./fleet.sh start them)."""

import importlib
import sys

# each command's module, whose main(argv) gives the exit status
COMMANDS = {"run": "run", "test": "suite_test", "fleet": "fleet", "fuzz": "fuzz",
            "fleet-install": "fleet_install", "fleet-host": "fleet_host"}


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] not in COMMANDS:
        print("Usage: python3 -m pibench_driver {%s} [ARGUMENTS]" % ",".join(COMMANDS),
              file=sys.stderr)
        return 2
    module = importlib.import_module("pibench_driver." + COMMANDS[argv[0]])
    try:
        return module.main(argv[1:])
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
