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
echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ctest --test-dir "$build/native" --output-on-failure -j2 || status=1
"$root/tools/test-figures.sh" "$build/native/Testing/Temporary/LastTest.log" \
  utf_fuzzer parameter_text_fuzzer native_text_alloc_tests

echo "== Windows tests under Wine"
pelorin_wine_start
ctest --test-dir "$build/win" --output-on-failure -j"$(nproc)" || status=1
echo "== figures"
"$root/tools/test-figures.sh" "$build/win/Testing/Temporary/LastTest.log" \
  text_alloc_tests robustness_tests leak_accounting_tests allocation_failure_tests
exit $status
