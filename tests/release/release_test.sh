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
# unpacked files must pass sha256sum -c SHA256SUMS, BUILDINFO.txt must name
# this tree's version, commit and tools, and the archive's entries must come
# in name order with the commit's time and fixed permissions. Two more
# copies of the tree (clones of its commit, or of its uncommitted state, in
# two other folders, the second under another umask and later) must pack the
# same archive to the byte, unsigned and signed. The signed archive's pages
# are then read as its user reads them: every relative link leads to a file
# and heading of the archive, and the first call its README gives for ARCH
# prints what it says. Its Node host is tested against the DLL beside it,
# with NODE_DIR's Node.js and koffi (tests/node), in the 64-bit tree with Bun
# as well (NODE_DIR/../bun), and packed as npm would publish it.
set -euo pipefail

arch=$1
bin=$2
wine=$3
work=$4
node_dir=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
release=$root/tools/release.sh

step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -n ${WINEPREFIX:-} ]] || fail "WINEPREFIX is not set (run through ctest from tools/test.sh)"

rm -rf "$work"
mkdir -p "$work/identity"
chmod 700 "$work/identity"
unset PELORIN_SIGN_CERT PELORIN_SIGN_KEY PELORIN_SIGN_PKCS12 PELORIN_SIGN_PASS_FILE \
      PELORIN_SIGN_TIMESTAMP PELORIN_SIGN_CAFILE SOURCE_DATE_EPOCH
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/../CMakeCache.txt")
# Whether the folder $1 is a git checkout of its own (not a folder inside
# another one's).
own_checkout() { [[ $(git -C "$1" rev-parse --show-toplevel 2>/dev/null) == "$(cd "$1" && pwd -P)" ]]; }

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

# The evidence an archive carries, unpacked in $1 from the archive $2 of the
# tree $3: every file on SHA256SUMS and every file but it there; the
# BUILDINFO.txt of this version, commit and architecture, signed or not as
# $4 says; the entries in name order, each with the commit's time and the
# release's permissions.
evidence() {
  local folder=$1/pelorin-$version-windows zip=$2 tree=$3 signed=$4 listed present epoch
  (cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS) || fail "$zip: SHA256SUMS does not hold"
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$folder/SHA256SUMS")
  present=$(cd "$folder" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
  [[ $listed == "$present" ]] || fail "$zip: SHA256SUMS lists $(tr '\n' ' ' <<<"$listed"), the archive holds $(tr '\n' ' ' <<<"$present")"
  local info=$folder/BUILDINFO.txt
  grep -qx "Version: $version" "$info" || fail "$zip: BUILDINFO.txt does not say Version: $version"
  grep -qx "Architectures: $arch" "$info" || fail "$zip: BUILDINFO.txt does not name $arch"
  grep -q "^Signed: $signed" "$info" || fail "$zip: BUILDINFO.txt does not say Signed: $signed"
  for field in Tools-$arch Host-Test-Runtimes Installed-Build-Depends; do
    grep -qx "$field:" "$info" || fail "$zip: BUILDINFO.txt has no $field"
  done
  for package in mingw-w64-common rapidjson-dev libfast-float-dev; do
    grep -q "^ $package (= " "$info" || fail "$zip: BUILDINFO.txt names no $package"
  done
  if own_checkout "$tree"; then
    grep -qx "Commit: $(git -C "$tree" rev-parse HEAD)" "$info" || fail "$zip: BUILDINFO.txt names another commit"
    epoch=$(git -C "$tree" log -1 --format=%ct)
    grep -q "^Source-Date-Epoch: $epoch " "$info" || fail "$zip: BUILDINFO.txt says another time than the commit's, $epoch"
  else
    epoch=$(sed -n 's/^Source-Date-Epoch: \([0-9]*\) .*/\1/p' "$info")
  fi
  if grep -qF -- "$tree" "$info"; then fail "$zip: BUILDINFO.txt names the tree's folder $tree"; fi
  /usr/bin/python3 - "$zip" "$epoch" <<'EOF_PY' || fail "$zip: entries out of order, or of another time or permissions"
import stat, sys, time, zipfile
infos = zipfile.ZipFile(sys.argv[1]).infolist()
names = [info.filename for info in infos]
want_time = time.gmtime(max(int(sys.argv[2]), 315532800))[:6]
want_time = want_time[:5] + (want_time[5] // 2 * 2,)
bad = [] if names == sorted(names, key=lambda n: n.encode()) else ["entries not in name order"]
for info in infos:
    mode = info.external_attr >> 16
    if info.date_time != want_time:
        bad.append(f"{info.filename}: time {info.date_time}, want {want_time}")
    allowed = (0o755,) if info.filename.endswith(("/", ".exe", ".dll")) else (0o644, 0o755)
    if stat.S_IMODE(mode) not in allowed:
        bad.append(f"{info.filename}: permissions {stat.S_IMODE(mode):o}")
print("\n".join(bad[:8]), file=sys.stderr)
sys.exit(1 if bad else 0)
EOF_PY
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
evidence "$work/look-unsigned" "$archive" "$root" no
cmp -s "$work/look-unsigned/pelorin-$version-windows/$arch/Pelorin.dll" "$bin/Pelorin.dll" ||
  fail "the unsigned archive's DLL is not the one built"

# Two copies of the tree in other folders: clones sharing this checkout's
# objects, at its commit or, with uncommitted changes, at a commit of its
# files as they are (git stash create: new objects only, no ref, no file
# of the checkout changed); the files the release stages must be tracked.
# Without git, plain copies.
copies=("$work/copies/one" "$work/copies/a/longer/path/two")
step "$arch: two copies of the tree, in ${copies[0]} and ${copies[1]}"
if own_checkout "$root"; then
  state=$(git -C "$root" stash create)
  state=${state:-$(git -C "$root" rev-parse HEAD)}
  for copy in "${copies[@]}"; do
    mkdir -p "$(dirname "$copy")"
    # The second one under another umask, a second later.
    ( [[ $copy == "${copies[0]}" ]] || { sleep 1; umask 077; }
      git clone -q --shared --no-checkout "$root" "$copy" &&
      git -C "$copy" checkout -q --detach "$state" ) || fail "could not copy the tree into $copy"
  done
  echo "at $state"
else
  for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    (cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name build ! -name 'build-*' ! -name dist \
       -exec cp -a {} "$copy/" \;)
  done
fi
# pack NAME [ENVIRONMENT...]: each copy's release.sh packs into
# $work/NAME-1 and -2, and the two archives must be the same bytes.
pack_copies() {
  local name=$1 index=0 copy archives=()
  shift
  for copy in "${copies[@]}"; do
    index=$((index + 1))
    env "$@" "$copy/tools/release.sh" --package-only "$arch" "$bin" "$wine" "$work/$name-$index" \
      2>"$work/$name-$index.log" ||
      { cat "$work/$name-$index.log"; fail "packaging from $copy failed (is every staged file tracked?)"; }
    archives+=("$(echo "$work/$name-$index"/pelorin-*-windows.zip)")
  done
  /usr/bin/python3 "$here/differing_bytes.py" "${archives[@]}" "$arch $name archive" ||
    fail "the $name archives of two copies of the tree differ: ${archives[*]}"
  echo "$name: the same $(stat -c %s "${archives[0]}") bytes from both copies," \
       "sha256 $(sha256sum "${archives[0]}" | cut -d' ' -f1)"
}
pack_copies unsigned-copy
mkdir -p "$work/look-copy"
(cd "$work/look-copy" && cmake -E tar xf "$(echo "$work"/unsigned-copy-2/pelorin-*-windows.zip)")
evidence "$work/look-copy" "$(echo "$work"/unsigned-copy-2/pelorin-*-windows.zip)" "${copies[1]}" no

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
evidence "$work/look-signed" "$(echo "$work"/signed/pelorin-*-windows.zip)" "$root" yes
# BUILDINFO.txt names each file as built, before it was signed, which is
# what a rebuild gives; without its signature the signed file is that file.
grep -qx " $(cd "$bin/.." && sha256sum bin/Pelorin.dll | sed "s| bin/| $arch/|")" \
  "$(dirname "$dll")/../BUILDINFO.txt" || fail "BUILDINFO.txt does not name the unsigned DLL's hash"
osslsigncode remove-signature -in "$dll" -out "$work/signature-removed.dll" >/dev/null ||
  fail "osslsigncode remove-signature failed"
/usr/bin/python3 "$here/differing_bytes.py" "$work/signature-removed.dll" "$bin/Pelorin.dll" \
  "the signed DLL without its signature" || fail "the signed DLL is not the built one with a signature"

step "$arch signed from the two copies: signed with one RSA key and no time-stamping server, the same bytes"
pack_copies signed-copy PELORIN_SIGN_CAFILE="$work/identity/signer.pem"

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
cp "$dll" "$(dirname "$dll")/pelorin-call.exe" "$package/$arch/"
(cd "$package" && npm pack --dry-run --json --ignore-scripts 2>/dev/null) >"$work/npm-pack.json" ||
  fail "npm pack refused the Node host"
packed=$(/usr/bin/python3 -c '
import json, sys
[pack] = json.load(open(sys.argv[1]))
print(pack["name"], pack["version"], " ".join(sorted(f["path"] for f in pack["files"])))' "$work/npm-pack.json")
[[ $packed == "pelorin $version bun-worker.js index.d.ts index.js package.json $arch/Pelorin.dll $arch/pelorin-call.exe" ]] ||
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
