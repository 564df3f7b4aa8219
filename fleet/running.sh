#!/usr/bin/env bash
# The fleet's ./run.sh on one host, as the polled task starts it from the checkout:
#   bash fleet/running.sh TOKEN ./run.sh OPTIONS...
# Runs the command with its output and its errors kept also in results/.fleet-TOKEN.out and
# .err, its process id in .pid and, once it has ended, its status in .status (fleet/host.sh
# reads them). A results/.fleet-TOKEN.stop already there (./fleet.sh stopping the hosts)
# stops it at once.
set -u
state="results/.fleet-$1"
shift
mkdir -p results
rm -f "$state.status"
"$@" > >(tee "$state.out") 2> >(tee "$state.err" >&2) &
pid=$!
echo "$pid" >"$state.pid"
[ -e "$state.stop" ] && kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
echo "$status" >"$state.status"
exit "$status"
