#!/usr/bin/env bash
# Prints what the report-style tests measured (fuzz runs, robustness run,
# leak accounting, allocation sweeps) from a ctest log, since ctest keeps the
# output of passing tests only there: tools/test-figures.sh LOG NAME...
set -euo pipefail
log=$1
shift
pattern=$(IFS='|'; echo "$*")
[[ -f "$log" ]] || exit 0
awk -v pattern="^($pattern)\$" '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; show = (name ~ pattern); next }
  /^Output:$/ { inside = show; if (inside) print "-- " name; next }
  /^<end of output>$/ { inside = 0; next }
  !inside { next }
  # libFuzzer reports progress line by line; its closing figures suffice.
  name ~ /fuzzer/ { if ($0 ~ /^(Done [0-9]+ runs|stat::)/) print "   " $0; next }
  /^-+$/ || /^\[/ || /^Running main\(\)/ || NF == 0 { next }
  { print "   " $0 }
' "$log"
