#!/usr/bin/env bash
# pelorin-call end to end under Wine, against the built-in Scripting objects:
#   cli_test.sh WINE <bin>/pelorin-call.exe VERSION ARCH
# WINE is the loader of the program's architecture (wine, or wine64's
# /usr/lib/wine/wine64); VERSION and ARCH (x86 or x64) are what --version
# must print. Uses the caller's WINEPREFIX, which must be set (tools/test.sh
# sets the build tree's).
set -u

wine=$1
exe=$2
version=$3
arch=$4
if [[ -z ${WINEPREFIX:-} ]]; then
  echo "WINEPREFIX is not set (run through ctest from tools/test.sh)" >&2
  exit 1
fi
export WINEDEBUG=${WINEDEBUG:--all}
# Wine converts the command line and console output through the locale's
# character set: under the C locale "é" would not survive.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect LINE EXIT STDOUT STDERR ARG...: runs pelorin-call with the ARGs.
# STDOUT and STDERR are extended regular expressions that the whole output,
# less its final line break, must match; '' means nothing at all. Standard
# error must be a single line.
expect() {
  local line=$1 want_exit=$2 want_out=$3 want_err=$4
  shift 4
  "$wine" "$exe" "$@" >"$work/out" 2>"$work/err"
  local got_exit=$?
  local out err problem=
  out=$(cat "$work/out"; echo .) && out=${out%.}
  err=$(cat "$work/err"; echo .) && err=${err%.}
  if [[ -n $out && $out != *$'\n' ]]; then problem+=" stdout lacks its line break;"; fi
  if [[ -n $err && $err != *$'\n' ]]; then problem+=" stderr lacks its line break;"; fi
  out=${out%$'\n'}
  err=${err%$'\n'}
  if [[ $err == *$'\n'* ]]; then problem+=" stderr has more than one line;"; fi
  if [[ $got_exit != "$want_exit" ]]; then problem+=" exit $got_exit, want $want_exit;"; fi
  if ! [[ $out =~ ^${want_out}$ ]]; then problem+=" stdout does not match '$want_out';"; fi
  if ! [[ $err =~ ^${want_err}$ ]]; then problem+=" stderr does not match '$want_err';"; fi
  if [[ -n $problem ]]; then
    failures=$((failures + 1))
    printf 'FAILED (line %s):%s\n  args:' "$line" "$problem"
    printf ' [%s]' "$@"
    printf '\n  stdout: %s\n  stderr: %s\n' "$out" "$err"
  fi
}

fso='Scripting.FileSystemObject'
status3='status 3: bad JSON text, .*'

# A result: exactly the text and one line break.
expect $LINENO 0 'C:\\dir\\file\.txt' '' "BuildPath|$fso" '["C:\\dir","file.txt"]'
expect $LINENO 0 'C:\\café\\naïve 中\.txt' '' "BuildPath|$fso" '["C:\\café","naïve 中.txt"]'
# No JSON argument passes a null pointer: a call without arguments.
expect $LINENO 0 'rad[0-9A-F]{5}\.tmp' '' "GetTempName|$fso"
# A method that returns nothing prints nothing.
expect $LINENO 0 '' '' 'Add|Scripting.Dictionary' '["key",1]'

# Failures: one line on stderr, nothing on stdout, a non-zero exit.
expect $LINENO 1 '' "$status3" "BuildPath|$fso" '["C:\\dir",'
expect $LINENO 1 '' "$status3" "NoSuchMethod|$fso" '[]'
expect $LINENO 1 '' "$status3" 'BuildPath|No.Such.Class' '["C:\\dir","file.txt"]'
expect $LINENO 1 '' 'status 1: empty class text .*' 'BuildPath|' '[]'
# The server's own error code travels in the exception information, which
# the library does not pass on.
expect $LINENO 1 '' '0x80020009: Exception occurred \(.*\)' "GetFile|$fso" '["C:\\no\\such\\file"]'
expect $LINENO 1 '' '0x80020005: Type mismatch .*' "BuildPath|$fso" '[[1],"file.txt"]'
expect $LINENO 1 '' '0x8002000E: .* \(no signature of the method takes that many arguments\)' \
  "BuildPath|$fso" '["C:\\dir"]'

expect $LINENO 0 'Usage: pelorin-call SPEC \[JSON\].*Examples.*' '' --help
expect $LINENO 0 "pelorin-call ${version//./\\.} \\($arch\\)" '' --version
expect $LINENO 2 '' 'usage: pelorin-call SPEC \[JSON\].*'
expect $LINENO 2 '' 'usage: pelorin-call SPEC \[JSON\].*' a b c

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
