#!/usr/bin/env bash
# Sets up and builds, then makes one late-bound call through Pelorin.dll under
# Wine: tools/call.sh SPEC [JSON]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
"$root/tools/setup.sh" 2>/dev/null

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
pelorin_wine_start
wine "$build/win/bin/pelorin-call.exe" "$@"
