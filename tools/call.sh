#!/usr/bin/env bash
# Sets up and builds, then makes one late-bound call through Pelorin.dll under
# Wine: tools/call.sh [--32|--64] SPEC [JSON]. The 32-bit DLL is called
# unless --64 is given (or PELORIN_ARCH=64 is set): then the 64-bit one, in
# its own 64-bit prefix. Only the call's own output reaches stdout;
# everything the set-up prints goes to stderr.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}
bits=${PELORIN_ARCH:-32}
case ${1:-} in
  --32 | --64) bits=${1#--}; shift ;;
esac
[[ $bits == 32 || $bits == 64 ]] || { echo "call.sh: PELORIN_ARCH=$bits, want 32 or 64" >&2; exit 2; }
"$root/tools/setup.sh" >&2

# Wine reads the command line and writes the console in the locale's
# character set; under the plain C locale anything beyond ASCII is lost.
case $(locale charmap 2>/dev/null) in
  ANSI_X3.4-1968 | "") export LC_ALL=C.UTF-8 ;;
esac

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
pelorin_wine_start "$bits"
"$PELORIN_WINE" "$PELORIN_WIN_BUILD/bin/pelorin-call.exe" "$@"
