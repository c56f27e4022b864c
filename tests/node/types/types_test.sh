#!/usr/bin/env bash
# The Node host's TypeScript declarations (hosts/node/index.d.ts), checked
# natively with the machine's Node.js:
#   types_test.sh NODE TYPESCRIPT_DIR
# TYPESCRIPT_DIR holds the typescript package (tools/setup.sh installs it
# into the native tree). use.ts, a user's code, must compile with tsc
# --noEmit (its @ts-expect-error lines must be refused); package.json must
# name the declarations and ship them; and the declarations must declare
# exactly the values index.js exports.
set -euo pipefail
node=$1 typescript=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
module=$(cd "$here/../../../hosts/node" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f $typescript/bin/tsc ]] || fail "no TypeScript compiler in $typescript (run tools/setup.sh)"

echo "-- tsc $("$node" "$typescript/bin/tsc" --version) --noEmit on use.ts"
"$node" "$typescript/bin/tsc" -p "$here/tsconfig.json" || fail "use.ts does not compile against index.d.ts"

echo "-- package.json names and ships the declarations"
"$node" -e '
const pkg = require(process.argv[1] + "/package.json");
if (pkg.types !== "index.d.ts") throw new Error(`types is ${pkg.types}`);
if (!pkg.files.includes(pkg.types)) throw new Error(`files lacks ${pkg.types}`);' "$module" ||
  fail "package.json"

echo "-- the declared values are those index.js exports"
declared=$(sed -n 's/^export \(declare \)\{0,1\}\(function\|class\|const\) \([A-Za-z_]*\).*/\3/p' \
             "$module/index.d.ts" | LC_ALL=C sort -u | tr '\n' ' ')
exported=$("$node" -e 'console.log(Object.keys(require(process.argv[1])).sort().join(" "))' \
             "$module/index.js")
[[ ${declared% } == "$exported" ]] || fail "index.d.ts declares '$declared', index.js exports '$exported'"
echo "$exported"
echo "the declarations hold"
