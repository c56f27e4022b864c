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
unregistered='{30133BAF-9656-4C7F-BAD4-6C0861E7A125}'
nothing='; nothing was created or called'
not_created='For Invoke every call naming this class text gives status 3'

# A result: exactly the text and one line break.
expect $LINENO 0 'C:\\dir\\file\.txt' '' "BuildPath|$fso" '["C:\\dir","file.txt"]'
expect $LINENO 0 'C:\\café\\naïve 中\.txt' '' "BuildPath|$fso" '["C:\\café","naïve 中.txt"]'
# No JSON argument passes a null pointer: a call without arguments.
expect $LINENO 0 'rad[0-9A-F]{5}\.tmp' '' "GetTempName|$fso"
# A method that returns nothing prints nothing.
expect $LINENO 0 '' '' 'Add|Scripting.Dictionary' '["key",1]'

# Failures: one line on stderr, nothing on stdout, a non-zero exit. Each
# cause of status 3, of a count no signature takes and of a value that does
# not fit has its own explanation, found by looking again after the call.
expect $LINENO 1 '' "status 3: the JSON text does not parse: Invalid value, at byte 11 \\(its end\\)$nothing" \
  "BuildPath|$fso" '["C:\\dir",'
expect $LINENO 1 '' "status 3: the JSON text does not parse: Missing a comma or '\\]' after an array element, at byte 3 \\(before \"2\\]\"\\)$nothing" \
  "BuildPath|$fso" '[1 2]'
expect $LINENO 1 '' "status 3: the JSON text's root is a number, not an array of the arguments \\(or \\{\\} for none\\)$nothing" \
  "BuildPath|$fso" '5'
expect $LINENO 1 '' "status 3: the JSON text's root is an object with members, .*" "BuildPath|$fso" '{"a":1}'
expect $LINENO 1 '' "status 3: the class No\\.Such\\.Class cannot be created: CLSIDFromString answers 0x800401F3 \\(.*\\): no class is registered under that name .*\\. $not_created" \
  'BuildPath|No.Such.Class' '["C:\\dir","file.txt"]'
expect $LINENO 1 '' "status 3: the class \\$unregistered cannot be created: CoCreateInstance \\(in-process server, IDispatch\\) answers 0x80040154 \\(.*\\)\\. $not_created" \
  "BuildPath|$unregistered" '[]'
expect $LINENO 1 '' 'status 3: the class WScript\.Network is created, but offers no type information: GetTypeInfo answers 0x80004001 \(.*\)\. Invoke finds no member in it, so every call gives status 3' \
  'ComputerName|WScript.Network' '[]'
expect $LINENO 1 '' "status 3: no member named \"buildpath\" in $fso; names are matched exactly, with case: BuildPath" \
  "buildpath|$fso" '["a","b"]'
# Every letter folds, A and Z included.
expect $LINENO 1 '' 'status 3: no member named "MINIMIZEALL" in Shell\.Application; names are matched exactly, with case: MinimizeAll' \
  'MINIMIZEALL|Shell.Application' '[]'
expect $LINENO 1 '' "status 3: no member named \"BuildPat\" in $fso; the nearest: BuildPath" \
  "BuildPat|$fso" '["a","b"]'
expect $LINENO 1 '' "status 3: no member named \"NoSuchMethod\" in $fso" "NoSuchMethod|$fso" '[]'
expect $LINENO 1 '' 'status 3: QueryInterface is restricted: not callable by name' \
  'QueryInterface|Scripting.Dictionary' '[]'
expect $LINENO 1 '' 'status 1: empty class text .*' 'BuildPath|' '[]'
# The server's own error code travels in the exception information, which
# the library does not pass on.
expect $LINENO 1 '' '0x80020009: Exception occurred \(.*\)' "GetFile|$fso" '["C:\\no\\such\\file"]'
expect $LINENO 1 '' '0x80020005: Type mismatch \(.*\): argument 1 \(an array\) does not fit parameter Path \(BSTR\) of the method BuildPath\(Path, Name\), which takes a string' \
  "BuildPath|$fso" '[[1],"file.txt"]'
expect $LINENO 1 '' '0x80020005: Type mismatch \(.*\): argument 2 \(an array\) does not fit parameter Item \(VARIANT\*\) of the method Add\(Key, Item\), which takes any scalar: .*' \
  'Add|Scripting.Dictionary' '["k",[1]]'
expect $LINENO 1 '' '0x8002000A: Out of present range \(.*\): argument 1 \(a number with a fraction or exponent\) is beyond the range of parameter StandardStreamType .*, which takes an integer, -2147483648 to 2147483647 .*' \
  "GetStandardStream|$fso" '[1e20]'
expect $LINENO 1 '' '0x8002000E: .* \(no signature of the method takes that many arguments\): BuildPath: no signature takes 1 value \(method BuildPath\(Path, Name\) takes 2\)' \
  "BuildPath|$fso" '["C:\\dir"]'
expect $LINENO 1 '' '0x8002000E: .*: Item: no signature takes 3 values \(property putref Item\(Key, value\) takes 2; property put Item\(Key, value\) takes 2; property get Item\(Key\) takes 1\)' \
  'Item|Scripting.Dictionary' '[1,2,3]'

# --describe: the class as Invoke sees it.
expect $LINENO 0 "Scripting\\.Dictionary: type information IDictionary, 11 members callable by name, 8 restricted\\..*
Add
  method, takes 2 values
    1\\. Key: VARIANT\\*, by reference; JSON: any scalar: a number, a string, true, false or null
    2\\. Item: VARIANT\\*, by reference; JSON: any scalar: a number, a string, true, false or null
    result: void; a host gets nothing: status 0 and no text
    call: Add\\|Scripting\\.Dictionary \\[<any>,<any>\\]
.*
Restricted, not callable by name: QueryInterface, AddRef, Release, GetTypeInfoCount, GetTypeInfo, GetIDsOfNames, Invoke, _NewEnum" \
  '' --describe Scripting.Dictionary
expect $LINENO 0 "
BuildPath
  method, takes 2 values
    1\\. Path: BSTR, by value; JSON: a string
    2\\. Name: BSTR, by value; JSON: a string
    result: BSTR; a host gets text: the string as UTF-8
    call: BuildPath\\|$fso \\[\"<string>\",\"<string>\"\\]" '' --describe "$fso" BuildPath
expect $LINENO 0 '\{"class":"Scripting\.Dictionary",.*"members":\[
\{"name":"Count","signatures":\[\{"kind":"property get",.*"call":"Count\|Scripting\.Dictionary \[\]"\}\]\}\]\}' \
  '' --describe --json Scripting.Dictionary Count
expect $LINENO 1 "No\\.Such\\.Class cannot be created: CLSIDFromString answers 0x800401F3 .*\\. $not_created\\." '' \
  --describe No.Such.Class
expect $LINENO 1 '' 'pelorin-call: no member named "add" in Scripting\.Dictionary; names are matched exactly, with case: Add' \
  --describe Scripting.Dictionary add
expect $LINENO 2 '' 'usage: pelorin-call --describe \[--json\] CLASS \[MEMBER\].*' --describe

expect $LINENO 0 'Usage: pelorin-call SPEC \[JSON\].*--describe.*Examples.*' '' --help
expect $LINENO 0 "pelorin-call ${version//./\\.} \\($arch\\)" '' --version
expect $LINENO 2 '' 'usage: pelorin-call SPEC \[JSON\].*'
expect $LINENO 2 '' 'usage: pelorin-call SPEC \[JSON\].*' a b c

# The call itself goes through Pelorin.dll alone: the program without the DLL
# beside it cannot make one.
mkdir "$work/alone"
cp "$exe" "$work/alone/"
exe=$work/alone/pelorin-call.exe
expect $LINENO 2 '' 'pelorin-call: cannot load .*Pelorin\.dll: .*' "BuildPath|$fso" '["a","b"]'

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
