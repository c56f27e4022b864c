#!/usr/bin/env bash
# The cost of one call from other hosts beside the same call from C++, in one
# run, through the 64-bit Pelorin.dll (Bun has no 32-bit Windows build):
# pelorin-host-call.exe (C++), bench/host_call.js in Node.js (the Node host
# through koffi) and in Bun (the same module through bun:ffi), each run in
# turn PASSES times (default 3) in the 64-bit tree's prefix; each run prints
# the median microseconds per call of its rounds. Prints each host's median
# and fastest over the passes, each with its ratio to C++'s (on a busy
# machine the fastest pass is the steadier figure). Asserts nothing.
#   bench/hosts.sh [PASSES]
# Another host is one more function measure_NAME printing microseconds per
# call, and its name in hosts=(...).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
passes=${1:-3}
"$root/tools/setup.sh"
# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
pelorin_wine_start 64
bin=$PELORIN_WIN_BUILD/bin
node_dir=$PELORIN_WIN_BUILD/node
output=$(mktemp)
trap 'rm -f "$output"; pelorin_wine_stop' EXIT

# node.exe under Wine writes only to a regular file (see tests/node).
run() {
  "$PELORIN_WINE" "$@" >"$output" 2>&1 </dev/null || { cat "$output" >&2; return 1; }
  tr -d '\r' <"$output"
}
measure_c() { run "$bin/pelorin-host-call.exe"; }
measure_node() {
  NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="Z:$node_dir/node_modules" \
    run "$node_dir/node.exe" "Z:$root/bench/host_call.js" "Z:$root/hosts/node" "Z:$bin/Pelorin.dll"
}
measure_bun() {
  run "$PELORIN_WIN_BUILD/bun/bun.exe" "Z:$root/bench/host_call.js" "Z:$root/hosts/node" \
      "Z:$bin/Pelorin.dll"
}
hosts=(c node bun)
declare -A label=([c]="C++ (pelorin_loader.h)" [node]="Node.js 22 (koffi)" [bun]="Bun 1.3.14 (bun:ffi)")

declare -A figures
for ((pass = 1; pass <= passes; pass++)); do
  for host in "${hosts[@]}"; do
    figure=$("measure_$host")
    echo "pass $pass: $host $figure µs" >&2
    figures[$host]+="$figure "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { tr ' ' '\n' | grep . | sort -g | head -1; }
c_median=$(median <<<"${figures[c]}")
c_fastest=$(fastest <<<"${figures[c]}")
echo "== one call of BuildPath|Scripting.FileSystemObject through the x64 Pelorin.dll,"
echo "   µs per call (each pass: the median of 11 rounds of 2,000 calls), the median"
echo "   and the fastest of $passes passes, each beside C++'s"
echo
echo "| host | median µs | / C++ | fastest µs | / C++ |"
echo "| --- | ---: | ---: | ---: | ---: |"
for host in "${hosts[@]}"; do
  awk -v name="${label[$host]}" -v m="$(median <<<"${figures[$host]}")" -v cm="$c_median" \
      -v f="$(fastest <<<"${figures[$host]}")" -v cf="$c_fastest" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.2f | %.2f |\n", name, m, m / cm, f, f / cf }'
done
