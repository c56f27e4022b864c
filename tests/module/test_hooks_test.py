#!/usr/bin/python3
"""Fails when the shipped Pelorin.dll links anything that exists only for tests.

Usage: test_hooks_test.py LINK_MAP

The library's test hooks are named ...ForTesting; tests reach the code they
test through the static libraries, never through the DLL. The map of the
shipped DLL's link (which the stripped file no longer says) must define no
symbol with that in its name. The link drops sections nothing reaches, so a
hook that nothing in the DLL calls is not in it either.
"""

import sys

from link_map import LinkMap

MARK = "ForTesting"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    link_map = LinkMap(sys.argv[1])
    missing = link_map.missing_dll_symbols()
    if missing:
        print(f"FAIL {sys.argv[1]}: not a readable link map of Pelorin.dll "
              f"(not found: {', '.join(missing)})")
        return 1
    found = sorted(name for name in link_map.symbols if MARK in name)
    for name in found:
        address, defined_in = link_map.symbols[name]
        print(f"FAIL {name} is linked in, at {address:#x}, from {defined_in}")
    if found:
        return 1
    print(f"ok   none of the map's {len(link_map.symbols)} symbols has {MARK} in its name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
