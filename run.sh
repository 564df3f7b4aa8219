#!/usr/bin/env bash
# The suite's main job: builds the targets that suit this machine and runs every program of
# them in a fresh results folder (driver/pibench_driver/run.py; README, "Quick start").
# Only python3 is needed here: tools/setup.sh installs it where it is missing.
set -u
source "$(dirname "$0")/tools/setup.sh"
run_driver run "$@"
