#!/usr/bin/python3
"""Says where two files that should be the same bytes differ:

    differing_bytes.py FIRST SECOND [LABEL]

Exits 0 when they are the same, 1 otherwise, after printing the first
differing bytes (offset, the two values) and, for a PE file, the field or
section each lies in: the PE header's TimeDateStamp and CheckSum, the export
directory's TimeDateStamp, a section and the offset in it. For two zip
archives it names the entries that differ (missing, in another place,
another time, other permissions, other contents) and the differing bytes of
each differing entry's contents the same way.

Runs with Debian's /usr/bin/python3, which has python3-pefile.
"""

import io
import sys
import zipfile

import pefile

SHOWN = 8  # differing bytes printed per file


def pe_fields(data):
    """(start, end, name) of the header fields and sections of a PE file,
    or [] for another kind of file."""
    try:
        pe = pefile.PE(data=data, fast_load=True)
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    except pefile.PEFormatError:
        return []
    structures = [("DOS header", pe.DOS_HEADER), ("PE header", pe.FILE_HEADER),
                  ("optional header", pe.OPTIONAL_HEADER)]
    structures += [(f"data directory {entry.name}", entry)
                   for entry in pe.OPTIONAL_HEADER.DATA_DIRECTORY]
    structures += [("section header " + section.Name.rstrip(b"\0").decode(), section)
                   for section in pe.sections]
    export = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if export is not None:
        structures.append(("export directory", export.struct))
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if resources is not None:
        structures.append(("resource directory", resources.struct))
    for debug in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        structures.append(("debug directory", debug.struct))
    fields = []
    for owner, structure in structures:
        start = structure.get_file_offset()
        names = [keys[0] for keys in structure.__keys__]
        offsets = [structure.get_field_absolute_offset(name) for name in names]
        ends = offsets[1:] + [start + structure.sizeof()]
        fields += [(begin, end, f"{owner} {name}")
                   for name, begin, end in zip(names, offsets, ends)]
    for section in pe.sections:
        begin = section.PointerToRawData
        name = section.Name.rstrip(b"\0").decode()
        fields.append((begin, begin + section.SizeOfRawData, f"section {name}"))
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.Size:
        fields.append((security.VirtualAddress, security.VirtualAddress + security.Size,
                       "certificate table (the signature)"))
    return fields


def where(fields, offset):
    # The narrowest field holding the offset: a header field before the
    # section it describes.
    holding = [(end - begin, begin, name) for begin, end, name in fields
               if begin <= offset < end]
    if not holding:
        return ""
    _, begin, name = min(holding)
    return f"  {name}+0x{offset - begin:x}" if name.startswith("section") else f"  {name}"


def compare_bytes(first, second, label):
    """Prints how two byte strings differ; True when they do."""
    if first == second:
        return False
    if len(first) != len(second):
        print(f"{label}: {len(first)} bytes, the other {len(second)} bytes")
    fields = pe_fields(first)
    offsets = [i for i in range(min(len(first), len(second))) if first[i] != second[i]]
    print(f"{label}: {len(offsets)} differing bytes"
          + (f", the first {SHOWN}" if len(offsets) > SHOWN else "") + ":")
    for offset in offsets[:SHOWN]:
        print(f"  offset 0x{offset:06x} ({offset}): 0x{first[offset]:02x} vs "
              f"0x{second[offset]:02x}{where(fields, offset)}")
    return True


def compare_archives(first, second, label):
    """Names the entries of two zip archives that differ."""
    with zipfile.ZipFile(io.BytesIO(first)) as one, zipfile.ZipFile(io.BytesIO(second)) as other:
        names = [info.filename for info in one.infolist()]
        other_names = [info.filename for info in other.infolist()]
        if names != other_names:
            print(f"{label}: the entries differ in name or order")
            for index, (a, b) in enumerate(zip(names, other_names)):
                if a != b:
                    print(f"  entry {index}: {a} vs {b}")
                    break
            for name in sorted(set(names) ^ set(other_names)):
                print(f"  only in {'the first' if name in names else 'the second'}: {name}")
        for name in sorted(set(names) & set(other_names)):
            a, b = one.getinfo(name), other.getinfo(name)
            if a.date_time != b.date_time:
                print(f"{label}: {name}: time {a.date_time} vs {b.date_time}")
            if a.external_attr != b.external_attr:
                print(f"{label}: {name}: permissions {a.external_attr >> 16:o} vs "
                      f"{b.external_attr >> 16:o}")
            if a.compress_type != b.compress_type or a.extra != b.extra:
                print(f"{label}: {name}: compression or extra fields differ")
            if a.CRC != b.CRC or a.file_size != b.file_size:
                compare_bytes(one.read(name), other.read(name), f"{label}: {name}")


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    first = open(sys.argv[1], "rb").read()
    second = open(sys.argv[2], "rb").read()
    label = sys.argv[3] if len(sys.argv) == 4 else sys.argv[1]
    if first == second:
        return 0
    if zipfile.is_zipfile(io.BytesIO(first)) and zipfile.is_zipfile(io.BytesIO(second)):
        compare_archives(first, second, label)
    compare_bytes(first, second, label)
    return 1


if __name__ == "__main__":
    sys.exit(main())
