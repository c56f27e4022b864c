// The Node host's declarations (hosts/node/index.d.ts) as a TypeScript
// user writes against them: compiled with tsc --noEmit by types_test.sh.
// Each @ts-expect-error line is a use the declarations must refuse.
import { defaultDllPath, describe, invoke, invokeAsync, open, Pelorin, PelorinError } from 'pelorin';
import type { Arguments, CallText, Description, StatusName } from 'pelorin';

const path: string | undefined = invoke('BuildPath|Scripting.FileSystemObject', ['C:\\dir', 'file.txt']);
const none: string | undefined = invoke('GetTempName|Scripting.FileSystemObject');
const bytes: string | undefined = invoke(new Uint8Array([0x41]), new Uint8Array([0x5b, 0x5d]));
const nothing: string | undefined = invoke('Count|Scripting.Dictionary', null);
const later: Promise<string | undefined> = invokeAsync('GetExtensionName|Scripting.FileSystemObject', ['a.gz']);

const dll: Pelorin = open(defaultDllPath());
const own = new Pelorin('C:\\Pelorin\\x64\\Pelorin.dll');
const where: string = own.path;
dll.invoke('Add|Scripting.Dictionary', ['key', 1, true, null, { nested: [1] }]);
void dll.invokeAsync('Count|Scripting.Dictionary').then((text) => text?.length);
dll.unload();

try {
  invoke('BuildPath|Scripting.FileSystemObject', ['C:\\dir']);
} catch (error) {
  if (error instanceof PelorinError) {
    const status: number = error.status;
    const hex: string = error.hex;
    const code: StatusName | `0x${string}` = error.code;
    const names: readonly string[] = error.names;
    const spec: CallText = error.spec;
    const message: string = error.message;
    if (error.code === 'DISP_E_BADPARAMCOUNT' || error.code === '0x800A0035') void [status, hex, names, spec, message];
    void code;
  }
}
const made = new PelorinError(-2147352562, 'X|Y');
const args: Arguments = ['a', 2];

const described: Description = describe('Scripting.Dictionary', 'Add');
const calls: (string | null)[] = described.members.flatMap((m) => m.signatures.map((s) => s.call));
const widths: (number | undefined)[] = described.members[0].signatures[0].parameters.map((p) => p.json.bits);
if (described.problem === null && described.created) void [calls, widths, described.creation.created];
// @ts-expect-error the class is a string
describe(5);

// @ts-expect-error the call text is a string or bytes
invoke(42);
// @ts-expect-error the arguments are an array, bytes or nothing, not a JSON string
invoke('BuildPath|Scripting.FileSystemObject', '["a","b"]');
// @ts-expect-error the result is text or nothing, never a number
const count: number = invoke('Count|Scripting.Dictionary');
// @ts-expect-error a code is a status name or a hex text
const wrong: PelorinError['code'] = 'E_NOSUCHNAME';
// @ts-expect-error the status is read-only
made.status = 0;
// @ts-expect-error open takes a path
open(1);

void [path, none, bytes, nothing, later, where, args, count, wrong];
