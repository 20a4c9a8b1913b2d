#!/usr/bin/env python3
"""Points a linked PE file's load configuration directory at the structure a symbol names.

GNU ld fills that directory from the symbol _load_config_used only from binutils 2.42 on; the
linker of Debian 12 (2.40) leaves it empty. This step, run after the link, takes the symbol's
address from the linker's map, and writes the directory: the structure's address relative to the
image, and as size the structure's first field (its own size, which the loader reads as a
version), then the header's checksum anew. A directory that the linker has filled already must
say the same, or the step fails.

usage: set_load_config.py PE MAP SYMBOL
"""
import re
import struct
import sys

LOAD_CONFIG_DIRECTORY = 10


def pe_checksum(data, checksum_offset):
    """The PE header checksum: 16-bit one's-complement sum of the file, its own field as zero,
    plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for at in (checksum_offset, checksum_offset + 2):  # the field itself counts as zero
        total -= struct.unpack_from("<H", padded, at)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    pe_path, map_path, symbol = sys.argv[1:]
    with open(map_path, encoding="latin-1") as f:
        text = f.read()
    found = re.search(r"^\s+0x([0-9a-f]+)\s+%s$" % re.escape(symbol), text, re.M)
    base = re.search(r"^\s+0x[0-9a-f]+\s+__image_base__ = 0x([0-9a-f]+)$", text, re.M)
    if not found or not base:
        sys.exit("set_load_config: %s or the image base is not in %s" % (symbol, map_path))
    rva = int(found.group(1), 16) - int(base.group(1), 16)

    data = bytearray(open(pe_path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    pe32_plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
    directory = optional + (112 if pe32_plus else 96) + 8 * LOAD_CONFIG_DIRECTORY
    offset = None
    for i in range(sections):
        vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
        if va <= rva < va + min(vsize, raw_size):
            offset = raw_ptr + rva - va
    if offset is None:
        sys.exit("set_load_config: %s at %#x lies in no section's file data" % (symbol, rva))
    size = struct.unpack_from("<I", data, offset)[0]
    if size < 8:
        sys.exit("set_load_config: %s gives a size of %d bytes" % (symbol, size))
    present = struct.unpack_from("<II", data, directory)
    if present != (0, 0) and present != (rva, size):
        sys.exit("set_load_config: the linker set the directory to %#x, %d bytes; %s says %#x, %d"
                 % (present[0], present[1], symbol, rva, size))
    struct.pack_into("<II", data, directory, rva, size)
    struct.pack_into("<I", data, optional + 64, pe_checksum(bytes(data), optional + 64))
    with open(pe_path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
