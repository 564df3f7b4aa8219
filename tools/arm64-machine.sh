#!/usr/bin/env bash
# The 64-bit ARM check, run by hand (as root; it is not part of ./test.sh): the fresh-machine
# check on an arm64 Debian 12 system, where every program runs through qemu's user emulation
# registered with binfmt_misc, as a 64-bit ARM board whose processor also runs 32-bit ARM
# code. Inside it ./run.sh installs what it needs, builds, and runs the armv6, armv7 and host
# programs natively; the targets it chose and the programs it ran are printed afterwards.
#
#   tools/arm64-machine.sh [fresh-machine options: --keep, --root DIR, --commands "C...",
#                           --run-options "O...", as --run-options "--copies 2"]
# Slow: every compile and every program is emulated. Pin it: taskset -c 4-7 tools/arm64-machine.sh
set -u
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$tools/fresh-machine.sh" --arch arm64 --commands ./run.sh "$@" | tee "$out"
status=${PIPESTATUS[0]}
log=$(sed -n 's/.*(log: \(.*-run.sh.log\)).*/\1/p' "$out" | tail -n 1)
if [ -n "$log" ] && [ -f "$log" ]; then
  echo
  echo "What ./run.sh chose and ran on the arm64 system (from $log):"
  grep -E "^(Targets:|Skipping target|Running [0-9]+ program|Expected to take|=== \[[0-9]+/[0-9]+\]|=== .* ended with status|=== .* skipped|=== [0-9]+ copies of |    copy [0-9]+ of |Copies at once|[^ ].*, [0-9]+ copies at once|  MARKED: )" "$log" |
    sed 's/^/  /'
fi
exit "$status"
