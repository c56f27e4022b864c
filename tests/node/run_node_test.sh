#!/usr/bin/env bash
# Runs a test file of the Node host with node --test under Wine, for ctest:
#   run_node_test.sh WINE NODE_DIR MODULE_DIR DLL HEADER TEST_FILE [BUN]
# NODE_DIR holds node.exe and node_modules/koffi for this architecture
# (tools/setup.sh installs them); DLL may be empty, so that the module picks
# the DLL itself. With BUN (a bun.exe), TEST_FILE is a list of cases
# (tests/node/contract_cases.js) run in Bun by tests/bun/run_cases.js
# instead. The test passes when the runtime exits 0 and its closing report
# counts at least one test passed and none failed.
#
# Under Wine, node.exe refuses Wine's default Windows version (exit 216) and
# fails with EBADF when its standard output or error is a pipe: it is told to
# skip its platform check, and writes to a regular file that is shown after.
# The tests run in the runner's own process: a runner that starts a process
# for the test file was seen to hang under Wine, now and then (about one run
# in 80), after its complete report, with that process gone. A test that
# hangs fails after a minute, the whole run after four, so that its report is
# shown before ctest's own time limit.
set -u
wine=$1 node_dir=$2 module=$3 dll=$4 header=$5 test_file=$6 bun=${7:-}
fail() { echo "run_node_test: $*" >&2; exit 1; }
[[ -f $node_dir/node.exe && -d $node_dir/node_modules/koffi ]] ||
  fail "no node.exe and koffi in $node_dir (run tools/setup.sh)"
[[ -z $bun || -f $bun ]] || fail "no $bun (run tools/setup.sh)"

# Wine's drive Z: is the Unix root; Node and LoadLibrary take forward slashes.
windows() { [[ -n $1 ]] && echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
if [[ -n $bun ]]; then
  runner=("$bun" "$(windows "$(dirname "${BASH_SOURCE[0]}")/../bun/run_cases.js")")
else
  runner=("$node_dir/node.exe" --test --experimental-test-isolation=none
          --test-reporter=tap --test-timeout=60000)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="$(windows "$node_dir/node_modules")" \
PELORIN_NODE_MODULE="$(windows "$module")" PELORIN_DLL="$(windows "$dll")" \
PELORIN_HEADER="$(windows "$header")" \
  timeout 240 "$wine" "${runner[@]}" "$(windows "$test_file")" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
passed=$(sed -n 's/^# pass \([0-9][0-9]*\)$/\1/p' "$log" | tail -1)
failed=$(sed -n 's/^# fail \([0-9][0-9]*\)$/\1/p' "$log" | tail -1)
((status == 0)) || fail "${runner[0]##*/} exited with $status"
[[ -n $passed && -n $failed ]] ||
  fail "${runner[0]##*/} exited 0 before its test runner reported (did the Wine server of $WINEPREFIX die?)"
((failed == 0 && passed > 0)) || fail "$passed passed, $failed failed"
exit 0
