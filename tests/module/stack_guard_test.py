#!/usr/bin/python3
"""Checks that the shipped Pelorin.dll picks a stack guard of its own at
every load: the guard as the loaded module holds it is neither the value the
file starts it with nor the same in two processes. A guard left at its
built-in value would be known to whoever can read the file, and an overrun
that writes it back would go unnoticed.

Usage: stack_guard_test.py LINK_MAP DLL WINE PROBE

LINK_MAP is the DLL's link map (it names the guard's place, which the
stripped file does not); PROBE is stack_guard_probe.exe, which loads the DLL
beside it and prints the guard.
"""

import subprocess
import sys

import pefile

from link_map import LinkMap

GUARD = "__stack_chk_guard"
PROCESSES = 2


def guard_in_process(wine, probe, rva):
    run = subprocess.run([wine, probe, f"{rva:x}"], capture_output=True, text=True,
                         timeout=120)
    words = run.stdout.split()
    if run.returncode != 0 or len(words) != 2 or words[0] != "guard":
        print(f"FAIL the probe ended with {run.returncode}: {run.stdout.strip()} "
              f"{run.stderr.strip()}")
        return None
    return int(words[1], 16)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    map_path, dll, wine, probe = sys.argv[1:]
    link_map = LinkMap(map_path)
    pe = pefile.PE(dll, fast_load=True)
    image_base = pe.OPTIONAL_HEADER.ImageBase
    if link_map.assigned.get("__image_base__") != image_base or GUARD not in link_map.symbols:
        print(f"FAIL {map_path} is not the map of {dll} (image base, {GUARD})")
        return 1
    rva = link_map.symbols[GUARD][0] - image_base
    size = 8 if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 4
    built_in = int.from_bytes(pe.get_data(rva, size), "little")
    print(f"{GUARD} at offset {rva:#x}, {size} bytes; the file starts it as {built_in:#x}")

    guards = []
    for _ in range(PROCESSES):
        guard = guard_in_process(wine, probe, rva)
        if guard is None:
            return 1
        print(f"loaded in a process: {guard:#x}")
        guards.append(guard)

    failed = False
    for guard in guards:
        if guard == built_in or guard == 0:
            print(f"FAIL the loaded module's guard is {guard:#x}, the value it starts with")
            failed = True
    if len(set(guards)) != len(guards):
        print(f"FAIL {PROCESSES} processes have the same guard")
        failed = True
    if not failed:
        print(f"ok   each of {PROCESSES} processes picked a guard of its own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
