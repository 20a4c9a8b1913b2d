#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from payloads that `setupkit build` makes.

usage: make_seeds.py SETUPKIT OUTDIR

Builds a few small product folders into payloads in each way the tool offers (stored, solid,
separate, encrypted with the fuzz targets' password), and writes:
  OUTDIR/extract/, OUTDIR/walk/   the payloads as they are
  OUTDIR/unpack/                  each payload's compressed entries in the unpack target's layout
                                  (byte 0: count - 1; 6 bytes per entry: size (below 64 KB here)
                                  with the solid and encrypted bits, packed length; then the
                                  packed bytes)
  OUTDIR/tables/                  each compressed entry's first bytes (its table block) in the
                                  tables target's layout, behind a made-up length list
Nothing here is committed: the corpora are made anew from the tool whenever they are needed.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile

PASSWORD = "fuzz"  # the password of fuzz/archive_inputs.h
MARKER = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00])  # the archive marker


def product(folder, seed):
    rng = random.Random(seed)
    os.makedirs(os.path.join(folder, "docs", "deep"))
    words = [b"panel", b"copy", b"move", b"search", b"archive", b"folder", b"\r\n"]
    files = {
        "MRVN.EXE": bytes(rng.randrange(256) for _ in range(600)) + b"\0" * 400,
        "MRVN_DE.HLP": b" ".join(rng.choice(words) for _ in range(500)),
        "MRVN_US.HLP": b" ".join(rng.choice(words) for _ in range(300)),
        "TESSZIP.SET": b"[Morvane]\r\nLanguage=1\r\n",
        "docs/readme.txt": b"read me\r\n" * 20,
        "docs/deep/leaf.bin": bytes(rng.randrange(4) for _ in range(700)),
        "empty.dat": b"",
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def entries(data):
    """(flags, unpack size, packed bytes, method) of every file header, walked as the engine does."""
    at = data.index(MARKER) + len(MARKER)
    at += struct.unpack_from("<H", data, at + 5)[0]
    found = []
    while at + 7 <= len(data):
        kind, flags, head = struct.unpack_from("<BHH", data, at + 2)
        if kind == 0x7B or head < 7:
            break
        size = struct.unpack_from("<I", data, at + 7)[0] if flags & 0x8000 else 0
        if kind == 0x74:
            unpack, method = struct.unpack_from("<I", data, at + 11)[0], data[at + 25]
            found.append((flags, unpack, data[at + head:at + head + size], method))
        at += head + size
    return found


def put24(value):
    return struct.pack("<I", value)[:3]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    setupkit, out = argv
    for sub in ("extract", "walk", "unpack", "tables"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    variants = {"stored": ["--store"], "solid": [], "separate": ["--no-solid"],
                "encrypted": ["--password", PASSWORD],
                "stored-encrypted": ["--store", "--password", PASSWORD]}
    with tempfile.TemporaryDirectory() as work:
        for seed in (1, 2):
            folder = os.path.join(work, "product%d" % seed)
            product(folder, seed)
            for name, options in variants.items():
                payload = os.path.join(work, "%s-%d.bin" % (name, seed))
                subprocess.run([setupkit, "build", folder, "-o", payload] + options, check=True,
                               stdout=subprocess.DEVNULL)
                with open(payload, "rb") as f:
                    data = f.read()
                for sub in ("extract", "walk"):
                    with open(os.path.join(out, sub, os.path.basename(payload)), "wb") as f:
                        f.write(data)
                packed = [e for e in entries(data) if e[3] != 0x30 and e[2]]
                for start in range(0, len(packed), 4):
                    chain = packed[start:start + 4]
                    head = bytes([len(chain) - 1])
                    for k, (flags, unpack, body, _) in enumerate(chain):
                        bits = (0x800000 if flags & 0x10 and k > 0 else 0) | \
                               (0x400000 if flags & 0x04 else 0)
                        head += put24((unpack & 0xFFFF) | bits) + put24(len(body))
                    seed_name = "%s-%d-%d.bin" % (name, seed, start)
                    with open(os.path.join(out, "unpack", seed_name), "wb") as f:
                        f.write(head + b"".join(body for _, _, body, _ in chain))
                    if "encrypted" not in name:
                        first = chain[0][2][:400]
                        lengths = bytes([173]) + bytes(random.Random(start).randrange(9)
                                                       for _ in range(174))
                        with open(os.path.join(out, "tables", seed_name), "wb") as f:
                            f.write(lengths + first + first)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
