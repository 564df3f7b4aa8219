#!/usr/bin/env bash
# The fleet's installation step on one host: the Debian packages that ./run.sh, with the
# options given, needs there (the driver's pibench_driver/fleet_install.py). With --check
# first it installs nothing and prints one line: the user id, then the packages missing
# (python3 alone where there is none to ask).
set -u
source "$(dirname "$0")/../tools/setup.sh"
if [ "${1:-}" = --check ] && [ -z "$(suite_python)" ]; then
  echo "$(id -u) python3"
  exit 0
fi
run_driver fleet-install "$@"
