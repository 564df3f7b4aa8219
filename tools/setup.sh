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

# Build trees ./test.sh builds and tests on this machine (x86-asan: the sanitizer tree).
test_targets() {
  if [ "$ON_ARM" = 1 ]; then echo "armv6 armv7 host"
  elif [ "$ON_X86_64" = 1 ]; then echo "x86 x86-asan armv6 armv7 host"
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
    # kitchenview: GLUT, GLU and Mesa; Xvfb, xwd, xwininfo and ImageMagick for its tests
    host) echo "$base freeglut3-dev libglu1-mesa-dev libgl-dev xvfb x11-apps x11-utils imagemagick" ;;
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
        echo "g++ cannot build 32-bit x86 programs (needs the packages $(packages_for "$1" | cut -d' ' -f6-))" ;;
    armv6 | armv7)
      if [ "$ON_ARM" = 1 ]; then
        command -v g++ >/dev/null 2>&1 || echo "no g++"
      else
        command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || { echo "no ARM cross compiler (package g++-arm-linux-gnueabihf)"; return; }
        command -v qemu-arm-static >/dev/null 2>&1 || echo "no qemu-arm-static (package qemu-user-static)"
      fi ;;
    host)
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
