#!/usr/bin/env bash
# The suite's main job: builds the targets that suit this machine and runs every program
# of them, one after another, in a fresh folder results/<host>-<date-time>/.
set -u
source "$(dirname "$0")/tools/setup.sh"

usage() {
  cat <<TEXT
Usage: ./run.sh [--note "TEXT"] [--target TARGET]...

Builds and runs every benchmark program of the targets that suit this machine
($(run_targets | sed 's/ /, /g') here), each in turn, in a new folder
results/<host>-<date-time>/, where each program appends its report to its own
results file. Nothing is asked: the programs' "additional information" prompt
is answered with the --note text.

Options:
  --note "TEXT"      the additional information line for every report
                     (default: one naming the target and the build)
  --target TARGET    run this target instead: x86, armv6, armv7 or host; may be
                     given more than once. ARM targets on a machine that is not
                     ARM run under qemu: their reports are marked as emulated
                     and their speeds mean nothing.
  --help             show this text
TEXT
}

note=""
targets=""
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --note) [ $# -ge 2 ] || { echo "--note needs a text"; exit 2; }; note=$2; shift 2 ;;
    --note=*) note=${1#--note=}; shift ;;
    --target) [ $# -ge 2 ] || { echo "--target needs a target"; exit 2; }; targets="$targets $2"; shift 2 ;;
    --target=*) targets="$targets ${1#--target=}"; shift ;;
    *) echo "Unknown option: $1 (see ./run.sh --help)"; exit 2 ;;
  esac
done
targets=${targets:-$(run_targets)}
for target in $targets; do
  case "$target" in
    x86 | armv6 | armv7 | host) ;;
    *) echo "Unknown target: $target (x86, armv6, armv7 or host)"; exit 2 ;;
  esac
done

ensure_packages $targets

# ---- Build, and list what will run ----
plan=()
total=0
for target in $targets; do
  reason=$(unavailable_reason "$target")
  if [ -n "$reason" ]; then
    echo "Skipping target $target: $reason"
    continue
  fi
  build_preset "$target" || exit 1
  manifest="$SUITE_ROOT/build/$target/programs.tsv"
  while IFS=$'\t' read -r exe program label seconds; do
    [ -n "$exe" ] || continue
    plan+=("$target"$'\t'"$exe"$'\t'"$program"$'\t'"$label"$'\t'"$seconds")
    total=$((total + seconds))
  done <"$manifest"
done
if [ ${#plan[@]} = 0 ]; then
  echo "No programs to run."
  exit 1
fi

folder="$SUITE_ROOT/results/$(hostname -s 2>/dev/null || hostname)-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$folder"
echo
echo "Running ${#plan[@]} program run(s) in $folder"
echo "Expected to take about $((total / 60)) min $((total % 60)) s"

# ---- Run ----
step=0
for entry in "${plan[@]}"; do
  IFS=$'\t' read -r target exe program label seconds <<<"$entry"
  step=$((step + 1))
  prefix=()
  marker=""
  if emulated "$target"; then
    cpu=""
    [ "$target" = armv7 ] && cpu="-cpu cortex-a7"
    read -r -a prefix <<<"qemu-arm-static $cpu -L /usr/arm-linux-gnueabihf"
    marker=" - EMULATED by qemu, speeds mean nothing"
  fi
  case "$program" in
    kitchenview) prefix=("$SUITE_ROOT/tools/with-display.sh" "${prefix[@]}") ;;  # a window program
  esac
  line=${note:-"$target target, $program build \"$label\"${marker:+, emulated by qemu}"}
  echo
  echo "=== [$step/${#plan[@]}] $exe ($target, \"$label\"), about $seconds s$marker ==="
  (cd "$folder" && printf '%s\n' "$line" | "${prefix[@]}" "$SUITE_ROOT/build/$target/bin/$exe")
  echo "=== $exe ended with status $? ==="
done

echo
echo "Results files are in $folder:"
(cd "$folder" && ls -1 | sed 's/^/  /')
