#!/usr/bin/env bash
# The suite on many machines at once through Ansible (./fleet.sh --help; the driver's
# pibench_driver/fleet.py); this script only makes sure python3 is here.
set -u
source "$(dirname "$0")/tools/setup.sh"
run_driver fleet "$@"
