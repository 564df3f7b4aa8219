#!/bin/bash
# Reads results folders of ./run.sh and results files, and writes tables, plots and one HTML
# page of every report in them (see README, "Reading the results: report.sh").
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's python3 (with python3-matplotlib), before any other python3 on PATH
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)
if [ -z "$py" ]; then
  echo "report: python3 is not installed (Debian packages python3 and python3-matplotlib)" >&2
  exit 3
fi
PYTHONPATH="$root/report${PYTHONPATH:+:$PYTHONPATH}" exec "$py" -m pibench_report "$@"
