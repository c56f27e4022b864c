#!/usr/bin/python3
"""Checks the form of a built Pelorin.dll against the form of its
architecture: headers, export table, imports, resources and (with --signed)
the Authenticode certificate table.

Usage: pe_file_test.py --arch x86|x64 PATH [--signed]
       pe_file_test.py --arch x86|x64 --imports-only PATH
                                       (pelorin-call.exe: its imports only)

Runs with Debian's /usr/bin/python3, which has python3-pefile. Prints one line
per group of checks and exits 1 if any check fails.
"""

import sys
import xml.etree.ElementTree as ElementTree

import pefile

# Every function the shipped files may import, per library: each one checked
# by hand to be exported by that library on the oldest Windows of the file's
# architecture. A library or function that is not here fails the check until
# it has been checked the same way and added. The posix-thread runtime's
# imports (GetTickCount64, which XP lacks, among them) and any DLL of the C++
# runtime or of winpthread are therefore refused.
#
# x86: Windows XP SP3 and Server 2003. Microsoft's documented minimum is
# Windows 2000 or older for all of them; none is among the Vista-only exports.
XP_SP3_FUNCTIONS = {
    "kernel32.dll": {
        "CloseHandle", "CreateSemaphoreW", "DeleteCriticalSection",
        "EnterCriticalSection", "FormatMessageW", "FreeLibrary",
        "GetCommandLineW", "GetConsoleMode", "GetCurrentProcess",
        "GetCurrentProcessId", "GetCurrentThreadId",
        "GetLastError", "GetModuleFileNameW", "GetModuleHandleA",
        "GetModuleHandleW", "GetProcAddress", "GetStartupInfoA", "GetStdHandle",
        "GetSystemTimeAsFileTime",
        "InitializeCriticalSection", "InitializeCriticalSectionAndSpinCount",
        "IsDBCSLeadByteEx", "LeaveCriticalSection", "LoadLibraryA",
        "LoadLibraryW", "LocalFree", "MultiByteToWideChar",
        "QueryPerformanceCounter", "ReleaseSemaphore",
        "SetLastError", "SetUnhandledExceptionFilter", "Sleep",
        "TerminateProcess", "TlsAlloc",
        "TlsFree", "TlsGetValue", "TlsSetValue", "VirtualProtect",
        "VirtualQuery", "WaitForSingleObject", "WideCharToMultiByte",
        "WriteConsoleW", "WriteFile", "lstrlenW",
    },
    "msvcrt.dll": {
        "__getmainargs", "__initenv", "__mb_cur_max", "__p__acmdln",
        "__p__commode", "__p__fmode", "__set_app_type", "__setusermatherr",
        "_amsg_exit", "_assert", "_cexit", "_close", "_errno", "_exit",
        "_initterm", "_iob", "_lock", "_onexit", "_open", "_read", "_unlock",
        "_write", "abort", "atoi",
        "calloc", "exit", "fprintf", "fputc", "fputs", "free", "fwrite",
        "localeconv", "malloc", "memchr", "memcmp", "memcpy", "memmove",
        "memset", "realloc", "setlocale", "signal", "strchr", "strcmp",
        "strerror", "strlen", "strncmp", "vfprintf", "wcslen",
    },
    "ole32.dll": {"CLSIDFromString", "CoCreateInstance", "CoInitialize",
                  "CoTaskMemAlloc", "CoTaskMemFree", "CoTaskMemRealloc"},
    "oleaut32.dll": {"SysAllocString", "SysAllocStringLen", "SysFreeString",
                     "SysStringLen", "VariantClear", "VariantInit"},
    "shell32.dll": {"CommandLineToArgvW"},
    # pelorin-call.exe only: the stack protector's runtime picks its guard
    # value with these (the DLL has a guard of its own; DLL_LIBRARIES).
    "advapi32.dll": {"CryptAcquireContextA", "CryptGenRandom", "CryptReleaseContext"},
}
# x64: Windows XP x64 and Server 2003 x64 (5.2). The x86 list without the
# x86-only msvcrt accessors (__p__acmdln, __p__commode, __p__fmode; x64 has
# the variables themselves), plus what the x64 runtime uses in their place
# and for table-based (SEH) unwinding: RaiseException and the Rtl* unwinding
# functions of kernel32 (documented minimum Windows XP; on x64 kernel32
# forwards them and __C_specific_handler to ntdll), msvcrt's
# ___lc_codepage_func, ___mb_cur_max_func, __iob_func, _acmdln, _commode and
# _fmode. Each was checked in ReactOS's Server 2003 export definition files
# for kernel32 and msvcrt, where none carries a Vista-or-later tag.
XP_X64_FUNCTIONS = {dll: set(functions) for dll, functions in XP_SP3_FUNCTIONS.items()}
XP_X64_FUNCTIONS["msvcrt.dll"] -= {"__p__acmdln", "__p__commode", "__p__fmode"}
XP_X64_FUNCTIONS["kernel32.dll"] |= {
    "RaiseException", "RtlCaptureContext", "RtlLookupFunctionEntry",
    "RtlUnwindEx", "RtlVirtualUnwind", "__C_specific_handler",
}
XP_X64_FUNCTIONS["msvcrt.dll"] |= {
    "___lc_codepage_func", "___mb_cur_max_func", "__iob_func", "_acmdln",
    "_commode", "_fmode",
}

# Exports that neither Windows XP SP3 nor XP x64 has, named as such when they turn up
# (the posix-thread runtime brings the first).
NOT_ON_XP = {
    "GetTickCount64", "InitializeSRWLock", "AcquireSRWLockExclusive",
    "AcquireSRWLockShared", "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
    "InitializeConditionVariable", "SleepConditionVariableCS",
    "SleepConditionVariableSRW", "WakeConditionVariable",
    "WakeAllConditionVariable", "InitOnceExecuteOnce",
    "InitializeCriticalSectionEx", "FlsAlloc", "FlsFree", "FlsGetValue",
    "FlsSetValue", "CreateEventExW", "CreateSemaphoreExW",
}
# Of COM, the DLL uses only what the library's own code calls.
DLL_COM_FUNCTIONS = {
    "ole32.dll": {"CLSIDFromString", "CoInitialize", "CoCreateInstance",
                  "CoTaskMemAlloc", "CoTaskMemRealloc"},
    "oleaut32.dll": {"SysAllocString", "SysAllocStringLen", "SysFreeString",
                     "SysStringLen", "VariantInit", "VariantClear"},
}
# The DLL's libraries: those of the runtime and of COM, nothing for a console.
DLL_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll"}

# The form of each architecture's file.
FORMS = {
    "x86": {
        "machine": "IMAGE_FILE_MACHINE_I386",
        "magic": pefile.OPTIONAL_HEADER_MAGIC_PE,
        "kind": "PE32 i386",
        "characteristics": ("IMAGE_FILE_DLL", "IMAGE_FILE_EXECUTABLE_IMAGE",
                            "IMAGE_FILE_32BIT_MACHINE"),
        "dll_characteristics": ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                                "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"),
        "version": (5, 1),
        "fixup": "IMAGE_REL_BASED_HIGHLOW",
        "functions": XP_SP3_FUNCTIONS,
        "oldest": "Windows XP SP3 / Server 2003",
    },
    "x64": {
        "machine": "IMAGE_FILE_MACHINE_AMD64",
        "magic": pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS,
        "kind": "PE32+ AMD64",
        # High-entropy randomisation places the image above 4 GB, which the
        # loader does only for an image that handles such addresses.
        "characteristics": ("IMAGE_FILE_DLL", "IMAGE_FILE_EXECUTABLE_IMAGE",
                            "IMAGE_FILE_LARGE_ADDRESS_AWARE"),
        "dll_characteristics": ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                                "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA",
                                "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"),
        "version": (5, 2),
        "fixup": "IMAGE_REL_BASED_DIR64",
        "functions": XP_X64_FUNCTIONS,
        "oldest": "Windows XP x64 / Server 2003 x64",
    },
}

LANG_EN_US = 1033
TITLE_ID = 103
TITLE = "Pelorin"
MANIFEST_ID = 2  # the id the loader reads for a DLL's own manifest

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
# Every element the manifest may have, by local name, each exactly once.
MANIFEST_ELEMENTS = [
    "assembly", "trustInfo", "security", "requestedPrivileges",
    "requestedExecutionLevel", "application", "windowsSettings", "dpiAware",
]

WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002
OID_SIGNED_DATA = bytes.fromhex("06092a864886f70d010702")  # 1.2.840.113549.1.7.2

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
    return condition


def report(group, summary, before):
    status = "ok  " if len(failures) == before else "FAIL"
    print(f"{status} {group}: {summary}")
    for message in failures[before:]:
        print(f"       - {message}")


def directory(pe, index):
    return pe.OPTIONAL_HEADER.DATA_DIRECTORY[index]


def section_of(pe, rva):
    for section in pe.sections:
        if section.contains_rva(rva):
            return section
    return None


def check_headers(pe, form):
    before = len(failures)
    header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    chars = pefile.IMAGE_CHARACTERISTICS
    dll_chars = pefile.DLL_CHARACTERISTICS
    expect(header.Machine == pefile.MACHINE_TYPE[form["machine"]],
           f"machine 0x{header.Machine:04x}, want {form['machine']}")
    expect(optional.Magic == form["magic"],
           f"optional header magic 0x{optional.Magic:x}, want {form['kind']}")
    for flag in form["characteristics"]:
        expect(header.Characteristics & chars[flag], f"{flag} not set")
    expect(not header.Characteristics & chars["IMAGE_FILE_RELOCS_STRIPPED"],
           "IMAGE_FILE_RELOCS_STRIPPED set")
    expect(optional.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
           f"subsystem {optional.Subsystem}, want Windows GUI (2)")
    os_version = (optional.MajorOperatingSystemVersion,
                  optional.MinorOperatingSystemVersion)
    subsystem_version = (optional.MajorSubsystemVersion,
                         optional.MinorSubsystemVersion)
    want = form["version"]
    expect(os_version == want, f"OS version {os_version}, want {want}")
    expect(subsystem_version == want,
           f"subsystem version {subsystem_version}, want {want}")
    for flag in form["dll_characteristics"]:
        expect(optional.DllCharacteristics & dll_chars[flag], f"{flag} not set")

    # Dynamic base means nothing without base relocations to apply, of the
    # architecture's own pointer size.
    relocations = directory(pe, pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"])
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    fixups = sum(1 for block in blocks for entry in block.entries
                 if entry.type == pefile.RELOCATION_TYPE[form["fixup"]])
    expect(relocations.Size > 0 and fixups > 0, f"no {form['fixup']} base relocations")
    expect(pe.verify_checksum(), "header checksum does not match the file")
    report("file form",
           f"{'PE32+' if optional.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 'PE32'} "
           f"machine 0x{header.Machine:04x} DLL, subsystem {optional.Subsystem} "
           f"{subsystem_version[0]}.{subsystem_version[1]}, "
           f"OS {os_version[0]}.{os_version[1]}, "
           f"DllCharacteristics 0x{optional.DllCharacteristics:04x}, "
           f"{len(blocks)} relocation blocks / {fixups} {form['fixup'][16:]} fixups, "
           f"checksum 0x{optional.CheckSum:08x}", before)


def check_exports(pe):
    before = len(failures)
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if not expect(exports is not None, "no export directory"):
        report("exports", "none", before)
        return
    name = pe.get_string_at_rva(exports.struct.Name).decode("ascii", "replace")
    expect(name == "Pelorin.dll", f"export directory name {name!r}")
    expect(exports.struct.Base == 1, f"ordinal base {exports.struct.Base}")
    expect(exports.struct.NumberOfFunctions == 1,
           f"{exports.struct.NumberOfFunctions} functions in the address table")
    expect(exports.struct.NumberOfNames == 1,
           f"{exports.struct.NumberOfNames} names")
    listed = []
    for symbol in exports.symbols:
        symbol_name = symbol.name.decode("ascii", "replace") if symbol.name else None
        section = section_of(pe, symbol.address)
        where = section.Name.rstrip(b"\0").decode() if section else "?"
        listed.append(f"{symbol.ordinal} {symbol_name} -> {where}+0x{symbol.address:x}")
        expect(symbol_name == "Invoke" and symbol.ordinal == 1,
               f"export {symbol.ordinal} {symbol_name!r}, want 1 'Invoke'")
        expect(symbol.forwarder is None, f"{symbol_name} is forwarded")
        executable = section is not None and (
            section.Characteristics
            & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"])
        expect(executable, f"{symbol_name} is not in code (data export?)")
    report("exports", f"{name}, base {exports.struct.Base}, [{'; '.join(listed)}]",
           before)


def check_imports(pe, form, libraries, restricted):
    """Every import on the form's list of functions checked for the oldest
    Windows of the architecture; the libraries limited to `libraries` (all
    of the list's when None) and the functions of `restricted` to its
    lists."""
    before = len(failures)
    functions, oldest = form["functions"], form["oldest"]
    if libraries is None:
        libraries = set(functions)
    expect(directory(pe, pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]).Size == 0,
           "delay-load imports present")
    expect(directory(pe, pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"]).Size == 0,
           "bound imports present")
    listed = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace")
        listed.append(f"{dll}({len(entry.imports)})")
        checked = functions.get(dll.lower())
        if not expect(checked is not None and dll.lower() in libraries,
                      f"imports {dll}, not one of {sorted(libraries)}"):
            continue
        allowed = restricted.get(dll.lower())
        for function in entry.imports:
            function_name = (function.name.decode("ascii", "replace")
                             if function.name else f"#{function.ordinal}")
            expect(function_name not in NOT_ON_XP,
                   f"{dll} function {function_name} does not exist on {oldest}")
            expect(function_name in checked or function_name in NOT_ON_XP,
                   f"{dll} function {function_name} is not on the list checked "
                   f"for {oldest}")
            if allowed is not None and function_name in checked:
                expect(function_name in allowed,
                       f"{dll} function {function_name}, which the library's code does not call")
    report("imports", " ".join(listed) + "; every function on the list checked "
           f"for {oldest} (no GetTickCount64, no winpthread)", before)


def resource_entries(pe):
    """Yields (type, id, language, data entry) for every resource leaf."""
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        for resource in kind.directory.entries:
            for language in resource.directory.entries:
                yield (kind.name and str(kind.name) or kind.id,
                       resource.name and str(resource.name) or resource.id,
                       language.id, language.data)


def resource_bytes(pe, data):
    return pe.get_data(data.struct.OffsetToData, data.struct.Size)


def check_string_table(pe, entries):
    """String ids n*16-16 .. n*16-1 live in block n, each as a length-prefixed
    UTF-16 string; only 103 may be present."""
    for _, block_id, _, data in entries:
        raw = resource_bytes(pe, data)
        offset = 0
        for index in range(16):
            if not expect(offset + 2 <= len(raw), f"string block {block_id} truncated"):
                return
            length = int.from_bytes(raw[offset:offset + 2], "little")
            text = raw[offset + 2:offset + 2 + 2 * length].decode("utf-16-le", "replace")
            offset += 2 + 2 * length
            string_id = (block_id - 1) * 16 + index
            if string_id == TITLE_ID:
                expect(text == TITLE, f"string {TITLE_ID} is {text!r}")
            else:
                expect(length == 0, f"extra string {string_id} {text!r}")


def local_name(element):
    return element.tag.rpartition("}")[2]


def check_manifest(pe, entries):
    for _, _, _, data in entries:
        try:
            root = ElementTree.fromstring(resource_bytes(pe, data))
        except ElementTree.ParseError as error:
            expect(False, f"manifest is not XML: {error}")
            return
        expect(root.tag == f"{{{ASM_V1}}}assembly", f"manifest root {root.tag}")
        expect(root.get("manifestVersion") == "1.0",
               f"manifestVersion {root.get('manifestVersion')!r}")
        names = sorted(local_name(element) for element in root.iter())
        expect(names == sorted(MANIFEST_ELEMENTS),
               f"manifest elements {names} (dependencies or other additions?)")
        by_name = {local_name(element): element for element in root.iter()}
        level = by_name.get("requestedExecutionLevel")
        if expect(level is not None, "no requestedExecutionLevel"):
            expect(level.get("level") == "asInvoker", f"level {level.get('level')!r}")
            expect(level.get("uiAccess") == "false",
                   f"uiAccess {level.get('uiAccess')!r}")
        dpi = by_name.get("dpiAware")
        if expect(dpi is not None, "no dpiAware"):
            expect((dpi.text or "").strip() == "true", f"dpiAware {dpi.text!r}")


def check_resources(pe):
    before = len(failures)
    entries = list(resource_entries(pe))
    kinds = {}
    for kind, resource_id, language, data in entries:
        kinds.setdefault(kind, []).append((kind, resource_id, language, data))
        expect(language == LANG_EN_US,
               f"resource {kind}/{resource_id} in language {language}")
    rt_string = pefile.RESOURCE_TYPE["RT_STRING"]
    rt_manifest = pefile.RESOURCE_TYPE["RT_MANIFEST"]
    expect(set(kinds) == {rt_string, rt_manifest},
           f"resource types {sorted(map(str, kinds))}, want RT_STRING and RT_MANIFEST only")
    strings = kinds.get(rt_string, [])
    manifests = kinds.get(rt_manifest, [])
    expect([e[1] for e in strings] == [TITLE_ID // 16 + 1],
           f"string blocks {[e[1] for e in strings]}")
    expect([e[1] for e in manifests] == [MANIFEST_ID],
           f"manifest ids {[e[1] for e in manifests]}")
    check_string_table(pe, strings)
    check_manifest(pe, manifests)
    listed = " ".join(f"{pefile.RESOURCE_TYPE.get(kind, kind)}/{resource_id}/{language}"
                      for kind, resource_id, language, _ in entries)
    report("resources", f"{listed}; string {TITLE_ID} = {TITLE!r}; manifest "
           "1.0 asInvoker uiAccess=false dpiAware=true, no dependency", before)


def check_certificates(pe, raw, signed):
    before = len(failures)
    security = directory(pe, pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"])
    if not signed:
        expect(security.Size == 0, "unsigned build carries a certificate table")
        report("certificate table", "none (unsigned build)", before)
        return
    # The table's address is a file offset, not an RVA: it lies after the
    # image, outside every section.
    start, size = security.VirtualAddress, security.Size
    if not expect(size > 0 and start + size <= len(raw), "no certificate table"):
        report("certificate table", "missing", before)
        return
    expect(start + size == len(raw), "certificate table is not at the end of the file")
    expect(start % 8 == 0, "certificate table not 8-byte aligned")
    listed = []
    offset = start
    while offset + 8 <= start + size:
        length = int.from_bytes(raw[offset:offset + 4], "little")
        revision = int.from_bytes(raw[offset + 4:offset + 6], "little")
        kind = int.from_bytes(raw[offset + 6:offset + 8], "little")
        blob = raw[offset + 8:offset + length]
        listed.append(f"{length} bytes rev 0x{revision:04x} type 0x{kind:04x}")
        expect(revision == WIN_CERT_REVISION_2_0, f"revision 0x{revision:04x}")
        expect(kind == WIN_CERT_TYPE_PKCS_SIGNED_DATA, f"type 0x{kind:04x}")
        # DER: a SEQUENCE whose first element is the signedData content type.
        expect(blob[:1] == b"\x30" and OID_SIGNED_DATA in blob[:32],
               "certificate is not PKCS#7 signed data")
        if not expect(length >= 8, "certificate entry of length < 8"):
            break
        offset += (length + 7) & ~7
    expect(len(listed) == 1, f"{len(listed)} certificate entries")
    report("certificate table", f"at 0x{start:x}: {'; '.join(listed)}", before)


def main():
    args = sys.argv[1:]
    signed = "--signed" in args
    imports_only = "--imports-only" in args
    args = [arg for arg in args if arg not in ("--signed", "--imports-only")]
    arch = None
    if len(args) >= 2 and args[0] == "--arch":
        arch = args[1]
        args = args[2:]
    if arch not in FORMS or len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    form = FORMS[arch]
    with open(args[0], "rb") as file:
        raw = file.read()
    pe = pefile.PE(data=raw)
    print(f"{args[0]} ({len(raw)} bytes), checked as {arch}")
    if imports_only:
        check_imports(pe, form, None, {})
    else:
        check_headers(pe, form)
        check_exports(pe)
        check_imports(pe, form, DLL_LIBRARIES, DLL_COM_FUNCTIONS)
        check_resources(pe)
        check_certificates(pe, raw, signed)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
