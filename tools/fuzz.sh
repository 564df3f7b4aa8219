#!/usr/bin/env bash
# A longer fuzzing run than ./test.sh's: builds the fuzz tree and runs every fuzz target (or
# those named) for the seconds given, several at once, each from its seeds and the corpus
# its earlier runs grew; prints the executions each reached and fails on any finding.
#   tools/fuzz.sh [--seconds N] [--jobs J] [TARGET...]   (default: 600 s each, 4 at once)
set -u
source "$(dirname "$0")/setup.sh"

seconds=600
jobs=4
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:-}; shift 2 ;;
    --jobs) jobs=${2:-}; shift 2 ;;
    -h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
case "$seconds$jobs" in
  *[!0-9]* | "") echo "fuzz.sh: --seconds and --jobs take whole numbers" >&2; exit 2 ;;
esac
if [ "$seconds" -eq 0 ] || [ "$jobs" -eq 0 ]; then
  echo "fuzz.sh: --seconds and --jobs take numbers above 0" >&2
  exit 2
fi

PACKAGE_NEED=test ensure_packages fuzz
reason=$(unavailable_reason fuzz)
[ -z "$reason" ] || { echo "fuzz.sh: the fuzz tree cannot be built here: $reason" >&2; exit 1; }
build_preset fuzz || exit 1

# the names as one ctest regular expression of whole test names
select=()
if [ ${#names[@]} -gt 0 ]; then
  pattern=$(printf '|%s' "${names[@]}")
  select=(-R "^(${pattern:1})\$")
fi
echo "Fuzzing for $(duration "$seconds") each, $jobs at once"
log="$SUITE_ROOT/build/fuzz-run.log"
(cd "$SUITE_ROOT" && SUITE_FUZZ_SECONDS=$seconds ctest --preset fuzz -L fuzz -j "$jobs" \
   --timeout $((seconds + 600)) "${select[@]}") >"$log" 2>&1
status=$?
if ! grep -qE "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log"; then
  echo "fuzz.sh: no fuzz target named ${names[*]}; the targets:" >&2
  (cd "$SUITE_ROOT" && ctest --preset fuzz -N -L fuzz) | sed -n 's/^ *Test *#[0-9]*: /  /p' >&2
  exit 1
fi
grep -hE '^(FUZZ|FAIL|finding:) ' "$SUITE_ROOT/build/fuzz/Testing/Temporary/LastTest.log" |
  sed 's/^/  /'
grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1
[ "$status" = 0 ] || echo "Findings kept under build/fuzz/fuzz/*/findings/ (log: $log)"
exit "$status"
