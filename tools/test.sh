#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the native sanitizer build of
# text/ first, then every Windows test executable under Wine, the 32-bit tree
# (build/win, in its 32-bit prefix) and then the 64-bit tree (build/win64, in
# its 64-bit prefix). Prints the time of each part and the totals.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
"$root/tools/setup.sh"

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"

status=0
passed=0
failed=0
times=()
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

# part NAME COMMAND...: runs the command and records how long it took and
# how many test programs passed and failed in it.
part() {
  local name=$1 start tenths passed_before=$passed failed_before=$failed
  shift
  start=$(date +%s%N)
  "$@" || status=1
  tenths=$((($(date +%s%N) - start) / 100000000))
  times+=("$(printf '%-30s %3d passed, %d failed, %4d.%d s' "$name:" \
    $((passed - passed_before)) $((failed - failed_before)) \
    $((tenths / 10)) $((tenths % 10)))")
}

native() {
  echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
  run_ctest --test-dir "$build/native" --output-on-failure -j2 || return 1
  "$root/tools/test-figures.sh" "$build/native/Testing/Temporary/LastTest.log" \
    utf_fuzzer parameter_text_fuzzer date_text_fuzzer native_text_alloc_tests
}

# windows 32|64: the tree's tests in its own prefix, then their figures.
windows() {
  local bits=$1 result=0
  pelorin_wine_start "$bits"
  echo "== $bits-bit Windows tests under Wine ($PELORIN_WIN_BUILD, prefix $WINEPREFIX)"
  run_ctest --test-dir "$PELORIN_WIN_BUILD" --output-on-failure -j"$(nproc)" || result=1
  echo "== $bits-bit figures"
  "$root/tools/test-figures.sh" "$PELORIN_WIN_BUILD/Testing/Temporary/LastTest.log" \
    text_alloc_tests robustness_tests leak_accounting_tests allocation_failure_tests \
    reload_soak_tests
  return $result
}

part "native (sanitizers)" native
part "32-bit Windows (build/win)" windows 32
part "64-bit Windows (build/win64)" windows 64

echo "== all test programs"
printf '%s\n' "${times[@]}"
echo "$passed passed, $failed failed"
exit $status
