#!/usr/bin/env bash
# Sets up and builds (tools/setup.sh), then runs the benchmark under Wine in
# the build tree's own prefix, with a persistent wineserver stopped at the
# end. The report goes to stdout, progress to stderr; the run takes about a
# minute. Options are passed on to pelorin-bench (see --help there), e.g.
#   tools/bench/run.sh
#   tools/bench/run.sh --rounds 21 --only Wide
#   PELORIN_BUILD_DIR=/path/to/build tools/bench/run.sh --no-vbscript
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
"$root/tools/setup.sh"

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
pelorin_wine_start
wine "$build/win/bin/pelorin-bench.exe" "$@"
