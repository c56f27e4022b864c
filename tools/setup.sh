#!/usr/bin/env bash
# Installs what the build needs (Debian packages; needs root only when one is
# missing) and builds the three trees: build/win and build/win64 (the DLL,
# tools and tests, cross-compiled for 32-bit and for 64-bit Windows) and
# build/native (text/ and its tests under the sanitizers, with the fuzz
# targets). Set PELORIN_BUILD_DIR to build elsewhere.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}

packages=(cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
          wine wine32:i386 wine64 rapidjson-dev libfast-float-dev googletest osslsigncode
          python3-pefile clang libclang-rt-14-dev openssl)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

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
