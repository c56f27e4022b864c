#!/usr/bin/env bash
# Sets up and builds, then makes one late-bound call through Pelorin.dll under
# Wine: tools/call.sh SPEC [JSON]. Only the call's own output reaches stdout;
# everything the set-up prints goes to stderr.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
"$root/tools/setup.sh" >&2

# Wine reads the command line and writes the console in the locale's
# character set; under the plain C locale anything beyond ASCII is lost.
case $(locale charmap 2>/dev/null) in
  ANSI_X3.4-1968 | "") export LC_ALL=C.UTF-8 ;;
esac

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
pelorin_wine_start
wine "$build/win/bin/pelorin-call.exe" "$@"
