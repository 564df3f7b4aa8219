#!/usr/bin/env bash
# The suite's main job: builds the targets that suit this machine and runs every program of
# them in a fresh results folder (driver/pibench_driver/run.py). This script only makes sure
# there is a python3 to run the driver with.
set -u
root=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 2>/dev/null) || python=""
if [ -z "$python" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "Missing Debian packages. Install them as root with:"
    echo "  su -c 'apt-get install -y --no-install-recommends python3'"
    if command -v sudo >/dev/null 2>&1; then
      echo "or with sudo:"
      echo "  sudo apt-get install -y --no-install-recommends python3"
    fi
    exit 1
  fi
  echo "Installing Debian packages: python3"
  { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null; }; } ||
    { echo "apt-get could not install python3" >&2; exit 1; }
  python=/usr/bin/python3
fi
PYTHONPATH="$root/driver:$root/report${PYTHONPATH:+:$PYTHONPATH}" exec "$python" -m pibench_driver run "$@"
