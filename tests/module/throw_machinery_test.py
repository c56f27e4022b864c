#!/usr/bin/python3
"""Fails when the shipped Pelorin.dll links the C++ exception machinery.

Usage: throw_machinery_test.py --arch x86|x64 LINK_MAP

Nothing in the DLL throws, so none of the runtime's code for throwing,
catching and unwinding may be in it: a throw would start the runtime's
emulated thread-local storage (a TLS slot and a lock that no unload gives
back), and at 32-bit the unwinder would register the module's unwind tables
at every load, with a MinGW host's own unwinder when the host has
libgcc_s_dw2-1.dll loaded. Each symbol below is defined only by that
machinery; the map of the shipped DLL's link (which the stripped file no
longer says) must define none of them. For each one found the test names
the archive member that defines it and the references that brought it in.
"""

import argparse
import sys

from link_map import LinkMap

# The runtime's throw and catch (libstdc++'s eh_*.o), its personality
# routines (one per unwinding scheme: DWARF at 32-bit, SEH at 64-bit), the
# unwinder (libgcc's unwind-*.o), the emulated thread-local storage that
# the exception globals live in, and the registration of DWARF unwind tables.
MACHINERY = [
    "__cxa_throw", "__cxa_rethrow", "__cxa_allocate_exception",
    "__cxa_begin_catch", "__cxa_end_catch", "__cxa_get_globals",
    "__gxx_personality_v0", "__gxx_personality_seh0", "__gxx_personality_sj0",
    "_Unwind_RaiseException", "_Unwind_Resume", "_Unwind_SjLj_RaiseException",
    "__emutls_get_address",
    "__register_frame_info",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=["x86", "x64"], required=True)
    parser.add_argument("map")
    args = parser.parse_args()

    link_map = LinkMap(args.map)
    missing = link_map.missing_dll_symbols()
    if missing or not link_map.members:
        print(f"FAIL {args.map}: not a readable link map of Pelorin.dll "
              f"(not found: {', '.join(missing) or 'archive members'})")
        return 1
    print(f"read {args.map} ({args.arch}): {len(link_map.symbols)} symbols, "
          f"{len(link_map.members)} archive members")

    found = [name for name in MACHINERY if name in link_map.symbols]
    for name in found:
        address, defined_in = link_map.symbols[name]
        print(f"FAIL {name} is linked in, at {address:#x}, from {defined_in}")
        for step in link_map.why_taken(defined_in):
            print(f"       {step}")
    if found:
        print(f"FAIL the DLL links the exception machinery: {len(found)} of "
              f"{len(MACHINERY)} of its symbols")
        return 1
    print(f"ok   none of the exception machinery's {len(MACHINERY)} symbols is linked in")
    return 0


if __name__ == "__main__":
    sys.exit(main())
