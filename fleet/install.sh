#!/usr/bin/env bash
# The fleet's installation step on one host: the Debian packages that ./run.sh, with the
# options given, needs there. With --check first it installs nothing and prints one line:
# the user id, then the packages missing.
set -u
source "$(dirname "$0")/../tools/setup.sh"

check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
# the targets of the options; the values of the others are passed over
targets=""
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets="$targets ${2:-}"; shift; [ $# -gt 0 ] && shift ;;
    --target=*) targets="$targets ${1#--target=}"; shift ;;
    --note | --program) shift; [ $# -gt 0 ] && shift ;;
    *) shift ;;
  esac
done
# shellcheck disable=SC2086
targets=$(echo ${targets:-$(run_targets)})

if [ "$check" = 1 ]; then
  # shellcheck disable=SC2086
  probe_targets $targets
  # shellcheck disable=SC2086
  echo "$(id -u) $(missing_packages $targets monitor)"
else
  # shellcheck disable=SC2086
  ensure_packages $targets monitor
  # shellcheck disable=SC2086
  missing=$(missing_packages $targets monitor)
  [ -z "$missing" ] || { echo "Still missing: $missing"; exit 1; }
fi
