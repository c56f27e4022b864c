"""Reads the link map GNU ld writes with -Wl,-Map: which archive members the
link took and for which reference, and where each symbol was placed. The
shipped DLL is stripped, so its map is what still says what went into it.
"""

import re

# An input section's line: address, size, the file it came from.
_INPUT_SECTION = re.compile(r"^\s*(?:\S+\s+)?(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*)$")
# A symbol's line: address, then (after a wide gap) its name, or an
# assignment "name = value".
_SYMBOL = re.compile(r"^\s+(0x[0-9a-f]+)\s{2,}(\S.*)$")


class LinkMap:
    """members:   archive member -> (referring file, symbol), or
                  (None, "--whole-archive") for members taken whole
       symbols:   name -> (address, input file that defines it)
       assigned:  name -> value, for the linker script's assignments
    """

    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        self.members = {}
        self.symbols = {}
        self.assigned = {}
        self._read_members(lines)
        self._read_memory_map(lines)

    def missing_dll_symbols(self):
        """Those of the symbols every link of Pelorin.dll defines that this map
        does not: a map that lacks any was not read, and proves nothing."""
        return [name for name in ("Invoke", "__stack_chk_guard") if name not in self.symbols]

    def _read_members(self, lines):
        try:
            start = lines.index("Archive member included to satisfy reference by file (symbol)")
        except ValueError:
            return
        member = None
        for line in lines[start + 1:]:
            if line.startswith(("Discarded input sections", "Allocating common symbols",
                                "Memory Configuration")):
                break
            if not line.strip():
                continue
            if not line[0].isspace():
                # A short member name has its reference on the same line.
                parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
                member = parts[0]
                if len(parts) == 1:
                    continue
                line = parts[1]
            if member is None:
                continue
            reference = line.strip()
            if reference == "(--whole-archive)":
                self.members[member] = (None, "--whole-archive")
            else:
                match = re.match(r"^(.*?) \((.*)\)$", reference)
                if match:
                    self.members[member] = (match.group(1), match.group(2))
            member = None

    def _read_memory_map(self, lines):
        try:
            start = lines.index("Linker script and memory map")
        except ValueError:
            return
        current_file = None
        for line in lines[start + 1:]:
            section = _INPUT_SECTION.match(line)
            if section and not section.group(3).startswith("0x"):
                current_file = section.group(3).strip()
                continue
            symbol = _SYMBOL.match(line)
            if not symbol:
                if line and not line[0].isspace():
                    current_file = None
                continue
            name = symbol.group(2).strip()
            assignment = re.match(r"^(\S+) = (0x[0-9a-f]+)", name)
            if assignment:
                self.assigned[assignment.group(1)] = int(assignment.group(2), 16)
            elif " = " not in name and not name.startswith(("PROVIDE", "ASSERT", ".")):
                self.symbols.setdefault(name, (int(symbol.group(1), 16), current_file))

    def why_taken(self, member):
        """The chain of references that brought `member` into the link, from
        the member back to the first file that is not an archive member."""
        chain = []
        seen = set()
        while member in self.members and member not in seen:
            seen.add(member)
            referrer, symbol = self.members[member]
            if referrer is None:
                chain.append(f"{member} (taken whole)")
                break
            chain.append(f"{member} for {symbol}, referenced by {referrer}")
            member = referrer
        return chain
