'use strict';
// The Node host's tests (hosts/node) against a real Pelorin.dll under Wine,
// as a list of cases that two runners share: invoke.test.js registers them
// with node --test (Node.js), run_cases.js runs them in Bun. Each case is
// { name, options, run }: run(t) may return a promise, and t.after(fn) adds
// a step that runs when the case ends, passed or failed; options.skip, when
// a text, skips the case. Read from the environment:
//   PELORIN_NODE_MODULE  the module's folder (hosts/node, or the unpacked
//                        release's)
//   PELORIN_DLL          the DLL to load; empty: the module picks the DLL of
//                        the process's architecture itself
//   PELORIN_HEADER       include/pelorin.h, whose status names the errors carry
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const cases = [];
function test(name, options, run) {
  if (run === undefined) [options, run] = [{}, options];
  cases.push({ name, options, run });
}

const pelorin = require(process.env.PELORIN_NODE_MODULE);
const dllPath = process.env.PELORIN_DLL || undefined;
const open = () => pelorin.open(dllPath);
// A handle of the case's own, unloaded when the case ends.
function openFor(t) {
  const dll = open();
  t.after(() => dll.unload());
  return dll;
}
const arch = { ia32: 'x86', x64: 'x64' }[process.arch];

// Whether Pelorin.dll is loaded in this process, asked of the system with
// the runtime's own foreign-function interface (koffi's objects would end a
// Bun process, see hosts/node/index.js).
function moduleLookup() {
  if (process.versions.bun) {
    const ffi = require('bun:ffi');
    const kernel32 = ffi.dlopen('kernel32.dll', {
      GetModuleHandleW: { args: [ffi.FFIType.ptr], returns: ffi.FFIType.ptr },
    });
    const name = Buffer.from('Pelorin.dll\0', 'utf16le');
    return () => kernel32.symbols.GetModuleHandleW(name) !== null;
  }
  const koffi = require('koffi');
  const GetModuleHandleW = koffi.load('kernel32.dll')
    .func('void * __stdcall GetModuleHandleW(const char16_t *name)');
  return () => GetModuleHandleW('Pelorin.dll') !== null;
}
const dllLoaded = moduleLookup();

const FSO = 'Scripting.FileSystemObject';

// A call's expected outcome: { text } for status 0 (undefined: no text) or
// { match } for a text that varies, or { code } for the status's first name.
const contract = [
  { what: 'a text', spec: `BuildPath|${FSO}`, args: ['C:\\dir', 'file.txt'], text: 'C:\\dir\\file.txt' },
  { what: 'an empty text', spec: `GetExtensionName|${FSO}`, args: ['noext'], text: '' },
  { what: 'no text', spec: 'Add|Scripting.Dictionary', args: ['contract', 1], text: undefined },
  { what: 'a number', spec: 'Count|Scripting.Dictionary', args: [], text: '1' },
  { what: 'no JSON, no arguments', spec: `GetTempName|${FSO}`, args: undefined, match: /^rad[0-9A-F]+\.tmp$/ },
  { what: 'no JSON, one argument needed', spec: `GetExtensionName|${FSO}`, args: undefined, code: 'DISP_E_BADPARAMCOUNT' },
  { what: 'an empty object', spec: 'Count|Scripting.Dictionary', args: Buffer.from('{}'), text: '1' },
  // A Buffer is read to its end, not to a NUL that may lie beyond it.
  { what: 'a call text in part of a Buffer', spec: Buffer.from(`BuildPath|${FSO}.Nope`).subarray(0, 36),
    args: Buffer.from('["a","b"],"c"]').subarray(0, 9), text: 'a\\b' },
  { what: 'an empty class text', spec: 'BuildPath|', args: [], code: 'PELORIN_STATUS_EMPTY_CLASS_TEXT' },
  { what: 'JSON that does not parse', spec: `BuildPath|${FSO}`, args: Buffer.from('["C:\\\\dir",'),
    code: 'PELORIN_STATUS_BAD_PARAMETER_TEXT' },
  { what: 'a JSON root that is no array', spec: `BuildPath|${FSO}`, args: Buffer.from('5'),
    code: 'PELORIN_STATUS_BAD_PARAMETER_TEXT' },
  { what: 'no such method', spec: `NoSuchMethod|${FSO}`, args: [], code: 'PELORIN_STATUS_BAD_PARAMETER_TEXT' },
  { what: 'no such class', spec: 'Anything|Pelorin.NoSuchClass', args: [], code: 'PELORIN_STATUS_BAD_PARAMETER_TEXT' },
  { what: 'a result with no text form', spec: 'Keys|Scripting.Dictionary', args: [], code: 'PELORIN_STATUS_NO_TEXT_FORM' },
  { what: 'a call text that is not UTF-8', spec: Buffer.from('BuildPath\xff|Scripting.FileSystemObject', 'latin1'),
    args: ['a', 'b'], code: 'E_INVALIDARG' },
  { what: 'a string argument that is not UTF-8', spec: `BuildPath|${FSO}`,
    args: Buffer.from('["C:\\\\dir","file\xff.txt"]', 'latin1'), code: 'E_INVALIDARG' },
  { what: 'a number for a string', spec: `BuildPath|${FSO}`, args: [1, 'file.txt'], code: 'DISP_E_TYPEMISMATCH' },
  { what: 'a number beyond 64 bits', spec: `GetStandardStream|${FSO}`, args: [1e20], code: 'DISP_E_OVERFLOW' },
  { what: 'too few arguments', spec: `BuildPath|${FSO}`, args: ['C:\\dir'], code: 'DISP_E_BADPARAMCOUNT' },
  { what: 'too many arguments', spec: `BuildPath|${FSO}`, args: ['a', 'b', 'c'], code: 'DISP_E_BADPARAMCOUNT' },
  { what: 'the method failed', spec: `GetFile|${FSO}`, args: ['C:\\no\\such\\file'], code: 'DISP_E_EXCEPTION' },
];

const hexOf = (status) => '0x' + (status >>> 0).toString(16).toUpperCase().padStart(8, '0');

function check(row, call) {
  const name = `${row.what} (${String(row.spec)})`;
  if (row.match !== undefined) {
    assert.match(call(), row.match, name);
    return;
  }
  if (row.code === undefined) {
    assert.strictEqual(call(), row.text, name);
    return;
  }
  assert.throws(call, (error) => {
    assert.ok(error instanceof pelorin.PelorinError, `${name}: ${error}`);
    assert.strictEqual(error.code, row.code, name);
    assert.strictEqual(error.hex, hexOf(error.status), name);
    assert.ok(error.message.includes(error.hex) && error.message.includes(row.code),
              `${name}: the message names neither: ${error.message}`);
    return true;
  });
}

test('the contract, call by call', (t) => {
  const dll = openFor(t);
  for (const row of contract) check(row, () => dll.invoke(row.spec, row.args));
});

// invokeAsync runs on koffi's worker threads; under Bun, on the handle's
// Worker thread.
test('the contract, asynchronously', async (t) => {
  const dll = openFor(t);
  const rows = contract.filter((row) => !row.spec.toString().includes('Dictionary'));
  for (const row of rows) {
    const outcome = await dll.invokeAsync(row.spec, row.args).then(
      (text) => ({ text }), (error) => ({ error }));
    check(row, () => {
      if (outcome.error) throw outcome.error;
      return outcome.text;
    });
  }
});

test('every status of include/pelorin.h is named in the errors', () => {
  const header = fs.readFileSync(process.env.PELORIN_HEADER, 'utf8');
  const defines = [...header.matchAll(/^#define (PELORIN_STATUS_\w+) (?:\(\(int32_t\))?(0x[0-9A-F]+|\d+)\)?$/gm)];
  assert.ok(defines.length >= 12, `only ${defines.length} statuses read from the header`);
  for (const [, name, value] of defines) {
    const status = Number(value) | 0;
    if (status === 0) continue;
    const error = new pelorin.PelorinError(status, 'X|Y');
    assert.ok(error.names.includes(name), `${name} (${value}) is not among ${error.names}`);
    assert.strictEqual(error.status, status);
  }
});

// A server's own HRESULT, as the README says: DISP_E_EXCEPTION by its name,
// any other by its hex, with no names.
test('a server\'s own HRESULT is named DISP_E_EXCEPTION or given as its hex', () => {
  const rows = [
    { status: 0x80020009 | 0, code: 'DISP_E_EXCEPTION', names: ['DISP_E_EXCEPTION'] },
    { status: 0x800A0035 | 0, code: '0x800A0035', names: [] },
    { status: 0x80004001 | 0, code: '0x80004001', names: [] },
    { status: 2, code: '0x00000002', names: [] },
  ];
  for (const row of rows) {
    const error = new pelorin.PelorinError(row.status, 'X|Y');
    assert.strictEqual(error.code, row.code);
    assert.strictEqual(error.hex, hexOf(row.status));
    assert.deepStrictEqual(error.names, row.names);
  }
});

test('arguments that are neither an array, a Buffer nor nothing are refused before any call', (t) => {
  const dll = openFor(t);
  assert.throws(() => dll.invoke(`BuildPath|${FSO}`, '["a","b"]'), TypeError);
  assert.throws(() => dll.invoke(`BuildPath|${FSO}`, { 0: 'a' }), TypeError);
  assert.throws(() => dll.invoke(42), TypeError);
  assert.throws(() => dll.invoke('Add\ud800|Scripting.Dictionary', []), TypeError);
});

// Texts that cross UTF-8 and UTF-16 both ways: sent as a key and a value,
// read back by key.
const roundTrips = [
  { what: 'Latin-1', text: 'Grüße, café' },
  { what: 'three-byte UTF-8', text: '日本語 €' },
  { what: 'the last BMP characters', text: '\ufffd\uffff' },
  { what: 'astral', text: '😀 𝄞 \u{10FFFF}' },
  { what: 'mixed', text: 'a\u00e9\u4e2d\u{1F600}z' },
  { what: 'a JSON escape', text: 'quote " backslash \\ tab \t' },
];

test('non-ASCII and astral texts round-trip through a Scripting.Dictionary', (t) => {
  const dll = openFor(t);
  const dictionary = 'Scripting.Dictionary';
  for (const row of roundTrips) {
    assert.strictEqual(dll.invoke(`Add|${dictionary}`, [row.text, row.text]), undefined, row.what);
    assert.strictEqual(dll.invoke(`Exists|${dictionary}`, [row.text]), '-1', row.what);
    assert.strictEqual(dll.invoke(`Item|${dictionary}`, [row.text]), row.text, row.what);
  }
  // A string argument ends at its first NUL character.
  dll.invoke(`Add|${dictionary}`, ['nul', 'before\u0000after']);
  assert.strictEqual(dll.invoke(`Item|${dictionary}`, ['nul']), 'before');
});

// How far the process grew over a second run of `round`: the heaps settle
// at what one round needs in the first. Bun's collector is run before each
// reading (Node's cannot be without a flag; its heap moves less).
async function growth(round) {
  const collect = () => (process.versions.bun ? Bun.gc(true) : undefined);
  await round();
  collect();
  const before = process.memoryUsage().rss;
  await round();
  collect();
  return process.memoryUsage().rss - before;
}

const big = 'x'.repeat(64 * 1024);
const bigCalls = 2000;  // texts left unfreed would add 128 MiB

test('every result text is freed: 2,000 texts of 64 KiB leave the process no larger', async (t) => {
  const dll = openFor(t);
  dll.invoke('Add|Scripting.Dictionary', ['big', big]);
  const grown = await growth(() => {
    for (let i = 0; i < bigCalls; i++) {
      assert.strictEqual(dll.invoke('Item|Scripting.Dictionary', ['big']).length, big.length);
    }
  });
  assert.ok(grown < 16 * 1024 * 1024, `the process grew by ${grown} bytes over ${bigCalls} calls`);
});

// Twice as many calls as above: the texts cross a thread, and Bun's Worker
// keeps a heap of its own, which its collector empties on its own schedule
// (up to about 25 MiB late, on a busy machine), unlike the main thread's.
test('every asynchronous result text is freed: 4,000 texts of 64 KiB leave the process no larger', async (t) => {
  const dll = openFor(t);
  const dictionary = '{EE09B103-97E0-11CF-978F-00A02463E06F}';  // made by an asynchronous call
  await dll.invokeAsync(`Add|${dictionary}`, ['big', big]);
  const calls = 2 * bigCalls;  // texts left unfreed would add 256 MiB
  const grown = await growth(async () => {
    for (let batch = 0; batch < calls / 50; batch++) {
      const texts = await Promise.all(Array.from({ length: 50 },
        () => dll.invokeAsync(`Item|${dictionary}`, ['big'])));
      for (const text of texts) assert.strictEqual(text.length, big.length);
    }
  });
  assert.ok(grown < 64 * 1024 * 1024, `the process grew by ${grown} bytes over ${calls} calls`);
});

test('asynchronous calls interleaved with the main thread\'s', async (t) => {
  const dll = openFor(t);
  // One class text made on the main thread, one first named from a worker.
  const mainMade = 'Scripting.Dictionary';
  const workerMade = '{EE09B103-97E0-11CF-978F-00A02463E06F}';
  dll.invoke(`Add|${mainMade}`, ['main', 'made on the main thread']);
  const pending = [];
  for (let i = 0; i < 200; i++) {
    pending.push(dll.invokeAsync(`BuildPath|${FSO}`, [`C:\\w${i}`, `f${i}.txt`])
      .then((text) => assert.strictEqual(text, `C:\\w${i}\\f${i}.txt`)));
    if (i === 0) {
      pending.push(dll.invokeAsync(`Add|${workerMade}`, ['worker', 'made on a worker']));
    }
    pending.push(dll.invokeAsync(`Item|${mainMade}`, ['main'])
      .then((text) => assert.strictEqual(text, 'made on the main thread')));
    pending.push(assert.rejects(dll.invokeAsync(`BuildPath|${FSO}`, [i]),
                                (error) => error.code === 'DISP_E_BADPARAMCOUNT'));
    assert.strictEqual(dll.invoke(`BuildPath|${FSO}`, ['C:\\m', `${i}`]), `C:\\m\\${i}`);
    assert.throws(() => dll.unload(), /asynchronous call/);
  }
  await Promise.all(pending);
  assert.strictEqual(dll.invoke(`Item|${workerMade}`, ['worker']), 'made on a worker');
  assert.strictEqual(await dll.invokeAsync(`Count|${workerMade}`, []), '1');
});

test('unload and reload: each load starts with no objects, and the DLL goes away', () => {
  assert.ok(!dllLoaded(), 'Pelorin.dll is loaded before the test');
  for (let cycle = 0; cycle < 100; cycle++) {
    const dll = open();
    assert.ok(dllLoaded());
    // A Dictionary of an earlier load is not this load's.
    assert.strictEqual(dll.invoke('Exists|Scripting.Dictionary', ['reload']), '0', `cycle ${cycle}`);
    dll.invoke('Add|Scripting.Dictionary', ['reload', cycle]);
    assert.throws(() => dll.invoke(`BuildPath|${FSO}`, ['one']), { code: 'DISP_E_BADPARAMCOUNT' });
    dll.unload();
    assert.ok(!dllLoaded(), `Pelorin.dll is still loaded after unload, cycle ${cycle}`);
    assert.throws(() => dll.invoke(`BuildPath|${FSO}`, ['a', 'b']), /was unloaded/);
  }
});

test('the DLL of the process\'s architecture is found without a path', { skip: dllPath !== undefined && 'an explicit path was given' }, () => {
  const found = pelorin.defaultDllPath();
  assert.strictEqual(path.basename(path.dirname(found)), arch);
  assert.strictEqual(pelorin.invoke(`BuildPath|${FSO}`, ['C:\\dir', 'file.txt']), 'C:\\dir\\file.txt');
});

// describe() runs the pelorin-call.exe beside the DLL in use: the one the
// test was given, or the release's of this process's architecture.
const toolPath = dllPath === undefined ? undefined : path.join(path.dirname(dllPath), 'pelorin-call.exe');

test('describe: the ready call texts of Scripting.Dictionary reach their members', (t) => {
  const description = pelorin.describe('Scripting.Dictionary', undefined, toolPath);
  assert.strictEqual(description.problem, null);
  assert.strictEqual(description.typeName, 'IDictionary');
  const add = description.members.find((member) => member.name === 'Add');
  assert.deepStrictEqual(add.signatures.map((s) => [s.kind, s.required, s.full, s.call]),
                         [['method', 2, 2, 'Add|Scripting.Dictionary [<any>,<any>]']]);
  assert.deepStrictEqual(add.signatures[0].parameters.map((p) => [p.name, p.type, p.json.kind]),
                         [['Key', 'VARIANT*', 'any'], ['Item', 'VARIANT*', 'any']]);
  const dll = openFor(t);
  let calls = 0;
  for (const member of description.members) {
    for (const signature of member.signatures) {
      if (!signature.callable) continue;
      const space = signature.call.indexOf(' ');
      const spec = signature.call.slice(0, space);
      const values = JSON.parse(signature.call.slice(space + 1)
        .replace(/<any>/g, '"node"').replace(/<integer>/g, '1'));
      calls++;
      try {
        dll.invoke(spec, values);
      } catch (error) {
        assert.ok(error instanceof pelorin.PelorinError, `${signature.call}: ${error}`);
        assert.ok(!['PELORIN_STATUS_BAD_PARAMETER_TEXT', 'DISP_E_BADPARAMCOUNT',
                    'DISP_E_TYPEMISMATCH'].includes(error.code), `${signature.call}: ${error.code}`);
      }
    }
  }
  assert.ok(calls > 5, `${calls} calls`);
});

test('describe: one member, a class that cannot be created, a name that differs in case', () => {
  const count = pelorin.describe('Scripting.Dictionary', 'Count', toolPath);
  assert.deepStrictEqual(count.members.map((member) => member.name), ['Count']);
  assert.strictEqual(count.members[0].signatures[0].result.kind, 'text');

  const missing = pelorin.describe('Pelorin.NoSuchClass', undefined, toolPath);
  assert.strictEqual(missing.created, false);
  assert.strictEqual(missing.creation.classText, '0x800401F3');
  assert.match(missing.problem, /cannot be created.*every call naming this class text gives status 3/);
  assert.deepStrictEqual(missing.members, []);

  assert.throws(() => pelorin.describe('Scripting.Dictionary', 'count', toolPath),
                /no member named "count" in Scripting\.Dictionary; names are matched exactly, with case: Count/);
  assert.throws(() => pelorin.describe(5), TypeError);
});

module.exports = cases;
