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
#    project's:
#      pelorin-VERSION-windows/x86/Pelorin.dll, pelorin-call.exe   32-bit
#      pelorin-VERSION-windows/x64/Pelorin.dll, pelorin-call.exe   64-bit
#      pelorin-VERSION-windows/include/pelorin.h, pelorin_loader.h   for C and C++ hosts
#      pelorin-VERSION-windows/hosts/node/index.js, index.d.ts, bun-worker.js,
#                                          package.json   the Node host
#      pelorin-VERSION-windows/README.md   the archive's (tools/archive-readme.sh)
#      pelorin-VERSION-windows/LICENSE
#      pelorin-VERSION-windows/docs/host-contract.md, hosts.md, pelorin-call.md
# 4. Unpacks the archive into a fresh folder, checks that it holds exactly
#    those files and that every relative link of its pages leads to one of
#    them (tools/check_links.py), and makes a real call with each
#    pelorin-call.exe under its Wine (and checks what --version prints).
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
for arch in "${architectures[@]}"; do
  mkdir -p "$stage/$arch"
  for file in Pelorin.dll pelorin-call.exe; do
    [[ -f ${bin[$arch]}/$file ]] || fail "no ${bin[$arch]}/$file (build first)"
    cp "${bin[$arch]}/$file" "$stage/$arch/"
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
# What the README tells a host to use, and the pages it sends a host's author
# to.
mkdir -p "$stage/include" "$stage/hosts/node" "$stage/docs"
cp "$root/include/pelorin.h" "$root/include/pelorin_loader.h" "$stage/include/"
cp "$root/hosts/node/index.js" "$root/hosts/node/index.d.ts" "$root/hosts/node/bun-worker.js" \
   "$root/hosts/node/package.json" "$stage/hosts/node/"
cp "$root/LICENSE" "$stage/"
cp "$root/docs/host-contract.md" "$root/docs/hosts.md" "$root/docs/pelorin-call.md" "$stage/docs/"
# The archive's README is written for the archive: its own opening and
# closing around the call, the statuses and the rules of the repository's.
"$root/tools/archive-readme.sh" "$root/tools/archive-readme.md" "$root/README.md" \
  >"$stage/README.md" || fail "could not write the archive's README.md"

# --- 3. The archive -----------------------------------------------------------

mkdir -p "$out"
archive=$(cd "$out" && pwd)/$name.zip
rm -f "$archive"
(cd "$work/stage" && cmake -E tar cf "$archive" --format=zip -- "$name")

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
/usr/bin/python3 "$root/tools/check_links.py" "$fresh/$name" >&2 ||
  fail "a page of the archive links to a file or heading the archive does not have"

[[ $mode == package ]] || export LC_ALL=C.UTF-8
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
