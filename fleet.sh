#!/usr/bin/env bash
# The suite on many machines at once: ./run.sh on every host of an Ansible inventory
# (fleet/run.yml), their results folders fetched into one new folder and one report page
# written over all of them.
set -u
source "$(dirname "$0")/tools/setup.sh"

usage() {
  cat <<TEXT
Usage: ./fleet.sh [--one-at-a-time] INVENTORY [run.sh options]

Runs ./run.sh with the options given on every host of the Ansible inventory
INVENTORY, over SSH as your own SSH configuration says: puts this checkout's
tracked files in ~/benchmark-suite there (the inventory variable fleet_checkout
chooses another folder), installs the packages the run needs (as root through
Ansible's become where the user is not root), runs ./run.sh, and fetches its
results folder into results/fleet-<date-time>/<inventory host name>/. Then
writes one report page over every host and prints where it is. The hosts run
at the same time; a host that fails does not stop the others, and the summary
and the page list it with the reason.

Options:
  --one-at-a-time    one host after the other (boards that heat each other)
  --help             show this text
The run.sh options: see ./run.sh --help.
TEXT
}

serial=0
inventory=""
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --one-at-a-time) serial=1 ;;
    --help | -h) if [ -z "$inventory" ]; then usage; exit 0; fi; options+=("$1") ;;
    -*) if [ -z "$inventory" ]; then echo "Unknown option: $1 (see ./fleet.sh --help)"; exit 2; fi
        options+=("$1") ;;
    *) if [ -z "$inventory" ]; then inventory=$1; else options+=("$1"); fi ;;
  esac
  shift
done
if [ -z "$inventory" ]; then
  usage
  exit 2
fi

ensure_package_list $FLEET_PACKAGES || exit 1
command -v ansible-playbook >/dev/null 2>&1 || { echo "No ansible-playbook here (package ansible)"; exit 1; }

# the hosts, and as many at once (Ansible's forks)
hosts=$(ansible all -i "$inventory" --list-hosts 2>/dev/null | sed -n 's/^ *hosts (\([0-9]*\)):$/\1/p')
if [ -z "$hosts" ] || [ "$hosts" = 0 ]; then
  echo "No hosts in the inventory $inventory"
  exit 2
fi

# this checkout's tracked files (as they are here, edits included), not its build trees
work=$(mktemp -d "${TMPDIR:-/tmp}/fleet.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! files=$(cd "$SUITE_ROOT" && git ls-files -z | tr '\0' '\n') || [ -z "$files" ]; then
  echo "$SUITE_ROOT is not a git checkout: the fleet copies its tracked files"
  exit 1
fi
(cd "$SUITE_ROOT" && while IFS= read -r file; do [ -e "$file" ] && printf '%s\0' "$file"; done <<<"$files" |
   tar --null -T - -czf "$work/checkout.tar.gz") || { echo "Packing the checkout failed"; exit 1; }

# a new folder every time
stamp=$(date +%Y%m%d-%H%M%S)
mkdir -p "$SUITE_ROOT/results"
folder="$SUITE_ROOT/results/fleet-$stamp"
n=1
until mkdir "$folder" 2>/dev/null; do
  n=$((n + 1))
  folder="$SUITE_ROOT/results/fleet-$stamp-$n"
done

# the playbook's variables, every text taken as it is (!unsafe: never a template)
quoted() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
{
  echo "fleet_archive: !unsafe $(quoted "$work/checkout.tar.gz")"
  echo "fleet_local: !unsafe $(quoted "$folder")"
  echo "fleet_serial: $serial"
  if [ ${#options[@]} = 0 ]; then echo "fleet_run_options: []"; else echo "fleet_run_options:"; fi
  for option in "${options[@]}"; do echo "  - !unsafe $(quoted "$option")"; done
} >"$work/vars.yml"

echo "Fleet run of $hosts host(s) into $folder"
started=$SECONDS
# Ansible's log of the run kept beside the results, and its steps that a host skips not shown
ANSIBLE_LOG_PATH=${ANSIBLE_LOG_PATH:-$folder/ansible.log} \
ANSIBLE_DISPLAY_SKIPPED_HOSTS=${ANSIBLE_DISPLAY_SKIPPED_HOSTS:-false} \
  ansible-playbook -i "$inventory" --forks "$hosts" -e "@$work/vars.yml" "$SUITE_ROOT/fleet/run.yml"
status=$?
took=$((SECONDS - started))

table="$folder/hosts.tsv"
if [ ! -f "$table" ]; then
  echo "The fleet run ended with status $status before it listed its hosts (log: $folder/ansible.log)"
  exit 1
fi

echo
echo "Fleet run of $hosts host(s) in $folder took $(duration "$took"):"
failed=0
results=()
while IFS=$'\t' read -r host outcome results_folder run_time reason; do
  [ "$results_folder" = - ] || results+=("$results_folder")
  if [ "$outcome" = ok ]; then
    # Ansible's H:MM:SS.ffffff as run.sh shows a time
    IFS=: read -r h m s <<<"$run_time"
    echo "  $host: ./run.sh took $(duration $((10#$h * 3600 + 10#$m * 60 + 10#${s%.*}))), results in $results_folder"
  else
    failed=$((failed + 1))
    if [ "$results_folder" = - ]; then
      echo "  $host: FAILED: $reason"
    else
      echo "  $host: FAILED: $reason; its results in $results_folder"
    fi
  fi
done <"$table"

echo
if [ ${#results[@]} = 0 ]; then
  echo "No report page: no host gave results"
elif (cd "$folder" && "$SUITE_ROOT/report.sh" -o report --fleet-hosts hosts.tsv "${results[@]}") >"$folder/report.txt" 2>&1; then
  echo "Report page: $folder/report/report.html"
else
  tail -n 5 "$folder/report.txt"
  echo "No report page was written (see $folder/report.txt)"
fi
echo "$((hosts - failed)) of $hosts host(s) ran; $failed failed"
[ "$failed" = 0 ]
