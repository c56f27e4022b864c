#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the native sanitizer build of
# text/ first, then every Windows test executable under Wine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
"$root/tools/setup.sh"

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"

status=0
passed=0
failed=0
# Runs ctest and adds its totals to passed/failed.
run_ctest() {
  local summary
  summary=$(mktemp)
  ctest "$@" 2>&1 | tee "$summary" || true
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$summary" | tail -1 || true)
  rm -f "$summary"
  if [[ -z "$line" ]]; then
    failed=$((failed + 1))
    return 1
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [[ "$bad" -eq 0 ]]
}

echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
run_ctest --test-dir "$build/native" --output-on-failure -j2 || status=1
"$root/tools/test-figures.sh" "$build/native/Testing/Temporary/LastTest.log" \
  utf_fuzzer parameter_text_fuzzer native_text_alloc_tests

echo "== Windows tests under Wine"
pelorin_wine_start
run_ctest --test-dir "$build/win" --output-on-failure -j"$(nproc)" || status=1
echo "== figures"
"$root/tools/test-figures.sh" "$build/win/Testing/Temporary/LastTest.log" \
  text_alloc_tests robustness_tests leak_accounting_tests allocation_failure_tests \
  reload_soak_tests
echo "== all test programs"
echo "$passed passed, $failed failed"
exit $status
