#!/usr/bin/env bash
# Sets up and builds (tools/setup.sh), then runs the benchmark under Wine in
# each build tree's own prefix, with a persistent wineserver stopped at the
# end: the 32-bit pelorin-bench.exe, then the 64-bit one, each printing its
# report, and last the two main tables' figures side by side, and the two
# large-text tables'. The reports go
# to stdout, progress to stderr; the run takes about two minutes. --32 or
# --64 runs one architecture only; other options are passed on to
# pelorin-bench (see --help there), e.g.
#   bench/run.sh
#   bench/run.sh --rounds 21 --only Wide
#   PELORIN_BUILD_DIR=/path/to/build bench/run.sh --64 --no-vbscript
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
architectures=(32 64)
case ${1:-} in
  --32 | --64) architectures=("${1#--}"); shift ;;
esac
"$root/tools/setup.sh"

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
reports=$(mktemp -d)
trap 'rm -rf "$reports"; pelorin_wine_stop' EXIT
for bits in "${architectures[@]}"; do
  pelorin_wine_start "$bits"
  echo "== $bits-bit Pelorin.dll ($PELORIN_WIN_BUILD/bin)"
  "$PELORIN_WINE" "$PELORIN_WIN_BUILD/bin/pelorin-bench.exe" "$@" | tee "$reports/$bits"
  echo
done
(( ${#architectures[@]} == 2 )) || exit 0

# The main table's rows: the case (the first 30 columns), then (1), (2),
# (1)-(2), (3), (4), 1/2, [p25..p75], 1/3, 1/4 and a mark for a case with
# problems.
rows() {
  # The report's lines end in CR LF (the Windows C runtime's text mode).
  awk '{ sub(/\r$/, "") }
       /^case +\(1\)/ { inside = 1; next }
       inside && NF == 0 { exit }
       inside {
         label = substr($0, 1, 30); sub(/ +$/, "", label)
         n = split(substr($0, 31), f, " ")
         print label "\t" f[1] "\t" f[2] "\t" f[6]
       }' "$1"
}
echo "== side by side: microseconds per call (medians), 1/2 the ratio of Invoke"
echo "   to the required COM work (median of the rounds' ratios)"
echo
echo "| case | x86 (1) Invoke | x86 (2) required | x86 1/2 | x64 (1) Invoke | x64 (2) required | x64 1/2 |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"
paste <(rows "$reports/32") <(rows "$reports/64") |
  awk -F '\t' '$1 == $5 { printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $6, $7, $8 }
                $1 != $5 { printf "| %s / %s | (different cases) |\n", $1, $5 }'

# The large texts' rows: the case (the first 32 columns), then (1), (5),
# (6), 1/5, conv, ns/unit and conv/(6).
large_rows() {
  awk '{ sub(/\r$/, "") }
       /^large text case/ { inside = 1; next }
       inside && NF == 0 { exit }
       inside {
         label = substr($0, 1, 32); sub(/ +$/, "", label)
         n = split(substr($0, 33), f, " ")
         print label "\t" f[1] "\t" f[4] "\t" f[5] "\t" f[7]
       }' "$1"
}
if grep -q '^large text case' "$reports/32" && grep -q '^large text case' "$reports/64"; then
  echo
  echo "== side by side: the large texts, milliseconds per call (fastest round);"
  echo "   1/5 is Invoke beside the direct call with the system's converter,"
  echo "   conv = Invoke - the call alone, also as a share of the call alone"
  echo
  echo "| case | x86 (1) Invoke | x86 1/5 | x86 conv | x86 conv/(6) | x64 (1) Invoke | x64 1/5 | x64 conv | x64 conv/(6) |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
  paste <(large_rows "$reports/32") <(large_rows "$reports/64") |
    awk -F '\t' '$1 == $6 { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $7, $8, $9, $10 }'
fi
