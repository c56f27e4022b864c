'use strict';
// Pelorin.dll from Node.js, through koffi: call COM Automation objects by
// late binding with no compiler and no native add-on of your own.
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

const fs = require('node:fs');
const path = require('node:path');
const koffi = require('koffi');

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

// ole32's CoTaskMemFree, which frees every result text; loaded once.
let coTaskMemFree;
function freeResult(pointer) {
  if (coTaskMemFree === undefined) {
    coTaskMemFree = koffi.load('ole32.dll').func('void __stdcall CoTaskMemFree(void *pv)');
  }
  coTaskMemFree(pointer);
}

// Text as the DLL reads it: UTF-8 bytes ending in a NUL. A string goes as
// koffi writes it, in UTF-8 with a NUL; it must be well-formed, since a lone
// surrogate has no UTF-8. A Buffer (or any Uint8Array) is passed as its
// bytes with a NUL added, so a host can send text that is not UTF-8.
function nulTerminated(text, what) {
  if (typeof text === 'string') {
    if (typeof text.isWellFormed === 'function' && !text.isWellFormed()) {
      throw new TypeError(`the ${what} holds a lone surrogate, which UTF-8 cannot carry`);
    }
    return text;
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
    this._library = koffi.load(dllPath);
    // The 32-bit export is __cdecl (the caller pops the arguments); 64-bit
    // Windows has one calling convention, and koffi ignores the word there.
    this._invoke = this._library.func('__cdecl', 'Invoke', 'int32_t',
                                      ['const char *', 'const char *', '_Inout_ void **']);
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
    const status = this._invoke(call.spec, call.json, call.out);
    return this._finish(status, call, spec);
  }

  // The same call on one of koffi's worker threads; the promise settles as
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
      this._invoke.async(call.spec, call.json, call.out, (error, status) => {
        this._running--;
        this._pending--;
        if (error) {
          reject(error);
        } else {
          try {
            resolve(this._finish(status, call, spec));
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
    this._invoke = () => {
      throw new Error(`${this.path} was unloaded`);
    };
  }

  _prepare(spec, args) {
    if (this._library === null) throw new Error(`${this.path} was unloaded`);
    // out starts as a null pointer: the DLL writes it only when text comes back.
    return { spec: nulTerminated(spec, 'call text'), json: parameterText(args), out: [null] };
  }

  _finish(status, call, spec) {
    const text = call.out[0];
    if (status !== 0) {
      // On any other status the DLL leaves *out as it was.
      throw new PelorinError(status, spec);
    }
    if (text === null) return undefined;
    try {
      return koffi.decode(text, 'char', -1);
    } finally {
      freeResult(text);
    }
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

function describe(cls, member, toolPath) {
  const { execFileSync } = require('node:child_process');
  if (typeof cls !== 'string' || (member !== undefined && typeof member !== 'string')) {
    throw new TypeError('describe(cls[, member[, toolPath]]) takes strings');
  }
  if (toolPath === undefined) toolPath = defaultToolPath();
  const args = ['--describe', '--json', cls];
  if (member !== undefined) args.push(member);
  let stdout;
  try {
    stdout = execFileSync(toolPath, args, { encoding: 'utf8', windowsHide: true,
                                            stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    // Exit code 1 with a document: the class cannot be called at all.
    if (error.status === 1 && typeof error.stdout === 'string' && error.stdout.startsWith('{')) {
      return JSON.parse(error.stdout);
    }
    const said = typeof error.stderr === 'string' ? error.stderr.trim() : '';
    throw new Error(said || `${toolPath} failed: ${error.message}`);
  }
  return JSON.parse(stdout);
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
