#!/usr/bin/env bash
# Runs the README's two host examples:
#   readme_examples_test.sh ARCH DLL WINE NODE_DIR WORK_DIR
# C: the block under "Loading it from C", built with the README's command for
# ARCH (x86 or x64) and run next to a copy of DLL; it must print the path its
# comment names. Node: the block under "Loading it from Node", run with
# NODE_DIR's node.exe (and its koffi) against hosts/node laid out as its
# package (the DLL in ARCH/ beside index.js); it must print the lines the
# README shows after "It prints:".
set -euo pipefail
arch=$1 dll=$2 wine=$3 node_dir=$4 work=$5
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
readme=$root/README.md
fail() { echo "FAIL: $*" >&2; exit 1; }

# The first fenced block of LANGUAGE after the heading.
block() {
  awk -v heading="$1" -v fence="\`\`\`$2" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && $0 == fence { code = 1; next }
    code && $0 == "```" { exit }
    code { print }' "$readme"
}
# The indented lines after "It prints:" under the heading, unindented.
printed() {
  awk -v heading="$1" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && $0 == "It prints:" { shown = 1; next }
    shown && /^    / { print substr($0, 5); seen = 1; next }
    shown && seen { exit }' "$readme"
}

rm -rf "$work"
mkdir -p "$work/c" "$work/node_modules/pelorin/$arch"

echo "-- the C example, $arch"
block "## Loading it from C" c >"$work/c/host.c"
[[ -s $work/c/host.c ]] || fail "no C example under \"## Loading it from C\""
case $arch in
  x86) compiler=i686-w64-mingw32-gcc ;;
  x64) compiler=x86_64-w64-mingw32-gcc ;;
  *) fail "architecture $arch" ;;
esac
build_line="$compiler -Iinclude host.c -o host.exe -lole32"
grep -qF "\`$build_line\`" "$readme" || fail "the README no longer builds it with: $build_line"
(cd "$work/c" && $compiler -I"$root/include" host.c -o host.exe -lole32) ||
  fail "the C example does not compile"
cp "$dll" "$work/c/"
shown=$(cd "$work/c" && "$wine" host.exe | tr -d '\r') || fail "the C example failed"
want=$(sed -n 's|.*/\* UTF-8: \(.*\) \*/.*|\1|p' "$work/c/host.c")
[[ -n $want && $shown == "$want" ]] || fail "the C example printed '$shown', its comment says '$want'"
echo "$shown"

echo "-- the Node example, $arch"
block "## Loading it from Node" js >"$work/example.js"
[[ -s $work/example.js ]] || fail "no js example under \"## Loading it from Node\""
printed "## Loading it from Node" >"$work/want.txt"
[[ -s $work/want.txt ]] || fail "no \"It prints:\" block under \"## Loading it from Node\""
cp "$root/hosts/node/index.js" "$root/hosts/node/package.json" "$work/node_modules/pelorin/"
cp "$dll" "$work/node_modules/pelorin/$arch/"
# node.exe under Wine: see tests/node/run_node_test.sh.
NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="Z:$work/node_modules;Z:$node_dir/node_modules" \
  "$wine" "$node_dir/node.exe" "Z:$work/example.js" >"$work/shown.txt" 2>&1 </dev/null ||
  { cat "$work/shown.txt"; fail "the Node example failed"; }
tr -d '\r' <"$work/shown.txt" >"$work/shown-lf.txt"
cat "$work/shown-lf.txt"
diff -u "$work/want.txt" "$work/shown-lf.txt" || fail "the Node example does not print what the README says"
echo "both examples print what the README says"
