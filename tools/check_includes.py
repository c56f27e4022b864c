#!/usr/bin/python3
"""Checks that every #include of the sources follows the arrows of the house:

    module/   -> bridge/, include/
    bridge/   -> automation/, text/, include/
    automation/ -> (the platform's headers only)
    text/     -> (the standard library, the compiler's x86 intrinsics, RapidJSON and
                  fast_float only: no Windows or COM)
    include/  -> (the public header stands alone)
    tools/    -> include/, and automation/, bridge/, text/ for pelorin-call's
                 describer and its explanation of a failed call (the call itself
                 reaches the library through the export, as hosts do)
    bench/    -> bridge/, automation/, text/, include/ (never tests/)
    tests/    -> anything; tests/host and tests/module, which load the DLL
                 as hosts do, the public header and tests/ only

Every folder may include its own files. RapidJSON and fast_float stay inside text/ (and
the tests and the benchmark, which use RapidJSON as a reference). Nothing outside tests/ includes
tests/.

Usage: check_includes.py [ROOT]   (ROOT: the repository, by default the
parent of this script's folder). Prints each include against the arrows and
exits 1 if there is one.
"""

import os
import re
import sys

SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp")
FOLDERS = ["module", "bridge", "automation", "text", "include", "tools", "bench", "tests"]

# What each folder may include besides its own files.
ALLOWED = {
    "module": {"bridge", "include"},
    "bridge": {"automation", "text", "include"},
    "automation": set(),
    "text": set(),
    "include": set(),
    "tools": {"include", "automation", "bridge", "text"},
    "bench": {"bridge", "automation", "text", "include"},
    "tests": {"module", "bridge", "automation", "text", "include", "tools", "bench"},
}
# Subfolders held to a narrower rule than their folder.
HOST_TESTS = {"tests/host", "tests/module"}

# The headers of the C++17 standard library and the C headers it includes.
STANDARD_HEADERS = set("""
algorithm any array atomic bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt complex condition_variable csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
exception execution filesystem forward_list fstream functional future initializer_list
iomanip ios iosfwd iostream istream iterator limits list locale map memory
memory_resource mutex new numeric optional ostream queue random ratio regex
scoped_allocator set shared_mutex sstream stack stdexcept streambuf string
string_view system_error thread tuple type_traits typeindex typeinfo unordered_map
unordered_set utility valarray variant vector
assert.h ctype.h errno.h float.h inttypes.h limits.h locale.h math.h setjmp.h
signal.h stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h time.h wchar.h
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relative):
    """The top folder of a path relative to the root, or None."""
    top = relative.split("/", 1)[0]
    return top if top in FOLDERS else None


def resolve(root, includer, name, quoted):
    """The folder a quoted include names: a path under a top folder, a file of
    the public header's folder, or a file beside the includer."""
    if not quoted:
        return None
    top = name.split("/", 1)[0]
    if top in FOLDERS and "/" in name:
        return top
    if os.path.isfile(os.path.join(root, "include", name)):
        return "include"
    return folder_of(includer)


# The compiler's own headers for x86 instructions, which name no platform.
COMPILER_INTRINSICS = {"cpuid.h", "emmintrin.h", "tmmintrin.h"}


def check_file(root, relative, findings):
    folder = folder_of(relative)
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted = match.group(1) == '"'
            name = match.group(2)
            closing = '"' if quoted else ">"
            where = f"{relative}:{number}: #include {match.group(1)}{name}{closing}"
            target = resolve(root, relative, name, quoted)
            if target is None:
                # A system header.
                parser = name.startswith(("rapidjson/", "fast_float/"))
                reference = folder == "bench" and name.startswith("rapidjson/")
                if parser and folder not in ("text", "tests") and not reference:
                    findings.append(f"{where}: RapidJSON and fast_float stay inside text/")
                elif folder == "text" and name not in STANDARD_HEADERS and not parser and \
                        name not in COMPILER_INTRINSICS:
                    findings.append(f"{where}: text/ uses the standard library, "
                                    "the compiler's x86 intrinsics, RapidJSON and fast_float only, "
                                    "no Windows or COM header")
                elif folder == "include" and relative.endswith("pelorin.h") and \
                        name not in ("stdint.h",):
                    findings.append(f"{where}: the public header needs <stdint.h> only")
                continue
            if target == folder:
                continue
            if any(relative.startswith(host + "/") for host in HOST_TESTS):
                if target not in ("include", "tests"):
                    findings.append(f"{where}: a test that loads the DLL as a host "
                                    "reaches the library through the public header only")
                continue
            if target not in ALLOWED[folder]:
                findings.append(f"{where}: {folder}/ does not include {target}/")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    findings = []
    files = 0
    for folder in FOLDERS:
        for directory, subfolders, names in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(directory, name)
                    check_file(root, os.path.relpath(path, root).replace(os.sep, "/"), findings)
                    files += 1
    for finding in findings:
        print(finding)
    print(f"include check: {files} files, "
          f"{len(findings)} include(s) against the arrows")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
