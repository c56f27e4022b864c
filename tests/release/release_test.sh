#!/usr/bin/env bash
# The packaging step of tools/release.sh for one architecture, three ways:
# without a signing identity (packed unsigned, and it says so), with a
# throwaway identity whose certificate is trusted (signed, verified), and
# with a verification that must refuse (another certificate trusted):
#
#   release_test.sh ARCH BIN WINE WORK_DIR NODE_DIR
#
# Each run unpacks its archive into a fresh folder and calls the unpacked
# pelorin-call.exe under WINE in the caller's prefix (tools/test.sh's). The
# signed archive's pages are read as its user reads them: every relative
# link leads to a file and heading of the archive, and the first call its
# README gives for ARCH prints what it says. Its Node host is then tested
# against the DLL beside it, with NODE_DIR's Node.js and koffi (tests/node),
# in the 64-bit tree with Bun as well (NODE_DIR/../bun), and packed as npm
# would publish it.
set -euo pipefail

arch=$1
bin=$2
wine=$3
work=$4
node_dir=$5
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
release=$root/tools/release.sh

step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -n ${WINEPREFIX:-} ]] || fail "WINEPREFIX is not set (run through ctest from tools/test.sh)"

rm -rf "$work"
mkdir -p "$work/identity"
chmod 700 "$work/identity"
unset PELORIN_SIGN_CERT PELORIN_SIGN_KEY PELORIN_SIGN_PKCS12 PELORIN_SIGN_PASS_FILE \
      PELORIN_SIGN_TIMESTAMP PELORIN_SIGN_CAFILE

# The unpacked DLL's whole file form, certificate table included (none when
# unsigned), by the PE test.
file_form() {
  local report
  report=$(/usr/bin/python3 "$root/tests/module/pe_file_test.py" --arch "$arch" "$@") ||
    { echo "$report" >&2; return 1; }
}
# The DLL of the archive in $1, unpacked into $2.
unpacked_dll() {
  mkdir -p "$2"
  (cd "$2" && cmake -E tar xf "$1")
  echo "$2"/pelorin-*-windows/"$arch"/Pelorin.dll
}

step "$arch without a signing identity"
"$release" --package-only "$arch" "$bin" "$wine" "$work/unsigned" 2>"$work/unsigned.log" ||
  { cat "$work/unsigned.log"; fail "packaging failed"; }
cat "$work/unsigned.log"
grep -q "NOT SIGNED" "$work/unsigned.log" || fail "an unsigned release does not say so"
archive=$(echo "$work"/unsigned/pelorin-*-windows.zip)
[[ -f $archive ]] || fail "no archive in $work/unsigned"
file_form "$(unpacked_dll "$archive" "$work/look-unsigned")" ||
  fail "the unsigned release's DLL does not have its unsigned file form"

step "throwaway code-signing certificates (RSA 2048, one day)"
for who in signer stranger; do
  openssl req -x509 -newkey rsa:2048 -sha256 -days 1 -nodes \
    -subj "/CN=Pelorin throwaway $who" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/identity/$who.key" -out "$work/identity/$who.pem" 2>/dev/null
done
export PELORIN_SIGN_CERT=$work/identity/signer.pem PELORIN_SIGN_KEY=$work/identity/signer.key

step "$arch signed, verified against the signer's certificate"
PELORIN_SIGN_CAFILE=$work/identity/signer.pem \
  "$release" --package-only "$arch" "$bin" "$wine" "$work/signed" 2>"$work/signed.log" ||
  { cat "$work/signed.log"; fail "packaging failed"; }
cat "$work/signed.log"
grep -q "signed and verified: $arch" "$work/signed.log" || fail "no word of the signature"
dll=$(unpacked_dll "$(echo "$work"/signed/pelorin-*-windows.zip)" "$work/look-signed")
osslsigncode verify -in "$dll" -CAfile "$work/identity/signer.pem" >/dev/null 2>&1 ||
  fail "the unpacked DLL does not verify"
cmp -s "$dll" "$bin/Pelorin.dll" && fail "the archive holds the unsigned DLL"
file_form "$dll" --signed || fail "the signed release's DLL does not have its signed file form"

unpacked=$(dirname "$(dirname "$dll")")
step "$arch: the unpacked pages' links"
grep -q '^check_links: .* 0 dead$' "$work/signed.log" || fail "the release did not check its links"
/usr/bin/python3 "$root/tools/check_links.py" "$unpacked" || fail "a shipped page has a dead link"

step "$arch: the first call of the unpacked README, as it stands there"
case $arch in
  x86) loader=wine ;;
  x64) loader=/usr/lib/wine/wine64 ;;
esac
first=$(grep -E "^    $loader $arch/pelorin-call.exe " "$unpacked/README.md" | head -1)
[[ -n $first ]] || fail "the unpacked README gives no first call for $arch under Wine"
promised=$(awk '/^Each prints$/ { getline; getline; sub(/^    /, ""); print; exit }' "$unpacked/README.md")
echo "${first#    }"
# The command as the README gives it, run from the archive's folder with
# this tree's loader.
shown=$(cd "$unpacked" && eval "\"$wine\" ${first#    $loader }" | tr -d '\r') ||
  fail "the README's first call failed"
[[ -n $promised && $shown == "$promised" ]] || fail "it printed '$shown', the README says '$promised'"
echo "$shown"

step "$arch: the unpacked Node host, finding the unpacked DLL itself"
bash "$root/tests/node/run_node_test.sh" "$wine" "$node_dir" "$unpacked/hosts/node" "" \
  "$unpacked/include/pelorin.h" "$root/tests/node/invoke.test.js" >"$work/node.log" 2>&1 ||
  { cat "$work/node.log"; fail "the Node host failed against the unpacked DLL"; }
grep -E '^# (pass|fail|skipped) ' "$work/node.log"
grep -qx '# skipped 0' "$work/node.log" || fail "a Node host test was skipped"
if [[ $arch == x64 ]]; then
  step "$arch: the unpacked Node host in Bun"
  bash "$root/tests/node/run_node_test.sh" "$wine" "$node_dir" "$unpacked/hosts/node" "" \
    "$unpacked/include/pelorin.h" "$root/tests/node/contract_cases.js" \
    "$node_dir/../bun/bun.exe" >"$work/bun.log" 2>&1 ||
    { cat "$work/bun.log"; fail "the Node host failed in Bun against the unpacked DLL"; }
  grep -E '^# (pass|fail|skipped) ' "$work/bun.log"
  grep -qx '# skipped 0' "$work/bun.log" || fail "a Node host test was skipped in Bun"
fi

step "$arch: the Node host as npm would pack it"
package=$work/npm-package
mkdir -p "$package/$arch"
cp "$unpacked/hosts/node/"* "$package/"
cp "$dll" "$package/$arch/"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/../CMakeCache.txt")
(cd "$package" && npm pack --dry-run --json --ignore-scripts 2>/dev/null) >"$work/npm-pack.json" ||
  fail "npm pack refused the Node host"
packed=$(/usr/bin/python3 -c '
import json, sys
[pack] = json.load(open(sys.argv[1]))
print(pack["name"], pack["version"], " ".join(sorted(f["path"] for f in pack["files"])))' "$work/npm-pack.json")
[[ $packed == "pelorin $version bun-worker.js index.d.ts index.js package.json $arch/Pelorin.dll" ]] ||
  fail "npm would pack: $packed"
echo "$packed"

step "$arch signed, verified against a certificate that did not sign it: refused"
if PELORIN_SIGN_CAFILE=$work/identity/stranger.pem \
     "$release" --package-only "$arch" "$bin" "$wine" "$work/refused" 2>"$work/refused.log"; then
  cat "$work/refused.log"
  fail "a signature of an untrusted signer passed"
fi
grep -q "osslsigncode verify refused" "$work/refused.log" || { cat "$work/refused.log"; fail "refused for another reason"; }
[[ ! -e $work/refused/$(basename "$archive") ]] || fail "an archive was written all the same"
echo "all cases passed"
