#!/usr/bin/env bash
# Builds every target this machine can build and runs all of their tests: unit tests,
# end-to-end runs of every build, and the sanitizer tree. Ends with "N passed, N failed".
#   ./test.sh [TARGET...]     (default: every target that suits this machine)
set -u
source "$(dirname "$0")/tools/setup.sh"

targets=${*:-$(test_targets)}
PACKAGE_NEED=test ensure_packages $targets
if [ $# = 0 ]; then
  # a target taken by default whose probe program does not run here is left out
  kept=""
  for target in $targets; do
    reason=$(default_refusal "$target" test)
    if [ -n "$reason" ]; then echo "Skipping target $target: $reason"; else kept="$kept $target"; fi
  done
  targets=$kept
fi

passed=0
failed=0
skipped=""
skipped_tests=0
for target in $targets; do
  reason=$(unavailable_reason "$target")
  if [ -n "$reason" ]; then
    echo "Skipping target $target: $reason"
    skipped="$skipped $target"
    continue
  fi
  if ! build_preset "$target"; then
    failed=$((failed + 1))
    continue
  fi
  echo "Testing $target"
  log="$SUITE_ROOT/build/$target-test.log"
  (cd "$SUITE_ROOT" && ctest --preset "$target" -j "$(nproc)" --timeout 900) >"$log" 2>&1
  summary=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    tail -n 30 "$log"
    echo "  ctest gave no summary (log: $log)"
    failed=$((failed + 1))
    continue
  fi
  total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
  if [ "$bad" != 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$log"
    grep -E "^(FAIL |scratch folder kept)" "$log" | head -n 20
  fi
  # tests that skipped themselves (status 77) count apart, each with the reason it printed
  skips=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")
  if [ "$skips" -gt 0 ]; then
    grep -hE "^SKIP:? " "$SUITE_ROOT/build/$target/Testing/Temporary/LastTest.log" | sort -u | sed 's/^/  /'
  fi
  echo "  $target: $((total - bad - skips)) passed, $bad failed$([ "$skips" -gt 0 ] && echo ", $skips skipped")"
  passed=$((passed + total - bad - skips))
  failed=$((failed + bad))
  skipped_tests=$((skipped_tests + skips))
done

[ -n "$skipped" ] && echo "Skipped targets:$skipped"
echo "$passed passed, $failed failed$([ "$skipped_tests" -gt 0 ] && echo ", $skipped_tests skipped")"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
