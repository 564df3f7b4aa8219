#!/usr/bin/env bash
# Runs a window program for ./run.sh in the current folder: on the display in $DISPLAY when
# one answers, otherwise on an Xvfb started for the run (1280 x 1024) and stopped afterwards.
# The image files (*.bmp) that lie next to the program are linked into the folder for the
# run, since the program reads them from its current directory, and removed afterwards.
#   tools/with-display.sh [EMULATOR...] PROGRAM [OPTION...]
set -u
program=""
for word in "$@"; do  # the program: the last word that names an executable file
  [ -f "$word" ] && [ -x "$word" ] && program=$word
done
[ -n "$program" ] || { echo "with-display.sh: no program among: $*"; exit 2; }
name=$(basename "$program")
size="at the default window size, the screen size"
[ "${*: -1}" = "$program" ] || size="with the options after it"

display_answers() {
  command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo -display "$1" >/dev/null 2>&1
}

xvfb_pid=""
links=()
cleanup() {
  local link
  for link in "${links[@]}"; do rm -f "$link"; done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ] && display_answers "$DISPLAY"; then
  echo "$name runs on the display $DISPLAY, $size"
elif command -v Xvfb >/dev/null 2>&1; then
  # probe display numbers: Xvfb exits at once when the display's lock is taken
  for number in $(seq 99 140); do
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      display_answers ":$number" && break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && display_answers ":$number"; then
      export DISPLAY=":$number"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  done
  if [ -z "$xvfb_pid" ]; then
    echo "$name skipped: no display answers and no Xvfb could be started"
    exit 1
  fi
  echo "$name runs on Xvfb $DISPLAY (1280 x 1024), started for it as no display answered," \
       "$size"
else
  echo "$name skipped: no display answers and Xvfb is not installed (Debian package xvfb)"
  exit 1
fi

for image in "$(dirname "$program")"/*.bmp; do
  [ -e "$image" ] || continue
  [ -e "$(basename "$image")" ] && continue
  ln -s "$image" . && links+=("$PWD/$(basename "$image")")
done

"$@"
status=$?
cleanup
trap - EXIT
exit "$status"
