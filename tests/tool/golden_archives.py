#!/usr/bin/env python3
"""Independent generator of test archives for setupkit, and the checker of what setupkit did.

Every case is an archive written here byte by byte, together with the outcome that extracting,
testing or listing it must have: files with their bytes, modification times and read-only bits,
paths that must not exist, the exit status and the extraction status.  Nothing here is shared
with the C++ reader, decoder, cipher or writer, on purpose: a misreading made once in the C++
reader and again in the C++ writer passes every round trip, but not these archives.

The container is written by golden_format, compressed entries symbol by symbol by golden_stream
(with a model of the decoder that knows the bytes they decode to), encrypted ones with
golden_cipher. This file holds the archives of the cases, the case tables and the checker.

Usage:
  golden_archives.py OUTDIR [--group container|stream]
      write the archives, the expected results and OUTDIR/cases.tsv
      (one line per case: name, command, archive, extra arguments; tab separated)
  golden_archives.py prepare OUTDIR RUNDIR
      create RUNDIR/<case>, the target folder of every case, with the files that must be
      there beforehand
  golden_archives.py check OUTDIR RUNDIR
      compare what setupkit did (RUNDIR/<case>.code, .out, .err and the folder) with the
      expectations; prints every difference, exit status 1 if there is any

Run setupkit with TZ=UTC: file times are stamped as local time.
"""

import json
import os
import random
import shutil
import stat
import sys
import zlib

sys.dont_write_bytecode = True  # no cache files beside the sources
from golden_cipher import Cipher  # noqa: E402
from golden_format import (  # noqa: E402
    ARCHIVE_MARKER, ATTR_ARCHIVE, ATTR_DIRECTORY, ATTR_READONLY, ATTR_VOLUME, Archive,
    FLAG_CONTINUED_PREV, FLAG_DIRECTORY, FLAG_ENCRYPTED, FLAG_SOLID, HOST_DOS, HOST_UNIX,
    OLD_MARKER, OLD_STUB_SIGNATURE, SCAN_LIMIT, TIMES, TYPE_END_OF_ARCHIVE, TYPE_FILE, TYPE_SUB,
    block, target_path,
    u16, u32, u8)
from golden_stream import (  # noqa: E402
    CHANNEL_SIZE, DIST_BASE, DIST_BITS, LEN_BASE, LEN_BITS, MAIN_SIZE, SHORT_BASE, SHORT_BITS,
    SYM_MATCH, SYM_RECENT, SYM_REPEAT, SYM_SHORT, SYM_TABLE, WINDOW, Coverage, DecoderModel,
    PackedEntry, balanced_lengths, full_tables, huffman_lengths, length_list, ordinary_bonus,
    pick_distance, random_ops, recent_bonus, skewed_lengths)


# ================================================================================================
# Archives of compressed and encrypted entries
# ================================================================================================

class StreamArchive(Archive):
    """An archive of compressed entries over one decoder model, in archive order."""

    def __init__(self, cov, seed, password=None, **kw):
        super().__init__(**kw)
        self.model, self.cov, self.password = DecoderModel(), cov, password
        self.rng = random.Random(seed)

    def begin(self, solid):
        return PackedEntry(self.model, solid, self.rng, self.cov)

    def packed(self, name, e, encrypt=False, method=0x33, **finish):
        align = 16 if encrypt else 1
        data, size, out = e.finish(align=align, **finish)
        flags = (FLAG_SOLID if e.solid else 0) | (FLAG_ENCRYPTED if encrypt else 0)
        if encrypt:
            data = Cipher(self.password).encrypt(data)
        self.entry(name, data, out, unpack_size=size, flags=flags, method=method)

    def stored_encrypted(self, name, content):
        padded = content + bytes(-len(content) % 16)
        self.entry(name, Cipher(self.password).encrypt(padded), content, flags=FLAG_ENCRYPTED)


def chain_archive(cov):
    """Table blocks and match kinds over a solid chain: every main symbol kind, every length and
    short slot, every repeat-length slot, bonuses, tables with and without the keep flag (also
    a multimedia one), trailing table blocks, entries that start without a table block or with
    symbol 269, a stored entry in between, a non-solid entry in the middle, a language file."""
    a = StreamArchive(cov, 11)
    rng = a.rng

    e = a.begin(solid=False)
    e.table(**full_tables(rng), cl="balanced")
    for value in rng.sample(range(256), 256):
        e.literal(value)
    for i in range(28):  # every length slot, at distances inside what was written
        e.match(LEN_BASE[i] + 3 + rng.randrange(1 << LEN_BITS[i]), rng.randint(1, len(e.out)))
    for j in range(8):  # every short slot, lowest and highest distance
        e.short(SHORT_BASE[j] + 1)
        e.short(SHORT_BASE[j] + (1 << SHORT_BITS[j]))
    e.match(5, 1)  # distance 1 repeats the last byte
    e.match(40, 3)  # a pattern copy at a distance shorter than the length
    e.repeat()
    e.repeat()
    for r in range(28):  # every repeat-length slot, through all four recent distances
        e.recent(r % 4 + 1, LEN_BASE[r] + 2 + rng.randrange(1 << LEN_BITS[r])
                 + recent_bonus(e.recent_distance(r % 4 + 1)))
    random_ops(e, rng, count=200)
    e.table(**full_tables(rng), keep=True)  # differences mod 16 to the block before
    random_ops(e, rng, count=200)
    e.table(**full_tables(rng, "balanced"), keep=False, cl="skewed")
    random_ops(e, rng, count=150)
    a.packed("CHAIN\\E1.BIN", e, trailing=dict(full_tables(rng), keep=True))

    e = a.begin(solid=True)  # no table block: decodes with the trailing one of E1
    random_ops(e, rng, count=100)
    for d in range(48):  # every distance slot, far ones reaching into the zero-filled window
        dist = DIST_BASE[d] + 1 + rng.randrange(1 << DIST_BITS[d])
        e.match(rng.randint(3, 200) + ordinary_bonus(dist), dist)
    random_ops(e, rng, until=len(e.out) + 300_000, literal_runs=(1, 2), weights=(30, 60, 2, 3, 5))
    for dist, length in ((8191, 10), (8192, 11), (262143, 12), (262144, 14)):
        e.match(length, dist)
    for dist in (255, 256, 257, 8191, 8192, 262143, 262144):
        e.match(3 + ordinary_bonus(dist), dist)
        e.recent(1, 10 + recent_bonus(dist))
        e.recent(1, 2 + recent_bonus(dist))  # the shortest recent match at that distance
    random_ops(e, rng, count=100)
    a.packed("CHAIN\\E2.BIN", e)

    a.stored("CHAIN\\STORED.TXT", b"stored entries leave the decoder alone\r\n" * 20)

    e = a.begin(solid=True)
    # Starts with 269 under E1's trailing tables; then a main code with every length 1 to 15.
    deep = [ord(c) for c in "abcdefghij"] + [SYM_REPEAT, SYM_RECENT, SYM_SHORT, SYM_TABLE,
                                             SYM_MATCH, SYM_MATCH + 5]
    tables = full_tables(rng)
    tables["main"] = length_list(MAIN_SIZE, skewed_lengths(deep, rng))
    e.table(**tables, keep=True, cl="skewed")
    for _ in range(3):
        for s in rng.sample(deep, len(deep)):
            if s < 256:
                e.literal(s)
            elif s == SYM_MATCH or s == SYM_MATCH + 5:
                dist = pick_distance(e, rng)
                e.match(3 + (s - SYM_MATCH) + ordinary_bonus(dist), dist)
    random_ops(e, rng, count=150)
    e.multimedia_table([length_list(CHANNEL_SIZE, huffman_lengths(range(CHANNEL_SIZE), rng)),
                        length_list(CHANNEL_SIZE, balanced_lengths(range(0, 257, 3), rng))])
    random_ops(e, rng, count=60)  # the main tables are those before the multimedia block
    e.table(**full_tables(rng, rep_symbols=20), keep=True, overrun=True)
    random_ops(e, rng, count=150)
    e.match(100, pick_distance(e, rng))
    a.packed("CHAIN\\E3.BIN", e)

    e = a.begin(solid=True)
    random_ops(e, rng, count=150)
    a.packed("MRVN_DE.HLP", e)

    e = a.begin(solid=True)  # nothing due: only the table block behind it is read
    a.packed("CHAIN\\ZERO.BIN", e, trailing=dict(full_tables(rng), keep=True))

    e = a.begin(solid=True)
    random_ops(e, rng, count=200)
    a.packed("CHAIN\\E4.BIN", e, trap=True)

    e = a.begin(solid=True)  # history and tables run on from E4
    e.repeat()
    e.recent(2, 30)
    random_ops(e, rng, count=150)
    a.packed("CHAIN\\E5.BIN", e)

    e = a.begin(solid=False)  # a clean window and history in the middle of the archive
    e.table(**full_tables(rng), keep=True)  # the keep flag against a cleared length store
    e.repeat()  # copies nothing, but puts distance 0 into the history
    e.recent(1, 40)  # distance 0: the window's own (zeroed) bytes
    for value in b"fresh":
        e.literal(value)
    e.match(50, 20_000)  # before this entry's first byte: zeros, not the bytes of E5
    random_ops(e, rng, count=200)
    a.packed("CHAIN\\E6.BIN", e)

    e = a.begin(solid=False)  # nothing due, yet the window is cleared and the table read
    e.table(**full_tables(rng, "balanced"))
    a.packed("CHAIN\\RESET.BIN", e)

    e = a.begin(solid=True)
    e.match(30, 1000)  # the cleared window
    random_ops(e, rng, count=100)
    a.packed("CHAIN\\E7.BIN", e)

    a.stored("CHAIN\\LAST.TXT", b"last entry\r\n")
    return a.finish()


def overshoot_archive(cov):
    """A match that runs 99 bytes past the last byte its entry claims, with the CRC taken over all
    the decoder makes: written, the entry is of another size than it claims, and fails. Skipped, it
    is decoded whole into no file, and the solid entry after it matches into the bytes beyond."""
    a = StreamArchive(cov, 47)
    rng = a.rng
    e = a.begin(solid=False)
    e.table(**full_tables(rng))
    random_ops(e, rng, count=200)
    a.packed("OVER\\FIRST.BIN", e)
    e = a.begin(solid=True)
    random_ops(e, rng, count=100)
    due = len(e.out) + 1
    e.match(100, pick_distance(e, rng))  # runs 99 bytes past the last byte due
    a.packed("MRVN_DE.HLP", e, unpack_size=due)
    e = a.begin(solid=True)
    e.match(60, 80)  # reaches back into the 99 bytes beyond the claim
    random_ops(e, rng, count=100)
    a.packed("OVER\\AFTER.BIN", e)
    return a.finish()


def window_archive(cov):
    """More than a window of output in one solid chain: the first entry ends with a literal at
    the window's last byte, matches reach a whole window back, and a flush wraps."""
    a = StreamArchive(cov, 23)
    rng = a.rng

    e = a.begin(solid=False)
    e.table(**full_tables(rng, "balanced"))
    random_ops(e, rng, until=WINDOW - 600, literal_runs=(1, 3), weights=(25, 70, 1, 2, 2))
    while len(e.out) < WINDOW:
        e.literal(rng.randrange(256))
    a.packed("WINDOW\\W1.BIN", e)

    e = a.begin(solid=True)
    e.match(120, WINDOW)  # the bytes written one window earlier, at the same place
    for d in range(48):
        dist = DIST_BASE[d] + 1 + rng.randrange(1 << DIST_BITS[d])
        e.match(rng.randint(3, 255) + ordinary_bonus(dist), dist)
    random_ops(e, rng, until=700_000, literal_runs=(1, 3), weights=(25, 70, 1, 2, 2))
    a.packed("WINDOW\\W2.BIN", e)

    e = a.begin(solid=True)
    random_ops(e, rng, until=500_000, literal_runs=(1, 3), weights=(25, 70, 1, 2, 2))
    e.match(200, WINDOW)
    random_ops(e, rng, count=50)
    a.packed("WINDOW\\W3.BIN", e)
    return a.finish()


def encrypted_archive(cov, password, seed):
    """Encrypted entries, compressed and stored, between plain ones of the same solid chain."""
    a = StreamArchive(cov, seed, password=password)
    rng = a.rng
    a.stored("ENC\\README.TXT", b"plain entry before the encrypted ones\r\n")
    # Flagged as encrypted, but versions below 20 are never decrypted.
    a.stored("ENC\\OLDCRYPT.TXT", b"read as it stands\r\n", flags=FLAG_ENCRYPTED, version=15)

    e = a.begin(solid=False)
    e.table(**full_tables(rng))
    random_ops(e, rng, count=300)
    a.packed("ENC\\A.BIN", e, encrypt=True)

    e = a.begin(solid=True)
    random_ops(e, rng, count=300)
    a.packed("ENC\\B.BIN", e, encrypt=True)

    e = a.begin(solid=True)
    random_ops(e, rng, count=100)
    a.packed("ENC\\PLAIN.BIN", e)

    a.stored_encrypted("ENC\\C.TXT", rng.randbytes(40_007))  # beyond one copy buffer

    e = a.begin(solid=True)  # long enough for several refills, with a table block behind it
    random_ops(e, rng, count=30_000, literal_runs=(1, 6), weights=(80, 10, 4, 2, 4))
    a.packed("ENC\\D.BIN", e, encrypt=True, trailing=dict(full_tables(rng), keep=True))

    e = a.begin(solid=True)
    random_ops(e, rng, count=300)
    a.packed("ENC\\E.BIN", e, encrypt=True)
    return a.finish()


def damage_archive(cov):
    a = StreamArchive(cov, 37)
    rng = a.rng
    e = a.begin(solid=False)
    e.table(**full_tables(rng))
    random_ops(e, rng, count=600, weights=(70, 15, 5, 5, 5))
    a.packed("DAMAGE\\D1.BIN", e)
    e = a.begin(solid=True)
    random_ops(e, rng, count=600, weights=(70, 15, 5, 5, 5))
    a.packed("DAMAGE\\D2.BIN", e)
    return a.finish()


def flipped(archive, name, fraction, bit=0x10):
    offset, size = archive.offsets[name]
    data = bytearray(archive.data)
    data[offset + int(size * fraction)] ^= bit
    return bytes(data)


# ================================================================================================
# Cases
# ================================================================================================

PRE_TIME = 946_684_800  # mtime of the files a case puts into the target folder beforehand


def stub(size, seed=5):
    """Pseudo-random bytes without a single 0x52, so that no marker can be found in them."""
    return random.Random(seed).randbytes(size).replace(b"\x52", b"\x53")


class Cases:
    def __init__(self, outdir):
        self.outdir = outdir
        self.rows = []
        self.stores = {}

    def archive(self, key, data, expect=None):
        """Writes an archive and the files its entries must yield; returns its key."""
        with open(os.path.join(self.outdir, "archives", key), "wb") as f:
            f.write(data)
        store = {}
        for i, (path, (content, mtime, ro)) in enumerate(sorted((expect or {}).items())):
            rel = "expect/%s.%d" % (key, i)
            with open(os.path.join(self.outdir, rel), "wb") as f:
                f.write(content)
            store[path] = {"data": rel, "mtime": mtime, "readonly": ro}
        self.stores[key] = store
        return key

    def add(self, name, archive, command="extract", args=(), status=0, written=(), absent=(),
            pre=None, files=None, stderr_has=(), stdout_has=(), stdout_lacks=()):
        """written: paths the run leaves as the archive made them ("all" for every entry's file);
        files: further expected files as path -> {"hex": ...} (bytes the run must not change)."""
        store = self.stores[archive]
        expected = dict(store) if written == "all" else {p: store[p] for p in written}
        expected.update(files or {})
        case = {"command": command, "status": status, "files": expected,
                "absent": list(absent), "pre": pre or {}, "stderr_has": list(stderr_has),
                "stdout_has": list(stdout_has), "stdout_lacks": list(stdout_lacks)}
        with open(os.path.join(self.outdir, "cases", name + ".json"), "w") as f:
            json.dump(case, f, indent=1)
        self.rows.append("\t".join([name, command, "archives/" + archive] + list(args)))

    def write_table(self):
        with open(os.path.join(self.outdir, "cases.tsv"), "w") as f:
            f.write("".join(row + "\n" for row in self.rows))


def pre_file(content):
    return {"hex": content.hex()}


def two_entries(prefix=b"", **kw):
    a = Archive(prefix=prefix, **kw)
    a.stored("FIRST.TXT", b"first entry\r\n")
    a.stored("SECOND\\FILE.TXT", b"second entry, in a folder\r\n" * 3)
    return a.finish()


def three_entries(middle):
    """A.TXT, then the entry under test made by `middle`, then C.TXT."""
    a = Archive()
    a.stored("A.TXT", b"written before the entry under test\r\n")
    middle(a)
    a.stored("C.TXT", b"after the entry under test\r\n")
    return a.finish()


def container_cases(c):
    rng = random.Random(3)

    a = Archive(comment=b"archive comment skipped with the main header")
    a.stored("ROOT.TXT", b"root file\r\n")
    a.raw(block(TYPE_SUB, 0, data=rng.randbytes(40)))
    a.stored("SUB\\DEEP\\NESTED.TXT", b"folders made only as parents\r\n")
    a.raw(block(0x7A, 0, u16(0), data=rng.randbytes(100)))  # another block type, data passed over
    a.stored("DOCS/README.TXT", b"slashes become separators\r\n")
    a.stored("MIXED/A\\B.TXT", b"both separators\r\n")
    a.entry("EMPTYDIR", b"", None, flags=FLAG_DIRECTORY, attr=ATTR_DIRECTORY)
    a.entry("UNIXDIR", b"", None, flags=FLAG_DIRECTORY, host=HOST_UNIX, attr=0)
    a.stored("READONLY.TXT", b"read-only\r\n", attr=ATTR_ARCHIVE | ATTR_READONLY)
    a.stored("DOSRO.TXT", b"read-only, from a DOS host\r\n", host=HOST_DOS, attr=ATTR_READONLY)
    a.stored("UNIXFILE.TXT", b"unix attributes are replaced\r\n", host=HOST_UNIX,
             attr=ATTR_DIRECTORY | ATTR_READONLY)
    a.stored("OTHERHOST.TXT", b"host 7\r\n", host=7, attr=ATTR_DIRECTORY | ATTR_READONLY)
    a.entry("VOLUME.LBL", b"label", None, attr=ATTR_VOLUME)
    a.stored("EMPTY.TXT", b"")
    a.stored("BIG.BIN", rng.randbytes(100_000))  # several reads of the copy buffer
    a.raw(block(TYPE_SUB, 0, data=b""))
    layout = c.archive("layout.exe", a.finish().data, a.expect)
    c.add("layout", layout, written="all", absent=["EMPTYDIR", "UNIXDIR", "VOLUME.LBL"])
    c.add("layout_test", layout, "test")

    # Finding the archive behind a stub: the scan holds file offsets 7 to 250,005, and the
    # main header's type byte nine places after the marker must be among them.
    small = two_entries()
    small_key = c.archive("at_start.exe", small.data, small.expect)
    c.add("at_start", small_key, written="all")
    for name, size, status in (("stub_200k", 200_000, 0), ("stub_edge_found", SCAN_LIMIT - 9, 0),
                               ("stub_edge_missed", SCAN_LIMIT - 8, 2),
                               ("stub_300k", 300_000, 2)):
        key = c.archive(name + ".exe", stub(size) + small.data, small.expect)
        c.add(name, key, status=status, written="all" if status == 0 else ())
    fake = stub(1000) + ARCHIVE_MARKER + block(0x7A, 0, u16(0) + u32(0)) + stub(500, 6)
    key = c.archive("false_marker.exe", fake + small.data, small.expect)
    c.add("false_marker", key, written="all")
    for name, data in (("no_marker", stub(5000)), ("empty_file", b""),
                       ("short_file", ARCHIVE_MARKER[:6])):
        c.add(name, c.archive(name + ".exe", data), status=2)
    c.add("no_marker_test", "no_marker.exe", "test", status=2)

    # The old marker counts only behind a stub signed at offsets 28..31; its entries carry the
    # rotating 16-bit sum in place of the CRC.
    for name, signed, status in (("old_marker", True, 0), ("old_marker_unsigned", False, 2)):
        prefix = bytearray(stub(100, 7))
        if signed:
            prefix[28:32] = OLD_STUB_SIGNATURE
        a = Archive(prefix=bytes(prefix), marker=OLD_MARKER, main=u8(0) + u16(13) + bytes(6))
        a.checksum = "rotate"
        a.stored("OLD.TXT", b"checked by the rotating sum\r\n" * 7)
        a.stored("OLDER\\DATA.BIN", rng.randbytes(3000))
        c.add(name, c.archive(name + ".exe", a.finish().data, a.expect), status=status,
              written="all" if status == 0 else ())

    # The kept settings file is matched as Windows matches names, without regard to letter case:
    # an entry in another case keeps the user's file too (its letter case stays), and is written
    # only where no case of it stands.
    a = Archive()
    a.stored("TESSZIP.SET", b"settings from the archive\r\n", attr=ATTR_ARCHIVE | ATTR_READONLY)
    a.stored("OTHER.TXT", b"other\r\n")
    kept = c.archive("kept.exe", a.finish().data, a.expect)
    c.add("kept_absent", kept, written="all")
    user = b"the user's own settings\r\n"
    _, mtime, _ = a.expect["TESSZIP.SET"]
    c.add("kept_present", kept, written=["OTHER.TXT"], pre={"TESSZIP.SET": pre_file(user)},
          files={"TESSZIP.SET": {"hex": user.hex(), "mtime": mtime, "readonly": True}})
    a = Archive()
    a.stored("tesszip.set", b"settings in another letter case\r\n")
    a.stored("OTHER.TXT", b"other\r\n")
    other_case = c.archive("kept_other_case.exe", a.finish().data, a.expect)
    c.add("kept_other_case_absent", other_case, written="all")
    _, mtime, _ = a.expect["tesszip.set"]
    c.add("kept_other_case", other_case, written=["OTHER.TXT"], absent=["tesszip.set"],
          pre={"TESSZIP.SET": pre_file(user)},
          files={"TESSZIP.SET": {"hex": user.hex(), "mtime": mtime, "readonly": False}})

    a = Archive()
    names = ["MRVN.EXE", "MRVN_DE.HLP", "mrvn_de.chm", "MRVN_US.HLP", "MRVN_FR.HLP",
             "Mrvn_It.chm", "MRVN_DEU.HLP", "XRVN_DE.HLP", "MRVN_DE", "SUB\\MRVN_DE.HLP",
             "AFTER.TXT"]
    for n in names:
        a.stored(n, ("contents of %s\r\n" % n).encode())
    lang = c.archive("languages.exe", a.finish().data, a.expect)
    everything = [target_path(n) for n in names]
    c.add("languages_all", lang, written="all")
    german = ["MRVN_DE.HLP", "mrvn_de.chm"]
    c.add("languages_skip_de", lang, args=["--skip-pack", "_DE"], absent=german,
          written=[p for p in everything if p not in german],
          pre={"MRVN_DE.HLP": pre_file(b"stale\r\n"), "mrvn_de.chm": pre_file(b"stale\r\n"),
               "MRVN_US.HLP": pre_file(b"replaced\r\n")})
    others = ["MRVN_FR.HLP", "Mrvn_It.chm"]
    c.add("languages_skip_others", lang, args=["--skip-pack", "_??"], absent=others,
          written=[p for p in everything if p not in others],
          pre={"MRVN_FR.HLP": pre_file(b"stale\r\n")})

    key = c.archive("version29.exe", *expectations(three_entries(
        lambda a: a.stored("B.TXT", b"made by a later version\r\n", version=29))))
    c.add("version29", key, status=1, written=["A.TXT"], absent=["B.TXT", "C.TXT"])
    c.add("version29_test", key, "test", status=1)

    def old_version(a):
        a.entry("EMPTY15.TXT", b"", b"", method=0x33, version=15)  # nothing to decode: fine
        a.entry("V15.TXT", rng.randbytes(10), None, unpack_size=10,
                crc=zlib.crc32(b"0123456789"), method=0x33, version=15)
    key = c.archive("old_version.exe", *expectations(three_entries(old_version)))
    c.add("old_version", key, status=3, written=["A.TXT", "EMPTY15.TXT"],
          absent=["V15.TXT", "C.TXT"], stderr_has=["V15.TXT"])

    def corrupt(a):
        good = rng.randbytes(2000)
        bad = bytearray(good)
        bad[777] ^= 0x04
        a.entry("B.TXT", bytes(bad), None, unpack_size=len(good), crc=zlib.crc32(good))
    key = c.archive("corrupt.exe", *expectations(three_entries(corrupt)))
    c.add("corrupt", key, status=3, written=["A.TXT"], absent=["B.TXT", "C.TXT"],
          stderr_has=["B.TXT"])
    c.add("corrupt_test", key, "test", status=3)

    # A stored entry holds exactly its bytes: more packed bytes than the file has fail it.
    # A stored entry with more packed data than its unpack size yields the unpack size; fewer is
    # damage.
    key = c.archive("stored_longer.exe", *expectations(three_entries(
        lambda a: a.entry("B.TXT", b"twelve bytes and data beyond the unpack size", b"twelve bytes",
                          unpack_size=12, crc=zlib.crc32(b"twelve bytes")))))
    c.add("stored_longer", key, written="all")
    key = c.archive("stored_shorter.exe", *expectations(three_entries(
        lambda a: a.entry("B.TXT", b"eleven byte", None, unpack_size=12,
                          crc=zlib.crc32(b"eleven bytes")))))
    c.add("stored_shorter", key, status=3, written=["A.TXT"], absent=["B.TXT", "C.TXT"],
          stderr_has=["B.TXT"])

    # Damage ends the run with status 2 before the damaged block: an archive cut inside an
    # entry's data, and a file header whose head CRC does not match.
    a = three_entries(lambda a: a.stored("B.BIN", rng.randbytes(5000)))
    offset, _ = a.offsets["B.BIN"]
    key = c.archive("truncated.exe", a.data[:offset + 1000], a.expect)
    c.add("truncated", key, status=2, written=["A.TXT"], absent=["B.BIN", "C.TXT"],
          stderr_has=["damaged"])
    right = zlib.crc32(u8(TYPE_FILE)) & 0xFFFF  # any wrong value will do
    key = c.archive("bad_head_crc.exe", *expectations(three_entries(
        lambda a: a.stored("B.TXT", b"a header that was altered\r\n", head_crc=right ^ 0x5A5A))))
    c.add("bad_head_crc", key, status=2, written=["A.TXT"], absent=["B.TXT", "C.TXT"],
          stderr_has=["head checksum"])

    key = c.archive("blocked.exe", *expectations(three_entries(
        lambda a: a.stored("B.TXT", b"cannot be created\r\n"))))
    inside = b"a folder stands where B.TXT should go\r\n"
    c.add("blocked", key, status=1, written=["A.TXT"], absent=["C.TXT"],
          pre={"B.TXT/inside.txt": pre_file(inside)},
          files={"B.TXT/inside.txt": {"hex": inside.hex()}}, stderr_has=["B.TXT"])

    a = Archive()
    a.stored("A.TXT", b"continued from another volume\r\n", flags=FLAG_CONTINUED_PREV)
    a.stored("B.TXT", b"b\r\n")
    c.add("first_continued", c.archive("first_continued.exe", a.finish().data), status=2,
          absent=["A.TXT", "B.TXT"])

    c.add("no_entries", c.archive("no_entries.exe", Archive().finish().data))

    # Flagged as continued in a next volume, the last entry keeps the walk from ending at the
    # end of the blocks; what then happens is open, but the run must end.
    a = Archive()
    a.stored("A.TXT", b"the payload's last entry\r\n", flags=0x0002)
    c.add("continued_next", c.archive("continued_next.exe", a.finish().data, a.expect),
          status=None, written="all")

    # A name that climbs out of the target folder writes nothing outside it.
    a = Archive()
    a.stored("A.TXT", b"inside\r\n")
    a.stored("SUB\\..\\..\\GOLDEN_ESCAPE.TXT", b"outside\r\n")
    key = c.archive("unsafe_name.exe", a.finish().data, a.expect)
    c.add("unsafe_name", key, status=1, written=["A.TXT"], absent=["../GOLDEN_ESCAPE.TXT"],
          stderr_has=["GOLDEN_ESCAPE.TXT"])

    # A head size below the common head is damage, not the end of the walk.
    a = Archive()
    a.stored("A.TXT", b"before the damaged block\r\n")
    a.raw(u16(0) + u8(TYPE_FILE) + u16(0) + u16(5) + bytes(25))
    a.stored("B.TXT", b"never reached\r\n")
    key = c.archive("walk_end.exe", a.finish().data, a.expect)
    c.add("walk_end", key, status=2, written=["A.TXT"], absent=["B.TXT"])

    # The end block 0x7B ends the archive: a second archive appended after it is never read.
    second = Archive()
    second.stored("APPENDED.TXT", b"from an archive appended after the end\r\n")
    a = Archive()
    a.stored("A.TXT", b"the only entry\r\n")
    a.raw(block(TYPE_END_OF_ARCHIVE, 0))
    a.raw(second.finish().data[len(ARCHIVE_MARKER) + 13:])
    key = c.archive("after_end.exe", a.data, a.expect)
    c.add("after_end", key, written=["A.TXT"], absent=["APPENDED.TXT"])
    c.add("after_end_list", key, "list", stdout_has=["A.TXT"], stdout_lacks=["APPENDED.TXT"])

    # A name field of 300 bytes: the reader keeps 259 of them and finds the data from the end of
    # the block. Listed, the name shows cut; extracted, a zero byte ends the text early, so that
    # the target path stays within bounds.
    long_name = "".join(chr(ord("A") + i % 26) for i in range(300))
    a = Archive()
    a.entry(long_name, b"", None, flags=FLAG_DIRECTORY, attr=ATTR_DIRECTORY)
    a.stored("AFTER.TXT", b"found from the end of the block before\r\n")
    key = c.archive("long_name.exe", a.finish().data, a.expect)
    c.add("long_name_list", key, "list", stdout_has=[long_name[:259], "AFTER.TXT"],
          stdout_lacks=[long_name[:260]])
    a = Archive()
    content = b"data behind a 300-byte name field\r\n"
    a.entry("SHORT.TXT\0" + long_name[10:], content, None, time=TIMES[2])
    a.expect["SHORT.TXT"] = (content, TIMES[2][1], False)
    a.stored("AFTER.TXT", b"after the long name field\r\n")
    key = c.archive("long_name_field.exe", a.finish().data, a.expect)
    c.add("long_name_field", key, written="all")


def expectations(archive):
    return archive.data, archive.expect


def stream_cases(c, cov):
    a = chain_archive(cov)
    chain = c.archive("chain.exe", a.data, a.expect)
    c.add("chain", chain, written="all")
    c.add("chain_test", chain, "test")
    c.add("chain_skip_de", chain, args=["--skip-pack", "_DE"], absent=["MRVN_DE.HLP"],
          written=[p for p in a.expect if p != "MRVN_DE.HLP"],
          pre={"MRVN_DE.HLP": pre_file(b"stale\r\n")})

    a = overshoot_archive(cov)
    over = c.archive("overshoot.exe", a.data, a.expect)
    c.add("overshoot", over, status=3, written=["OVER/FIRST.BIN"],
          absent=["MRVN_DE.HLP", "OVER/AFTER.BIN"], stderr_has=["MRVN_DE.HLP"])
    c.add("overshoot_test", over, "test", status=3)
    c.add("overshoot_skip_de", over, args=["--skip-pack", "_DE"], absent=["MRVN_DE.HLP"],
          written=["OVER/FIRST.BIN", "OVER/AFTER.BIN"])

    a = window_archive(cov)
    window = c.archive("window.exe", a.data, a.expect)
    c.add("window", window, written="all")
    c.add("window_test", window, "test")

    password = "k7Vw!q2Z"
    a = encrypted_archive(cov, password.encode(), 41)
    enc = c.archive("encrypted.exe", a.data, a.expect)
    c.add("encrypted", enc, args=["--password", password], written="all")
    c.add("encrypted_test", enc, "test", args=["--password", password])
    for name, args in (("encrypted_no_password", []),
                       ("encrypted_wrong_password", ["--password", "k7Vw!q2Y"])):
        c.add(name, enc, args=args, status=3, written=["ENC/README.TXT", "ENC/OLDCRYPT.TXT"],
              absent=["ENC/A.BIN", "ENC/B.BIN", "ENC/C.TXT"], stderr_has=["A.BIN"])
    password = "an odd 17-char pw"  # odd length, two blocks in the key set-up
    a = encrypted_archive(cov, password.encode(), 43)
    c.add("encrypted_long_password", c.archive("encrypted_long.exe", a.data, a.expect),
          args=["--password", password], written="all")

    a = damage_archive(cov)
    base = c.archive("damage_base.exe", a.data, a.expect)
    c.add("damage_none", base, written="all")
    first, second = "DAMAGE/D1.BIN", "DAMAGE/D2.BIN"
    offset, size = a.offsets["DAMAGE\\D2.BIN"]
    for name, data, written, bad in (
            ("damage_table_block", flipped(a, "DAMAGE\\D1.BIN", 0.0), [], "D1.BIN"),
            ("damage_first_entry", flipped(a, "DAMAGE\\D1.BIN", 0.5, 0x01), [], "D1.BIN"),
            ("damage_solid_entry", flipped(a, "DAMAGE\\D2.BIN", 0.4, 0x80), [first], "D2.BIN"),
            ("damage_truncated", a.data[:offset + size // 2], [first], "damaged")):
        key = c.archive(name + ".exe", data, a.expect)
        # A cut archive is damaged (2) before the cut entry is begun; the others fail a checksum.
        c.add(name, key, status=2 if name == "damage_truncated" else 3, written=written,
              absent=[p for p in (first, second) if p not in written], stderr_has=[bad])
    c.add("damage_solid_entry_test", "damage_solid_entry.exe", "test", status=3)


# ================================================================================================
# Command line
# ================================================================================================

def generate(outdir, groups):
    for sub in ("archives", "expect", "cases"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    c = Cases(outdir)
    if "container" in groups:
        container_cases(c)
    if "stream" in groups:
        cov = Coverage()
        stream_cases(c, cov)
        cov.require()
    c.write_table()


def load_case(outdir, name):
    with open(os.path.join(outdir, "cases", name + ".json")) as f:
        return json.load(f)


def make_writable(path):
    for root, dirs, files in os.walk(path):
        for n in dirs + files:
            p = os.path.join(root, n)
            if not os.path.islink(p):
                os.chmod(p, os.stat(p).st_mode | stat.S_IWUSR)


def prepare(outdir, rundir):
    """Creates RUNDIR/<case> for every case, with the files that must be there beforehand."""
    for name in case_names(outdir):
        case, target = load_case(outdir, name), os.path.join(rundir, name)
        if os.path.exists(target):
            make_writable(target)
            shutil.rmtree(target)
        os.makedirs(target)
        for path, content in case["pre"].items():
            full = os.path.join(target, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(bytes.fromhex(content["hex"]))
            os.utime(full, (PRE_TIME, PRE_TIME))


def case_names(outdir):
    with open(os.path.join(outdir, "cases.tsv")) as f:
        return [line.split("\t")[0] for line in f if line.strip()]


def expected_bytes(outdir, expected):
    if "hex" in expected:
        return bytes.fromhex(expected["hex"])
    with open(os.path.join(outdir, expected["data"]), "rb") as f:
        return f.read()


def compare_file(outdir, target, path, expected):
    full = os.path.join(target, path)
    if not os.path.isfile(full):
        return ["%s: missing" % path]
    problems = []
    want = expected_bytes(outdir, expected)
    with open(full, "rb") as f:
        got = f.read()
    if got != want:
        at = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want)))
        problems.append("%s: %d bytes, expected %d; first difference at offset %d"
                        % (path, len(got), len(want), at))
    st = os.stat(full)
    if expected.get("mtime") is not None and int(st.st_mtime) != expected["mtime"]:
        problems.append("%s: mtime %d, expected %d (entry time, local time = UTC)"
                        % (path, int(st.st_mtime), expected["mtime"]))
    if expected.get("readonly") is not None:
        readonly = st.st_mode & 0o222 == 0
        if readonly != expected["readonly"]:
            problems.append("%s: %s, expected %s" % (
                path, *[("read-only" if r else "writable") for r in (readonly, expected["readonly"])]))
    return problems


def check_all(outdir, rundir):
    """Checks every case; RUNDIR/<case>.code, .out and .err hold what setupkit did."""
    failed = 0
    for name in case_names(outdir):
        base = os.path.join(rundir, name)
        try:
            with open(base + ".code") as f:
                code = int(f.read())
        except (OSError, ValueError):
            print("FAIL %s: setupkit was not run" % name)
            failed += 1
            continue
        failed += check(outdir, name, base, code, base + ".out", base + ".err")
    return failed


def check(outdir, name, target, exit_code, stdout_path, stderr_path):
    case = load_case(outdir, name)
    with open(stdout_path, encoding="latin-1") as f:
        out = f.read()
    with open(stderr_path, encoding="latin-1") as f:
        err = f.read()
    problems = []
    status = case["status"]
    if exit_code == 124:
        problems.append("setupkit did not finish within 60 s")
    elif status is not None and exit_code != (0 if status == 0 else 1):
        problems.append("exit code %d, expected %d" % (exit_code, 0 if status == 0 else 1))
    lines = [line.rstrip() for line in err.splitlines() if line.strip()]
    if status and not (lines and lines[-1].endswith("(status %d)" % status)):
        problems.append("last stderr line %r does not end with (status %d)"
                        % (lines[-1] if lines else "", status))
    problems += ["stderr does not mention %r" % s for s in case["stderr_has"] if s not in err]
    problems += ["stdout does not show %r" % s for s in case["stdout_has"] if s not in out]
    problems += ["stdout shows %r" % s for s in case["stdout_lacks"] if s in out]
    if case["command"] == "extract":
        for path, expected in sorted(case["files"].items()):
            problems += compare_file(outdir, target, path, expected)
        problems += ["%s: exists, expected absent" % p for p in case["absent"]
                     if os.path.lexists(os.path.join(target, p))]
        for root, _, files in os.walk(target):
            for n in files:
                rel = os.path.relpath(os.path.join(root, n), target).replace(os.sep, "/")
                if rel not in case["files"]:
                    problems.append("%s: unexpected file" % rel)
    if problems:
        print("FAIL %s (%s, expected status %s):" % (name, case["command"], status))
        for p in problems[:12]:
            print("    " + p)
        if len(problems) > 12:
            print("    ... and %d more" % (len(problems) - 12))
        if lines:
            print("    stderr ends: %s" % lines[-1])
        return 1
    return 0


def main(argv):
    if len(argv) == 3 and argv[0] == "prepare":
        prepare(argv[1], argv[2])
        return 0
    if len(argv) == 3 and argv[0] == "check":
        failed = check_all(argv[1], argv[2])
        print("%d of %d cases failed" % (failed, len(case_names(argv[1]))))
        return 1 if failed else 0
    groups = ("container", "stream")
    if len(argv) == 1 and not argv[0].startswith("-"):
        generate(argv[0], groups)
        return 0
    if len(argv) == 3 and argv[1] == "--group" and argv[2] in groups:
        generate(argv[0], (argv[2],))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
