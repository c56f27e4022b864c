#!/usr/bin/env bash
# The shipped files of one architecture are the same bytes however often,
# wherever and whenever they are built: builds the shipped tree
# (PELORIN_SHIPPED_ONLY) twice from these sources, in two folders of
# different paths and lengths, the second under another umask and time
# zone and at least a second later, and compares every program and DLL of
# the two byte for byte, and each with the copy in this test tree's bin/
# (built in a third folder, at another time). Nothing built may name the
# source or build folders.
#
#   reproducible_build_test.sh ARCH TOOLCHAIN BUILD_TYPE BIN WORK_DIR
#
# TOOLCHAIN and BUILD_TYPE are those of the tree's shipped build; WORK_DIR
# is emptied first and removed when every check passed. A difference names
# the file and its first differing bytes, with the PE field of each
# (differing_bytes.py).
set -euo pipefail

arch=$1
toolchain=$2
build_type=$3
bin=$4
work=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
first=$work/one
second=$work/a-longer-path/to/the-second/build
mkdir -p "$first" "$second"

# build DIR: configures and builds the shipped tree in DIR, printing the
# time it took.
build() {
  local dir=$1 start
  start=$(date +%s%N)
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE="$build_type" -DPELORIN_SHIPPED_ONLY=ON >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j4 >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "the build in $dir failed"; }
  echo "   built in $(( ($(date +%s%N) - start) / 1000000 )) ms"
}

step "$arch: shipped build in $first"
build "$first"
sleep 1
step "$arch: shipped build in $second (umask 077, TZ=Pacific/Kiritimati)"
(umask 077; TZ=Pacific/Kiritimati build "$second")

built=$( (cd "$first/bin" && find . -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) -printf '%P\n') |
         sort)
[[ -n $built ]] || fail "no program or DLL in $first/bin"
[[ $(cd "$second/bin" && find . -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) -printf '%P\n' |
     sort) == "$built" ]] || fail "the two builds made different files"

status=0
for file in $built; do
  same=yes
  for other in "$second/bin" "$bin"; do
    /usr/bin/python3 "$here/differing_bytes.py" "$first/bin/$file" "$other/$file" \
      "$arch/$file, $first vs $other" || same=
  done
  for path in "$root" "$work" "$(dirname "$bin")"; do
    if grep -qaF -- "$path" "$first/bin/$file"; then
      echo "$arch/$file names the folder $path"
      same=
    fi
  done
  if [[ -n $same ]]; then
    echo "   $arch/$file: $(stat -c %s "$first/bin/$file") bytes, the same in all three builds," \
         "sha256 $(sha256sum "$first/bin/$file" | cut -d' ' -f1)"
  else
    status=1
  fi
done
(( status == 0 )) || fail "the shipped files are not the same bytes in every build"
rm -rf "$work"
echo "all cases passed"
