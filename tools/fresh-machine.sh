#!/usr/bin/env bash
# The fresh-machine check, run by hand (as root; it is not part of ./test.sh): makes a minimal
# Debian 12 system with debootstrap, copies a clean clone of this repository into it and runs,
# as root inside it, ./run.sh, then ./test.sh, then ./run.sh again, printing each outcome and
# the total time. Everything it mounts lives in a private mount namespace, so the mounts go
# when it ends, whatever ends it.
#
#   tools/fresh-machine.sh [--preinstall "PACKAGE..."] [--keep] [--root DIR] [--arch ARCH]
#                          [--commands "COMMAND..."] [--run-options "OPTION..."]
#     --preinstall   Debian packages installed in the new system first (for example
#                    gcc-multilib, a state a user's machine may already be in)
#     --keep         keep the system's folder afterwards (it is removed by default)
#     --root DIR     where to make it (default: a new folder under /var/tmp); a system kept
#                    there by an earlier --keep is used again, with a new clean clone
#     --arch ARCH    a Debian system of another architecture (arm64, armhf), run through
#                    qemu's user emulation registered with binfmt_misc
#     --commands "C..."  the commands run in it, each a word (default: ./run.sh ./test.sh ./run.sh)
#     --run-options "O..."  options given to each ./run.sh among them, words separated by
#                    spaces (--run-options "--copies 2"), each passed as one argument
# Pin it to cores as a user's machine would have them: taskset -c 0,1 tools/fresh-machine.sh
set -u
suite=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preinstall=""
keep=0
root=""
arch=""
commands="./run.sh ./test.sh ./run.sh"
run_options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --preinstall) preinstall=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --root) root=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --commands) commands=$2; shift 2 ;;
    --run-options) run_options=$2; shift 2 ;;
    --inside) shift; break ;;
    *) echo "Unknown option: $1 (see the head of $0)"; exit 2 ;;
  esac
done

elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# ---- Inside the private mount namespace: mount, then the three commands in the system ----
if [ "${1:-}" = inside ]; then
  root=$2
  logs=$3
  commands=$4
  read -r -a run_words <<<"${5:-}"
  # the system's root a mount point of its own, as on a machine or in a container, so that
  # what runs in it can make mount namespaces of its own
  mount --bind "$root" "$root" &&
    mount -t proc proc "$root/proc" &&
    mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" &&
    mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" &&
    mount -t tmpfs tmpfs "$root/run" || { echo "Mounting /proc, /sys, /dev failed"; exit 1; }
  in_root() { chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
                PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
  service_links() {
    find "$root/etc/systemd/system" "$root"/etc/rc[2-5].d -type l -name '*' 2>/dev/null |
      grep -v '/K[0-9][0-9]' | sed "s|^$root||" | sort
  }
  services_before=$(service_links)
  status=0
  start=$(date +%s)
  step=0
  count=$(wc -w <<<"$commands")
  for command in $commands; do
    step=$((step + 1))
    log="$logs/$step-${command#./}.log"
    begin=$(date +%s)
    words=()
    [ "$command" = ./run.sh ] && words=("${run_words[@]}")
    # the options as arguments of their own, never as shell text
    in_root /bin/bash -c "cd /root/suite && $command \"\$@\"" bash "${words[@]}" </dev/null >"$log" 2>&1
    rc=$?
    took=$(($(date +%s) - begin))
    echo "[$step/$count] $command: exit status $rc after $(elapsed "$took") (log: $log)"
    tail -n 4 "$log" | sed 's/^/    | /'
    [ "$rc" = 0 ] || status=1
  done
  echo "Total time of the commands: $(elapsed $(($(date +%s) - start)))"
  # what the commands left behind in the system: running processes and enabled services
  left=""
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] || continue
    left="$left $(cat "$proc/comm" 2>/dev/null)(${proc#/proc/})"
    kill -9 "${proc#/proc/}" 2>/dev/null
  done
  enabled=$(comm -13 <(printf '%s\n' "$services_before") <(service_links) | tr '\n' ' ')
  if [ -n "${enabled// /}" ]; then
    echo "System services the commands left enabled: $enabled"
    status=1
  else
    echo "No system service was left enabled"
  fi
  if [ -n "$left" ]; then
    echo "Processes still running in the system afterwards (now stopped):$left"
    status=1
  else
    echo "No process of the system was left running"
  fi
  exit $status
fi

# ---- Outside: make the system, copy the clone in, enter the namespace ----
[ "$(id -u)" = 0 ] || { echo "The fresh-machine check makes a Debian system with debootstrap: run it as root"; exit 1; }
command -v debootstrap >/dev/null 2>&1 || {
  echo "Installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null; } ||
    { echo "Could not install debootstrap"; exit 1; }
}
# the machine's own package source
mirror=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' |
         grep -v -e security -e updates | head -n 1)
[ -n "$mirror" ] || mirror=$(grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
root=${root:-$(mktemp -d /var/tmp/fresh-machine.XXXXXX)}
# a system's root folder is open to every user, as on a machine (mktemp makes it 0700, and
# then no program running as another user, such as the tests' sshd as nobody, finds its libraries)
chmod 755 "$root"
root=$(cd "$(dirname "$root")" && pwd)/$(basename "$root")
logs="$root.logs"
mkdir -p "$root" "$logs"
cleanup() {
  if [ "$keep" = 1 ]; then
    echo "The system is kept in $root, the logs in $logs"
  else
    rm -rf --one-file-system "$root"
    echo "Removed the system; the logs are in $logs"
  fi
}
trap cleanup EXIT

# qemu's interpreters for the foreign system's programs, registered with the kernel; the F
# flag opens each interpreter now, so that it also serves inside the system's root
register_emulators() {
  local name conf
  command -v qemu-aarch64-static >/dev/null 2>&1 && [ -f /usr/lib/binfmt.d/qemu-arm.conf ] || {
    echo "Installing qemu-user-static"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null ||
      { echo "Could not install qemu-user-static"; return 1; }
  }
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || { echo "Cannot mount binfmt_misc"; return 1; }
  for name in aarch64 arm; do
    # never for this machine's own programs
    case "$name:$(uname -m)" in aarch64:aarch64 | arm:arm*) continue ;; esac
    [ -e "/proc/sys/fs/binfmt_misc/qemu-$name" ] && continue
    conf=/usr/lib/binfmt.d/qemu-$name.conf
    [ -f "$conf" ] || { echo "No $conf (package qemu-user-static)"; return 1; }
    cat "$conf" >/proc/sys/fs/binfmt_misc/register || { echo "Registering qemu-$name failed"; return 1; }
    echo "Registered qemu's $name interpreter with binfmt_misc"
  done
}

total_start=$(date +%s)
if [ -n "$arch" ]; then
  register_emulators || exit 1
fi
if [ -x "$root/bin/bash" ] && [ ! -d "$root/debootstrap" ]; then
  echo "Using the system kept in $root"
  rm -rf "$root/root/suite"
else
  echo "Making a minimal Debian 12 ${arch:+$arch }system in $root from $mirror"
  if [ -n "$arch" ]; then
    debootstrap --arch="$arch" --foreign --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 &&
      chroot "$root" /debootstrap/debootstrap --second-stage >>"$logs/debootstrap.log" 2>&1
  else
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1
  fi || {
    tail -n 20 "$logs/debootstrap.log"
    echo "debootstrap failed (log: $logs/debootstrap.log)"
    exit 1
  }
  echo "  made in $(elapsed $(($(date +%s) - total_start)))"
fi
# the machine's package sources (with their updates and security suites) and name service
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
fi
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
chroot "$root" /usr/bin/apt-get update -qq >"$logs/apt-update.log" 2>&1
if [ -n "$preinstall" ]; then
  echo "Installing first in the new system: $preinstall"
  # shellcheck disable=SC2086
  if ! chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $preinstall \
       >"$logs/preinstall.log" 2>&1; then
    tail -n 20 "$logs/preinstall.log"
    echo "Installing $preinstall failed"
    exit 1
  fi
fi
# a clean clone: what is committed, nothing of this checkout's build trees or results
git clone -q --no-local "$suite" "$root/root/suite" || { echo "git clone failed"; exit 1; }
echo "Copied a clean clone of $(git -C "$suite" rev-parse --short HEAD) into it"

unshare --mount --propagation private "$0" --inside inside "$root" "$logs" "$commands" "$run_options"
status=$?
echo "Fresh-machine check $([ "$status" = 0 ] && echo passed || echo FAILED), $(elapsed $(($(date +%s) - total_start))) in all"
exit $status
