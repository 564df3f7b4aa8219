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

# Debian packages a target needs here.
packages_for() {
  local base="cmake ninja-build g++ python3 googletest"
  case "$1" in
    x86) echo "$base lib32stdc++-12-dev libc6-dev-i386 lib32gcc-12-dev" ;;
    x86-asan) echo "$base lib32stdc++-12-dev libc6-dev-i386 lib32gcc-12-dev lib32asan8 lib32ubsan1" ;;
    armv6 | armv7)
      if [ "$ON_ARM" = 1 ]; then echo "$base"
      else echo "$base g++-arm-linux-gnueabihf qemu-user-static"
      fi ;;
    # kitchenview: GLUT, GLU and Mesa OpenGL; cubeflight: EGL, OpenGL ES 1.x and X11; both:
    # Mesa's software renderer, Xvfb and the X tools to draw, capture and check frames
    # where there is no display
    # the report tool: matplotlib, its tests, and Chromium to look at its page
    host | host-asan) echo "$base freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libgles-dev libx11-dev libgl1-mesa-dri xvfb x11-apps x11-utils imagemagick xauth python3-matplotlib python3-pytest chromium" ;;
  esac
  # sharepacer's network-share test: an SSH server on loopback, mounted with sshfs (FUSE)
  case "$1" in
    x86 | x86-asan | armv6) echo "openssh-server sshfs" ;;
  esac
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Installs what the given targets need and is missing. Not root: prints the apt-get line
# and stops. A failed installation is reported; targets that then cannot build are skipped.
ensure_packages() {
  local missing="" pkg target
  command -v dpkg-query >/dev/null 2>&1 || return 0
  for target in "$@"; do
    for pkg in $(packages_for "$target"); do
      installed "$pkg" || case " $missing " in *" $pkg "*) ;; *) missing="$missing $pkg" ;; esac
    done
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Missing Debian packages. Install them with:"
    echo "  sudo apt-get install -y$missing"
    exit 1
  fi
  echo "Installing Debian packages:$missing"
  if ! { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null ||
         { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null; }; }; then
    echo "Warning: apt-get could not install:$missing (targets that need them are skipped)"
  fi
}

# Why a target cannot be built here; empty when it can.
unavailable_reason() {
  local probe='#include <cstdio>
int main() { std::puts("ok"); return 0; }'
  case "$1" in
    x86 | x86-asan)
      local flags="-m32"
      [ "$1" = x86-asan ] && flags="-m32 -fsanitize=address,undefined"
      [ -e /usr/include/asm ] || flags="$flags -idirafter /usr/include/x86_64-linux-gnu"
      echo "$probe" | g++ $flags -x c++ - -o /dev/null >/dev/null 2>&1 ||
        echo "g++ cannot build 32-bit x86 programs (needs the packages $(packages_for "$1" | head -n 1 | cut -d' ' -f6-))" ;;
    armv6 | armv7)
      if [ "$ON_ARM" = 1 ]; then
        command -v g++ >/dev/null 2>&1 || echo "no g++"
      else
        command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || { echo "no ARM cross compiler (package g++-arm-linux-gnueabihf)"; return; }
        command -v qemu-arm-static >/dev/null 2>&1 || echo "no qemu-arm-static (package qemu-user-static)"
      fi ;;
    host | host-asan)
      command -v g++ >/dev/null 2>&1 || echo "no g++" ;;
  esac
  [ -d /usr/src/googletest ] || echo "no GoogleTest sources in /usr/src/googletest (package googletest)"
}

# Configures the preset's tree once (later builds re-run CMake themselves when needed) and
# builds it; ninja does nothing when everything is up to date.
build_preset() {
  local preset=$1 log
  log="$SUITE_ROOT/build/$preset.log"
  mkdir -p "$SUITE_ROOT/build"
  if [ ! -f "$SUITE_ROOT/build/$preset/build.ninja" ]; then
    echo "Configuring $preset"
    if ! (cd "$SUITE_ROOT" && cmake --preset "$preset") >"$log" 2>&1; then
      cat "$log"
      echo "Configuring $preset failed (log: $log)"
      return 1
    fi
  fi
  echo "Building $preset"
  if ! (cd "$SUITE_ROOT" && cmake --build --preset "$preset") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "Building $preset failed (log: $log)"
    return 1
  fi
}

# ---- A display for the programs that draw ----------------------------------------------

PRIVATE_XVFB_PID=""

# True when the X display named $1 answers.
display_answers() {
  [ -n "$1" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo -display "$1" >/dev/null 2>&1
}

# Starts a private Xvfb on a display number it finds free and exports DISPLAY for it.
start_private_display() {
  local numberfile number i
  command -v Xvfb >/dev/null 2>&1 || return 1
  numberfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -br -noreset 3>"$numberfile" \
    >/dev/null 2>&1 &
  PRIVATE_XVFB_PID=$!
  for i in $(seq 200); do
    [ -s "$numberfile" ] && break
    kill -0 "$PRIVATE_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  number=$(tr -dc '0-9' <"$numberfile")
  rm -f "$numberfile"
  if [ -z "$number" ]; then
    stop_private_display
    return 1
  fi
  export DISPLAY=":$number"
}

# Stops the Xvfb that start_private_display started, if any.
stop_private_display() {
  [ -n "$PRIVATE_XVFB_PID" ] || return 0
  kill "$PRIVATE_XVFB_PID" 2>/dev/null
  wait "$PRIVATE_XVFB_PID" 2>/dev/null
  PRIVATE_XVFB_PID=""
}
