#!/usr/bin/env bash
# A longer fuzzing run than ./test.sh's: builds the fuzz tree and runs every fuzz target (or
# those named) for the seconds given, several at once, each from its seeds and the corpus
# its earlier runs grew; prints the executions each reached and fails on any finding.
#   tools/fuzz.sh [--seconds N] [--jobs J] [TARGET...]   (default: 600 s each, 4 at once)
# (the driver's pibench_driver/fuzz.py)
set -u
source "$(dirname "$0")/setup.sh"
run_driver fuzz "$@"
