'use strict';
// The calls of the Node host under Bun (index.js, bunLayer): the one call
// that both the main thread and a handle's Worker make, and, run as that
// Worker, the thread of the handle's asynchronous calls. The Worker is told
// the export's address once, { address }, then answers each { id, spec, json }
// with { id, status, text } or { id, error }, in order.
const ffi = require('bun:ffi');

const { ptr, i32, void: none } = ffi.FFIType;
const ole32 = ffi.dlopen('ole32.dll', {
  CoTaskMemFree: { args: [ptr], returns: none },
}).symbols;

// Invoke at `address`, as the DLL exports it.
function invokeAt(address) {
  return ffi.CFunction({ ptr: address, args: [ptr, ptr, ptr], returns: i32 });
}

// One call: its status, and its result text read as UTF-8 and freed with
// CoTaskMemFree (undefined when none came back).
function take(invoke, spec, json) {
  const out = new BigUint64Array(1);  // *out: a null pointer until text comes back
  const status = invoke(spec, json, out);
  if (out[0] === 0n) return { status, text: undefined };
  const pointer = Number(out[0]);
  try {
    return { status, text: new ffi.CString(pointer).toString() };
  } finally {
    ole32.CoTaskMemFree(pointer);
  }
}

module.exports = { invokeAt, take };

if (!Bun.isMainThread) {
  let invoke;
  self.onmessage = ({ data }) => {
    if (data.address !== undefined) {
      invoke = invokeAt(data.address);
      return;
    }
    let answer;
    try {
      answer = { id: data.id, ...take(invoke, data.spec, data.json) };
    } catch (error) {
      answer = { id: data.id, error: String((error && error.stack) || error) };
    }
    self.postMessage(answer);
  };
}
