#!/usr/bin/env bash
# Writes the release archive's README.md to standard output:
#   archive-readme.sh ARCHIVE_PAGE README
# ARCHIVE_PAGE (ARCHIVE-README.md) with its first comment left out and
# its line '<!-- README: from "## The call" to "## Where the rest is" -->'
# replaced by those sections of README: from the line "## The call" up to,
# not including, "## Where the rest is". Fails when either heading or the
# line is missing.
set -euo pipefail
page=$1 readme=$2
marker='<!-- README: from "## The call" to "## Where the rest is" -->'
fail() { echo "archive-readme: $*" >&2; exit 1; }
grep -qxF "$marker" "$page" || fail "$page has no line $marker"
sections=$(mktemp)
trap 'rm -f "$sections"' EXIT
awk '$0 == "## The call" { on = 1 } $0 == "## Where the rest is" { if (on) done = 1; on = 0 }
     on { print } END { if (!done) exit 1 }' "$readme" >"$sections" ||
  fail "$readme has no \"## The call\" followed by \"## Where the rest is\""
# The sections are read from their file line by line, as they are (awk -v
# would take their backslashes as escapes).
awk -v marker="$marker" -v sections="$sections" '
  NR == 1 && /^<!--/ { comment = 1 }
  comment { if (/-->$/) comment = 0; next }
  $0 == marker { while ((getline line < sections) > 0) print line; next }
  { print }' "$page"
