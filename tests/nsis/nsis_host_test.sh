#!/usr/bin/env bash
# The NSIS host (hosts/nsis/Pelorin.nsh) in real installers, for ctest:
#   nsis_host_test.sh ARCH DLL WINE WORK_DIR
# Builds invoke_test.nsi with makensis for ARCH (x86: x86-unicode, x64:
# amd64-unicode) against DLL, runs the installer silently (/S) with WINE under
# two ANSI code pages (Wine takes it from the Unix locale: C.UTF-8 gives 1252,
# ja_JP.UTF-8 932; the locale need not be generated), and compares what it
# wrote with expected.txt: the rows without a code page, and those marked
# @1252 or @932 for that run. Then checks the counters of its 2,000-call loop
# and that the installer's $PLUGINSDIR, where the DLL was loaded from, is gone.
# Then runs the uninstaller it wrote, which makes a call of its own. Last,
# builds and runs the examples of hosts/nsis/README.md and docs/hosts.md.
set -euo pipefail
arch=$1 dll=$2 wine=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

case $arch in
  x86) target=x86-unicode other=amd64-unicode ;;
  x64) target=amd64-unicode other=x86-unicode ;;
  *) fail "architecture $arch, want x86 or x64" ;;
esac
plugins=/usr/share/nsis/Plugins
command -v makensis >/dev/null || fail "no makensis (Debian's nsis; run tools/setup.sh)"

rm -rf "$work"
mkdir -p "$work"
# The other architecture's DLL and a DLL without Invoke: plug-ins of NSIS.
makensis -V2 -INPUTCHARSET UTF8 -DPELORIN_DLL_SOURCE="$dll" \
  -DOTHER_ARCH_DLL="$plugins/$other/System.dll" -DNO_INVOKE_DLL="$plugins/$target/nsExec.dll" \
  "-XTarget $target" "-XOutFile $work/invoke_test.exe" "$here/invoke_test.nsi" ||
  fail "makensis could not build the test installer"

# An ANSI installer is refused when it is built.
printf 'Unicode false\n!include "%s"\nSection\nSectionEnd\n' "$root/hosts/nsis/Pelorin.nsh" \
  >"$work/ansi.nsi"
if makensis -V1 "-XOutFile $work/ansi.exe" "$work/ansi.nsi" >"$work/ansi.log" 2>&1; then
  fail "makensis built an ANSI installer with Pelorin.nsh"
fi
grep -q "Pelorin.nsh needs a Unicode installer" "$work/ansi.log" ||
  { cat "$work/ansi.log"; fail "an ANSI installer is refused without the reason"; }
echo "-- an ANSI installer is refused: $(grep -o 'Pelorin.nsh needs a Unicode installer[^(]*' "$work/ansi.log")"

# Committed private bytes may grow a little as the heaps settle; a result
# left unfreed in each of the 2,000 calls (1,000 bytes each) is 2 MB.
growth_limit=$((256 * 1024))
status=0
for run in 1252:C.UTF-8 932:ja_JP.UTF-8; do
  page=${run%%:*} locale=${run#*:}
  echo "-- $arch installer, code page $page ($locale)"
  rm -f "$work/got.txt"
  (cd "$work" && LC_ALL=$locale "$wine" invoke_test.exe /S) </dev/null ||
    fail "the installer exited with $?"
  [[ -f $work/got.txt ]] || fail "the installer wrote no got.txt"
  iconv -f UTF-16LE -t UTF-8 "$work/got.txt" | tr -d '\r' >"$work/got-$page.txt"
  cat "$work/got-$page.txt"

  # The rows, without the lines that differ from run to run.
  grep -v -e '^plug-ins folder' -e 'grown' "$work/got-$page.txt" >"$work/rows-$page.txt" || true
  awk -F'\t' -v page="$page" '
    /^#/ || NF == 0 { next }
    { name = $1; mark = "" }
    name ~ /@[0-9]+$/ { mark = substr(name, index(name, "@") + 1); sub(/@[0-9]+$/, "", name) }
    mark == "" || mark == page { $1 = name; print }' OFS='\t' "$here/expected.txt" >"$work/want-$page.txt"
  if ! diff -u "$work/want-$page.txt" "$work/rows-$page.txt"; then
    echo "FAIL: code page $page: the rows differ from expected.txt (- expected, + got)" >&2
    status=1
  fi

  while IFS=$'\t' read -r what grown; do
    limit=0
    [[ $what == "committed bytes grown" ]] && limit=$growth_limit
    if (( grown > limit )); then
      echo "FAIL: code page $page: $what over 2,000 calls: $grown, at most $limit" >&2
      status=1
    fi
  done < <(grep 'grown' "$work/got-$page.txt")

  # The plug-ins folder is deleted when the installer ends, unless a DLL in it
  # is still loaded.
  folder=$(sed -n 's/^plug-ins folder\t//p' "$work/got-$page.txt")
  [[ -n $folder ]] || fail "no plug-ins folder written"
  unix=$WINEPREFIX/drive_c/$(tr '\\' / <<<"${folder#[Cc]:\\}")
  if [[ -e $unix ]]; then
    echo "FAIL: code page $page: the installer left its plug-ins folder $folder behind" >&2
    status=1
  fi
done

# The uninstaller the installer wrote, run in place.
echo "-- $arch uninstaller"
(cd "$work" && LC_ALL=C.UTF-8 "$wine" uninstall.exe /S "_?=Z:${work//\//\\}") </dev/null ||
  fail "the uninstaller exited with $?"
[[ -f $work/uninstall-got.txt ]] || fail "the uninstaller wrote no uninstall-got.txt"
got=$(iconv -f UTF-16LE -t UTF-8 "$work/uninstall-got.txt" | tr -d '\r')
echo "$got"
[[ $got == $'uninstaller\t0x00000000\t-\t日本' ]] || { echo "FAIL: the uninstaller got '$got'" >&2; status=1; }

((status == 0)) || exit 1
echo "every row as expected under code pages 1252 and 932, and in the uninstaller"

# The examples of hosts/nsis/README.md ("A first installer") and of
# docs/hosts.md (the block marked <!-- run: nsis -->), built against the
# release archive's layout with nothing defined, so that ${PelorinExtract}
# finds the DLL by itself; each must write the path its page says.
archive=$work/archive
mkdir -p "$archive/$arch" "$archive/hosts/nsis"
cp "$dll" "$archive/$arch/"
cp "$root/hosts/nsis/Pelorin.nsh" "$archive/hosts/nsis/"
example() {  # example NAME: the block on standard input
  local dir=$work/example-${1//\//-}
  mkdir -p "$dir"
  cat >"$dir/example.nsi"
  [[ -s $dir/example.nsi ]] || fail "no NSIS example in $1"
  echo "-- the example of $1, $arch"
  (cd "$dir" && makensis -V2 -INPUTCHARSET UTF8 "-X!addincludedir $archive/hosts/nsis" \
     "-XTarget $target" example.nsi) || fail "the example of $1 does not build"
  (cd "$dir" && LC_ALL=C.UTF-8 "$wine" example.exe /S) </dev/null ||
    fail "the example of $1 exited with $?"
  [[ -f $dir/path.txt ]] || fail "the example of $1 wrote no path.txt"
  local shown
  shown=$(iconv -f UTF-16LE -t UTF-8 "$dir/path.txt")
  echo "$shown"
  [[ $shown == 'C:\dir\file.txt' ]] || fail "the example of $1 wrote '$shown'"
}
awk '$0 == "## A first installer" { inside = 1; next }
     inside && /^## / { exit }
     inside && $0 == "```nsis" { code = 1; next }
     code && $0 == "```" { exit }
     code { print }' "$root/hosts/nsis/README.md" | example hosts/nsis/README.md
awk '$0 == "<!-- run: nsis -->" { marked = 1; next }
     marked && $0 == "```nsis" { code = 1; next }
     code && $0 == "```" { exit }
     code { print }' "$root/docs/hosts.md" | example docs/hosts.md
echo "both examples write C:\dir\file.txt"
