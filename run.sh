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
is answered with the --note text. Programs that draw (cubeflight) use the
display of \$DISPLAY, or a private Xvfb started for the run when none answers.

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
monitor=""  # thermwatch: samples clock and temperature in the background, not a benchmark
for target in $targets; do
  reason=$(unavailable_reason "$target")
  if [ -n "$reason" ]; then
    echo "Skipping target $target: $reason"
    continue
  fi
  build_preset "$target" || exit 1
  manifest="$SUITE_ROOT/build/$target/programs.tsv"
  while IFS=$'\t' read -r exe program label seconds files display; do
    [ -n "$exe" ] || continue
    if [ "$program" = thermwatch ] && [ -z "$monitor" ]; then
      monitor="$target"$'\t'"$exe"$'\t'"$program"$'\t'"$label"$'\t'"$seconds"$'\t'"${files:--}"$'\t'"${display:--}"
      continue
    fi
    plan+=("$target"$'\t'"$exe"$'\t'"$program"$'\t'"$label"$'\t'"$seconds"$'\t'"${files:--}"$'\t'"${display:--}")
    total=$((total + seconds))
  done <"$manifest"
done
if [ ${#plan[@]} = 0 ] && [ -n "$monitor" ]; then
  # nothing to watch: thermwatch runs on its own, with its own settings
  plan=("$monitor")
  total=$(cut -f5 <<<"$monitor")
  monitor=""
fi
if [ ${#plan[@]} = 0 ]; then
  echo "No programs to run."
  exit 1
fi

folder="$SUITE_ROOT/results/$(hostname -s 2>/dev/null || hostname)-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$folder"
echo
echo "Running ${#plan[@]} program run(s) in $folder"
echo "Expected to take about $((total / 60)) min $((total % 60)) s"

# Whatever ends the run stops what it started: the monitor and a private display.
monitor_pid=""
PRIVATE_XVFB_PID=""
end_of_run() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null
  stop_private_display
}
trap end_of_run EXIT

# ---- thermwatch in the background, sampling over the whole planned run ----
# The stand-in vcgencmd of monitor/ answers for the firmware tool where there is none.
monitor_path=$PATH
command -v vcgencmd >/dev/null 2>&1 || monitor_path="$SUITE_ROOT/monitor:$PATH"
if [ -n "$monitor" ]; then
  IFS=$'\t' read -r target exe _ <<<"$monitor"
  interval=$(((total + 119) / 120))  # at most about 120 samples
  samples=$((total / interval + 1))
  monitor_end=$(($(date +%s) + samples * interval))
  (cd "$folder" && PATH=$monitor_path exec "$SUITE_ROOT/build/$target/bin/$exe" P "$samples" S "$interval") \
    >"$folder/thermwatch-console.txt" 2>&1 &
  monitor_pid=$!
  echo "thermwatch samples clock and temperature every $interval s in the background, into Thermwatch.txt"
fi

# ---- Run ----
# Programs that draw use the display there is, or a private Xvfb started for the first of
# them and stopped when the run ends.
drawing_on=""
ensure_display() {
  if [ -z "$drawing_on" ]; then
    if display_answers "${DISPLAY:-}"; then
      drawing_on="the display $DISPLAY"
    elif start_private_display; then
      drawing_on="a private Xvfb $DISPLAY started for this run (no display here; Mesa draws in software)"
    else
      return 1
    fi
  fi
  echo "Drawing on $drawing_on, in the program's default window size"
}

step=0
for entry in "${plan[@]}"; do
  IFS=$'\t' read -r target exe program label seconds files display <<<"$entry"
  step=$((step + 1))
  prefix=()
  marker=""
  [ "$program" = thermwatch ] && prefix=(env "PATH=$monitor_path")
  if emulated "$target"; then
    cpu=""
    [ "$target" = armv7 ] && cpu="-cpu cortex-a7"
    read -r -a prefix <<<"qemu-arm-static $cpu -L /usr/arm-linux-gnueabihf"
    marker=" - EMULATED by qemu, speeds mean nothing"
  fi
  line=${note:-"$target target, $program build \"$label\"${marker:+, emulated by qemu}"}
  echo
  echo "=== [$step/${#plan[@]}] $exe ($target, \"$label\"), about $seconds s$marker ==="
  case "$program" in
    platterpacer | sharepacer)
      # the file programs measure the drive of their data files, made in the results folder
      drive=$(df -P "$folder" | awk 'NR == 2 {print $1 " mounted at " $6}')
      echo "    Data files go in the results folder: the drive measured is the one it lies on ($drive)."
      echo "    A complete run of $program ends with status 1."
      if emulated "$target"; then
        echo "    Under qemu the file system calls are the machine's own: these file speeds are real."
      fi ;;
  esac
  if [ "$display" = display ] && ! ensure_display; then
    echo "=== $exe skipped: no display to draw on, and no Xvfb to start one (package xvfb) ==="
    continue
  fi
  # data files the program reads from its folder are there for its run only
  copied=()
  if [ "$files" != - ]; then
    for file in $files; do
      [ -e "$folder/$file" ] && continue
      cp "$SUITE_ROOT/build/$target/bin/$file" "$folder/" && copied+=("$folder/$file")
    done
  fi
  (cd "$folder" && printf '%s\n' "$line" | "${prefix[@]}" "$SUITE_ROOT/build/$target/bin/$exe")
  echo "=== $exe ended with status $? ==="
  [ ${#copied[@]} = 0 ] || rm -f "${copied[@]}"
done

# thermwatch ends on its own shortly after the planned run; a much shorter run stops it.
if [ -n "$monitor_pid" ]; then
  left=$((monitor_end - $(date +%s)))
  echo
  if ! kill -0 "$monitor_pid" 2>/dev/null; then
    :
  elif [ "$left" -le 60 ]; then
    echo "Waiting for thermwatch's last samples (about $((left > 0 ? left : 1)) s)"
  else
    echo "Stopping thermwatch: $left s of its samples were left (the run was shorter than planned)"
    kill "$monitor_pid" 2>/dev/null
  fi
  wait "$monitor_pid"
  echo "=== thermwatch ended with status $? ==="
  monitor_pid=""
fi

echo
echo "Results files are in $folder:"
(cd "$folder" && ls -1 | sed 's/^/  /')

# the report of this run: tables, plots and one HTML page in $folder/report/
echo
echo "Writing the report of this run: ./report.sh $folder"
if report_out=$("$SUITE_ROOT/report.sh" "$folder"); then
  printf '%s\n' "$report_out" | tail -n 2
else
  echo "No report page was written (see the messages above)"
fi
