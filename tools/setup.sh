# Shared set-up of ./run.sh and ./test.sh (sourced, not run): which targets suit this
# machine, the Debian packages each needs, installing them, and configuring and building
# a target's tree from its preset.

SUITE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MACHINE=$(uname -m)

case "$MACHINE" in
  x86_64 | amd64) ON_ARM=0; ON_X86_64=1 ;;
  armv6* | armv7* | armv8l | arm) ON_ARM=1; ON_X86_64=0 ;;
  *) ON_ARM=0; ON_X86_64=0 ;;
esac

# Targets whose programs ./run.sh runs by default on this machine.
run_targets() {
  if [ "$ON_ARM" = 1 ]; then echo "armv6 armv7 host"
  elif [ "$ON_X86_64" = 1 ]; then echo "x86 host"
  else echo "host"
  fi
}

# Build trees ./test.sh builds and tests on this machine (x86-asan, host-asan: the x86 and
# host targets built with the sanitizers).
test_targets() {
  if [ "$ON_ARM" = 1 ]; then echo "armv6 armv7 host"
  elif [ "$ON_X86_64" = 1 ]; then echo "x86 x86-asan armv6 armv7 host host-asan"
  else echo "armv6 armv7 host"
  fi
}

# True when the target is run under qemu on this machine.
emulated() {
  case "$1" in
    armv6 | armv7) [ "$ON_ARM" = 0 ] ;;
    *) return 1 ;;
  esac
}

# Debian packages a target needs here: "run" for building and running its programs (and
# writing the report of a run), "test" for its tests as well. Installed without the
# packages they only recommend: a recommended package can conflict with another target's
# (libc6-dev-i386 recommends gcc-multilib, which the ARM cross compiler removes).
X86_PACKAGES="lib32stdc++-12-dev libc6-dev-i386 lib32gcc-12-dev"
packages_for() {
  local target=$1 need=${2:-run}
  local base="cmake ninja-build g++ python3 googletest python3-matplotlib"
  case "$target" in
    x86) echo "$base $X86_PACKAGES" ;;
    x86-asan) echo "$base $X86_PACKAGES lib32asan8 lib32ubsan1" ;;
    armv6 | armv7)
      if [ "$ON_ARM" = 1 ]; then echo "$base"
      else echo "$base g++-arm-linux-gnueabihf qemu-user-static"
      fi ;;
    # kitchenview: GLUT, GLU and Mesa OpenGL; cubeflight: EGL, OpenGL ES 1.x and X11; both:
    # Mesa's software renderer, and Xvfb where there is no display
    host | host-asan) echo "$base freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libgles-dev libx11-dev libgl1-mesa-dri xvfb x11-utils" ;;
    # thermwatch alone, the background monitor of a run without the host target
    monitor) echo "$base" ;;
  esac
  [ "$need" = test ] || return 0
  case "$target" in
    # the frame captures of the drawing tests, the report tool's tests and Chromium to
    # look at its page
    host | host-asan) echo "x11-apps imagemagick xauth python3-pytest chromium" ;;
  esac
  # sharepacer's network-share test: an SSH server on loopback, mounted with sshfs (FUSE)
  case "$target" in
    x86 | x86-asan | armv6) echo "openssh-server sshfs" ;;
  esac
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

# Installs what the given targets need ($PACKAGE_NEED: run or test) and is missing. Not
# root: prints the command to run and stops. A failed installation is reported; targets
# that then cannot build are skipped.
ensure_packages() {
  local missing="" pkg target
  command -v dpkg-query >/dev/null 2>&1 || return 0
  for target in "$@"; do
    for pkg in $(packages_for "$target" "${PACKAGE_NEED:-run}"); do
      installed "$pkg" || case " $missing " in *" $pkg "*) ;; *) missing="$missing $pkg" ;; esac
    done
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Missing Debian packages. Install them as root with:"
    echo "  su -c 'apt-get install -y --no-install-recommends$missing'"
    if command -v sudo >/dev/null 2>&1; then
      echo "or with sudo:"
      echo "  sudo apt-get install -y --no-install-recommends$missing"
    fi
    exit 1
  fi
  echo "Installing Debian packages:$missing"
  # shellcheck disable=SC2086
  if ! apt_install_quietly $missing; then
    echo "Warning: apt-get could not install:$missing (targets that need them are skipped)"
  fi
}

# Why a target cannot be built here; empty when it can.
unavailable_reason() {
  local probe='#include <cstdio>
int main() { std::puts("ok"); return 0; }'
  case "$1" in
    x86 | x86-asan)
      local flags="-m32 -idirafter /usr/include/x86_64-linux-gnu"
      [ "$1" = x86-asan ] && flags="$flags -fsanitize=address,undefined"
      echo "$probe" | g++ $flags -x c++ - -o /dev/null >/dev/null 2>&1 ||
        echo "g++ cannot build 32-bit x86 programs (needs the packages $X86_PACKAGES)" ;;
    armv6 | armv7)
      if [ "$ON_ARM" = 1 ]; then
        command -v g++ >/dev/null 2>&1 || echo "no g++"
      else
        command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || { echo "no ARM cross compiler (package g++-arm-linux-gnueabihf)"; return; }
        command -v qemu-arm-static >/dev/null 2>&1 || echo "no qemu-arm-static (package qemu-user-static)"
      fi ;;
    host | host-asan | monitor)
      command -v g++ >/dev/null 2>&1 || echo "no g++" ;;
  esac
  [ -d /usr/src/googletest ] || echo "no GoogleTest sources in /usr/src/googletest (package googletest)"
}

# What the tree's configuration depends on outside the sources: the installed packages
# (their list changes whenever a package is installed, upgraded or removed).
SYSTEM_STATE_FILES=${SYSTEM_STATE_FILES:-/var/lib/dpkg/status}
system_state() {
  # shellcheck disable=SC2086
  cat $SYSTEM_STATE_FILES 2>/dev/null | cksum
}

configure_preset() {
  local preset=$1 log=$2 tree="$SUITE_ROOT/build/$1"
  echo "Configuring $preset"
  if ! (cd "$SUITE_ROOT" && cmake --preset "$preset" --fresh) >"$log" 2>&1; then
    cat "$log"
    echo "Configuring $preset failed (log: $log)"
    return 1
  fi
  system_state >"$tree/system-state"
}

# Configures the preset's tree when it has none, or when the system changed since it was
# configured (packages that CMake found or did not find may have come or gone), and builds
# it; ninja does nothing when everything is up to date. A build that fails in a tree made
# before is configured afresh once and built again before the failure is reported. More
# arguments are the build's targets (default: all).
build_preset() {
  local preset=$1 log tree configured=0
  shift
  tree="$SUITE_ROOT/build/$preset"
  log="$SUITE_ROOT/build/$preset.log"
  mkdir -p "$SUITE_ROOT/build"
  if [ ! -f "$tree/build.ninja" ]; then
    configure_preset "$preset" "$log" || return 1
    configured=1
  elif [ "$(system_state)" != "$(cat "$tree/system-state" 2>/dev/null)" ]; then
    echo "The system changed since $preset was configured"
    configure_preset "$preset" "$log" || return 1
    configured=1
  fi
  echo "Building $preset"
  (cd "$SUITE_ROOT" && cmake --build --preset "$preset" ${1:+--target "$@"}) >"$log" 2>&1 && return 0
  if [ "$configured" = 0 ]; then
    echo "Building $preset failed: configuring it afresh and building again"
    configure_preset "$preset" "$log" &&
      (cd "$SUITE_ROOT" && cmake --build --preset "$preset" ${1:+--target "$@"}) >"$log" 2>&1 && return 0
  fi
  tail -n 40 "$log"
  echo "Building $preset failed (log: $log)"
  return 1
}
