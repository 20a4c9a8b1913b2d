#!/usr/bin/env python3
"""Independent generator of test archives for setupkit, and the checker of what setupkit did.

Every case is an archive written here byte by byte, together with the outcome that extracting,
testing or listing it must have: files with their bytes, modification times and read-only bits,
paths that must not exist, the exit status and the extraction status.  Nothing here is shared
with the C++ reader, decoder, cipher or writer, on purpose: a misreading made once in the C++
reader and again in the C++ writer passes every round trip, but not these archives.

Compressed entries are built symbol by symbol: a bit writer, canonical codes assigned in the
order the decoder's table build gives them, table blocks, and a model of the decoder's window
that knows which bytes every symbol produces (pattern copies, length bonuses, the ring of recent
distances, a last match that runs past the bytes still due).  The model also follows the
decoder's input refills, so that a table block behind an entry's last symbol is known to be read
and stray bytes behind it are known to be ignored.  Encrypted entries use the block cipher and
key set-up written here from the format's description.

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

import calendar
import heapq
import json
import os
import random
import shutil
import stat
import struct
import sys
import zlib

# ================================================================================================
# Archive container
# ================================================================================================

ARCHIVE_MARKER = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00])
OLD_MARKER = bytes([0x52, 0x45, 0x7E, 0x5E])
OLD_STUB_SIGNATURE = bytes([0x52, 0x53, 0x46, 0x58])  # at file offsets 28..31 of an old-layout stub
SCAN_LIMIT = 250_005  # last file offset the locator's scan buffer holds

TYPE_MAIN = 0x73
TYPE_FILE = 0x74
TYPE_SUB = 0x77
TYPE_END = 0x79

FLAG_CONTINUED_PREV = 0x0001
FLAG_ENCRYPTED = 0x0004
FLAG_SOLID = 0x0010
FLAG_DIRECTORY = 0x00E0
FLAG_DATA = 0x8000

HOST_DOS, HOST_WIN32, HOST_UNIX = 0, 2, 3
METHOD_STORED = 0x30
ATTR_READONLY, ATTR_VOLUME, ATTR_DIRECTORY, ATTR_ARCHIVE = 0x01, 0x08, 0x10, 0x20


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return bytes([v & 0xFF, (v >> 8) & 0xFF])


def u32(v):
    return bytes([(v >> s) & 0xFF for s in (0, 8, 16, 24)])


def block(type_, flags, fields=b"", data=None, head_crc=None):
    """One block: common head, the type's further head fields, then the data area, if any.
    The head CRC is the low half of the CRC-32 of the head from its type byte on."""
    if data is not None:
        flags |= FLAG_DATA
        fields = u32(len(data)) + fields
    body = u8(type_) + u16(flags) + u16(7 + len(fields)) + fields
    crc = zlib.crc32(body) & 0xFFFF if head_crc is None else head_crc
    return u16(crc) + body + (data or b"")


def main_header(flags=0, comment=b""):
    return block(TYPE_MAIN, flags, u16(0) + u32(0) + comment)


def end_block():
    return block(TYPE_END, 0x4000)


def rotate_sum16(data):
    s = 0
    for b in data:
        s = (s + b) & 0xFFFF
        s = ((s << 1) | (s >> 15)) & 0xFFFF
    return s


def dos_time(y, mo, d, h, mi, s):
    """(the header's file time, the POSIX mtime it stands for in UTC)."""
    value = (((y - 1980) << 9 | mo << 5 | d) << 16) | (h << 11 | mi << 5 | s // 2)
    return value, calendar.timegm((y, mo, d, h, mi, s - s % 2, 0, 0, 0))


TIMES = [
    dos_time(1999, 12, 31, 23, 59, 58),
    dos_time(2004, 2, 29, 6, 7, 8),
    dos_time(2021, 6, 15, 12, 34, 56),
    dos_time(1985, 7, 1, 0, 0, 2),
    dos_time(2030, 11, 30, 17, 45, 30),
    dos_time(2012, 1, 2, 3, 4, 6),
]


def effective_attributes(host, flags, attr):
    if host <= HOST_WIN32:
        return attr
    return ATTR_DIRECTORY if flags & FLAG_DIRECTORY == FLAG_DIRECTORY else ATTR_ARCHIVE


def target_path(name):
    """Where an entry lands below the target folder on this system."""
    return name.replace("\\", "/")


class Archive:
    """An archive under construction, with what each entry must leave behind when written."""

    def __init__(self, prefix=b"", main_flags=0, comment=b"", marker=ARCHIVE_MARKER,
                 main=None):
        self.data = bytearray(prefix + marker + (main if main is not None
                                                 else main_header(main_flags, comment)))
        self.expect = {}  # path below the target -> (bytes, mtime, read-only)
        self.offsets = {}  # entry name -> (offset of its packed data, pack size)
        self.checksum = "crc"
        self._clock = 0

    def next_time(self):
        self._clock += 1
        return TIMES[self._clock % len(TIMES)]

    def raw(self, data):
        self.data += data

    def entry(self, name, packed, content, *, unpack_size=None, crc=None, flags=0,
              host=HOST_WIN32, attr=ATTR_ARCHIVE, version=20, method=METHOD_STORED,
              name_size=None, head_crc=None, time=None):
        """Adds a file header with its packed data. `content` is what a written file holds
        afterwards (None when the entry never yields a file)."""
        encoded = name.encode("latin-1")
        time = time or self.next_time()
        source = content if content is not None else packed
        if crc is None:
            crc = rotate_sum16(source) if self.checksum == "rotate" else zlib.crc32(source)
        fields = (u32(len(source) if unpack_size is None else unpack_size) + u8(host) + u32(crc)
                  + u32(time[0]) + u8(version) + u8(method)
                  + u16(len(encoded) if name_size is None else name_size) + u32(attr) + encoded)
        head = block(TYPE_FILE, flags, fields, data=packed, head_crc=head_crc)
        self.offsets[name] = (len(self.data) + len(head) - len(packed), len(packed))
        self.data += head
        if content is not None:
            ro = bool(effective_attributes(host, flags, attr) & ATTR_READONLY)
            self.expect[target_path(name)] = (bytes(content), time[1], ro)

    def stored(self, name, content, **kw):
        self.entry(name, content, content, **kw)

    def finish(self):
        self.data += end_block()
        return self


# ================================================================================================
# Bits and canonical codes
# ================================================================================================

class BitWriter:
    """Fields go out most significant bit first, filling each byte from its top bit down."""

    def __init__(self):
        self.data = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, width):
        assert width > 0 and 0 <= value < (1 << width), (value, width)
        self.acc = (self.acc << width) | value
        self.count += width
        while self.count >= 8:
            self.count -= 8
            self.data.append((self.acc >> self.count) & 0xFF)
        self.acc &= (1 << self.count) - 1

    @property
    def bitpos(self):
        return len(self.data) * 8 + self.count

    def align(self):
        if self.count:
            self.put(0, 8 - self.count)


def canonical_codes(lengths):
    """symbol -> (code, length). Shorter codes first; within one length, lower symbols first,
    which is the order in which the decoder fills its symbol list."""
    count = [0] * 16
    for n in lengths:
        count[n] += 1
    count[0] = 0
    assert sum(count[n] << (15 - n) for n in range(1, 16)) <= 1 << 15, "over-full code"
    first = [0] * 16
    code = 0
    for n in range(1, 16):
        code = (code + count[n - 1]) << 1
        first[n] = code
    codes = {}
    for symbol, n in enumerate(lengths):
        if n:
            codes[symbol] = (first[n], n)
            first[n] += 1
    return codes


def lookup_table(lengths):
    """limits and positions as the decoder builds them, used to re-read codes as a cross-check
    of canonical_codes and to see which symbol stray bits behind an entry would give."""
    count = [0] * 16
    for n in lengths:
        count[n] += 1
    count[0] = 0
    limits, positions, c = [0] * 16, [0] * 16, 0
    for n in range(1, 16):
        c = 2 * (c + count[n])
        limits[n] = min(c << (15 - n), 0xFFFF)
        positions[n] = positions[n - 1] + count[n - 1]
    order = sorted((n, s) for s, n in enumerate(lengths) if n)
    return limits, positions, [s for _, s in order], len(lengths)


def lookup_symbol(table, peek16):
    limits, positions, symbols, size = table
    v = peek16 & 0xFFFE
    n = next((n for n in range(1, 15) if v < limits[n]), 15)
    index = ((v - limits[n - 1]) >> (16 - n)) + positions[n]
    return (symbols[index] if index < len(symbols) else (symbols[0] if symbols else 0)), n


def check_codes(lengths):
    codes = canonical_codes(lengths)
    table = lookup_table(lengths)
    for symbol, (code, n) in codes.items():
        for tail in (0, (1 << (16 - n)) - 1):
            assert lookup_symbol(table, (code << (16 - n)) | tail) == (symbol, n), symbol
    return codes


def balanced_lengths(symbols, rng):
    """A complete code over the given symbols with lengths k-1 and k, shuffled."""
    symbols = list(symbols)
    if len(symbols) == 1:
        return {symbols[0]: 1}
    k = (len(symbols) - 1).bit_length()
    short = (1 << k) - len(symbols)
    rng.shuffle(symbols)
    return {s: (k - 1 if i < short else k) for i, s in enumerate(symbols)}


def skewed_lengths(symbols, rng):
    """Lengths 1, 2, ..., n-1, n-1: a complete code reaching deep into the decoder's tree."""
    symbols = list(symbols)
    assert 2 <= len(symbols) <= 16
    rng.shuffle(symbols)
    return {s: min(i + 1, len(symbols) - 1) for i, s in enumerate(symbols)}


def huffman_lengths(symbols, rng):
    """Huffman lengths (at most 15) of random weights: complete codes with varied lengths."""
    weights = {s: rng.random() ** 3 * 1000 + 1 for s in symbols}
    while True:
        heap = [(w, i, [s]) for i, (s, w) in enumerate(sorted(weights.items()))]
        heapq.heapify(heap)
        depth = dict.fromkeys(weights, 0)
        serial = len(heap)
        while len(heap) > 1:
            w1, _, a = heapq.heappop(heap)
            w2, _, b = heapq.heappop(heap)
            for s in a + b:
                depth[s] += 1
            heapq.heappush(heap, (w1 + w2, serial, a + b))
            serial += 1
        if max(depth.values()) <= 15:
            return depth
        weights = {s: w ** 0.5 + 1 for s, w in weights.items()}


def length_list(size, chosen):
    out = [0] * size
    for s, n in chosen.items():
        out[s] = n
    return out


# ================================================================================================
# Cipher
# ================================================================================================

def crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC_TABLE = crc_table()
KEY_START = (0xD3A3B879, 0x3F6D12F7, 0x7515A235, 0xA4E7F123)
SUBSTITUTION_START = bytes([
    215, 19, 149, 35, 73, 197, 192, 205, 249, 28, 16, 119, 48, 221, 2, 42,
    232, 1, 177, 233, 14, 88, 219, 25, 223, 195, 244, 90, 87, 239, 153, 137,
    255, 199, 147, 70, 92, 66, 246, 13, 216, 40, 62, 29, 217, 230, 86, 6,
    71, 24, 171, 196, 101, 113, 218, 123, 93, 91, 163, 178, 202, 67, 44, 235,
    107, 250, 75, 234, 49, 167, 125, 211, 83, 114, 157, 144, 32, 193, 143, 36,
    158, 124, 247, 187, 89, 214, 141, 47, 121, 228, 61, 130, 213, 194, 174, 251,
    97, 110, 54, 229, 115, 57, 152, 94, 105, 243, 212, 55, 209, 245, 63, 11,
    164, 200, 31, 156, 81, 176, 227, 21, 76, 99, 139, 188, 127, 17, 248, 51,
    207, 120, 189, 210, 8, 226, 41, 72, 183, 203, 135, 165, 166, 60, 98, 7,
    122, 38, 155, 170, 69, 172, 252, 238, 39, 134, 59, 128, 236, 27, 240, 80,
    131, 3, 85, 206, 145, 79, 154, 142, 159, 220, 201, 133, 74, 64, 20, 129,
    224, 185, 138, 103, 173, 182, 43, 34, 254, 82, 198, 151, 231, 180, 58, 10,
    118, 26, 102, 12, 50, 132, 22, 191, 136, 111, 162, 179, 45, 4, 148, 108,
    161, 56, 78, 126, 242, 222, 15, 175, 146, 23, 33, 241, 181, 190, 77, 225,
    0, 46, 169, 186, 68, 95, 237, 65, 53, 208, 253, 168, 9, 18, 100, 52,
    116, 184, 160, 96, 109, 37, 30, 106, 140, 104, 150, 5, 204, 117, 112, 84,
])
assert sorted(SUBSTITUTION_START) == list(range(256))
M32 = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & M32


class Cipher:
    """Block encryption with the key that changes after every block; set up per entry."""

    _after_setup = {}

    def __init__(self, password):
        if password not in Cipher._after_setup:
            self.key = list(KEY_START)
            self.sub = bytearray(SUBSTITUTION_START)
            work = bytearray(256)
            work[:len(password)] = password
            for j in range(256):
                for i in range(0, len(password), 2):
                    s = CRC_TABLE[(work[i] - j) & 0xFF] & 0xFF
                    t = CRC_TABLE[(work[i + 1] + j) & 0xFF] & 0xFF
                    m = 1
                    while s != t:
                        other = (s + i + m) & 0xFF
                        self.sub[s], self.sub[other] = self.sub[other], self.sub[s]
                        s = (s + 1) & 0xFF
                        m += 1
            for i in range(0, len(password), 16):
                work[i:i + 16] = self.encrypt_block(bytes(work[i:i + 16]))
            Cipher._after_setup[password] = (list(self.key), bytes(self.sub))
        key, sub = Cipher._after_setup[password]
        self.key, self.sub = list(key), bytearray(sub)

    def _subst(self, x):
        s = self.sub
        return s[x & 0xFF] | s[(x >> 8) & 0xFF] << 8 | s[(x >> 16) & 0xFF] << 16 | s[x >> 24] << 24

    def encrypt_block(self, plain):
        k = self.key
        w = struct.unpack("<4I", plain)
        a, b, c, d = w[0] ^ k[0], w[1] ^ k[1], w[2] ^ k[2], w[3] ^ k[3]
        for r in range(32):
            kr = k[r & 3]
            t1 = ((c + rol(d, 11)) & M32) ^ kr
            t2 = ((d ^ rol(c, 17)) + kr) & M32
            a, b, c, d = c, d, a ^ self._subst(t1), b ^ self._subst(t2)
        out = struct.pack("<4I", c ^ k[0], d ^ k[1], a ^ k[2], b ^ k[3])
        for g in range(0, 16, 4):
            for j in range(4):
                k[j] ^= CRC_TABLE[out[g + j]]
        return out

    def encrypt(self, data):
        assert len(data) % 16 == 0
        return b"".join(self.encrypt_block(data[i:i + 16]) for i in range(0, len(data), 16))


# ================================================================================================
# Compressed streams
# ================================================================================================

WINDOW = 1 << 20
MASK = WINDOW - 1
MAIN_SIZE, DIST_SIZE, REP_SIZE, CHANNEL_SIZE = 298, 48, 28, 257
BLOCK_SIZE = MAIN_SIZE + DIST_SIZE + REP_SIZE  # 374 lengths in an ordinary table block
LENGTH_STORE = 4 * CHANNEL_SIZE
SYM_REPEAT, SYM_RECENT, SYM_SHORT, SYM_TABLE, SYM_MATCH = 256, 257, 261, 269, 270

LEN_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96,
            112, 128, 160, 192, 224]
LEN_BITS = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
DIST_BASE = [0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024,
             1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576, 32768, 49152, 65536, 98304,
             131072, 196608, 262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896,
             786432, 851968, 917504, 983040]
DIST_BITS = [0, 0, 0, 0] + [b for b in range(1, 16) for _ in (0, 1)] + [16] * 14
SHORT_BASE = [0, 4, 8, 16, 32, 64, 128, 192]
SHORT_BITS = [2, 2, 3, 4, 5, 6, 6, 6]
for _base, _bits in ((LEN_BASE, LEN_BITS), (DIST_BASE, DIST_BITS), (SHORT_BASE, SHORT_BITS)):
    assert len(_base) == len(_bits)
    assert all(_base[i + 1] == _base[i] + (1 << _bits[i]) for i in range(len(_base) - 1))
assert DIST_BASE[-1] + 1 + (1 << DIST_BITS[-1]) - 1 == WINDOW

# Refill thresholds of the decoder's input buffer, checked before each kind of read.
BEFORE_STEP, BEFORE_TABLE, BEFORE_LENGTH = 8162, 8167, 8187


def slot_of(value, base, bits):
    for i in range(len(base) - 1, -1, -1):
        if base[i] <= value:
            assert value < base[i] + (1 << bits[i]), value
            return i
    raise AssertionError(value)


def ordinary_bonus(dist):
    return (dist >= 0x2000) + (dist >= 0x40000)


def recent_bonus(dist):
    return (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000)


class Coverage:
    """What the stream cases together exercise; the generator refuses to run short of it."""

    def __init__(self):
        self.seen = {k: set() for k in ("main", "length", "distance", "short", "repeat", "cl",
                                        "code length", "keep", "bonus")}

    def add(self, kind, value):
        self.seen[kind].add(value)

    def require(self):
        wanted = {
            "main": set(range(256, 298)) | {0, 255},
            "length": set(range(28)), "distance": set(range(48)), "short": set(range(8)),
            "repeat": set(range(28)), "cl": set(range(19)), "code length": set(range(1, 16)),
            "keep": {0, 1},
            "bonus": {("match", 8191), ("match", 8192), ("match", 262144),
                      ("recent", 256), ("recent", 257), ("recent", 8192), ("recent", 262144),
                      ("match", WINDOW)},
        }
        for kind, values in wanted.items():
            missing = values - self.seen[kind]
            assert not missing, "stream cases miss %s %s" % (kind, sorted(missing)[:10])


class DecoderModel:
    """The decoder state that runs on from entry to entry of a solid archive."""

    def __init__(self):
        self.main = self.dist = self.rep = None
        self.channels = [{} for _ in range(4)]
        self.multimedia = False
        self.reset()

    def reset(self):
        """A non-solid entry: clean window and history; the tables stay until its first block."""
        self.window = bytearray(WINDOW)
        self.wp = 0
        self.filled = 0  # bytes written since the reset, at most a window
        self.recent = [0] * 4
        self.rcount = 0
        self.last_len = self.last_dist = 0
        self.prev = [0] * LENGTH_STORE  # None where the stream leaves a length undefined
        self.channel = 0


class PackedEntry:
    """Writes one entry's packed data and produces, through the model, the bytes it decodes to.

    Every read the decoder makes is noted with the refill threshold checked before it, so that
    finish() can follow the input buffer exactly."""

    def __init__(self, model, solid, rng, cov):
        self.m, self.solid, self.rng, self.cov = model, solid, rng, cov
        self.bw = BitWriter()
        self.events = []  # (threshold, bit position) before each main step, table, length code
        self.due_at_steps = []  # bytes produced before each main step
        self.out = bytearray()
        self.needs_table = not solid
        if not solid:
            model.reset()

    # --- symbols -------------------------------------------------------------------------------

    def _code(self, codes, symbol):
        assert codes is not None and symbol in codes, "symbol %d has no code" % symbol
        code, n = codes[symbol]
        self.bw.put(code, n)
        return n

    def _extra(self, value, bits):
        if bits:
            self.bw.put(value, bits)

    def _step(self, symbol):
        assert not self.needs_table, "a non-solid entry starts with its table block"
        self.events.append((BEFORE_STEP, self.bw.bitpos))
        self.due_at_steps.append(len(self.out))
        self.m.wp &= MASK
        self.cov.add("code length", self._code(self.m.main, symbol))
        self.cov.add("main", symbol)

    def has(self, symbol):
        return self.m.main is not None and symbol in self.m.main

    def literal(self, value):
        self._step(value)
        m = self.m
        m.window[m.wp] = value
        m.wp += 1  # masked at the start of the next step
        m.filled = min(m.filled + 1, WINDOW)
        self.out.append(value)

    def _copy(self, length, dist):
        m = self.m
        m.recent[m.rcount & 3] = dist
        m.last_dist = dist
        m.rcount += 1
        m.last_len = length
        w, wp = m.window, m.wp
        src = (wp - dist) & MASK
        if dist >= length and src + length <= WINDOW and wp + length <= WINDOW:
            piece = w[src:src + length]
            w[wp:wp + length] = piece
            self.out += piece
            wp = (wp + length) & MASK
        else:  # byte by byte: overlapping patterns, distance 0, wrapping
            for _ in range(length):
                b = w[(wp - dist) & MASK]
                w[wp] = b
                self.out.append(b)
                wp = (wp + 1) & MASK
        m.wp = wp
        m.filled = min(m.filled + length, WINDOW)

    def match(self, length, dist):
        """Ordinary match (270-297): length slot, distance slot, bonuses for far distances."""
        coded = length - ordinary_bonus(dist)
        i = slot_of(coded - 3, LEN_BASE, LEN_BITS)
        d = slot_of(dist - 1, DIST_BASE, DIST_BITS)
        self._step(SYM_MATCH + i)
        self._extra(coded - 3 - LEN_BASE[i], LEN_BITS[i])
        self._code(self.m.dist, d)
        self._extra(dist - 1 - DIST_BASE[d], DIST_BITS[d])
        self.cov.add("length", i)
        self.cov.add("distance", d)
        if dist in (8191, 8192, 262144, WINDOW):
            self.cov.add("bonus", ("match", dist))
        self._copy(length, dist)

    def short(self, dist):
        """Length-2 match at distance 1-256 (261-268)."""
        j = slot_of(dist - 1, SHORT_BASE, SHORT_BITS)
        self._step(SYM_SHORT + j)
        self._extra(dist - 1 - SHORT_BASE[j], SHORT_BITS[j])
        self.cov.add("short", j)
        self._copy(2, dist)

    def repeat(self):
        """256: the last match again."""
        self._step(SYM_REPEAT)
        self._copy(self.m.last_len, self.m.last_dist)

    def recent_distance(self, k):
        m = self.m
        return m.recent[(m.rcount - k) & 3]

    def recent(self, k, length):
        """257-260: the k-th newest distance, length from the repeat-length table."""
        dist = self.recent_distance(k)
        coded = length - recent_bonus(dist)
        r = slot_of(coded - 2, LEN_BASE, LEN_BITS)
        self._step(SYM_RECENT + k - 1)
        self._code(self.m.rep, r)
        self._extra(coded - 2 - LEN_BASE[r], LEN_BITS[r])
        self.cov.add("repeat", r)
        if dist in (256, 257, 8192, 262144):
            self.cov.add("bonus", ("recent", dist))
        self._copy(length, dist)

    # --- table blocks --------------------------------------------------------------------------

    def table(self, main, dist, rep, keep=False, cl="skewed", overrun=False):
        """An ordinary table block; behind symbol 269 unless it opens a non-solid entry."""
        if self.needs_table:
            self.needs_table = False
        else:
            self._step(SYM_TABLE)
        self._table_block(main + dist + rep, 0, keep, cl, overrun)

    def multimedia_table(self, channel_lengths, cl="balanced"):
        """A multimedia block (always without the keep flag: with it, lengths beyond the last
        ordinary block would be undefined)."""
        self._step(SYM_TABLE)
        self._table_block([n for ch in channel_lengths for n in ch], len(channel_lengths),
                          False, cl, False)

    def _table_block(self, lengths, channels, keep, cl_style, overrun):
        m, bw = self.m, self.bw
        self.events.append((BEFORE_TABLE, bw.bitpos))
        bw.put(1 if channels else 0, 1)
        bw.put(1 if keep else 0, 1)
        if channels:
            bw.put(channels - 1, 2)
        base = m.prev if keep else [0] * LENGTH_STORE
        ops = encode_lengths(lengths, base, overrun)
        used = sorted({op[0] for op in ops})
        if cl_style == "skewed" and 2 <= len(used) <= 16:
            chosen = skewed_lengths(used, self.rng)
        else:
            chosen = balanced_lengths(used, self.rng)
        cl_lengths = length_list(19, chosen)
        for n in cl_lengths:
            bw.put(n, 4)
        codes = check_codes(cl_lengths)
        for symbol, extra, bits in ops:
            self.events.append((BEFORE_LENGTH, bw.bitpos))
            self._code(codes, symbol)
            self._extra(extra, bits)
            self.cov.add("cl", symbol)
        self.cov.add("keep", int(keep))
        m.prev = list(lengths) + [None] * (LENGTH_STORE - len(lengths))
        m.multimedia = bool(channels)
        if channels:
            for k in range(channels):
                m.channels[k] = check_codes(lengths[k * CHANNEL_SIZE:(k + 1) * CHANNEL_SIZE])
            if m.channel >= channels:
                m.channel = 0
        else:
            m.main = check_codes(lengths[:MAIN_SIZE])
            m.dist = check_codes(lengths[MAIN_SIZE:MAIN_SIZE + DIST_SIZE])
            m.rep = check_codes(lengths[MAIN_SIZE + DIST_SIZE:])

    # --- the end of the entry ------------------------------------------------------------------

    def finish(self, unpack_size=None, trailing=None, trap=False, align=1):
        """Closes the entry. trailing: keyword arguments of table() for a block behind the last
        symbol, which the decoder must read at the end. trap: four stray bytes that begin with
        the table-block code, too few for the decoder to look at. align: 16 for encryption.
        Returns (packed bytes, unpack size, decoded bytes)."""
        m, bw = self.m, self.bw
        assert not self.needs_table
        produced = len(self.out)
        unpack_size = produced if unpack_size is None else unpack_size
        # The decoder runs a step only while bytes are due and stops once none are.
        assert all(p < unpack_size for p in self.due_at_steps), "a step after the last byte due"
        assert produced >= unpack_size, "the steps do not produce the unpack size"
        trail_events, end_bit = len(self.events), bw.bitpos
        codes = m.channels[m.channel] if m.multimedia else m.main
        table_code = SYM_REPEAT if m.multimedia else SYM_TABLE
        if trailing:
            self._code(codes, table_code)
            self._table_block(trailing["main"] + trailing["dist"] + trailing["rep"], 0,
                              trailing.get("keep", False), trailing.get("cl", "balanced"), False)
        elif trap:  # an ordinary block's flag follows: read wrongly, it would replace the tables
            self._code(codes, table_code)
            bw.put(0, 1)
            while bw.bitpos < (end_bit // 8 + 4) * 8:
                bw.put(self.rng.randrange(2), 1)
        else:  # whatever follows must not read as the table-block code
            self._code(codes, min(s for s in codes if s != table_code))
        bw.align()
        data = bytes(bw.data)
        while True:
            packed = data + bytes(-len(data) % align)
            performed = trailing_check_runs(self.events, trail_events, end_bit, len(packed))
            if trailing and not performed:
                data += bytes(16)  # a refill behind the last step would have delivered nothing
                continue
            break
        if trap:
            assert not performed and len(packed) == end_bit // 8 + 4
        elif not trailing and performed:
            peek = int.from_bytes(packed[end_bit // 8:end_bit // 8 + 3], "big")
            peek = (peek >> (8 - end_bit % 8)) & 0xFFFF
            lengths = [0] * (CHANNEL_SIZE if m.multimedia else MAIN_SIZE)
            for s, (_, n) in codes.items():
                lengths[s] = n
            assert lookup_symbol(lookup_table(lengths), peek)[0] != table_code
        return packed, unpack_size, bytes(self.out)


def encode_lengths(lengths, base, overrun):
    """Code-length symbols for a table block: (symbol, extra value, extra bits). Values go as
    differences to `base` mod 16; runs of a repeated length use 16, zero runs 17 and 18.
    overrun: end the block with one 18 of 138 zeros however few positions remain."""
    ops, i, size = [], 0, len(lengths)
    while i < size:
        v = lengths[i]
        run = 1
        while i + run < size and lengths[i + run] == v:
            run += 1
        if v == 0:
            if overrun and i + run == size:
                ops.append((18, 127, 7))
                overrun = False
                i = size
                continue
            if run >= 11:
                n = min(run, 138)
                ops.append((18, n - 11, 7))
                i += n
                continue
            if run >= 3:
                n = min(run, 10)
                ops.append((17, n - 3, 3))
                i += n
                continue
        elif i > 0 and lengths[i - 1] == v and run >= 3:
            n = min(run, 6)
            ops.append((16, n - 3, 2))
            i += n
            continue
        assert base[i] is not None, "difference to an undefined length"
        ops.append(((v - base[i]) & 15, 0, 0))
        i += 1
    assert not overrun, "no zero run at the end of the block to overrun"
    return ops


def trailing_check_runs(events, trail_events, end_bit, total):
    """Follows the decoder's input buffer over the noted reads and tells whether, after the last
    step, it holds the 5 bytes it needs to look for a table block behind it."""
    base, loaded = 0, min(8192, total)
    buffer_end = loaded
    performed = None
    for index, (threshold, bit) in enumerate(events + [(None, None)]):
        if index == trail_events:
            performed = buffer_end >= end_bit // 8 - base + 5
        if threshold is None:
            break
        pos = bit // 8 - base
        if pos > threshold:
            assert 8160 <= pos <= 8191, "refill outside the buffer's last 32 bytes"
            base += 8160
            n = min(8160, total - loaded)
            loaded += n
            buffer_end = 32 + n if n > 0 else pos - 8160
    return performed


def pick_distance(e, rng, symbols=None):
    """A distance whose slot has a code, inside what the window holds since the last reset."""
    room = max(e.m.filled, 1)
    slots = [d for d in (symbols or e.m.dist) if d in e.m.dist and DIST_BASE[d] + 1 <= room]
    d = rng.choice(slots)
    top = min(DIST_BASE[d] + (1 << DIST_BITS[d]), room)
    return rng.randint(DIST_BASE[d] + 1, top)


def random_ops(e, rng, count=0, until=0, literal_runs=(1, 4), weights=(40, 30, 10, 5, 15)):
    """A random mix of literals, ordinary, short, repeated and recent-distance matches, using only
    symbols the current tables code. Runs `count` operations, or until `until` bytes."""
    literals = [s for s in range(256) if e.has(s)]
    lengths = [s - SYM_MATCH for s in range(SYM_MATCH, 298) if e.has(s)]
    shorts = [s - SYM_SHORT for s in range(SYM_SHORT, SYM_TABLE) if e.has(s)]
    recents = [s - SYM_REPEAT for s in range(SYM_RECENT, SYM_SHORT) if e.has(s)]
    done = 0
    while (count and done < count) or (until and len(e.out) < until):
        done += 1
        kind = rng.choices(("lit", "match", "short", "repeat", "recent"), weights)[0]
        if kind == "match" and lengths and e.m.filled:
            dist = pick_distance(e, rng)
            i = rng.choice(lengths)
            e.match(LEN_BASE[i] + 3 + rng.randrange(1 << LEN_BITS[i]) + ordinary_bonus(dist), dist)
        elif kind == "short" and shorts and e.m.filled:
            j = rng.choice(shorts)
            e.short(rng.randint(SHORT_BASE[j] + 1, SHORT_BASE[j] + (1 << SHORT_BITS[j])))
        elif kind == "repeat" and e.has(SYM_REPEAT) and e.m.last_len:
            e.repeat()
        elif kind == "recent" and recents and e.m.rep and e.m.filled:
            k = rng.choice(recents)
            dist = e.recent_distance(k)
            r = rng.choice(list(e.m.rep))
            if dist:
                e.recent(k, LEN_BASE[r] + 2 + rng.randrange(1 << LEN_BITS[r]) + recent_bonus(dist))
        else:
            for _ in range(rng.randint(*literal_runs)):
                e.literal(rng.choice(literals))


def full_tables(rng, style="huffman", rep_symbols=REP_SIZE):
    """Lengths giving every main and distance symbol a code (and the first rep_symbols
    repeat-length slots)."""
    make = huffman_lengths if style == "huffman" else balanced_lengths
    return {"main": length_list(MAIN_SIZE, make(range(MAIN_SIZE), rng)),
            "dist": length_list(DIST_SIZE, make(range(DIST_SIZE), rng)),
            "rep": length_list(REP_SIZE, make(range(rep_symbols), rng))}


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
    due = len(e.out) + 1
    e.match(100, pick_distance(e, rng))  # runs 99 bytes past the last byte due
    a.packed("CHAIN\\E3.BIN", e, unpack_size=due)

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
        for path, spec in (files or {}).items():
            expected[path] = spec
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
    a.entry("LONGER.TXT", b"twelve bytes and data beyond the unpack size", b"twelve bytes")
    right = zlib.crc32(u8(TYPE_FILE)) & 0xFFFF  # any wrong value will do
    a.stored("BADHEADCRC.TXT", b"header checksums are not acted upon\r\n", head_crc=right ^ 0x5A5A)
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

    a = Archive()
    a.stored("TESSZIP.SET", b"settings from the archive\r\n", attr=ATTR_ARCHIVE | ATTR_READONLY)
    a.stored("tesszip.set", b"another letter case: an ordinary file\r\n")
    a.stored("OTHER.TXT", b"other\r\n")
    kept = c.archive("kept.exe", a.finish().data, a.expect)
    c.add("kept_absent", kept, written="all")
    user = b"the user's own settings\r\n"
    _, mtime, _ = a.expect["TESSZIP.SET"]
    c.add("kept_present", kept, written=["tesszip.set", "OTHER.TXT"],
          pre={"TESSZIP.SET": pre_file(user), "tesszip.set": pre_file(b"old\r\n")},
          files={"TESSZIP.SET": {"hex": user.hex(), "mtime": mtime, "readonly": True}})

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

    a = three_entries(lambda a: a.stored("B.BIN", rng.randbytes(5000)))
    offset, _ = a.offsets["B.BIN"]
    key = c.archive("truncated.exe", a.data[:offset + 1000], a.expect)
    c.add("truncated", key, status=3, written=["A.TXT"], absent=["B.BIN", "C.TXT"],
          stderr_has=["B.BIN"])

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

    a = Archive()
    a.stored("A.TXT", b"before the end of the walk\r\n")
    a.raw(u16(0) + u8(TYPE_FILE) + u16(0) + u16(5) + bytes(25))  # head size 5 ends the walk
    a.stored("B.TXT", b"never reached\r\n")
    key = c.archive("walk_end.exe", a.finish().data, a.expect)
    c.add("walk_end", key, written=["A.TXT"], absent=["B.TXT"])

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
            ("damage_truncated", a.data[:offset + size // 2], [first], "D2.BIN")):
        key = c.archive(name + ".exe", data, a.expect)
        c.add(name, key, status=3, written=written,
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
        for path, spec in case["pre"].items():
            full = os.path.join(target, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(bytes.fromhex(spec["hex"]))
            os.utime(full, (PRE_TIME, PRE_TIME))


def case_names(outdir):
    with open(os.path.join(outdir, "cases.tsv")) as f:
        return [line.split("\t")[0] for line in f if line.strip()]


def expected_bytes(outdir, spec):
    if "hex" in spec:
        return bytes.fromhex(spec["hex"])
    with open(os.path.join(outdir, spec["data"]), "rb") as f:
        return f.read()


def compare_file(outdir, target, path, spec):
    full = os.path.join(target, path)
    if not os.path.isfile(full):
        return ["%s: missing" % path]
    problems = []
    want = expected_bytes(outdir, spec)
    with open(full, "rb") as f:
        got = f.read()
    if got != want:
        at = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want)))
        problems.append("%s: %d bytes, expected %d; first difference at offset %d"
                        % (path, len(got), len(want), at))
    st = os.stat(full)
    if spec.get("mtime") is not None and int(st.st_mtime) != spec["mtime"]:
        problems.append("%s: mtime %d, expected %d (entry time, local time = UTC)"
                        % (path, int(st.st_mtime), spec["mtime"]))
    if spec.get("readonly") is not None:
        readonly = st.st_mode & 0o222 == 0
        if readonly != spec["readonly"]:
            problems.append("%s: %s, expected %s" % (
                path, *[("read-only" if r else "writable") for r in (readonly, spec["readonly"])]))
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
        for path, spec in sorted(case["files"].items()):
            problems += compare_file(outdir, target, path, spec)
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
