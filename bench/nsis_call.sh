#!/usr/bin/env bash
# The cost of one call from an NSIS installer beside the same call from C,
# both DLLs, measured in one run: BuildPath|Scripting.FileSystemObject with
# two strings, 2,000 times inside an installer built from bench/nsis_call.nsi
# (through ${PelorinInvoke}, and through a bare System::Call of Invoke), and
# the same case of pelorin-bench ((1) Invoke, called from C). Rounds
# alternate the two programs; the figures are medians over the rounds.
#   bench/nsis_call.sh [--rounds N]        (default 5)
# Sets up and builds first (tools/setup.sh), like bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
rounds=5
[[ ${1:-} == --rounds ]] && rounds=$2
count=2000
"$root/tools/setup.sh"

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"; pelorin_wine_stop' EXIT
export LC_ALL=C.UTF-8

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

rows=()
for bits in 32 64; do
  pelorin_wine_start "$bits" >&2
  target=x86-unicode arch=x86
  [[ $bits == 64 ]] && target=amd64-unicode arch=x64
  dir=$work/$arch
  mkdir -p "$dir"
  makensis -V1 -DPELORIN_DLL_SOURCE="$PELORIN_WIN_BUILD/bin/Pelorin.dll" -DCOUNT=$count \
    "-XTarget $target" "-XOutFile $dir/nsis_call.exe" "$root/bench/nsis_call.nsi" >&2
  : >"$dir/c" ; : >"$dir/include" ; : >"$dir/bare"
  for ((round = 1; round <= rounds; round++)); do
    echo "$arch: round $round of $rounds" >&2
    rm -f "$dir/timing.txt"
    (cd "$dir" && "$PELORIN_WINE" nsis_call.exe /S) </dev/null
    tr -d '\r' <"$dir/timing.txt" | awk -F '\t' -v n=$count -v dir="$dir" '
      $1 == "frequency" { f = $2 }
      $1 == "empty loop" { empty = $2 }
      $1 == "PelorinInvoke" { inc = $2 }
      $1 == "System::Call" { bare = $2 }
      $1 == "failed" { print "the installer'"'"'s call failed" > "/dev/stderr"; exit 1 }
      END {
        printf "%.2f\n", (inc - empty) / f / n * 1e6 >> (dir "/include")
        printf "%.2f\n", (bare - empty) / f / n * 1e6 >> (dir "/bare")
      }'
    "$PELORIN_WINE" "$PELORIN_WIN_BUILD/bin/pelorin-bench.exe" --only BuildPath --no-vbscript \
      --no-fixture --no-large --rounds 3 2>/dev/null | tr -d '\r' |
      awk '/^FSO.BuildPath, 2 strings +[0-9]/ { print substr($0, 31) + 0; exit }' >>"$dir/c"
  done
  c=$(median <"$dir/c") include=$(median <"$dir/include") bare=$(median <"$dir/bare")
  rows+=("$(awk -v a=$arch -v c="$c" -v i="$include" -v b="$bare" 'BEGIN {
    printf "| %s | %.1f | %.1f | %.1f | %.1f | %.0f %% |", a, c, i, b, i / c, 100 * b / i }')")
done

echo "BuildPath|Scripting.FileSystemObject, two strings: microseconds per call (medians of"
echo "$rounds rounds; the NSIS loops $count calls, less an empty loop of as many turns)"
echo
echo "| DLL | from C (pelorin-bench (1)) | NSIS \${PelorinInvoke} | NSIS bare System::Call | NSIS / C | bare / \${PelorinInvoke} |"
echo "| --- | ---: | ---: | ---: | ---: | ---: |"
printf '%s\n' "${rows[@]}"
