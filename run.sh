#!/usr/bin/env bash
# The suite's main job: builds the targets that suit this machine and runs every program
# of them, one after another, in a fresh folder results/<host>-<date-time>/.
set -u
source "$(dirname "$0")/tools/setup.sh"

usage() {
  cat <<TEXT
Usage: ./run.sh [--note "TEXT"] [--target TARGET]... [--program NAME]... [--repeat N|auto]

Builds and runs every benchmark program of the targets that suit this machine
($(run_targets | sed 's/ /, /g') here), each in turn, in a new folder
results/<host>-<date-time>/, where each program appends its report to its own
results file. Nothing is asked: the programs' "additional information" prompt
is answered with the --note text. Programs that draw use the
display of \$DISPLAY, or a private Xvfb started for the run when none answers.

Options:
  --note "TEXT"      the additional information line for every report
                     (default: one naming the target and the build)
  --target TARGET    run this target instead: $(runnable_targets | sed 's/ $//; s/ /, /g'); may be
                     given more than once. A target whose processor this machine
                     is not runs under its emulator (the ARM targets under qemu
                     on a PC, or on a 64-bit ARM processor without 32-bit ARM
                     execution): its reports are marked as emulated and their
                     speeds mean nothing.
  --program NAME     run only this program (its name, as "dhrystone", or its
                     executable's, as "dhry"); may be given more than once.
                     Only the programs chosen are built.
  --repeat N         run each program N times in a row (1 to $MOST_REPEATS, default 1), each
                     run appending its report to the same results file
  --repeat auto      run each program $AUTO_FIRST times, then again while its headline figure
                     spreads by more than $AUTO_SPREAD % (coefficient of variation), up to
                     $AUTO_MOST runs
  --help             show this text
TEXT
}

# --repeat: at most this many runs of each program; auto: this many first, then more while
# the headline figure's coefficient of variation is above this many per cent, up to a most
MOST_REPEATS=100
AUTO_FIRST=3 AUTO_SPREAD=3 AUTO_MOST=10

# Whether the text is a number of runs for --repeat, or auto.
repeat_valid() {
  [ "$1" = auto ] && return 0
  [[ "$1" =~ ^[1-9][0-9]{0,2}$ ]] && [ "$1" -le "$MOST_REPEATS" ]
}

note=""
targets=""
programs=()  # the names given to --program
repeat=1     # runs of each program, or auto
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --note) [ $# -ge 2 ] || { echo "--note needs a text"; exit 2; }; note=$2; shift 2 ;;
    --note=*) note=${1#--note=}; shift ;;
    --target) [ $# -ge 2 ] || { echo "--target needs a target"; exit 2; }; targets="$targets $2"; shift 2 ;;
    --target=*) targets="$targets ${1#--target=}"; shift ;;
    --program) [ $# -ge 2 ] || { echo "--program needs a name"; exit 2; }; programs+=("$2"); shift 2 ;;
    --program=*) programs+=("${1#--program=}"); shift ;;
    --repeat) [ $# -ge 2 ] || { echo "--repeat needs a number of runs, or auto"; exit 2; }; repeat=$2; shift 2 ;;
    --repeat=*) repeat=${1#--repeat=}; shift ;;
    *) echo "Unknown option: $1 (see ./run.sh --help)"; exit 2 ;;
  esac
done
if ! repeat_valid "$repeat"; then
  echo "--repeat takes a number of runs from 1 to $MOST_REPEATS, or auto, not \"$repeat\""
  exit 2
fi
chosen=$targets
targets=${targets:-$(run_targets)}
for target in $targets; do
  case " $(runnable_targets) " in
    *" $target "*) ;;
    *) echo "Unknown target: $target ($(runnable_targets | sed 's/ $//; s/ /, /g'))"; exit 2 ;;
  esac
done

# The background monitor runs alongside every run: from the monitor row's tree, which is
# built for it alone when that tree's target is not chosen.
monitor_tree=$(target_field monitor preset)
case " $targets " in *" $monitor_tree "*) extra="" ;; *) extra=monitor ;; esac
ensure_packages $targets $extra
# a target taken by default whose probe program does not run here is left out
if [ -z "$chosen" ]; then
  kept=""
  for target in $targets; do
    reason=$(default_refusal "$target" run)
    if [ -n "$reason" ]; then
      echo "Skipping target $target: $reason"
    else
      kept="$kept $target"
    fi
  done
  targets=${kept# }
fi
targets=$(echo $targets)
echo "Targets: $targets$(for target in $targets; do emulated "$target" && printf ' (%s emulated)' "$target"; done)"

# What a program needs, from the last column of its manifest row: a display to draw on, a
# drive for its data files, being the background monitor ("-" for nothing).
program_needs() {
  case " ${1//,/ } " in *" $2 "*) return 0 ;; *) return 1 ;; esac
}

# The monitor's executable in a configured tree, from its manifest.
monitor_exe() {
  local exe needs
  while IFS=$'\t' read -r exe _ _ _ _ needs; do
    program_needs "$needs" monitor && { echo "$exe"; return; }
  done <"$SUITE_ROOT/build/$1/programs.tsv"
  return 1
}

# ---- Configure, and plan what is built and run ----
# Every tree is configured first (where it needs it): its manifest tells what will run, and
# ninja's dry run how many steps its build has to make. The time announced is the time
# spent so far, the builds' estimate (tools/setup.sh, build_seconds), the programs' seconds
# from their manifest rows for every run of each (with the second before each run in which
# the machine's load is measured) and the finish: thermwatch's start and stop and the report.
FINISH_SECONDS=4
CHECK_SECONDS=1
plan=()
total=0          # the programs' seconds
builds=()        # each build: its tree and its targets (none: all)
build_total=0    # the builds' estimated seconds
build_steps_total=0
built=""         # the trees with something to build
monitor=""  # thermwatch: samples clock and temperature in the background, not a benchmark

# Whether --program chose a manifest row, by its executable's name or its program's (every
# row when it was not given).
program_chosen() {
  local name
  [ ${#programs[@]} = 0 ] && return 0
  for name in "${programs[@]}"; do
    if [ "$name" = "$1" ] || [ "$name" = "$2" ]; then return 0; fi
  done
  return 1
}

# Whether the first argument is one of the others.
listed() {
  local word=$1 item
  shift
  for item in "$@"; do [ "$item" = "$word" ] && return 0; done
  return 1
}

known=()  # the names --program takes here: the executables and programs of the trees read
for target in $targets $extra; do
  reason=$(unavailable_reason "$target")
  if [ -n "$reason" ]; then
    echo "Skipping target $target: $reason"
    continue
  fi
  tree=$(target_field "$target" preset)
  prepare_preset "$tree" || exit 1
  only=""
  if [ "$target" = monitor ]; then
    # only the monitor's executable: the tree's manifest names it
    only=$(monitor_exe "$tree") || { echo "No monitor in the $tree tree"; continue; }
  fi
  manifest="$SUITE_ROOT/build/$tree/programs.tsv"
  picked=""  # the executables of this tree that run (the monitor's among them)
  while IFS=$'\t' read -r exe program label seconds files needs; do
    [ -n "$exe" ] || continue
    if program_needs "$needs" monitor; then
      if [ -z "$monitor" ]; then
        monitor="$tree"$'\t'"$exe"
        picked="$picked $exe"
      fi
      known+=("$exe" "$program")
      continue
    fi
    [ "$target" = monitor ] && continue
    known+=("$exe" "$program")
    program_chosen "$exe" "$program" || continue
    picked="$picked $exe"
    plan+=("$tree"$'\t'"$exe"$'\t'"$program"$'\t'"$label"$'\t'"$seconds"$'\t'"${files:--}"$'\t'"${needs:--}")
    total=$((total + seconds))
  done <"$manifest"
  # programs chosen by name: only they are built (with the monitor where this tree gives it),
  # and a tree with none of them is not built at all
  if [ ${#programs[@]} -gt 0 ] && [ "$target" != monitor ]; then
    [ -n "$picked" ] || continue
    only=${picked# }
  fi
  builds+=("$tree${only:+ $only}")
  # shellcheck disable=SC2086
  steps=$(build_steps "$tree" $only)
  if [ "$steps" -gt 0 ]; then
    build_steps_total=$((build_steps_total + steps))
    build_total=$((build_total + $(build_seconds "$steps")))
    built="$built $tree"
  fi
done
for name in "${programs[@]}"; do
  listed "$name" "${known[@]}" && continue
  valid=""
  for item in "${known[@]}"; do
    case " $valid " in *" $item "*) ;; *) valid="$valid $item" ;; esac
  done
  valid=$(echo $valid)
  if [ -n "$valid" ]; then valid=${valid// /, }; else valid="no programs can run here"; fi
  echo "Unknown program: $name ($valid)"
  exit 2
done
if [ ${#plan[@]} = 0 ] && [ -n "$monitor" ]; then
  # nothing to watch: thermwatch runs on its own, with its own settings
  IFS=$'\t' read -r tree exe <<<"$monitor"
  plan=("$(grep -P "^$exe\t" "$SUITE_ROOT/build/$tree/programs.tsv" | sed "s/^/$tree\t/")")
  total=$(cut -f5 <<<"${plan[0]}")
  monitor=""
fi
if [ ${#plan[@]} = 0 ]; then
  echo "No programs to run."
  exit 1
fi

# A list of words as it is said: "a", "a and b", "a, b and c".
said() {
  local out=$1
  shift
  while [ $# -gt 1 ]; do out="$out, $1"; shift; done
  [ $# = 1 ] && out="$out and $1"
  echo "$out"
}

# A count and its noun: "1 step", "2 steps".
counted() {
  if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi
}

# the runs of each program planned: --repeat auto plans its first ones, and adds to the plan
# when it runs a program again
each=$repeat
[ "$repeat" = auto ] && each=$AUTO_FIRST
runs_planned=$((${#plan[@]} * each))
runs_time=$(((total + ${#plan[@]} * CHECK_SECONDS) * each))
# the time passed read once, so that the figures shown add up to the total
passed=$SECONDS
planned=$((passed + build_total + runs_time + FINISH_SECONDS))
building="nothing to build"
[ -n "$built" ] && building="build $(said $built) ($(counted "$build_steps_total" step) on $(counted "$(nproc)" core)), about $(duration "$build_total")"
repeats=""
[ "$repeat" = auto ] && repeats="$AUTO_FIRST of each program, up to $AUTO_MOST while its figure spreads by more than $AUTO_SPREAD %; "
[ "$repeat" != auto ] && [ "$repeat" -gt 1 ] && repeats="$repeat of each program; "
echo
echo "Plan: $building; $(counted $runs_planned "program run") (${repeats}each after a ${CHECK_SECONDS} s look at the machine's load), about $(duration "$runs_time"); the report, about $FINISH_SECONDS s"
echo "Expected to take about $(duration "$planned") in all, of which $(duration "$passed") have passed"

# ---- The machine description: machine.txt beside the results files ----
# "key: value" lines, one fact each (README, "The machine description"), which ./report.sh
# reads for the host, board and processor, and for which target wrote which reports and
# whether it ran emulated: the reports' own /proc/cpuinfo shows the host's processor under
# an emulator. A value is kept to one line, so that no text (the note, a file) adds a key.
fact() {
  local value
  value=$(printf '%s' "$2" | tr '\n\r\t' '   ')
  echo "$1:${value:+ $value}"
}

# The caches of the first processor: "L1d 32 KB, L1i 32 KB, L2 512 KB", where sysfs has them.
cache_sizes() {
  local index level type size out=""
  for index in /sys/devices/system/cpu/cpu0/cache/index*; do
    [ -r "$index/size" ] || continue
    level=$(cat "$index/level") type=$(cat "$index/type") size=$(cat "$index/size")
    case "$type" in Data) level="${level}d" ;; Instruction) level="${level}i" ;; esac
    case "$size" in *K) size=${size%K} ;; *M) size=$((${size%M} * 1024)) ;; *) continue ;; esac
    out="${out:+$out, }L$level $size KB"
  done
  echo "$out"
}

describe_machine() {
  local file=$folder/machine.txt target emulated="" model="" processor="" freq mhz os=""
  for target in $targets; do
    emulated "$target" && emulated="$emulated $target"
  done
  [ -r /proc/device-tree/model ] && model=$(tr -d '\0' </proc/device-tree/model)
  processor=$(LC_ALL=C lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  [ -n "$processor" ] || processor=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
  [ -r /etc/os-release ] && os=$(sed -n 's/^PRETTY_NAME=//p' /etc/os-release | tr -d '"')
  {
    echo "# The machine of this results folder, written by ./run.sh (README, \"The machine description\")"
    fact host "$(hostname -s 2>/dev/null || hostname)"
    fact architecture "$(uname -m)"
    fact kernel "$(uname -r)"
    [ -n "$model" ] && fact board "$model"
    fact processor "${processor:-unknown}"
    fact cores "$(getconf _NPROCESSORS_ONLN 2>/dev/null || nproc --all)"  # the machine's, not only those this run may use
    for freq in min max; do
      mhz=$(cat "$sysfs/devices/system/cpu/cpu0/cpufreq/cpuinfo_${freq}_freq" 2>/dev/null) &&
        fact "$freq MHz" "$((mhz / 1000))"
    done
    fact "memory MB" "$(awk '/^MemTotal:/ {print int($2 / 1024)}' /proc/meminfo)"
    [ -n "$(cache_sizes)" ] && fact caches "$(cache_sizes)"
    fact os "${os:-$(uname -s)}"
    fact started "$(date '+%a %b %e %H:%M:%S %Y')"
    fact targets "$targets"
    fact emulated "${emulated# }"
    for target in $emulated; do
      fact "emulator $target" "$(target_field "$target" emulated)"
    done
    fact note "$note"
    # the monitor's samples are its tree's, from the first line
    [ -n "$monitor" ] && fact results "${monitor%%$'\t'*} Thermwatch.txt 1"
  } >"$file"
}

# After each program: the results files that grew, with the target that wrote them and the
# line where its part begins ("results: TARGET FILE LINE"); grown is the first of them.
declare -A results_lines=()
grown=""
note_results() {
  local path name lines
  grown=""
  for path in "$folder"/*.txt; do
    [ -f "$path" ] || continue
    name=${path##*/}
    case "$name" in  # this script's files, and the monitor's with its work files
      run.txt | machine.txt | Thermwatch.txt | thermwatch-console.txt | thizPiz.txt | \
        thisSpd.txt | MH.txt | MH2.txt | *[[:space:]]*) continue ;;
    esac
    lines=$(wc -l <"$path")
    if [ "$lines" -gt "${results_lines[$name]:-0}" ]; then
      fact results "$1 $name $((${results_lines[$name]:-0} + 1))" >>"$folder/machine.txt"
      grown=${grown:-$path}
    fi
    results_lines[$name]=$lines
  done
}

# The load of the machine before a program: how many cores' worth of work ran over
# CHECK_SECONDS, from the "cpu" lines of /proc/stat read before and after. Meanwhile
# ./run.sh only sleeps (and the monitor between its samples), so all that work is others'.
# RUN_STAT_FILES="BEFORE:AFTER" names files read in place of /proc/stat (one name: read both
# times). The figure goes into machine.txt ("busy: TARGET EXE CORES") before the program's
# results lines, and the console says so above a tenth of a core.
BUSY_CORES=0.1
load_cores() {
  local before after first second
  IFS=: read -r before after <<<"${RUN_STAT_FILES:-/proc/stat}"
  first=$(grep -E '^cpu[0-9]* ' "$before" 2>/dev/null)
  sleep "$CHECK_SECONDS"
  second=$(grep -E '^cpu[0-9]* ' "${after:-$before}" 2>/dev/null)
  # user nice system idle iowait irq softirq steal: busy is all but idle and iowait, and
  # the cores are those the second sample lists
  printf '%s\n%s\n' "$first" "$second" | awk '
    $1 == "cpu" { k++; busy[k] = $2 + $3 + $4 + $7 + $8 + $9; all[k] = busy[k] + $5 + $6; next }
    k == 2 { cores++ }
    END {
      if (k != 2 || all[2] <= all[1] || busy[2] < busy[1]) exit 1
      printf "%.2f\n", (busy[2] - busy[1]) / (all[2] - all[1]) * (cores ? cores : 1)
    }'
}
check_load() {
  local cores
  cores=$(load_cores) || { echo "    (the machine's load could not be read from ${RUN_STAT_FILES:-/proc/stat})"; return; }
  fact busy "$1 $2 $cores" >>"$folder/machine.txt"
  above "$cores" "$BUSY_CORES" &&
    echo "Machine busy before $2 ($1): other work kept $(awk -v c="$cores" 'BEGIN { printf "%.1f", c }') cores busy"
}

# ---- The clock held: the processor's clock and temperature during each program ----
# While a program runs, a sampler in the background reads every CLOCK_INTERVAL seconds the
# processors' clocks from cpufreq (the fastest of them: the one the program keeps busy) and
# the first thermal zone's temperature. After the program machine.txt gets "clock: TARGET
# EXE MINMHZ MAXMHZ MAXTEMP BELOW SAMPLES": the lowest and highest clock seen, the highest
# temperature in degrees ("-" where there is none), and how many of the samples found the
# clock more than 1 % below the machine's maximum (the highest cpuinfo_max_freq). Where the
# board's firmware tool answers, "throttled: TARGET EXE BEFORE AFTER" holds its
# get_throttled flags before and after the program. Without cpufreq (containers, emulators)
# no clock line is written. RUN_SYSFS names a folder read in place of /sys, RUN_VCGENCMD
# the firmware tool.
CLOCK_INTERVAL=0.5
sysfs=${RUN_SYSFS:-/sys}

# The machine's highest clock in kHz, where cpufreq gives one.
clock_limit() {
  local file khz most=0
  for file in "$sysfs"/devices/system/cpu/cpu[0-9]*/cpufreq/cpuinfo_max_freq; do
    read -r khz 2>/dev/null <"$file" || continue
    [[ $khz =~ ^[0-9]+$ ]] && [ "$khz" -gt "$most" ] && most=$khz
  done
  [ "$most" -gt 0 ] && echo "$most"
}

# One line per sample, "KHZ MILLIDEGREES" (0 and - where there is no reading), until killed.
sample_clock() {
  local file khz fastest temp
  while :; do
    fastest=0
    for file in "$sysfs"/devices/system/cpu/cpu[0-9]*/cpufreq/scaling_cur_freq; do
      read -r khz 2>/dev/null <"$file" || continue
      [[ $khz =~ ^[0-9]+$ ]] && [ "$khz" -gt "$fastest" ] && fastest=$khz
    done
    read -r temp 2>/dev/null <"$sysfs/class/thermal/thermal_zone0/temp" || temp=-
    [[ $temp =~ ^-?[0-9]+$ ]] || temp=-
    echo "$fastest $temp"
    sleep "$CLOCK_INTERVAL"
  done
}

clock_most=$(clock_limit)
clock_pid=""
clock_samples=""
start_clock() {
  [ -n "$clock_most" ] || return 0
  clock_samples=$(mktemp "${TMPDIR:-/tmp}/suite-clock.XXXXXX") || return 0
  sample_clock >"$clock_samples" 2>/dev/null &
  clock_pid=$!
}
# Stops the background process whose id the variable named $1 holds, and empties it.
stop_background() {
  local -n background_pid=$1
  [ -n "$background_pid" ] || return 0
  kill "$background_pid" 2>/dev/null
  wait "$background_pid" 2>/dev/null
  background_pid=""
}
stop_clock() {
  stop_background clock_pid
}
# The samples of the program that ended, as the values of its clock line; the samples' file
# goes.
clock_summary() {
  [ -n "$clock_samples" ] || return 1
  awk -v most="$clock_most" '
    $1 > 0 {
      n++; mhz = int($1 / 1000)
      if (n == 1 || mhz < low) low = mhz
      if (mhz > high) high = mhz
      if ($1 < most * 0.99) below++
      if ($2 != "-" && (!hot || $2 + 0 > top)) { top = $2 + 0; hot = 1 }
    }
    END {
      if (!n) exit 1
      printf "%d %d %s %d %d\n", low, high, hot ? sprintf("%.1f", top / 1000) : "-", below, n
    }' "$clock_samples"
  local status=$?
  rm -f "$clock_samples"
  clock_samples=""
  return $status
}

# The board's own firmware tool: RUN_VCGENCMD, else vcgencmd on PATH, else its old path;
# never the suite's stand-in (monitor/vcgencmd, which knows no get_throttled), whatever
# name or link leads to it.
firmware_tool() {
  local tool stand_in
  stand_in=$(readlink -f "$SUITE_ROOT/monitor/vcgencmd")
  for tool in "${RUN_VCGENCMD:-}" "$(command -v vcgencmd 2>/dev/null)" /opt/vc/bin/vcgencmd; do
    { [ -n "$tool" ] && [ -x "$tool" ]; } || continue
    [ "$(readlink -f "$tool")" = "$stand_in" ] && continue
    echo "$tool"
    return 0
  done
  return 1
}
firmware=$(firmware_tool)

# The firmware's throttling flags, "0x50005", where it answers get_throttled.
throttled_flags() {
  local out
  [ -n "$firmware" ] || return 1
  out=$("$firmware" get_throttled 2>/dev/null) || return 1
  [[ $out =~ ^throttled=(0x[0-9a-fA-F]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]}"
}

# Whether the first number is above the second.
above() {
  awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'
}

# --repeat auto: the headline figure of the last report of a results file, as the report
# tool reads it, and the coefficient of variation of figures (per cent, one decimal).
report_python() {
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  PYTHONPATH="$SUITE_ROOT/report" "$python" "$@"
}
last_headline() {
  [ -n "$1" ] || { echo "no results file grew"; return 1; }
  report_python -m pibench_report.headline "$1"
}
# The decision on the figures so far ("more", "settled" or "stopped") and their spread as
# shown, from the statistics the report tool marks them with.
repeat_decision() {
  report_python -m pibench_report.stats repeat "$@"
}

# Runs of the program planned that will not be made: out of the plan and the time to go.
drop_runs() {
  runs_planned=$((runs_planned - $1))
  to_go=$((to_go - $1 * (seconds + CHECK_SECONDS)))
}

# The report of this run: tables, plots and one HTML page in $folder/report/, and its
# headline tables on the console.
show_report() {
  local report_out
  echo
  echo "Writing the report of this run"
  if report_out=$("$SUITE_ROOT/report.sh" "$folder"); then
    echo
    printf '%s\n' "$report_out"
  else
    echo "No report page was written (see the messages above)"
  fi
}

# ---- Build ----
for entry in "${builds[@]}"; do
  # shellcheck disable=SC2086
  build_preset $entry || exit 1
done

folder="$SUITE_ROOT/results/$(hostname -s 2>/dev/null || hostname)-$(date +%Y%m%d-%H%M%S)"
record="$folder/run.txt"  # what ./run.sh did in this folder, read by ./report.sh

# ---- thermwatch in the background, from the first program to the end of the last ----
# Its interval is chosen for at most about 120 samples over the planned run, and it is
# given samples for a day: ./run.sh stops it when the last program has ended. It runs in a
# session of its own (Ctrl-C does not reach it; ./run.sh stops it) and, where the firmware
# tool is missing, where its temperature command reaches the stand-in (monitor/).
monitor_pid=""
monitor_path=$PATH
command -v vcgencmd >/dev/null 2>&1 || monitor_path="$SUITE_ROOT/monitor:$PATH"
start_monitor() {
  local tree exe interval samples wrapper=() filter=cat why
  [ -n "$monitor" ] || return 0
  IFS=$'\t' read -r tree exe <<<"$monitor"
  interval=$(((runs_time + 119) / 120))
  samples=$((86400 / interval))
  if why=$("$SUITE_ROOT/monitor/with_vcgencmd.sh" --check); then
    wrapper=("$SUITE_ROOT/monitor/with_vcgencmd.sh")
  else
    echo "thermwatch: $why; its temperature readings stay empty"
    filter="grep -v --line-buffered -F /opt/vc/bin/vcgencmd"
  fi
  (cd "$folder" && PATH=$monitor_path exec setsid "${wrapper[@]}" "$SUITE_ROOT/build/$tree/bin/$exe" \
     P "$samples" S "$interval") > >($filter >"$folder/thermwatch-console.txt") 2>&1 &
  monitor_pid=$!
  # the first program starts once the first sample is taken
  for _ in $(seq 100); do
    grep -q "scaling MHz" "$folder/Thermwatch.txt" 2>/dev/null && break
    kill -0 "$monitor_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "thermwatch samples clock and temperature every $interval s in the background, into Thermwatch.txt"
}

# Stops thermwatch between two samples: while it is held (SIGSTOP, with the commands it
# runs), the last byte of its file ends a whole line.
# The processes of a program started with setsid: its process group once setsid has run,
# as an argument of kill (never the group of ./run.sh itself).
group_of() {
  local group
  group=$(cut -d' ' -f5 "/proc/$1/stat" 2>/dev/null)
  if [ "$group" = "$1" ]; then echo "-$1"; else echo "$1"; fi
}

stop_monitor() {
  local i last group
  [ -n "$monitor_pid" ] || return 0
  group=$(group_of "$monitor_pid")
  for i in $(seq 100); do
    kill -STOP -- "$group" 2>/dev/null || break
    last=$(tail -c 1 "$folder/Thermwatch.txt" 2>/dev/null | od -An -tx1 | tr -d ' ')
    { [ -z "$last" ] || [ "$last" = 0a ]; } && break  # no file yet, or a line end
    kill -CONT -- "$group" 2>/dev/null
    sleep 0.05
  done
  kill -TERM -- "$group" 2>/dev/null
  kill -CONT -- "$group" 2>/dev/null
  wait "$monitor_pid" 2>/dev/null
  monitor_pid=""
  echo "thermwatch stopped by ./run.sh when the last program ended, $(date '+%a %b %e %H:%M:%S %Y')" >>"$record"
}

# ---- Run ----
# Programs that draw use the display there is, or a private Xvfb started for the first of
# them and stopped when the run ends: the tests' helper keeps one while its input is open,
# so it also goes when ./run.sh itself is killed.
drawing_on=""
XVFB_PID=""
display_answers() {
  [ -n "$1" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo -display "$1" >/dev/null 2>&1
}
start_private_display() {
  local python=/usr/bin/python3 errors number
  [ -x "$python" ] || python=python3
  errors=$(mktemp)
  coproc XVFB { exec "$python" "$SUITE_ROOT/tests/xvfb.py" --serve --screen 1280x1024 --probe none 2>"$errors"; }
  if ! read -r number <&"${XVFB[0]}"; then
    echo "No private Xvfb: $(cat "$errors")"
    rm -f "$errors"
    stop_private_display
    return 1
  fi
  rm -f "$errors"
  export DISPLAY=$number
}
stop_private_display() {
  stop_background XVFB_PID
}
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

# Whatever ends the run stops what it started: the program running, the monitor, a private
# display and the data files copied for a program. Ctrl-C or SIGTERM also leave a line in
# the run's record saying so.
program_pid=""
copied=()
step=0
end_of_run() {
  [ -n "$program_pid" ] && kill -TERM -- "$(group_of "$program_pid")" 2>/dev/null &&
    wait "$program_pid" 2>/dev/null
  program_pid=""
  [ ${#copied[@]} = 0 ] || rm -f "${copied[@]}"
  copied=()
  stop_clock
  [ -z "$clock_samples" ] || rm -f "$clock_samples"
  stop_monitor
  stop_private_display
}
interrupted() {
  trap - INT TERM
  echo
  local during="before the first program"
  [ "$step" -gt 0 ] && during="during $exe ($target)"
  echo "=== Interrupted by SIG$1 $during: stopping ==="
  end_of_run
  [ "$step" -gt 0 ] && note_results "$target"
  echo "Interrupted by SIG$1 at $(date '+%a %b %e %H:%M:%S %Y') $during, $((step > 0 ? step - 1 : 0)) of $runs_planned program runs ended" >>"$record"
  echo "The results in $folder are those of an interrupted run (marked in run.txt)"
  trap - EXIT
  [ "$1" = INT ] && exit 130
  exit 143
}
trap end_of_run EXIT
trap 'interrupted INT' INT
trap 'interrupted TERM' TERM

# the folder is made once Ctrl-C and SIGTERM are caught, so that an interrupted run's
# folder always says so in run.txt
mkdir -p "$folder"
echo "./run.sh run started $(date '+%a %b %e %H:%M:%S %Y'), targets:$(printf ' %s' $targets)" >"$record"
describe_machine
echo
echo "Running $runs_planned program run(s) in $folder"

start_monitor
to_go=$runs_time  # the planned seconds of the runs still to come, with their looks at the load
for entry in "${plan[@]}"; do
  IFS=$'\t' read -r target exe program label seconds files needs <<<"$entry"
  prefix=()
  marker=""
  emulation=""
  if emulated "$target"; then
    read -r -a prefix <<<"$(emulator_here "$target")"
    marker=$(emulation_marker "$target")
    emulation=$(emulation_note "$target")
  fi
  line=${note:-"$target target, $program build \"$label\"$emulation"}
  runs=$each   # the runs of this program planned so far
  figures=()   # --repeat auto: the headline figure of each run
  run=0
  while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    step=$((step + 1))
    of_runs=""
    [ "$each" = 1 ] || of_runs=", run $run of $runs"
    echo
    echo "=== [$step/$runs_planned] $exe ($target, \"$label\")$of_runs, about $seconds s$marker;" \
         "$(duration "$SECONDS") elapsed, about $(duration $((to_go + FINISH_SECONDS))) to go ==="
    to_go=$((to_go - seconds - CHECK_SECONDS))
    if program_needs "$needs" drive && [ "$run" = 1 ]; then
      # the file programs measure the drive of their data files, made in the results folder
      drive=$(df -P "$folder" | awk 'NR == 2 {print $1 " mounted at " $6}')
      echo "    Data files go in the results folder: the drive measured is the one it lies on ($drive)."
      echo "    A complete run of $program ends with status 1."
      if emulated "$target"; then
        echo "    Under $(target_field "$target" emulated) the file system calls are the machine's own: these file speeds are real."
      fi
    fi
    if program_needs "$needs" display && ! ensure_display; then
      echo "=== $exe skipped: no display to draw on, and no Xvfb to start one (package xvfb) ==="
      drop_runs $((runs - run))
      break
    fi
    check_load "$target" "$exe"
    # data files the program reads from its folder are there for its run only
    copied=()
    if [ "$files" != - ]; then
      for file in $files; do
        [ -e "$folder/$file" ] && continue
        cp "$SUITE_ROOT/build/$target/bin/$file" "$folder/" && copied+=("$folder/$file")
      done
    fi
    # in the background and in a session of its own, so that a signal to ./run.sh is handled
    # at once and stops the program with every process it started
    flags_before=$(throttled_flags)
    start_clock
    started=$SECONDS
    started_us=${EPOCHREALTIME/[.,]/}
    (cd "$folder" && exec setsid "${prefix[@]}" "$SUITE_ROOT/build/$target/bin/$exe" <<<"$line") &
    program_pid=$!
    wait "$program_pid"
    status=$?
    program_pid=""
    stop_clock
    clock=$(clock_summary) && fact clock "$target $exe $clock" >>"$folder/machine.txt"
    flags_after=$(throttled_flags) && [ -n "$flags_before" ] &&
      fact throttled "$target $exe $flags_before $flags_after" >>"$folder/machine.txt"
    echo "=== $exe ended with status $status after $(duration $((SECONDS - started))) ==="
    tenths=$(((${EPOCHREALTIME/[.,]/} - started_us) / 100000))
    echo "$exe ($target) ended with status $status after $((tenths / 10)).$((tenths % 10)) s, planned $seconds s" >>"$record"
    note_results "$target"
    [ ${#copied[@]} = 0 ] || rm -f "${copied[@]}"
    copied=()
    [ "$repeat" = auto ] || continue
    # --repeat auto: the figure of this run, and after the first runs whether to run again
    if ! figure=$(last_headline "$grown" 2>&1); then
      echo "$exe ($target): $(counted "$run" run); no headline figure to compare ($figure): not run again"
      drop_runs $((runs - run))
      break
    fi
    figures+=("$figure")
    [ "$run" -lt "$runs" ] && continue
    read -r decision cv <<<"$(repeat_decision "${figures[@]}")"
    if [ "$decision" = settled ]; then
      echo "$exe ($target): $run runs, spread $cv %, below $AUTO_SPREAD %"
    elif [ "$decision" = stopped ]; then
      echo "$exe ($target): $run runs, spread still $cv %: stopped at ten"
    else
      echo "$exe ($target): spread $cv % after $run runs, above $AUTO_SPREAD %: running it again"
      runs=$((runs + 1))
      runs_planned=$((runs_planned + 1))
      to_go=$((to_go + seconds + CHECK_SECONDS))
      planned=$((planned + seconds + CHECK_SECONDS))
    fi
  done
done

if [ -n "$monitor_pid" ]; then
  echo
  stop_monitor
  echo "=== thermwatch stopped: it sampled from the first program to the end of the last ==="
fi
echo "./run.sh run ended $(date '+%a %b %e %H:%M:%S %Y')" >>"$record"

echo
echo "Results files are in $folder:"
(cd "$folder" && ls -1 | sed 's/^/  /')

# the command of the report is shown as it works from the user's own folder
shown() {
  local path=$1
  case "$path" in "$PWD"/*) path=${path#"$PWD"/} ;; esac
  case "$path" in */*) ;; *) path=./$path ;; esac
  printf '%q' "$path"
}
report_command="$(shown "$SUITE_ROOT/report.sh") $(shown "$folder")"
show_report
took=$SECONDS  # read once: the console and run.txt say the same time
echo "This run took $(duration "$took"); it was expected to take about $(duration "$planned")"
echo "./run.sh took $took s, planned $planned s" >>"$record"
echo "To write it again, or with other runs' folders beside it: $report_command"
