#!/usr/bin/env bash
# The fleet's view of one host's ./run.sh while it runs (the driver's
# pibench_driver/fleet_host.py): its progress, stopping it, its output once ended.
set -u
source "$(dirname "$0")/../tools/setup.sh"
run_driver fleet-host "$@"
