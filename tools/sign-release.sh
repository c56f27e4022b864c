#!/usr/bin/env bash
# Signs Pelorin.dll with Authenticode (SHA-256) using Debian's osslsigncode.
#
#   tools/sign-release.sh [options] [DLL [SIGNED]]
#
# DLL defaults to $PELORIN_BUILD_DIR/win/bin/Pelorin.dll (build/ if unset);
# without SIGNED the file is replaced by its signed form.
#
# The signing identity belongs to whoever releases and is never kept in the
# repository. Name it with options or with the environment:
#   --cert FILE       PELORIN_SIGN_CERT       certificate chain (PEM or DER)
#   --key FILE        PELORIN_SIGN_KEY        its private key
#   --pkcs12 FILE     PELORIN_SIGN_PKCS12     or both in one PKCS#12 file
#   --pass-file FILE  PELORIN_SIGN_PASS_FILE  file holding the key's password
#   --timestamp URL   PELORIN_SIGN_TIMESTAMP  RFC 3161 time-stamping server
# The password is only ever read from its file by osslsigncode: it is not
# passed on a command line, where other users could see it, nor printed.
#
# Without a time-stamping server, the signature's signing time is
# SOURCE_DATE_EPOCH when it is set (tools/release.sh sets the commit's time)
# instead of the time of signing, so that the same file signed with the same
# RSA key gives the same bytes (docs/signing.md). A time-stamping server's
# answer carries its own time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELORIN_BUILD_DIR:-$root/build}

cert=${PELORIN_SIGN_CERT:-}
key=${PELORIN_SIGN_KEY:-}
pkcs12=${PELORIN_SIGN_PKCS12:-}
pass_file=${PELORIN_SIGN_PASS_FILE:-}
timestamp=${PELORIN_SIGN_TIMESTAMP:-}

usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

fail() {
  echo "sign-release: $*" >&2
  exit 1
}

files=()
while (( $# )); do
  case $1 in
    --cert) cert=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --pkcs12) pkcs12=${2:?}; shift 2 ;;
    --pass-file) pass_file=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "sign-release: unknown option $1" >&2; usage ;;
    *) files+=("$1"); shift ;;
  esac
done
(( ${#files[@]} <= 2 )) || usage

input=${files[0]:-$build/win/bin/Pelorin.dll}
output=${files[1]:-$input}
[[ -f $input ]] || fail "no file $input (build first)"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (tools/setup.sh installs it)"

identity=()
if [[ -n $pkcs12 ]]; then
  [[ -z $cert && -z $key ]] || fail "name either a PKCS#12 file or a certificate and key, not both"
  [[ -r $pkcs12 ]] || fail "cannot read the PKCS#12 file $pkcs12"
  identity=(-pkcs12 "$pkcs12")
else
  [[ -n $cert && -n $key ]] ||
    fail "no signing identity: set PELORIN_SIGN_CERT and PELORIN_SIGN_KEY (or --cert/--key, or a PKCS#12 file)"
  [[ -r $cert ]] || fail "cannot read the certificate $cert"
  [[ -r $key ]] || fail "cannot read the key $key"
  identity=(-certs "$cert" -key "$key")
fi
if [[ -n $pass_file ]]; then
  [[ -r $pass_file ]] || fail "cannot read the password file $pass_file"
  identity+=(-readpass "$pass_file")
fi
stamping=()
if [[ -n $timestamp ]]; then
  stamping=(-ts "$timestamp")
elif [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' is not a number of seconds"
  stamping=(-time "$SOURCE_DATE_EPOCH")
fi

# osslsigncode writes a new file; it goes next to the output and replaces it
# only once signing succeeded, so a failure never leaves a half-written DLL.
temp=$(mktemp "$(dirname "$output")/.sign-release.XXXXXX")
trap 'rm -f "$temp"' EXIT
rm -f "$temp"
if ! osslsigncode sign "${identity[@]}" -h sha256 -n Pelorin "${stamping[@]}" \
       -in "$input" -out "$temp" >/dev/null; then
  fail "osslsigncode could not sign $input"
fi
chmod --reference="$input" "$temp"
mv -f "$temp" "$output"
echo "sign-release: signed $output" >&2
