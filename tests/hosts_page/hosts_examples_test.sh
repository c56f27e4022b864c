#!/usr/bin/env bash
# Runs the examples of docs/hosts.md that the page marks for a runner, each
# as that host's author would, for one architecture:
#   hosts_examples_test.sh ARCH DLL WINE NODE_DIR BUN WORK_DIR
# A block is marked by the line "<!-- run: NAME -->" just before its fence;
# every marked block must print exactly the path the page promises,
# C:\dir\file.txt. The runners, one case each below:
#   cpp   compiled with the command the page gives for ARCH, run beside DLL
#   node  NODE_DIR's node.exe and koffi, with hosts/node laid out as its
#         package (the DLL in ARCH/ beside index.js), as require('pelorin')
#   bun   BUN's bun.exe, the DLL beside the script (x64 only: BUN is empty
#         in the 32-bit tree, and the block is left out there)
#   nsis  left to nsis_host (tests/nsis), which builds and runs it
# Every host the page's table says is run here has a marked block. The
# JavaScript examples, which print what they get as UTF-8, run a second time
# with a file name beyond ASCII and beyond the Basic Multilingual Plane in
# place of file.txt, and must print it back unchanged.
set -euo pipefail
arch=$1 dll=$2 wine=$3 node_dir=$4 bun=$5 work=$6
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
page=$root/docs/hosts.md
want='C:\dir\file.txt'
wide_name='Grüße 日本 😀.txt'
required=(cpp node bun nsis)
fail() { echo "FAIL: $*" >&2; exit 1; }

# The marked block of RUNNER, unfenced.
block() {
  awk -v mark="<!-- run: $1 -->" '
    $0 == mark { marked = 1; next }
    marked && !code && /^```/ { code = 1; next }
    code && $0 == "```" { exit }
    code { print }' "$page"
}
runners=$(sed -n 's/^<!-- run: \([a-z0-9]*\) -->$/\1/p' "$page")
for name in "${required[@]}"; do
  grep -qx "$name" <<<"$runners" || fail "docs/hosts.md marks no block for $name"
done

# Runs a Windows program under Wine with its output in a regular file
# (node.exe fails with EBADF on a pipe) and shows what it printed.
shown() {
  local log=$work/$1.log
  shift
  "$wine" "$@" >"$log" 2>&1 </dev/null || { cat "$log"; return 1; }
  tr -d '\r' <"$log"
}

rm -rf "$work"
mkdir -p "$work"
ran=()
for name in $runners; do
  dir=$work/$name
  mkdir -p "$dir"
  echo "-- $name, $arch"
  case $name in
    cpp)
      block cpp >"$dir/host.cpp"
      case $arch in
        x86) compiler=i686-w64-mingw32-g++ ;;
        x64) compiler=x86_64-w64-mingw32-g++ ;;
      esac
      # The page gives the 64-bit command, and names the 32-bit compiler.
      build_line="x86_64-w64-mingw32-g++ -std=c++17 -Iinclude host.cpp -o host.exe -static -lole32"
      grep -qF "\`$build_line\`" "$page" || fail "the page no longer builds it with: $build_line"
      grep -qF "\`$compiler\`" "$page" || grep -qF "\`$compiler " "$page" ||
        fail "the page does not name $compiler"
      (cd "$dir" && $compiler -std=c++17 -I"$root/include" host.cpp -o host.exe -static -lole32) ||
        fail "the C++ example does not compile"
      cp "$dll" "$dir/"
      output=$(shown "$name" "$dir/host.exe") || fail "the C++ example failed"
      ;;
    node)
      block node >"$dir/example.js"
      mkdir -p "$dir/node_modules/pelorin/$arch"
      cp "$root/hosts/node/index.js" "$root/hosts/node/package.json" "$dir/node_modules/pelorin/"
      cp "$dll" "$dir/node_modules/pelorin/$arch/"
      output=$(NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="Z:$dir/node_modules;Z:$node_dir/node_modules" \
                 shown "$name" "$node_dir/node.exe" "Z:$dir/example.js") ||
        fail "the Node example failed"
      ;;
    bun)
      if [[ -z $bun ]]; then
        echo "(no Bun for $arch)"
        continue
      fi
      block bun >"$dir/example.js"
      cp "$dll" "$dir/"
      output=$(shown "$name" "$bun" "Z:$dir/example.js") || fail "the Bun example failed"
      ;;
    nsis)
      # Built and run by nsis_host (tests/nsis/nsis_host_test.sh), which has
      # makensis and the installer's layout.
      echo "(run by nsis_host)"
      continue
      ;;
    *) fail "docs/hosts.md marks a block for '$name', which has no runner here" ;;
  esac
  echo "$output"
  [[ $output == "$want" ]] || fail "the $name example printed '$output', the page promises '$want'"
  case $name in
    node | bun)
      sed -i "s/file\.txt/$wide_name/" "$dir/example.js"
      grep -qF "$wide_name" "$dir/example.js" || fail "the $name example names no file.txt"
      output=$(NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="Z:$dir/node_modules;Z:$node_dir/node_modules" \
                 shown "$name-wide" "$([[ $name == node ]] && echo "$node_dir/node.exe" || echo "$bun")" \
                 "Z:$dir/example.js") || fail "the $name example failed with $wide_name"
      echo "$output"
      [[ $output == "${want%file.txt}$wide_name" ]] ||
        fail "the $name example printed '$output' for ${want%file.txt}$wide_name"
      ;;
  esac
  ran+=("$name")
done
echo "examples run: ${ran[*]}; each printed $want"
