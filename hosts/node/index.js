'use strict';
// Pelorin.dll from Node.js, through koffi, and from Bun, through bun:ffi:
// call COM Automation objects by late binding with no compiler and no
// native add-on of your own.
//
//   const pelorin = require('pelorin');
//   pelorin.invoke('BuildPath|Scripting.FileSystemObject', ['C:\\dir', 'file.txt']);
//   // 'C:\\dir\\file.txt'
//
// invoke() returns the result text, or undefined for a method that returns
// nothing, and throws a PelorinError for any other status. Arguments go to
// the DLL as JSON.stringify writes them: NaN, Infinity and undefined become
// null, and a BigInt throws. Every result text is freed with CoTaskMemFree
// before invoke() returns.
//
// Bun loads koffi, but ends the process at the first garbage collection
// after a koffi call (koffi's finalizers call into Node-API from the
// collector, which Bun refuses): under Bun the module calls the DLL through
// Bun's own bun:ffi, with the same interface.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Each status the library reports of its own, with the names include/pelorin.h
// and the README give it. Values the library shares with COM are HRESULTs
// (negative as 32-bit signed integers); anything not listed is a server's
// HRESULT, passed on unchanged.
const STATUSES = new Map([
  [1, { names: ['PELORIN_STATUS_EMPTY_CLASS_TEXT', 'PELORIN_STATUS_S_FALSE'],
        text: 'the class text is empty, or the method returned S_FALSE' }],
  [3, { names: ['PELORIN_STATUS_BAD_PARAMETER_TEXT', 'PELORIN_STATUS_NOT_FOUND'],
        text: 'bad JSON text, or no such method, or the class cannot be created' }],
  [4, { names: ['PELORIN_STATUS_NO_TEXT_FORM'],
        text: 'the call succeeded, but its result has no text form' }],
  [0x80070057 | 0, { names: ['E_INVALIDARG', 'PELORIN_STATUS_NOT_UTF8'],
                     text: 'the call text or a string argument is not valid UTF-8' }],
  [0x8007000E | 0, { names: ['E_OUTOFMEMORY', 'PELORIN_STATUS_OUT_OF_MEMORY'],
                     text: 'memory ran out during the call' }],
  [0x80004003 | 0, { names: ['E_POINTER', 'PELORIN_STATUS_NULL_POINTER'],
                     text: 'the call text or the result pointer is null' }],
  [0x8000FFFF | 0, { names: ['E_UNEXPECTED', 'PELORIN_STATUS_UNEXPECTED'],
                     text: 'an unexpected internal error' }],
  [0x80020005 | 0, { names: ['DISP_E_TYPEMISMATCH', 'PELORIN_STATUS_TYPE_MISMATCH'],
                     text: 'a JSON value does not fit its parameter\'s type' }],
  [0x8002000A | 0, { names: ['DISP_E_OVERFLOW', 'PELORIN_STATUS_OVERFLOW'],
                     text: 'a JSON number lies beyond its parameter\'s range' }],
  [0x8002000E | 0, { names: ['DISP_E_BADPARAMCOUNT', 'PELORIN_STATUS_BAD_ARGUMENT_COUNT'],
                     text: 'no signature of the method takes that many arguments' }],
  [0x80020009 | 0, { names: ['DISP_E_EXCEPTION'],
                     text: 'the method raised an Automation error' }],
]);

function hex(status) {
  return '0x' + (status >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

// A call that ended with a status other than 0.
//   status  the status as Invoke returned it (a signed 32-bit integer)
//   hex     the same as eight hex digits, '0x8002000E'
//   code    the status's first name ('DISP_E_BADPARAMCOUNT'), or the hex
//           text for a server's HRESULT the library has no name for
//   names   every name the README gives the value (two statuses share 1,
//           two share 3), empty for a server's own HRESULT
//   spec    the call text
class PelorinError extends Error {
  constructor(status, spec) {
    const known = STATUSES.get(status);
    const names = known ? known.names : [];
    const label = names.length ? ' ' + names.join(' / ') : '';
    const text = known ? known.text : 'the HRESULT of the server\'s call';
    super(`Pelorin call ${JSON.stringify(String(spec))} failed: status ${status} ` +
          `(${hex(status)})${label}: ${text}`);
    this.name = 'PelorinError';
    this.status = status;
    this.hex = hex(status);
    this.code = names.length ? names[0] : this.hex;
    this.names = names;
    this.spec = spec;
  }
}

const ARCHITECTURES = { ia32: 'x86', x64: 'x64' };

// Asynchronous calls handed to koffi at once by one handle.
const MAX_ASYNC_CALLS = 32;

// The Pelorin.dll of this process's architecture: beside this file in
// x86/ or x64/ (the package's layout), or two folders up (the release
// archive's, where this module is hosts/node/).
function defaultDllPath() {
  const arch = ARCHITECTURES[process.arch];
  if (process.platform !== 'win32' || arch === undefined) {
    throw new Error(`Pelorin.dll is built for 32-bit and 64-bit Windows; ` +
                    `this is ${process.platform} ${process.arch}`);
  }
  const candidates = [path.join(__dirname, arch, 'Pelorin.dll'),
                      path.join(__dirname, '..', '..', arch, 'Pelorin.dll')];
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (found === undefined) {
    throw new Error(`no ${arch} Pelorin.dll in ${candidates.join(' or ')}`);
  }
  return found;
}

// The foreign-function layer: how one runtime loads the DLL and calls
// Invoke. Each has
//   load(dllPath)   the loaded DLL: { call(spec, json), callLater(spec, json,
//                   done(error, outcome)), unload() }, where an outcome is
//                   { status, text }: text the result text, read and freed
//                   with CoTaskMemFree on the thread that made the call;
//                   undefined when none came back (on every status but 0)
//   text(string)    a call text or JSON text as the layer passes it
// Each loads what it needs at its first use.

// Node.js: koffi. Strings go as koffi writes them, in UTF-8 with a NUL;
// callLater runs the call on one of koffi's worker threads.
function koffiLayer() {
  const koffi = require('koffi');
  const coTaskMemFree = koffi.load('ole32.dll').func('void __stdcall CoTaskMemFree(void *pv)');
  // The text *out points at, freed; *out starts as a null pointer.
  const take = (out) => {
    const pointer = out[0];
    if (pointer === null) return undefined;
    try {
      return koffi.decode(pointer, 'char', -1);
    } finally {
      coTaskMemFree(pointer);
    }
  };
  return {
    load(dllPath) {
      const library = koffi.load(dllPath);
      // The 32-bit export is __cdecl (the caller pops the arguments); 64-bit
      // Windows has one calling convention, and koffi ignores the word there.
      const invoke = library.func('__cdecl', 'Invoke', 'int32_t',
                                  ['const char *', 'const char *', '_Inout_ void **']);
      return {
        call(spec, json) {
          const out = [null];
          const status = invoke(spec, json, out);
          return { status, text: take(out) };
        },
        callLater(spec, json, done) {
          const out = [null];
          invoke.async(spec, json, out, (error, status) => {
            if (error) done(error);
            else done(null, { status, text: take(out) });
          });
        },
        unload: () => library.unload(),
      };
    },
    text: (text) => text,
  };
}

// Bun: bun:ffi, for 64-bit Windows (Bun has no 32-bit Windows build). The
// DLL is loaded with LoadLibraryW and its export found with GetProcAddress,
// so that a Worker (bun-worker.js) can call the same address: callLater runs
// the calls there, one Worker per handle, started at its first asynchronous
// call and holding the process open only while calls are pending. Strings
// go as a Buffer of their UTF-8 and a NUL.
function bunLayer() {
  const ffi = require('bun:ffi');
  const { ptr, i32 } = ffi.FFIType;
  const kernel32 = ffi.dlopen('kernel32.dll', {
    LoadLibraryW: { args: [ptr], returns: ptr },
    GetProcAddress: { args: [ptr, ptr], returns: ptr },
    FreeLibrary: { args: [ptr], returns: i32 },
    GetLastError: { args: [], returns: i32 },
  }).symbols;
  const calls = require('./bun-worker.js');
  return {
    load(dllPath) {
      const windowsPath = String(dllPath).replace(/\//g, '\\');
      const module = kernel32.LoadLibraryW(Buffer.from(windowsPath + '\0', 'utf16le'));
      if (module === null) {
        throw new Error(`cannot load ${dllPath} (error ${kernel32.GetLastError()})`);
      }
      const address = kernel32.GetProcAddress(module, Buffer.from('Invoke\0', 'latin1'));
      if (address === null) {
        kernel32.FreeLibrary(module);
        throw new Error(`${dllPath} has no export Invoke`);
      }
      const invoke = calls.invokeAt(address);
      let worker = null;
      const waiting = new Map();  // the asynchronous calls' done(), by id
      let nextId = 0;
      const startWorker = () => {
        worker = new Worker(require.resolve('./bun-worker.js'));
        worker.onmessage = ({ data }) => {
          const done = waiting.get(data.id);
          waiting.delete(data.id);
          if (waiting.size === 0) worker.unref();
          if (data.error !== undefined) done(new Error(data.error));
          else done(null, { status: data.status, text: data.bytes && calls.decode(data.bytes) });
        };
        worker.onerror = (event) => {
          const failure = new Error(`the worker of ${dllPath} failed: ${event.message}`);
          const pending = [...waiting.values()];
          waiting.clear();
          worker.terminate();
          worker = null;
          for (const done of pending) done(failure);
        };
        worker.postMessage({ address });
      };
      return {
        call: (spec, json) => calls.call(invoke, spec, json),
        callLater(spec, json, done) {
          if (worker === null) startWorker();
          const id = nextId++;
          waiting.set(id, done);
          worker.ref();
          worker.postMessage({ id, spec, json });
        },
        unload() {
          if (worker !== null) worker.terminate();
          worker = null;
          kernel32.FreeLibrary(module);
        },
      };
    },
    text: (text) => (typeof text === 'string' ? Buffer.from(text + '\0', 'utf8') : text),
  };
}

let layer;
function foreignFunctions() {
  if (layer === undefined) layer = process.versions.bun ? bunLayer() : koffiLayer();
  return layer;
}

// Text as the DLL reads it: UTF-8 bytes ending in a NUL. A string goes in
// UTF-8 with a NUL; it must be well-formed, since a lone surrogate has no
// UTF-8. A Buffer (or any Uint8Array) is passed as its bytes with a NUL
// added, so a host can send text that is not UTF-8.
function nulTerminated(text, what) {
  if (typeof text === 'string') {
    if (typeof text.isWellFormed === 'function' && !text.isWellFormed()) {
      throw new TypeError(`the ${what} holds a lone surrogate, which UTF-8 cannot carry`);
    }
    return foreignFunctions().text(text);
  }
  if (text instanceof Uint8Array) {
    return Buffer.concat([text, Buffer.alloc(1)]);
  }
  throw new TypeError(`the ${what} must be a string or a Buffer, not ${typeof text}`);
}

function parameterText(args) {
  if (args === undefined || args === null) return null;  // no arguments
  if (Array.isArray(args)) return nulTerminated(JSON.stringify(args), 'JSON text');
  if (args instanceof Uint8Array) return nulTerminated(args, 'JSON text');
  throw new TypeError('the arguments must be an array, a Buffer of JSON text, or nothing');
}

// One loaded Pelorin.dll. Loading the same file twice gives the same module;
// the DLL is unloaded when every handle to it has been unloaded.
class Pelorin {
  constructor(dllPath = defaultDllPath()) {
    this.path = dllPath;
    this._library = foreignFunctions().load(dllPath);
    this._pending = 0;   // asynchronous calls not yet settled
    this._running = 0;   // of them, those handed to koffi
    this._waiting = [];
  }

  // Calls a method on this thread. spec: 'Method|Class' (a ProgID or a
  // braced CLSID), a string or a Buffer of UTF-8; args: an array of the
  // arguments in declaration order, a Buffer holding the JSON text, or
  // nothing. Returns the result text, or undefined when the method returns
  // nothing; throws a PelorinError for any other status.
  invoke(spec, args) {
    const call = this._prepare(spec, args);
    return this._finish(this._library.call(call.spec, call.json), spec);
  }

  // The same call on one of koffi's worker threads (under Bun: on this
  // handle's Worker); the promise settles as
  // invoke() would return or throw. The library makes calls from several
  // threads take turns. koffi refuses an asynchronous call once too many
  // are queued (256 by default, for the whole process), so calls beyond
  // MAX_ASYNC_CALLS wait here for their turn.
  invokeAsync(spec, args) {
    let call;
    try {
      call = this._prepare(spec, args);
    } catch (error) {
      return Promise.reject(error);
    }
    this._pending++;
    return new Promise((resolve, reject) => {
      this._waiting.push({ call, spec, resolve, reject });
      this._startWaiting();
    });
  }

  _startWaiting() {
    while (this._running < MAX_ASYNC_CALLS && this._waiting.length > 0) {
      const { call, spec, resolve, reject } = this._waiting.shift();
      this._running++;
      this._library.callLater(call.spec, call.json, (error, outcome) => {
        this._running--;
        this._pending--;
        if (error) {
          reject(error);
        } else {
          try {
            resolve(this._finish(outcome, spec));
          } catch (failure) {
            reject(failure);
          }
        }
        this._startWaiting();
      });
    }
  }

  // Unloads this handle's DLL. Objects the DLL created live on until the
  // process ends; a later open() starts with none.
  unload() {
    if (this._pending > 0) {
      throw new Error(`${this._pending} asynchronous call(s) of ${this.path} still running`);
    }
    if (this._library === null) return;
    this._library.unload();
    this._library = null;
  }

  _prepare(spec, args) {
    if (this._library === null) throw new Error(`${this.path} was unloaded`);
    // out starts as a null pointer: the DLL writes it only when text comes back.
    return { spec: nulTerminated(spec, 'call text'), json: parameterText(args) };
  }

  // The result text, or undefined for none; on any status but 0 the DLL
  // leaves *out as it was, a null pointer, and there is no text to free.
  _finish({ status, text }, spec) {
    if (status !== 0) throw new PelorinError(status, spec);
    return text;
  }
}

// describe(cls[, member[, toolPath]]): the class as Invoke sees it, the
// document `pelorin-call --describe --json` prints (its schema is in
// docs/pelorin-call.md): each member's signatures, the counts of values
// they take, each parameter's type and the JSON it takes, what the result
// gives, and a ready call text. It runs the release's pelorin-call.exe of
// this process's architecture (beside Pelorin.dll, in x86/ or x64/), or
// `toolPath`: describing needs the library's discovery code, which the DLL
// does not export (its one export is Invoke), and in a process of its own the
// class is created without touching this process's objects or its threads'
// COM apartments. A class that cannot be created, or has no type
// information, gives a document whose `problem` says so; a member the class
// does not have throws, naming the members whose names are near.
function defaultToolPath() {
  return path.join(path.dirname(defaultDllPath()), 'pelorin-call.exe');
}

// Bun for Windows has been seen to lose a child's piped standard output (under
// Wine, with the test suite running beside it: exit code 0 and no text, in
// about one run in four), where Node.js loses none; in Bun the program
// writes into a file instead, read once it has ended.
function outputFile() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorin-'));
  const file = path.join(folder, 'describe.json');
  const fd = fs.openSync(file, 'w');
  return {
    fd,
    read() {
      try {
        fs.closeSync(fd);
        return fs.readFileSync(file, 'utf8');
      } finally {
        fs.unlinkSync(file);
        fs.rmdirSync(folder);
      }
    },
  };
}

function describe(cls, member, toolPath) {
  const { execFileSync } = require('node:child_process');
  if (typeof cls !== 'string' || (member !== undefined && typeof member !== 'string')) {
    throw new TypeError('describe(cls[, member[, toolPath]]) takes strings');
  }
  if (toolPath === undefined) toolPath = defaultToolPath();
  const args = ['--describe', '--json', cls];
  if (member !== undefined) args.push(member);
  const file = process.versions.bun ? outputFile() : undefined;
  let stdout = '';
  let failure;
  try {
    const printed = execFileSync(toolPath, args, {
      encoding: 'utf8', windowsHide: true, stdio: ['ignore', file ? file.fd : 'pipe', 'pipe'] });
    if (!file) stdout = printed;
  } catch (error) {
    failure = error;
    if (!file && typeof error.stdout === 'string') stdout = error.stdout;
  } finally {
    if (file) stdout = file.read();
  }
  // Exit code 1 with a document: the class cannot be called at all.
  if (failure === undefined || (failure.status === 1 && stdout.startsWith('{'))) {
    return JSON.parse(stdout);
  }
  const said = typeof failure.stderr === 'string' ? failure.stderr.trim() : '';
  throw new Error(said || `${toolPath} failed: ${failure.message}`);
}

let shared;
// The Pelorin.dll of this process's architecture, loaded at the first call
// and kept; open() gives a handle of your own, to a path of your choice.
function sharedDll() {
  if (shared === undefined) shared = new Pelorin();
  return shared;
}

module.exports = {
  invoke: (spec, args) => sharedDll().invoke(spec, args),
  invokeAsync: (spec, args) => sharedDll().invokeAsync(spec, args),
  open: (dllPath) => new Pelorin(dllPath),
  defaultDllPath,
  describe,
  Pelorin,
  PelorinError,
};
