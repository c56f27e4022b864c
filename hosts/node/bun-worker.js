'use strict';
// The calls of the Node host under Bun (index.js, bunLayer): the one call
// that both the main thread and a handle's Worker make, and, run as that
// Worker, the thread of the handle's asynchronous calls. The Worker is told
// the export's address once, { address }, then answers each { id, spec, json }
// with { id, status, bytes } (the result's UTF-8, moved to the main thread,
// or undefined) or { id, error }, in order.
const ffi = require('bun:ffi');

const { ptr, i32, void: none } = ffi.FFIType;
const ole32 = ffi.dlopen('ole32.dll', {
  CoTaskMemFree: { args: [ptr], returns: none },
}).symbols;
const kernel32 = ffi.dlopen('kernel32.dll', {
  lstrlenA: { args: [ptr], returns: i32 },
}).symbols;
const utf8 = new TextDecoder('utf-8');

// Invoke at `address`, as the DLL exports it.
function invokeAt(address) {
  return ffi.CFunction({ ptr: address, args: [ptr, ptr, ptr], returns: i32 });
}

// One call: { status, result }, result being what `use` makes of the result
// text's bytes (a view of the DLL's memory, given only while it lives),
// which is then freed with CoTaskMemFree; undefined when no text came back.
function callWith(invoke, spec, json, use) {
  const out = new BigUint64Array(1);  // *out: a null pointer until text comes back
  const status = invoke(spec, json, out);
  if (out[0] === 0n) return { status, result: undefined };
  const pointer = Number(out[0]);
  try {
    const length = kernel32.lstrlenA(pointer);
    const bytes = length === 0 ? new Uint8Array(0)
                               : new Uint8Array(ffi.toArrayBuffer(pointer, 0, length));
    return { status, result: use(bytes) };
  } finally {
    ole32.CoTaskMemFree(pointer);
  }
}

// The text of UTF-8 bytes, as the main thread reads a result.
const decode = (bytes) => utf8.decode(bytes);

// A call on this thread: { status, text }.
function call(invoke, spec, json) {
  const { status, result } = callWith(invoke, spec, json, decode);
  return { status, text: result };
}

module.exports = { invokeAt, call, decode };

if (!Bun.isMainThread) {
  let invoke;
  self.onmessage = ({ data }) => {
    if (data.address !== undefined) {
      invoke = invokeAt(data.address);
      return;
    }
    let answer;
    try {
      // The bytes are copied out of the DLL's memory and their buffer moved
      // to the main thread, so that this thread keeps no text of its own.
      const { status, result } = callWith(invoke, data.spec, data.json, (bytes) => bytes.slice());
      answer = { id: data.id, status, bytes: result };
    } catch (error) {
      answer = { id: data.id, error: String((error && error.stack) || error) };
    }
    self.postMessage(answer, answer.bytes ? [answer.bytes.buffer] : []);
  };
}
