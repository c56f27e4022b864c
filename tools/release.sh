#!/usr/bin/env bash
# Builds, tests and signs both DLLs and writes the release archive:
#
#   tools/release.sh [--no-tests]
#
# 1. tools/test.sh: sets up, builds build/win and build/win64 and runs the
#    whole suite (--no-tests: tools/setup.sh, the build alone).
# 2. Copies each architecture's shipped files into a staging folder and, if
#    a signing identity is configured, signs both DLLs with
#    tools/sign-release.sh and checks them with osslsigncode verify and the
#    PE check. Without an identity the release is built unsigned and says so.
# 3. Writes dist/pelorin-VERSION-windows.zip, VERSION being the CMake
#    project's, holding pelorin-VERSION-windows/ with
#      x86/Pelorin.dll, pelorin-call.exe   32-bit
#      x64/Pelorin.dll, pelorin-call.exe   64-bit
#      the files of the source tree named in staged_sources (below), each
#      at its path in the tree
#      README.md       the archive's own (tools/archive-readme.sh from ARCHIVE-README.md)
#      BUILDINFO.txt   what built it: commit, compilers, runtime, libraries
#      SHA256SUMS      the SHA-256 of every other file, for sha256sum -c
#    The archive depends only on the commit and on the build machine's
#    package versions: its entries come in a fixed order, with the
#    commit's time (SOURCE_DATE_EPOCH) and fixed permissions (0644, 0755 for
#    programs and folders), and nothing names the folder or the user that
#    built it. Two releases of one commit are the same bytes (docs/release.md).
# 4. Unpacks the archive into a fresh folder, checks that it holds exactly
#    those files, that SHA256SUMS holds for them and that every relative
#    link of its pages leads to one of them (tools/check_links.py), and
#    makes a real call with each pelorin-call.exe under its Wine (and checks
#    what --version prints).
#
# The signing identity is the releaser's, named as for tools/sign-release.sh
# (PELORIN_SIGN_CERT and PELORIN_SIGN_KEY, or PELORIN_SIGN_PKCS12; the key's
# password in PELORIN_SIGN_PASS_FILE; PELORIN_SIGN_TIMESTAMP). The signatures
# are verified against PELORIN_SIGN_CAFILE, the system's certificate
# authorities (/etc/ssl/certs/ca-certificates.crt) if unset.
#
# The packaging test runs steps 2 to 4 for one tree, from its bin/ folder,
# in the Wine prefix the test run started (no build, no suite, no server
# started or stopped):
#   tools/release.sh --package-only ARCH BIN WINE OUT_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}

# What the archive holds besides each architecture's shipped files: the
# header a host compiles with, the hosts in other languages, and the pages
# the README sends a host's author to, each at its path in the tree. Add a
# file here (one a line) and the archive, its SHA256SUMS and the release
# test's checks take it with no other change.
staged_sources=(
  LICENSE
  include/pelorin.h
  include/pelorin_loader.h
  hosts/node/index.js
  hosts/node/index.d.ts
  hosts/node/bun-worker.js
  hosts/node/package.json
  hosts/nsis/Pelorin.nsh
  hosts/nsis/README.md
  docs/host-contract.md
  docs/hosts.md
  docs/pelorin-call.md
)
# Each architecture's files, from its shipped tree's bin/.
staged_binaries=(Pelorin.dll pelorin-call.exe)

say() { echo "release: $*" >&2; }
fail() {
  echo "release: FAILED: $*" >&2
  exit 1
}

mode=release
case ${1:-} in
  --no-tests) mode=build; shift ;;
  --package-only)
    (( $# == 5 )) || fail "usage: release.sh --package-only ARCH BIN WINE OUT_DIR"
    mode=package
    only_arch=$2 only_bin=$3 only_wine=$4 out=$5
    shift 5
    ;;
esac
(( $# == 0 )) || fail "usage: release.sh [--no-tests] (see the head of the script)"

# The time every entry of the archive carries, and the only time anything
# in it says (docs/release.md): SOURCE_DATE_EPOCH if the caller set it, the
# commit's time in a git checkout, or else the newest modification time of
# the staged sources (an unpacked `git archive` of a commit has the commit's
# time on every file).
source_date_epoch() {
  if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' is not a number of seconds"
    echo "$SOURCE_DATE_EPOCH"
  elif [[ $(git -C "$root" rev-parse --show-toplevel 2>/dev/null) == "$(cd "$root" && pwd -P)" ]]; then
    git -C "$root" log -1 --format=%ct
  else
    say "not a git checkout: the archive takes the newest time of its source files"
    (cd "$root" && stat -c %Y -- "${staged_sources[@]}") | sort -n | tail -1
  fi
}
# Set before the build, whose compilers take it too.
SOURCE_DATE_EPOCH=$(source_date_epoch)
export SOURCE_DATE_EPOCH
# Files written here get the same permissions whoever runs the script.
umask 022

# The architectures packed, each with its bin/ folder and Wine loader.
declare -A bin wine
if [[ $mode == package ]]; then
  [[ $only_arch == x86 || $only_arch == x64 ]] || fail "architecture $only_arch, want x86 or x64"
  architectures=("$only_arch")
  bin[$only_arch]=$only_bin
  wine[$only_arch]=$only_wine
  version_cache=$only_bin/../CMakeCache.txt
else
  out=$root/dist
  if [[ $mode == release ]]; then
    "$root/tools/test.sh" || fail "the test suite failed; nothing was packed"
  else
    "$root/tools/setup.sh"
  fi
  # shellcheck source=tools/wine-env.sh
  source "$root/tools/wine-env.sh"
  architectures=(x86 x64)
  for bits in 32 64; do
    pelorin_wine_use "$bits"
    arch=x86
    [[ $bits == 64 ]] && arch=x64
    bin[$arch]=$PELORIN_WIN_BUILD/bin
    wine[$arch]=$PELORIN_WINE
  done
  version_cache=$build/win/CMakeCache.txt
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$version_cache")
[[ -n $version ]] || fail "no project version in $version_cache (build first)"
if [[ $mode != package ]]; then
  other=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/win64/CMakeCache.txt")
  [[ $other == "$version" ]] || fail "build/win is version $version, build/win64 is $other"
fi
name=pelorin-$version-windows

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if [[ $mode != package ]]; then pelorin_wine_stop; fi
}
trap cleanup EXIT
stage=$work/stage/$name

# --- 2. Stage and sign --------------------------------------------------------

signing=
if [[ -n ${PELORIN_SIGN_PKCS12:-} || -n ${PELORIN_SIGN_CERT:-} || -n ${PELORIN_SIGN_KEY:-} ]]; then
  signing=yes
fi
# The SHA-256 of each file as built, before any signature: a signed
# archive's BUILDINFO.txt names them, so that a rebuild can be held to it.
unsigned_sums=()
for arch in "${architectures[@]}"; do
  mkdir -p "$stage/$arch"
  for file in "${staged_binaries[@]}"; do
    [[ -f ${bin[$arch]}/$file ]] || fail "no ${bin[$arch]}/$file (build first)"
    cp "${bin[$arch]}/$file" "$stage/$arch/"
    unsigned_sums+=("$(cd "$stage" && sha256sum "$arch/$file")")
  done
  if [[ -n $signing ]]; then
    "$root/tools/sign-release.sh" "$stage/$arch/Pelorin.dll" ||
      fail "signing the $arch DLL failed"
    cafile=${PELORIN_SIGN_CAFILE:-/etc/ssl/certs/ca-certificates.crt}
    osslsigncode verify -in "$stage/$arch/Pelorin.dll" -CAfile "$cafile" \
      >"$work/verify-$arch.txt" 2>&1 ||
      { cat "$work/verify-$arch.txt" >&2; fail "osslsigncode verify refused the $arch DLL"; }
    say "$arch/Pelorin.dll: $(grep -m1 'Signature verification' "$work/verify-$arch.txt")"
  fi
  # The file form of the architecture, with the certificate table the
  # signature added or without one.
  /usr/bin/python3 "$root/tests/module/pe_file_test.py" --arch "$arch" \
    "$stage/$arch/Pelorin.dll" ${signing:+--signed} >"$work/form-$arch.txt" ||
    { cat "$work/form-$arch.txt" >&2; fail "the $arch DLL does not have its file form"; }
done
if [[ -z $signing ]]; then
  say "no signing identity configured (PELORIN_SIGN_CERT and PELORIN_SIGN_KEY, or"
  say "PELORIN_SIGN_PKCS12): the DLLs in this release are NOT SIGNED"
fi
for file in "${staged_sources[@]}"; do
  [[ -f $root/$file ]] || fail "no $file in $root (staged_sources names it)"
  mkdir -p "$stage/$(dirname "$file")"
  cp "$root/$file" "$stage/$file"
done
# The archive's README is written for the archive: its own opening and
# closing around the call, the statuses and the rules of the repository's.
"$root/tools/archive-readme.sh" "$root/ARCHIVE-README.md" "$root/README.md" \
  >"$stage/README.md" || fail "could not write the archive's README.md"

# --- 3. The archive and its evidence -------------------------------------------

# The packing runs in one locale and time zone, whoever runs it.
export LC_ALL=C.UTF-8 TZ=UTC

# One package a line, "name (= version)", for the Debian packages named or
# owning the files named (by absolute path), each once, in name order;
# packages that are not installed are left out.
package_versions() {
  local packages
  packages=$(for item in "$@"; do
                if [[ $item == /* ]]; then
                  dpkg-query -S "$(readlink -f "$item")" 2>/dev/null | sed 's/: .*//' || true
                else
                  echo "$item"
                fi
              done | tr -s ', ' '\n\n' | sort -u)
  # shellcheck disable=SC2086
  { dpkg-query -W -f='${db:Status-Abbrev}${binary:Package} (= ${Version})\n' $packages 2>/dev/null || true; } |
    sed -n 's/^ii *//p' | sort -u
}
# The compilers and linker a shipped tree was configured with, read in its
# CMake files.
shipped_tools() {  # shipped_tools BIN
  local tree=$1/../shipped
  [[ -f $tree/CMakeCache.txt ]] || fail "no shipped tree beside $1 (build first)"
  sed -n 's/^set(CMAKE_\(C\|CXX\|RC\)_COMPILER "\(.*\)")$/\2/p' \
    "$tree"/CMakeFiles/*/CMakeCCompiler.cmake "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake \
    "$tree"/CMakeFiles/*/CMakeRCCompiler.cmake
  sed -n 's/^CMAKE_LINKER:FILEPATH=//p' "$tree/CMakeCache.txt"
}
# What built the release, in the manner of a Debian .buildinfo: no build
# folder, user or time of the build, only the commit's time.
write_buildinfo() {
  local arch listed tool tools=() commit tree
  if [[ $(git -C "$root" rev-parse --show-toplevel 2>/dev/null) == "$(cd "$root" && pwd -P)" ]]; then
    commit=$(git -C "$root" rev-parse HEAD)
    tree=clean
    [[ -z $(git -C "$root" status --porcelain --untracked-files=no) ]] ||
      tree="modified (uncommitted changes: not the commit's files)"
  else
    commit="none (not a git checkout)"
    tree="unknown"
  fi
  echo "Format: Pelorin BUILDINFO 1"
  echo "Source: pelorin"
  echo "Version: $version"
  echo "Commit: $commit"
  echo "Tree: $tree"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ))"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Build-System: $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "Build-Environment: LC_ALL=$LC_ALL TZ=$TZ umask=$(umask)"
  echo "Architectures: ${architectures[*]}"
  if [[ -n $signing ]]; then
    echo "Signed: yes, Pelorin.dll (Authenticode SHA-256, osslsigncode); the files as built, before signing:"
    printf ' %s\n' "${unsigned_sums[@]}"
  else
    echo "Signed: no"
  fi
  for arch in "${architectures[@]}"; do
    echo "Tools-$arch:"
    listed=$(shipped_tools "${bin[$arch]}")
    [[ -n $listed ]] || fail "no compiler named in the shipped tree beside ${bin[$arch]}"
    while read -r tool; do
      tool=$(command -v "$tool") || fail "no $tool, which built $arch"
      tools+=("$tool")
      echo " $tool: $("$tool" --version | head -1)"
    done <<<"$listed"
  done
  echo "Packer: Python $(/usr/bin/python3 -c 'import sys, zlib
print(sys.version.split()[0], "zipfile, zlib", zlib.ZLIB_RUNTIME_VERSION)')"
  # Pinned in tools/setup.sh: the runtimes of the hosts' tests.
  echo "Host-Test-Runtimes:"
  sed -n 's/^\([a-z0-9]*\)_version=\([^ ]*\).*/ \1 \2/p' "$root/tools/setup.sh"
  # The cross compilers and what they linked in (the mingw-w64 runtime,
  # RapidJSON, fast_float), the packer, NSIS (the installer host's
  # compiler) when it is installed, and every package tools/setup.sh
  # installs for the build and the tests.
  echo "Installed-Build-Depends:"
  package_versions "${tools[@]}" \
    mingw-w64-common mingw-w64-i686-dev mingw-w64-x86-64-dev rapidjson-dev libfast-float-dev \
    /usr/bin/python3 python3-pefile nsis \
    $(sed -n '/^packages=(/,/)/{s/^packages=(//; s/).*//; s/#.*//; p}' "$root/tools/setup.sh") |
    sed 's/^/ /; $!s/$/,/'
}
write_buildinfo >"$stage/BUILDINFO.txt"
# Last, the hash of every other file, in name order.
(cd "$stage" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort |
   xargs -d '\n' sha256sum >SHA256SUMS)

mkdir -p "$out"
archive=$(cd "$out" && pwd)/$name.zip
rm -f "$archive"
/usr/bin/python3 "$root/tools/zip_release.py" "$work/stage" "$name" "$archive" "$SOURCE_DATE_EPOCH" ||
  fail "packing $archive failed"

# --- 4. Unpack into a fresh folder and call -----------------------------------

fresh=$work/fresh
mkdir -p "$fresh"
(cd "$fresh" && cmake -E tar xf "$archive")
expected=$( (cd "$work/stage" && find . -type f | sort) )
unpacked=$( (cd "$fresh" && find . -type f | sort) )
[[ $unpacked == "$expected" ]] ||
  fail "the archive holds $(tr '\n' ' ' <<<"$unpacked"), want $(tr '\n' ' ' <<<"$expected")"
while read -r file; do
  cmp -s "$work/stage/$file" "$fresh/$file" || fail "$file changed on its way through the archive"
done <<<"$expected"
(cd "$fresh/$name" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold for the unpacked files"
/usr/bin/python3 "$root/tools/check_links.py" "$fresh/$name" >&2 ||
  fail "a page of the archive links to a file or heading the archive does not have"

for arch in "${architectures[@]}"; do
  if [[ $mode != package ]]; then
    pelorin_wine_start "$([[ $arch == x64 ]] && echo 64 || echo 32)"
  fi
  call=$fresh/$name/$arch/pelorin-call.exe
  result=$("${wine[$arch]}" "$call" 'BuildPath|Scripting.FileSystemObject' \
             '["C:\\dir","file.txt"]') || fail "$arch: the call failed"
  [[ $result == 'C:\dir\file.txt' ]] || fail "$arch: the call printed '$result'"
  shown=$("${wine[$arch]}" "$call" --version) || fail "$arch: --version failed"
  [[ $shown == "pelorin-call $version ($arch)" ]] || fail "$arch: --version printed '$shown'"
  say "$arch: unpacked pelorin-call.exe called BuildPath: $result; $shown"
done

say "wrote $archive ($(stat -c %s "$archive") bytes, sha256 $(sha256sum "$archive" | cut -d' ' -f1))"
say "$([[ -n $signing ]] && echo "signed and verified: ${architectures[*]}" || echo "UNSIGNED: ${architectures[*]}")"
