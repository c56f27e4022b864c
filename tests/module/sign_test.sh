#!/usr/bin/env bash
# Signs a copy of Pelorin.dll the way a release does, with a throwaway
# self-signed certificate made here, and checks the result: a certificate
# table holding one PKCS#7 signature that osslsigncode accepts, the file form
# unchanged otherwise, the password never printed, a tampered copy rejected,
# and the signed copy still loading and answering calls under Wine.
#
#   sign_test.sh ARCH WINE DLL WORK_DIR MODULE_TEST_EXE [ARGUMENT...]
#
# ARCH (x86 or x64) names the form the signed copy is checked against, WINE
# the loader that runs the architecture's programs. MODULE_TEST_EXE is
# copied next to the signed DLL and run there with the ARGUMENTs: it loads
# the Pelorin.dll beside it.
set -euo pipefail

arch=$1
wine=$2
dll=$3
work=$4
module_test=$5
shift 5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
python=/usr/bin/python3

rm -rf "$work"
mkdir -p "$work/identity" "$work/signed"
chmod 700 "$work/identity"

step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# The Wine step runs in the test run's own prefix, never in a default one.
[[ -n ${WINEPREFIX:-} ]] || fail "WINEPREFIX is not set (run through ctest from tools/test.sh)"

step "throwaway code-signing certificate (RSA 2048, one day, encrypted key)"
password="throwaway-$RANDOM-$RANDOM-$$"
printf '%s\n' "$password" >"$work/identity/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 1 \
  -subj "/CN=Pelorin throwaway test signer" \
  -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" \
  -passout "file:$work/identity/password" \
  -keyout "$work/identity/key.pem" -out "$work/identity/cert.pem" 2>/dev/null

signed=$work/signed/Pelorin.dll
step "tools/sign-release.sh with the identity named by environment"
output=$(PELORIN_SIGN_CERT="$work/identity/cert.pem" \
         PELORIN_SIGN_KEY="$work/identity/key.pem" \
         PELORIN_SIGN_PASS_FILE="$work/identity/password" \
         "$root/tools/sign-release.sh" "$dll" "$signed" 2>&1) ||
  { echo "$output"; fail "sign-release.sh failed"; }
echo "$output"
[[ $output != *"$password"* ]] || fail "the password was printed"
cmp -s "$dll" "$signed" && fail "the signed copy equals the input"

step "without an identity, sign-release.sh refuses and writes nothing"
if env -u PELORIN_SIGN_CERT -u PELORIN_SIGN_KEY -u PELORIN_SIGN_PKCS12 \
     "$root/tools/sign-release.sh" "$dll" "$work/unsigned.dll" 2>/dev/null; then
  fail "signed without an identity"
fi
[[ ! -e $work/unsigned.dll ]] || fail "an output was written without an identity"

step "file form of the signed copy, with its certificate table"
"$python" "$here/pe_file_test.py" --arch "$arch" "$signed" --signed

step "osslsigncode verify, trusting only the throwaway certificate"
osslsigncode verify -in "$signed" -CAfile "$work/identity/cert.pem" \
  >"$work/verify.txt" 2>&1 || { cat "$work/verify.txt"; fail "verification failed"; }
grep -E 'Signature verification: ok|Message digest' "$work/verify.txt" | sort -u

step "a copy changed after signing is rejected"
# One bit of the first section's code, which the signature's digest covers.
"$python" - "$signed" "$work/tampered.dll" <<'EOF_PY'
import sys, pefile
data = bytearray(open(sys.argv[1], "rb").read())
data[pefile.PE(data=bytes(data), fast_load=True).sections[0].PointerToRawData] ^= 1
open(sys.argv[2], "wb").write(data)
EOF_PY
if osslsigncode verify -in "$work/tampered.dll" -CAfile "$work/identity/cert.pem" \
     >/dev/null 2>&1; then
  fail "a changed file still verifies"
fi

step "the signed copy loads and works under Wine"
cp "$module_test" "$work/signed/"
"$wine" "$work/signed/$(basename "$module_test")" "$@"
