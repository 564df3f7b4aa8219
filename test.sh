#!/usr/bin/env bash
# Builds every target this machine can build and runs all of their tests (./test.sh --help;
# the driver's pibench_driver/suite_test.py); this script only makes sure python3 is here.
set -u
source "$(dirname "$0")/tools/setup.sh"
run_driver test "$@"
