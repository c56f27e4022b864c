#!/usr/bin/env bash
# Runs one GoogleTest program under Wine for ctest:
#   run_gtest.sh WINE PROGRAM [ARG...]
# Its output passes through and its exit code is the test's, except that a
# program that exits 0 without GoogleTest's closing report fails. Wine ends
# every program in a prefix with exit code 0 when that prefix's server goes
# away (it has been seen to crash), and a test cut short that way must not
# count as passed.
set -u
wine=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$wine" "$@" | tee "$log"
status=${PIPESTATUS[0]}
if ((status == 0)) && ! grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$log"; then
  echo "run_gtest: $(basename "$1") ended with exit code 0 before GoogleTest reported" \
       "its result (did the Wine server of $WINEPREFIX die?)" >&2
  exit 1
fi
exit "$status"
