#!/usr/bin/env bash
# Installs what the build needs (Debian packages; needs root only when one is
# missing) and builds the three trees: build/win and build/win64 (the DLL,
# tools and tests, cross-compiled for 32-bit and for 64-bit Windows) and
# build/native (text/ and its tests under the sanitizers, with the fuzz
# targets), and installs Node.js and koffi for the Node host's tests into the
# two Windows trees, Bun into the 64-bit one and TypeScript into the native
# one. Set PELORIN_BUILD_DIR to build elsewhere.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}

packages=(cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
          wine wine32:i386 wine64 rapidjson-dev libfast-float-dev googletest osslsigncode
          python3-pefile clang libclang-rt-14-dev openssl nsis)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# npm fetches the Node host's test runtime (below). A machine may have it
# from a Node.js package of its own; Debian's is installed only when there
# is none.
command -v npm >/dev/null || missing+=(npm)

if (( ${#missing[@]} )); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: run this script as root, or install them with:" >&2
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Node host's tests run Node.js's Windows builds with koffi's Windows
# binaries, both from the npm registry: build/win/node (x86) and
# build/win64/node (x64), each node.exe beside node_modules/koffi. An
# installed folder is kept while its versions are the ones named here; the
# downloads are cached in build/npm-cache, so a tree made anew fetches
# nothing again. koffi's Windows binaries are named as well as koffi itself,
# with --force: npm before 10.1 (Debian 12's is 9.2) knows no --os and --cpu
# and would install only the binaries of the machine it runs on.
node_version=22.23.2
koffi_version=3.3.6
install_node() {  # install_node TREE NODE_ARCH KOFFI_CPU
  local dir=$build/$1/node want="node-win-$2@$node_version koffi@$koffi_version"
  [[ -f $dir/installed && $(<"$dir/installed") == "$want" ]] && return
  echo "setup: installing $want into $dir" >&2
  local npm_options=(--cache "$build/npm-cache" --prefer-offline --no-audit --no-fund)
  rm -rf "$dir"
  mkdir -p "$dir/pack"
  # A package.json of its own keeps npm from looking for one further up.
  echo '{ "private": true }' >"$dir/package.json"
  if ! (cd "$dir/pack" && npm pack "${npm_options[@]}" "node-win-$2@$node_version" &&
        tar xzf "node-win-$2-$node_version.tgz" package/bin/node.exe &&
        mv package/bin/node.exe "$dir/" &&
        cd "$dir" && npm install "${npm_options[@]}" --os=win32 --cpu="$3" --force \
                       --ignore-scripts --no-save --no-package-lock \
                       "koffi@$koffi_version" "@koromix/koffi-win32-$3@$koffi_version" &&
        [[ -d node_modules/@koromix/koffi-win32-$3 ]]) >"$dir/npm.log" 2>&1; then
    cat "$dir/npm.log" >&2
    echo "setup: could not install $want" >&2
    exit 1
  fi
  rm -rf "$dir/pack"
  echo "$want" >"$dir/installed"
}
install_node win x86 ia32
install_node win64 x64 x64

# A package's tarball from the npm registry, cached and kept as Node.js is:
#   install_tarball DIR PACKAGE@VERSION MEMBER
# moves MEMBER of the tarball (package/..., a file or a folder) into DIR.
install_tarball() {
  local dir=$1 want=$2 member=$3
  [[ -f $dir/installed && $(<"$dir/installed") == "$want" ]] && return
  echo "setup: installing $want into $dir" >&2
  rm -rf "$dir"
  mkdir -p "$dir/pack"
  echo '{ "private": true }' >"$dir/package.json"
  if ! (cd "$dir/pack" &&
        npm pack --cache "$build/npm-cache" --prefer-offline --no-audit --no-fund "$want" &&
        tar xzf ./*.tgz "$member" &&
        mv "$member" "$dir/") >"$dir/npm.log" 2>&1; then
    cat "$dir/npm.log" >&2
    echo "setup: could not install $want" >&2
    exit 1
  fi
  rm -rf "$dir/pack"
  echo "$want" >"$dir/installed"
}

# Bun for the Node host's tests under Bun (tests/bun), 64-bit only (Bun has
# no 32-bit Windows build): build/win64/bun/bun.exe, from the tarball (npm
# install refuses a package for another platform). The baseline build needs
# no AVX2, so the tests run on any x86-64 machine. Later Bun releases import
# a function Wine 8 lacks (bcryptprimitives.dll!ProcessPrng) and do not
# start.
bun_version=1.3.14
bun_package=@oven/bun-windows-x64-baseline
install_tarball "$build/win64/bun" "$bun_package@$bun_version" package/bin/bun.exe

# The TypeScript compiler, which checks the Node host's declarations
# (tests/node/types) with the machine's own Node.js in the native tree:
# build/native/typescript/package, the package's folder.
typescript_version=5.9.3
install_tarball "$build/native/typescript" "typescript@$typescript_version" package

jobs=$(nproc)
for tree in win:i686 win64:x86_64; do
  cmake -S "$root" -B "$build/${tree%%:*}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${tree#*:}-posix.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/${tree%%:*}" -j"$jobs" >/dev/null
done
cmake -S "$root" -B "$build/native" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/native" -j"$jobs" >/dev/null
echo "setup: built $build/win, $build/win64 and $build/native" >&2
