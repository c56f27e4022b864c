'use strict';
// Runs a list of cases shared with node --test (tests/node/contract_cases.js)
// in Bun, one after another, and reports as node --test's TAP reporter does:
// "ok N - name" or "not ok N - name" with the error, then "# pass N",
// "# fail N" and "# skipped N", which run_node_test.sh reads. Bun's own
// runner, bun test, is not used: under Wine 8 it dies at its start (an
// unhandled exception c0000409) before it runs a file.
//   bun run_cases.js CASES_FILE
const CASE_TIMEOUT_MS = 60000;

function withTimeout(promise, name) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${name}: no end after ${CASE_TIMEOUT_MS} ms`)),
                       CASE_TIMEOUT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function runCase({ name, run }) {
  const afters = [];
  const t = { after: (step) => afters.push(step) };
  const errors = [];
  try {
    await withTimeout(Promise.resolve().then(() => run(t)), name);
  } catch (error) {
    errors.push(error);
  }
  // As node:test does, the steps run last added first, and a failing one
  // fails the case.
  for (const step of afters.reverse()) {
    try {
      await step();
    } catch (error) {
      errors.push(error);
    }
  }
  return errors;
}

async function main(casesFile) {
  const cases = require(casesFile);
  const counts = { pass: 0, fail: 0, skipped: 0 };
  console.log('TAP version 13');
  let number = 0;
  for (const item of cases) {
    number++;
    const skip = item.options && item.options.skip;
    if (skip) {
      counts.skipped++;
      console.log(`ok ${number} - ${item.name} # SKIP ${skip}`);
      continue;
    }
    const errors = await runCase(item);
    if (errors.length === 0) {
      counts.pass++;
      console.log(`ok ${number} - ${item.name}`);
    } else {
      counts.fail++;
      console.log(`not ok ${number} - ${item.name}`);
      for (const error of errors) {
        console.log(String(error && error.stack || error).replace(/^/gm, '  # '));
      }
    }
  }
  console.log(`1..${number}`);
  console.log(`# tests ${number}`);
  for (const [what, count] of Object.entries(counts)) console.log(`# ${what} ${count}`);
  process.exitCode = counts.fail === 0 ? 0 : 1;
}

main(process.argv[2]).catch((error) => {
  console.log(`not ok - the cases could not be run\n${error.stack}`);
  process.exitCode = 1;
});
