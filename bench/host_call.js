'use strict';
// The cost of one call through the Node host (hosts/node), in Node.js
// (koffi) or Bun (bun:ffi), beside pelorin-host-call's from C++: the same
// call, 200 times to warm up, then ROUNDS rounds of CALLS calls; prints the
// median microseconds per call of the rounds. bench/hosts.sh runs it.
//   node|bun host_call.js MODULE_DIR DLL [ROUNDS CALLS]
const [moduleDir, dllPath, roundsText = '11', callsText = '2000'] = process.argv.slice(2);
const pelorin = require(moduleDir);
const dll = pelorin.open(dllPath);
const spec = 'BuildPath|Scripting.FileSystemObject';
const args = ['C:\\dir', 'file.txt'];
const rounds = Number(roundsText);
const calls = Number(callsText);

for (let i = 0; i < 200; i++) {
  if (dll.invoke(spec, args) !== 'C:\\dir\\file.txt') throw new Error('the call failed');
}
const perCall = [];
for (let round = 0; round < rounds; round++) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) dll.invoke(spec, args);
  perCall.push(Number(process.hrtime.bigint() - start) / 1000 / calls);
}
perCall.sort((a, b) => a - b);
const middle = perCall.length >> 1;
const median = perCall.length % 2 ? perCall[middle] : (perCall[middle - 1] + perCall[middle]) / 2;
console.log(median.toFixed(3));
