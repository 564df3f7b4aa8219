# Shared set-up of ./run.sh and ./test.sh (sourced, not run): which targets suit this
# machine, the Debian packages each needs, installing them, and configuring and building
# a target's tree from its preset; every fact of a target comes from cmake/targets.tsv.

SUITE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MACHINE=$(uname -m)

# The kind of host, as the targets table names it: x86_64, aarch64 (whether it also runs
# 32-bit ARM programs is a target's probe's to say), arm32 or other.
case "$MACHINE" in
  x86_64 | amd64) HOST_KIND=x86_64 ;;
  aarch64 | arm64) HOST_KIND=aarch64 ;;
  armv6* | armv7* | armv8l | arm) HOST_KIND=arm32 ;;
  *) HOST_KIND=other ;;
esac

# ---- The targets table, cmake/targets.tsv ----
TARGETS_TABLE=$SUITE_ROOT/cmake/targets.tsv
TARGET_NAMES=()
declare -A TARGET_FIELDS=()
declare -A PROBE_STATES=()
load_targets() {
  local line columns=() fields=() i
  while IFS= read -r line; do
    case "$line" in
      "#target"*) IFS=$'\t' read -r -a columns <<<"${line#\#}" ;;
      "#"* | "") ;;
      *)
        IFS=$'\t' read -r -a fields <<<"$line"
        TARGET_NAMES+=("${fields[0]}")
        for i in "${!columns[@]}"; do
          TARGET_FIELDS["${fields[0]} ${columns[$i]}"]=${fields[$i]:--}
        done ;;
    esac
  done <"$TARGETS_TABLE"
}
load_targets

# A target's column ("-" given as empty).
target_field() {
  local value=${TARGET_FIELDS["$1 $2"]:--}
  [ "$value" = - ] || printf '%s\n' "$value"
}

is_target() { [ -n "${TARGET_FIELDS["$1 preset"]:-}" ]; }

# The targets that --target accepts: those with a tree of their own, without the sanitizers.
runnable_targets() {
  local target
  for target in "${TARGET_NAMES[@]}"; do
    [ "$(target_field "$target" preset)" = "$target" ] &&
      [ "$(target_field "$target" sanitize)" = off ] && printf '%s ' "$target"
  done
  echo
}

# The packages of a "packages" cell on this kind of host: a plain list, or
# "KINDS: LIST; *: LIST" (the first entry naming this kind, or *, counts).
packages_here() {
  local cell=$1 entry entries=() kinds=() list=() kind
  case "$cell" in *:*) ;; *) printf '%s\n' "$cell"; return ;; esac
  IFS=';' read -r -a entries <<<"$cell"
  for entry in "${entries[@]}"; do
    IFS=', ' read -r -a kinds <<<"${entry%%:*}"
    read -r -a list <<<"${entry#*:}"
    for kind in "${kinds[@]}"; do
      if [ "$kind" = "$HOST_KIND" ] || [ "$kind" = "*" ]; then
        [ "${list[*]}" = - ] || echo "${list[*]}"
        return
      fi
    done
  done
}

# The probe: a tiny program built by the target's compiler and run here without an emulator.
# Its state: "runs", "fails: WHY" (built, but this processor does not run it) or
# "unbuilt: WHY" (its compiler is missing or cannot build it).
PROBE_SOURCE='#include <cstdio>
int main() { std::puts("ok"); return 0; }'
probe_state() {
  local target=$1 dir compiler out state
  if [ -n "${PROBE_STATES[$target]:-}" ]; then
    printf '%s\n' "${PROBE_STATES[$target]}"
    return
  fi
  compiler=$(target_field "$target" compiler)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/suite-probe.XXXXXX")
  if ! echo "$PROBE_SOURCE" | $compiler -x c++ - -o "$dir/probe" >"$dir/errors" 2>&1; then
    state="unbuilt: $compiler cannot build its probe program"
  elif out=$("$dir/probe" 2>&1) && [ "$out" = ok ]; then
    state=runs
  else
    out=${out##*: }
    state="fails: this processor does not run its programs (the probe program: ${out:-no output})"
  fi
  rm -rf "$dir"
  printf '%s\n' "$state"
}

# Probes, once, the targets whose programs are native here only where their probe runs.
probe_targets() {
  local target
  for target in "$@"; do
    is_target "$target" || continue
    case " $(target_field "$target" native) " in
      *" $HOST_KIND? "*) PROBE_STATES[$target]=$(probe_state "$target")
                         [[ ${PROBE_STATES[$target]} == unbuilt* ]] && unset "PROBE_STATES[$target]" ;;
    esac
  done
  return 0
}

# Whether a list of host kinds (a "native", "run-on" or "test-on" cell) takes this host for
# the target: "yes", "no", or "probe" when its probe decides and has not been built yet.
kind_listed() {
  local target=$1 word words=() state
  read -r -a words <<<"$2"
  for word in "${words[@]}"; do
    case "$word" in
      "*" | "$HOST_KIND") echo yes; return ;;
      "$HOST_KIND?")
        state=$(probe_state "$target")
        case "$state" in runs) echo yes ;; fails*) echo no ;; *) echo probe ;; esac
        return ;;
    esac
  done
  echo no
}

# Targets ./run.sh (run) or ./test.sh (test) takes here by default, in the table's order; one
# listed for this kind of host where its probe runs is taken until the probe says otherwise
# (see default_refusal), which it can say only once the target's compiler is installed.
default_targets() {
  local target listed="" words=() word
  for target in "${TARGET_NAMES[@]}"; do
    read -r -a words <<<"$(target_field "$target" "$1-on")"
    for word in "${words[@]}"; do
      case "$word" in
        "*" | "$HOST_KIND" | "$HOST_KIND?") listed="$listed $target"; break ;;
      esac
    done
  done
  echo $listed
}
run_targets() { default_targets run; }
test_targets() { default_targets test; }

# Why a target taken by default is dropped after all: its probe program does not run here.
default_refusal() {
  local target=$1 state
  [ "$(kind_listed "$target" "$(target_field "$target" "$2-on")")" = yes ] && return 0
  state=$(probe_state "$target")
  # a probe that could not be built says nothing: unavailable_reason tells what is missing
  case "$state" in fails*) ;; *) return 0 ;; esac
  echo "${state#*: }; --target $target runs them under $(target_field "$target" emulated)"
}

# True when the target's programs run under its emulator here.
emulated() {
  is_target "$1" || return 1
  [ "$(kind_listed "$1" "$(target_field "$1" native)")" = no ] && [ -n "$(target_field "$1" emulator)" ]
}

# The emulator command of the target here; empty where it runs natively.
emulator_here() {
  emulated "$1" && target_field "$1" emulator
}

# How a target's console heading and default note say that its programs are emulated.
emulation_marker() { echo " - EMULATED by $(target_field "$1" emulated), speeds mean nothing"; }
emulation_note() { echo ", emulated by $(target_field "$1" emulated)"; }

# Debian packages a target needs here: "run" for building and running its programs (and
# writing the report of a run), "test" for its tests as well; with the monitor row's, which
# every target needs. Installed without the packages they only recommend: a recommended
# package can conflict with another target's (libc6-dev-i386 recommends gcc-multilib, which
# the ARM cross compiler removes).
packages_for() {
  local target=$1 need=${2:-run}
  is_target "$target" || return 0
  packages_here "$(target_field monitor packages)"
  [ "$target" = monitor ] || packages_here "$(target_field "$target" packages)"
  emulated "$target" && target_field "$target" emulator-packages
  [ "$need" = test ] && target_field "$target" test-packages
  return 0
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The links that enable system services at boot: systemd's and those of the SysV runlevels
# (under $SYSTEM_ROOT, which the tests point at a folder of their own).
SYSTEM_ROOT=${SYSTEM_ROOT:-}
enabled_service_links() {
  local etc="$SYSTEM_ROOT/etc"
  find "$etc/systemd/system" "$etc/rc2.d" "$etc/rc3.d" "$etc/rc4.d" "$etc/rc5.d" -type l 2>/dev/null | sort
}

# apt-get install of the given packages with no system service started and none left
# enabled that was not enabled before: Debian's packages start and enable their daemons
# when installed (openssh-server the system SSH server), the suite's tests start private
# ones of their own. A policy-rc.d that refuses every start holds during the installation;
# services enabled by it are disabled again afterwards.
apt_install_quietly() {
  local policy="$SYSTEM_ROOT/usr/sbin/policy-rc.d" own_policy=0 before after status=0 link unit units="" sysv=""
  before=$(enabled_service_links)
  if [ ! -e "$policy" ]; then
    trap 'rm -f "$policy"; exit 130' INT
    trap 'rm -f "$policy"; exit 143' TERM
    printf '#!/bin/sh\n# written by the benchmark suite while it installs packages\nexit 101\n' >"$policy" &&
      chmod 755 "$policy" && own_policy=1
  fi
  { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null; }; } ||
    status=1
  if [ "$own_policy" = 1 ]; then
    rm -f "$policy"
    trap - INT TERM
  fi
  after=$(enabled_service_links)
  for link in $(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after")); do
    case "$link" in
      "$SYSTEM_ROOT"/etc/systemd/system/*) unit=${link##*/}; case " $units " in *" $unit "*) ;; *) units="$units $unit" ;; esac ;;
      "$SYSTEM_ROOT"/etc/rc?.d/S*) unit=${link##*/S[0-9][0-9]}; case " $sysv " in *" $unit "*) ;; *) sysv="$sysv $unit" ;; esac ;;
    esac
  done
  if [ -n "$units$sysv" ]; then
    echo "Disabling the system services the installation enabled:$units$sysv"
    for unit in $sysv; do
      if [ -z "$SYSTEM_ROOT" ] && command -v update-rc.d >/dev/null 2>&1; then
        update-rc.d "$unit" disable >/dev/null 2>&1
      else  # what it does: the start links become stop links
        for link in "$SYSTEM_ROOT"/etc/rc[2-5].d/S[0-9][0-9]"$unit"; do
          [ -L "$link" ] && mv "$link" "${link%/*}/K${link##*/S}"
        done
      fi
    done
    # what systemctl disable does, also where systemd does not run (a container, a chroot)
    for link in $(comm -13 <(printf '%s\n' "$before") <(enabled_service_links)); do
      case "$link" in "$SYSTEM_ROOT"/etc/systemd/system/*) rm -f "$link" ;; esac
    done
  fi
  return $status
}

# The packages the given targets need ($PACKAGE_NEED: run or test) that are not installed.
missing_packages() {
  local missing="" pkg target
  for target in "$@"; do
    for pkg in $(packages_for "$target" "${PACKAGE_NEED:-run}"); do
      installed "$pkg" || case " $missing " in *" $pkg "*) ;; *) missing="$missing $pkg" ;; esac
    done
  done
  echo $missing
}

# Installs the given packages (those found missing), or, not root, prints the command to
# run as root and stops. Its status is the installation's.
install_missing() {
  if [ "$(id -u)" != 0 ]; then
    echo "Missing Debian packages. Install them as root with:"
    echo "  su -c 'apt-get install -y --no-install-recommends $*'"
    if command -v sudo >/dev/null 2>&1; then
      echo "or with sudo:"
      echo "  sudo apt-get install -y --no-install-recommends $*"
    fi
    exit 1
  fi
  echo "Installing Debian packages: $*"
  apt_install_quietly "$@"
}

# Installs what the given targets need and is missing, then runs the probes of those whose
# probe decides whether they are emulated here, and installs the emulators that turn out to
# be needed. Not root: prints the command to run and stops. A failed installation is
# reported; targets that then cannot build are skipped.
ensure_packages() {
  local missing round
  command -v dpkg-query >/dev/null 2>&1 || { probe_targets "$@"; return 0; }
  for round in first probed; do
    [ "$round" = probed ] && probe_targets "$@"
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && continue
    # shellcheck disable=SC2086
    if ! install_missing $missing; then
      echo "Warning: apt-get could not install: $missing (targets that need them are skipped)"
    fi
  done
  return 0
}

# Debian packages of the fleet runs of ./fleet.sh, on the machine they are started from:
# Ansible runs the suite on the machines of an inventory over SSH (they need none of it).
FLEET_PACKAGES="ansible"

# Installs the packages named that are missing, with ensure_packages' rules; its status is
# the installation's.
ensure_package_list() {
  local missing="" pkg
  command -v dpkg-query >/dev/null 2>&1 || return 0
  for pkg in "$@"; do
    installed "$pkg" || missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  # shellcheck disable=SC2086
  install_missing $missing
}

# Why a target cannot be built here, or its programs not run; empty when it can.
unavailable_reason() {
  local target=$1 state emulator native
  native=$(kind_listed "$target" "$(target_field "$target" native)")
  emulator=$(target_field "$target" emulator)
  if [ "$native" = no ] && [ -z "$emulator" ]; then
    echo "its programs do not run on this machine ($MACHINE) and it has no emulator"
    return
  fi
  state=$(probe_state "$target")
  case "$state" in
    unbuilt*)
      echo "${state#*: } (needs the packages $(packages_here "$(target_field "$target" packages)"))"
      return ;;
  esac
  if [ "$native" = no ]; then
    command -v "${emulator%% *}" >/dev/null 2>&1 ||
      { echo "no ${emulator%% *} (package $(target_field "$target" emulator-packages))"; return; }
  fi
  [ -d /usr/src/googletest ] || echo "no GoogleTest sources in /usr/src/googletest (package googletest)"
}

# What the tree's configuration depends on outside the sources: the installed packages
# (their list changes whenever a package is installed, upgraded or removed).
SYSTEM_STATE_FILES=${SYSTEM_STATE_FILES:-/var/lib/dpkg/status}
system_state() {
  # shellcheck disable=SC2086
  cat $SYSTEM_STATE_FILES 2>/dev/null | cksum
}

# What a tree is configured for: the system's state and, where its target is emulated here,
# the emulator (the probe's verdict may change with the machine).
tree_state() {
  local emulator
  system_state
  emulator=$(emulator_here "$1")
  [ -z "$emulator" ] || echo "emulator $emulator"
}

configure_preset() {
  local preset=$1 log=$2 tree="$SUITE_ROOT/build/$1" emulator
  echo "Configuring $preset"
  emulator=$(emulator_here "$preset")
  if ! (cd "$SUITE_ROOT" && cmake --preset "$preset" --fresh "-DSUITE_EMULATOR=${emulator:-none}") >"$log" 2>&1; then
    cat "$log"
    echo "Configuring $preset failed (log: $log)"
    return 1
  fi
  tree_state "$preset" >"$tree/system-state"
}

# Configures the preset's tree when it has none, or when the system changed since it was
# configured (packages that CMake found or did not find may have come or gone). A tree whose
# CMake files changed since it was generated is generated again (what ninja's build would do
# first), so that its manifest, read before the build, is the one the build makes; where
# that fails the tree is configured afresh. A tree configured by this shell is noted, so
# that build_preset does not configure it again when its first build fails.
declare -A CONFIGURED_NOW=()
prepare_preset() {
  local preset=$1 tree="$SUITE_ROOT/build/$1" log="$SUITE_ROOT/build/$1.log"
  mkdir -p "$SUITE_ROOT/build"
  if [ ! -f "$tree/build.ninja" ]; then
    configure_preset "$preset" "$log" || return 1
    CONFIGURED_NOW[$preset]=1
  elif [ "$(tree_state "$preset")" != "$(cat "$tree/system-state" 2>/dev/null)" ]; then
    echo "The system changed since $preset was configured"
    configure_preset "$preset" "$log" || return 1
    CONFIGURED_NOW[$preset]=1
  elif ! (cd "$SUITE_ROOT" && cmake --build --preset "$preset" --target build.ninja) >"$log" 2>&1; then
    echo "Generating $preset again failed: configuring it afresh"
    configure_preset "$preset" "$log" || return 1
    CONFIGURED_NOW[$preset]=1
  fi
  return 0
}

# ninja's progress figures: "[done/total]" before every step it runs, also in a dry run
export NINJA_STATUS="[%f/%t] "

# How many steps a build of the preset's configured tree has to run now (ninja's dry run):
# 0 when it is up to date. More arguments are the build's targets (default: all).
build_steps() {
  local preset=$1
  shift
  (cd "$SUITE_ROOT" && cmake --build --preset "$preset" ${1:+--target "$@"} -- -n) 2>/dev/null |
    sed -n 's/^\[[0-9]*\/\([0-9]*\)\].*/\1/p' | tail -n 1 | grep . || echo 0
}

# Seconds that building N steps is expected to take here. A step (one compile, link, test
# discovery or generated file) takes about 0.8 s of a core on a PC; ninja runs as many at
# once as there are cores, but in these trees about 4 cores are all it keeps busy on
# average: each tree waits for its long GoogleTest compile, and the links and test
# discoveries follow it one after another (measured on 2 and 15 cores: the 239 steps of the
# x86, x86-64 and host trees in 39 to 51 s on 15 cores, quiet or busy with other work, a
# tree of 106 steps in 39 s on 2).
BUILD_STEP_TENTHS=8
BUILD_PARALLEL_MAX=4
build_seconds() {
  local steps=$1 jobs
  jobs=$(nproc 2>/dev/null || echo 1)
  [ "$jobs" -gt "$BUILD_PARALLEL_MAX" ] && jobs=$BUILD_PARALLEL_MAX
  [ "$jobs" -ge 1 ] || jobs=1
  echo $(((steps * BUILD_STEP_TENTHS + 10 * jobs - 1) / (10 * jobs)))
}

# Runs the build of the preset with its output in the log. On a terminal one line, rewritten
# in place, shows the steps done of ninja's total; elsewhere (a log of ./run.sh or of CI) the
# build gets one line at its start and one at its end with the steps it ran, so that the log
# stays readable. Its status is the build's.
run_build() {
  local preset=$1 log=$2 status started=$SECONDS last outcome line
  shift 2
  if [ -t 1 ]; then printf 'Building %s' "$preset"; else echo "Building $preset"; fi
  (cd "$SUITE_ROOT" && cmake --build --preset "$preset" ${1:+--target "$@"}) 2>&1 | tee "$log" |
    if [ -t 1 ]; then
      while IFS= read -r line; do
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]] &&
          printf '\rBuilding %s: %s/%s steps\033[K' "$preset" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      done
    else
      cat >/dev/null
    fi
  status=${PIPESTATUS[0]}
  last=$(sed -n 's/^\[\([0-9]*\/[0-9]*\)\] .*/\1/p' "$log" | tail -n 1)
  if [ -n "$last" ]; then
    [ -t 1 ] && printf '\r'
    if [ "$status" = 0 ]; then outcome="done in"; else outcome="failed after"; fi
    echo "Building $preset: $last steps, $outcome $(duration $((SECONDS - started)))"
  elif [ -t 1 ]; then
    if [ "$status" = 0 ]; then echo ": up to date"; else echo ": failed"; fi
  fi
  return "$status"
}

# A number of seconds as it is shown: "45 s", "7 min 05 s", "1 h 02 min 09 s".
duration() {
  local s=$1
  if [ "$s" -lt 60 ]; then echo "$s s"
  elif [ "$s" -lt 3600 ]; then printf '%d min %02d s\n' $((s / 60)) $((s % 60))
  else printf '%d h %02d min %02d s\n' $((s / 3600)) $((s % 3600 / 60)) $((s % 60)); fi
}

# Configures the preset's tree where needed (prepare_preset) and builds it; ninja does
# nothing when everything is up to date. A build that fails in a tree made before is
# configured afresh once and built again before the failure is reported. More arguments
# are the build's targets (default: all).
build_preset() {
  local preset=$1 log
  shift
  log="$SUITE_ROOT/build/$preset.log"
  prepare_preset "$preset" || return 1
  run_build "$preset" "$log" "$@" && return 0
  if [ -z "${CONFIGURED_NOW[$preset]:-}" ]; then
    echo "Building $preset failed: configuring it afresh and building again"
    configure_preset "$preset" "$log" && CONFIGURED_NOW[$preset]=1 &&
      run_build "$preset" "$log" "$@" && return 0
  fi
  tail -n 40 "$log"
  echo "Building $preset failed (log: $log)"
  return 1
}
# ---- The drivers' Python package, pibench_driver ----
# Runs python3 -m pibench_driver COMMAND ARGUMENTS... in place of the calling script, with
# Debian's /usr/bin/python3 (python3 on PATH only where it is missing), installing python3
# first on a machine that has none: as root with apt-get; not root, the command to run as
# root is printed and the script stops.
suite_python() {
  if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else command -v python3 2>/dev/null; fi
}
run_driver() {
  local python
  python=$(suite_python)
  if [ -z "$python" ]; then
    if [ "$(id -u)" != 0 ]; then
      {
        echo "Missing Debian packages. Install them as root with:"
        echo "  su -c 'apt-get install -y --no-install-recommends python3'"
        if command -v sudo >/dev/null 2>&1; then
          echo "or with sudo:"
          echo "  sudo apt-get install -y --no-install-recommends python3"
        fi
      } >&2
      exit 1
    fi
    echo "Installing Debian packages: python3"
    { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null ||
      { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null; }; } ||
      { echo "Installing python3 failed" >&2; exit 1; }
    python=/usr/bin/python3
  fi
  PYTHONPATH="$SUITE_ROOT/driver:$SUITE_ROOT/report${PYTHONPATH:+:$PYTHONPATH}" exec "$python" -m pibench_driver "$@"
}
