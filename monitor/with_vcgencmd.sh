#!/bin/sh
# Runs a command where /opt/vc/bin/vcgencmd, the path of the Raspberry Pi firmware tool that
# thermwatch's temperature command names, answers, without changing the system: on a
# machine without it the command runs in a private mount namespace in which that path is
# the firmware tool found on PATH, or else the stand-in beside this script.
#   with_vcgencmd.sh COMMAND [ARG...]   runs COMMAND so (the process keeps its id)
#   with_vcgencmd.sh --check            says on one line why that cannot be made; status 1
# A user who is not root gets the namespace as the root of a user namespace of their own.
set -u
path=/opt/vc/bin/vcgencmd

if [ "${1:-}" = --inside ]; then
  # In the new mount namespace: a tmpfs over the deepest folder of the path that exists,
  # holding that folder's entries again (bound from the original, still open as fd 3),
  # the missing folders and the tool.
  tool=$2
  shift 2
  top=$path
  while [ ! -d "$top" ]; do top=$(dirname "$top"); done
  [ "$top" != / ] || { echo "no folder of $path exists to mount over" >&2; exit 1; }
  exec 3<"$top" || exit 1
  mount -t tmpfs -o mode=755 tmpfs "$top" || exit 1
  for entry in /proc/self/fd/3/* /proc/self/fd/3/.[!.]* /proc/self/fd/3/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    if [ -L "$entry" ]; then
      cp -P "$entry" "$top/$name"
    elif [ -d "$entry" ]; then
      mkdir "$top/$name" && mount --rbind "$entry" "$top/$name"
    else
      : >"$top/$name" && mount --bind "$entry" "$top/$name"
    fi || exit 1
  done
  exec 3<&-
  mkdir -p "$(dirname "$path")" && ln -sf "$tool" "$path" || exit 1
  [ "${1:-}" = --check ] && exit 0
  exec "$@"
fi

[ $# -gt 0 ] || { echo "usage: with_vcgencmd.sh COMMAND [ARG...] | --check" >&2; exit 2; }
if [ -x "$path" ]; then
  [ "$1" = --check ] && exit 0
  exec "$@"
fi
tool=$(command -v vcgencmd 2>/dev/null) ||
  tool=$(cd "$(dirname "$0")" && pwd)/vcgencmd
options="--mount --propagation private"
[ "$(id -u)" = 0 ] || options="$options --map-root-user"
if [ "$1" = --check ]; then
  # shellcheck disable=SC2086
  why=$(unshare $options /bin/sh "$0" --inside "$tool" --check 2>&1) && exit 0
  echo "no private mount namespace for $path here ($(printf '%s' "$why" | tail -n 1))"
  exit 1
fi
# shellcheck disable=SC2086
exec unshare $options /bin/sh "$0" --inside "$tool" "$@"
