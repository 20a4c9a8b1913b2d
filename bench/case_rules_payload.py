#!/usr/bin/env python3
"""Writes a stored payload of empty files for timing the extraction's letter-case rules.

usage: case_rules_payload.py OUT COUNT (kept|plain)

The payload holds COUNT empty files f00000.dat, ... in one folder, and after each of them one more
entry: with "kept", the kept settings file's name in one of its letter cases (TESSZIP.SET,
tesszip.set, TessZip.Set, ...), so that every second entry must find the settings file in any case
among COUNT files; with "plain", another empty file g00000.dat, the peer with the same count of
entries and the same payload size (both names are 10 and 11 characters). No build can make the
first (it refuses names equal but for case), hence this generator.
"""

import struct
import sys
import zlib

MARKER = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00])
MAIN_HEADER = bytes.fromhex("cf90730000" "0d00" "000000000000")
END_BLOCK = bytes.fromhex("04b07b00000700")
TIME_1980 = 0x00210000
KEPT = "TESSZIP.SET"


def entry(name):
    raw = name.encode("latin-1")
    head_size = 32 + len(raw)
    body = bytes([0x74]) + struct.pack("<HHIIBIIBBHI", 0x8000, head_size, 0, 0, 2, 0, TIME_1980,
                                       20, 0x30, len(raw), 0x20) + raw
    return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body


def case_of(name, i):
    """The name with letter i's bits choosing upper or lower case for each letter."""
    letters = [k for k, c in enumerate(name) if c.isalpha()]
    chars = list(name)
    for bit, k in enumerate(letters):
        chars[k] = chars[k].lower() if (i >> (bit % len(letters))) & 1 else chars[k].upper()
    return "".join(chars)


def main():
    out, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    parts = [MARKER, MAIN_HEADER]
    for i in range(count):
        parts.append(entry("f%05d.dat" % i))
        if kind == "kept":
            parts.append(entry(case_of(KEPT, i % 1024)))
        else:
            parts.append(entry("g%06d.dat" % i))
    parts.append(END_BLOCK)
    with open(out, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()
