// Pelorin.dll from Node.js (through koffi) and Bun (through bun:ffi): call
// COM Automation objects by late binding. The interface of index.js.
//
//   import { invoke, PelorinError } from 'pelorin';
//   invoke('BuildPath|Scripting.FileSystemObject', ['C:\\dir', 'file.txt']);
//   // 'C:\\dir\\file.txt'

/**
 * A call text: `'Method|Class'`, the class a ProgID or a braced CLSID. A
 * string goes as UTF-8 (it must hold no lone surrogate); a `Buffer` or any
 * `Uint8Array` goes byte for byte.
 */
export type CallText = string | Uint8Array;

/**
 * The arguments, in declaration order: an array, sent as `JSON.stringify`
 * writes it (`NaN`, `Infinity` and `undefined` become `null`, a `BigInt`
 * throws); a `Buffer` or `Uint8Array` holding the JSON text itself; or
 * nothing, for no arguments.
 */
export type Arguments = readonly unknown[] | Uint8Array | null | undefined;

/** The first name of each status the library reports of its own. */
export type StatusName =
  | 'PELORIN_STATUS_EMPTY_CLASS_TEXT'
  | 'PELORIN_STATUS_BAD_PARAMETER_TEXT'
  | 'PELORIN_STATUS_NO_TEXT_FORM'
  | 'E_INVALIDARG'
  | 'E_OUTOFMEMORY'
  | 'E_POINTER'
  | 'E_UNEXPECTED'
  | 'DISP_E_TYPEMISMATCH'
  | 'DISP_E_OVERFLOW'
  | 'DISP_E_BADPARAMCOUNT'
  | 'DISP_E_EXCEPTION';

/** A call that ended with a status other than 0. */
export class PelorinError extends Error {
  constructor(status: number, spec: CallText);
  readonly name: 'PelorinError';
  /** The status as `Invoke` returned it, a signed 32-bit integer. */
  readonly status: number;
  /** The status as eight hex digits: `'0x8002000E'`. */
  readonly hex: string;
  /**
   * The status's first name, or its hex for a server's `HRESULT` the library
   * has no name for.
   */
  readonly code: StatusName | `0x${string}`;
  /**
   * Every name of the status (two statuses share 1, two share 3); empty for
   * a server's own `HRESULT`.
   */
  readonly names: readonly string[];
  /** The call text. */
  readonly spec: CallText;
}

/** One loaded `Pelorin.dll`. */
export class Pelorin {
  /**
   * Loads the DLL at `dllPath` (by default {@link defaultDllPath}); loading
   * a file already loaded gives the same module.
   */
  constructor(dllPath?: string);
  /** The file loaded. */
  readonly path: string;
  /**
   * Calls a method on this thread. Returns the result text, or `undefined`
   * when the method returns nothing; throws a {@link PelorinError} for any
   * status but 0, a `TypeError` for arguments of another kind. Every result
   * text is freed with `CoTaskMemFree` before it returns.
   */
  invoke(spec: CallText, args?: Arguments): string | undefined;
  /**
   * The same call on one of koffi's worker threads (in Bun, on the
   * handle's Worker thread); settles as {@link invoke} returns or throws.
   */
  invokeAsync(spec: CallText, args?: Arguments): Promise<string | undefined>;
  /**
   * Gives this handle's load back; throws while its asynchronous calls run.
   * The DLL goes away when every handle to it is unloaded; objects it made
   * live on until the process ends.
   */
  unload(): void;
}

/**
 * Calls a method through the `Pelorin.dll` of the process's architecture,
 * loaded at the first call and kept. See {@link Pelorin.invoke}.
 */
export function invoke(spec: CallText, args?: Arguments): string | undefined;

/** {@link invoke} asynchronously. See {@link Pelorin.invokeAsync}. */
export function invokeAsync(spec: CallText, args?: Arguments): Promise<string | undefined>;

/** A handle of your own to the DLL at `dllPath` (by default {@link defaultDllPath}). */
export function open(dllPath?: string): Pelorin;

/**
 * The `Pelorin.dll` of the process's architecture: in `x86/` or `x64/`
 * beside the module (the package's layout), or two folders up (the release
 * archive's). Throws when there is none, or off 32-bit and 64-bit Windows.
 */
export function defaultDllPath(): string;

/**
 * The class as `Invoke` sees it: the document `pelorin-call --describe
 * --json CLASS [MEMBER]` prints (its schema is in docs/pelorin-call.md), from
 * the release's `pelorin-call.exe` of the process's architecture, beside its
 * `Pelorin.dll`, or from `toolPath`. It runs in a process of its own. A class
 * that cannot be created, or offers no type information, gives a document
 * whose `problem` says so; a member the class lacks throws an `Error` naming
 * the near names; arguments that are not strings throw a `TypeError`.
 */
export function describe(cls: string, member?: string, toolPath?: string): Description;

/** What `describe` gives; docs/pelorin-call.md has every field. */
export interface Description {
  /** The class text as given. */
  class: string;
  /** The HRESULTs of `CLSIDFromString`, `CoInitialize`, `CoCreateInstance`, as `'0x%08X'` texts. */
  creation: { classText: string; startup: string; created: string };
  created: boolean;
  /** `GetTypeInfo`'s HRESULT; `null` when nothing was created. */
  typeInformation: string | null;
  typeName: string | null;
  /** Why no member of the class can be called, or `null`. */
  problem: string | null;
  members: DescribedMember[];
}

export interface DescribedMember {
  name: string;
  signatures: DescribedSignature[];
}

export interface DescribedSignature {
  kind: 'method' | 'property get' | 'property put' | 'property putref';
  invokeKind: 1 | 2 | 4 | 8;
  memberId: number;
  restricted: boolean;
  required: number;
  full: number;
  /** The numbers of values a call reaches it with. */
  counts: number[];
  /** Indices of this member's signatures tried first with as many values. */
  triedAfter: number[];
  parameters: DescribedParameter[];
  result: { type: string; vt: number; kind: 'nothing' | 'text' | 'status4' | 'variant'; text: string };
  callable: boolean;
  notCallable: string | null;
  /** The ready call text, with placeholders to fill in, or `null`. */
  call: string | null;
}

export interface DescribedParameter {
  name: string;
  type: string;
  vt: number;
  direction: 'value' | 'reference' | 'out';
  optional: boolean;
  default: string | null;
  vararg: boolean;
  json: {
    kind: 'integer' | 'number' | 'string' | 'boolean' | 'amount' | 'date' | 'any' | 'null' | 'none';
    /** An integer's width and range (64-bit bounds read as the nearest double). */
    bits?: number;
    min?: number;
    max?: number;
    text: string;
  };
  placeholder: string;
}
