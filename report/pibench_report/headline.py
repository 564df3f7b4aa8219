# The headline figure of a results file's last report, for ./run.sh --repeat auto:
# python3 -m pibench_report.headline FILE prints its value, or says why there is none
# (exit status 1).
import sys

from . import parse
from .escaping import shown
from .options_table import Option, UsageError, parse_or_refuse


def last_figure(path):
    """(name, value) of the first headline figure of the file's last report, or (None, why)."""
    problems = []
    reports = parse.parse_file(path, problems)
    if not reports:
        return None, "; ".join(p.text for p in problems) or "no report"
    last = reports[-1]
    if not last.complete:
        return None, ("its last report has impossible figures: " if last.damaged else
                      "its last report ended early: ") + last.ended
    for name in parse.headline_names(last.program, [last]):
        if isinstance(last.values[name], (int, float)):
            return name, last.values[name]
    return None, "its last report has no headline figure"


OPTIONS = [Option("file", metavar="FILE", help="a results file")]
USAGE = "usage: python3 -m pibench_report.headline FILE"


def main(argv=None):
    try:
        path = parse_or_refuse(OPTIONS, sys.argv[1:] if argv is None else argv).file
    except UsageError:
        print(USAGE, file=sys.stderr)
        return 2
    name, value = last_figure(path)
    if name is None:
        print(shown("%s: %s" % (path, value)), file=sys.stderr)
        return 1
    print(value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
