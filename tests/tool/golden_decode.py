"""An independent reader of the payloads that setupkit builds, written from the format's
description and sharing nothing with the engine: it walks the blocks (checking every head CRC),
decrypts, decodes each packed entry with its own model of the decoder (the 8 KB input buffer with
its refill thresholds and stale bytes, canonical codes, the window, the ring of recent
distances, table blocks with the keep flag, the table block behind an entry's last symbol) and
checks each entry's size and CRC.

usage: golden_decode.py check ARCHIVE SOURCE_DIR [--password P]
  Every file and folder under SOURCE_DIR must come back exactly (names in code page 1252 with
  backslashes, bytes, nothing more), folders before their contents, the end block last.
"""

import bisect
import os
import sys
import zlib

from golden_cipher import Cipher
# The slot tables are the stream writer's: one home for them in the test tools.
from golden_stream import DIST_BASE, DIST_BITS, LEN_BASE, LEN_BITS, MASK, SHORT_BASE, SHORT_BITS
from golden_stream import DIST_SIZE as DIST, MAIN_SIZE as MAIN, REP_SIZE as REP, WINDOW

MARKER = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00])
BUFFER, CARRY = 8192, 32
BEFORE_STEP, BEFORE_TABLE, BEFORE_LENGTH = 8162, 8167, 8187


class Table:
    """A canonical decode table as the format builds it: 15 limits and first positions."""

    def __init__(self, lengths):
        count = [0] * 16
        for n in lengths:
            count[n] += 1
        count[0] = 0
        self.limits = [0] * 16
        self.positions = [0] * 16
        c = 0
        for n in range(1, 16):
            c = 2 * (c + count[n])
            self.limits[n] = min(c << (15 - n), 0xFFFF)
            self.positions[n] = self.positions[n - 1] + count[n - 1]
        nxt = list(self.positions)
        self.symbols = [0] * len(lengths)
        for s, n in enumerate(lengths):
            if n:
                self.symbols[nxt[n]] = s
                nxt[n] += 1
        self.size = len(lengths)
        self.search = self.limits[1:15]  # bisect over limits 1..14; none below: length 15

    def decode(self, peek):
        v = peek & 0xFFFE
        n = bisect.bisect_right(self.search, v) + 1
        index = ((v - self.limits[n - 1]) >> (16 - n)) + self.positions[n]
        if index >= self.size:
            index = 0
        return self.symbols[index], n


class Decoder:
    """The decoder state that runs on across the entries of a solid payload."""

    def __init__(self):
        self.window = bytearray(WINDOW)
        self.wp = 0
        self.prev = [0] * 1028
        self.recent = [0] * 4
        self.rcount = 0
        self.last_len = self.last_dist = 0
        self.main = self.dist = self.rep = None

    # --- bit input: an 8 KB buffer over the entry's data, refilled by carrying its last 32 bytes
    def fill(self, first):
        if first:
            self.buf = bytearray(BUFFER)
            got = self.data[:BUFFER]
            self.buf[:len(got)] = got
            self.taken = len(got)
            self.end = len(got)
            self.pos = 0
            return
        assert BUFFER - CARRY <= self.pos < BUFFER, "refill outside the carried bytes"
        self.buf[:CARRY] = self.buf[BUFFER - CARRY:]
        self.pos %= CARRY
        got = self.data[self.taken:self.taken + BUFFER - CARRY]
        self.taken += len(got)
        self.buf[CARRY:CARRY + len(got)] = got  # the rest keeps stale bytes
        self.end = CARRY + len(got) if got else self.pos

    def peek(self):
        p = self.pos
        assert p + 2 < BUFFER, "a look-ahead past the buffer"
        v = (self.buf[p] << 16) | (self.buf[p + 1] << 8) | self.buf[p + 2]
        return (v >> (8 - self.bit)) & 0xFFFF

    def skip(self, n):
        b = self.bit + n
        self.pos += b >> 3
        self.bit = b & 7

    def bits(self, n):
        if n == 0:
            return 0
        v = self.peek() >> (16 - n)
        self.skip(n)
        return v

    def symbol(self, table):
        s, n = table.decode(self.peek())
        self.skip(n)
        return s

    # --- table blocks
    def tables(self):
        if self.pos > BEFORE_TABLE:
            self.fill(False)
        v = self.peek()
        assert not v & 0x8000, "a multimedia block: the setup cannot decode one"
        if not v & 0x4000:
            self.prev = [0] * 1028
        self.skip(2)
        cl = Table([self.bits(4) for _ in range(19)])
        lengths = self.prev
        i, size = 0, MAIN + DIST + REP
        while i < size:
            if self.pos > BEFORE_LENGTH:
                self.fill(False)
            c = self.symbol(cl)
            if c < 16:
                lengths[i] = (lengths[i] + c) & 15
                i += 1
                continue
            if c == 16:
                run, value = self.bits(2) + 3, lengths[i - 1] if i > 0 else 0
            elif c == 17:
                run, value = self.bits(3) + 3, 0
            else:
                run, value = self.bits(7) + 11, 0
            while run and i < size:
                lengths[i] = value
                i += 1
                run -= 1
        self.main = Table(lengths[:MAIN])
        self.dist = Table(lengths[MAIN:MAIN + DIST])
        self.rep = Table(lengths[MAIN + DIST:MAIN + DIST + REP])

    def copy(self, length, dist, out):
        self.recent[self.rcount & 3] = dist
        self.last_dist = dist
        self.rcount += 1
        self.last_len = length
        w, wp = self.window, self.wp
        src = (wp - dist) & MASK
        if dist >= length and src + length <= WINDOW and wp + length <= WINDOW:
            w[wp:wp + length] = w[src:src + length]
            out += w[wp:wp + length]
            self.wp = (wp + length) & MASK
            return
        for _ in range(length):
            b = w[(wp - dist) & MASK]
            w[wp] = b
            out.append(b)
            wp = (wp + 1) & MASK
        self.wp = wp

    def entry(self, data, size, solid):
        """The bytes one entry decodes to: every byte produced, a last match whole."""
        self.data, self.bit = data, 0
        if not solid:
            self.window = bytearray(WINDOW)
            self.wp = 0
            self.prev = [0] * 1028
            self.recent = [0] * 4
            self.rcount = 0
            self.last_len = self.last_dist = 0
        self.fill(True)
        if not solid:
            self.tables()
        assert self.main is not None, "a solid entry before any table block"
        out = bytearray()
        counter = size - 1
        while counter >= 0:
            self.wp &= MASK
            if self.pos > BEFORE_STEP:
                self.fill(False)
            s = self.symbol(self.main)
            if s < 256:
                self.window[self.wp] = s
                self.wp += 1
                out.append(s)
                counter -= 1
                continue
            if s == 269:
                self.tables()
                continue
            if s >= 270:
                i = s - 270
                length = LEN_BASE[i] + 3 + self.bits(LEN_BITS[i])
                d = self.symbol(self.dist)
                dist = DIST_BASE[d] + 1 + self.bits(DIST_BITS[d])
                length += (dist >= 0x2000) + (dist >= 0x40000)
            elif s == 256:
                length, dist = self.last_len, self.last_dist
            elif s < 261:
                dist = self.recent[(self.rcount - (s - 256)) & 3]
                r = self.symbol(self.rep)
                length = LEN_BASE[r] + 2 + self.bits(LEN_BITS[r])
                length += (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000)
            else:
                j = s - 261
                dist = SHORT_BASE[j] + 1 + self.bits(SHORT_BITS[j])
                length = 2
            self.copy(length, dist, out)
            counter -= length
        # A table block may stand behind the last symbol, for the next entry.
        if self.end >= self.pos + 5 and self.symbol(self.main) == 269:
            self.tables()
        return bytes(out)


def read_payload(path, password):
    """[(name, is_folder, bytes or None)] in archive order; fails on anything malformed."""
    data = open(path, "rb").read()
    at = 0 if data[:7] == MARKER else data.find(MARKER + b"", 0, 250_000)
    assert at >= 0 and data[at:at + 7] == MARKER, "no marker"
    at += 7
    decoder = Decoder()
    entries = []
    ended = False
    while at < len(data):
        assert not ended, "bytes after the end-of-archive block"
        crc, kind, flags, head = (int.from_bytes(data[at:at + 2], "little"), data[at + 2],
                                  int.from_bytes(data[at + 3:at + 5], "little"),
                                  int.from_bytes(data[at + 5:at + 7], "little"))
        assert head >= 7 and at + head <= len(data), "a block head past the file's end"
        assert zlib.crc32(data[at + 2:at + head]) & 0xFFFF == crc, "head CRC of block at %d" % at
        size = int.from_bytes(data[at + 7:at + 11], "little") if flags & 0x8000 else 0
        body = data[at + head:at + head + size]
        assert len(body) == size, "a data area past the file's end"
        if kind == 0x73:
            assert head == 13 and not flags & 1, "main header"
        elif kind == 0x7B:
            assert head == 7 and size == 0, "end-of-archive block"
            ended = True
        elif kind == 0x74:
            f = data[at:at + head]
            unpack = int.from_bytes(f[11:15], "little")
            host, file_crc = f[15], int.from_bytes(f[16:20], "little")
            version, method = f[24], f[25]
            name_size = int.from_bytes(f[26:28], "little")
            attr = int.from_bytes(f[28:32], "little")
            name = f[32:32 + name_size].decode("cp1252")
            assert host == 2 and version == 20 and method in (0x30, 0x35), name
            folder = flags & 0xE0 == 0xE0
            assert folder == bool(attr & 0x10), name
            if folder:
                assert size == 0 and unpack == 0, name
                entries.append((name, True, None))
            else:
                packed = body
                if flags & 4:
                    assert password, "an encrypted entry and no password"
                    packed = Cipher(password.encode()).decrypt(packed)
                if method == 0x30:
                    assert len(packed) == unpack or (flags & 4 and len(packed) == -(-unpack // 16) * 16), name
                    content = packed[:unpack]
                else:
                    content = decoder.entry(packed, unpack, bool(flags & 0x10))
                assert len(content) == unpack, "%s: %d bytes, header says %d" % (name, len(content), unpack)
                assert zlib.crc32(content) == file_crc, "%s: CRC" % name
                entries.append((name, False, content))
        else:
            raise AssertionError("unexpected block type 0x%02X" % kind)
        at += head + size
    assert ended, "no end-of-archive block"
    return entries


def check(archive, source, password):
    entries = read_payload(archive, password)
    seen = set()
    names = []
    for name, folder, content in entries:
        assert name not in seen, "twice: " + name
        seen.add(name)
        parent = name.rpartition("\\")[0]
        assert not parent or parent in seen, "%s before its folder" % name
        path = os.path.join(source, name.replace("\\", "/"))
        if folder:
            assert os.path.isdir(path), name
        else:
            with open(path, "rb") as f:
                assert f.read() == content, "%s differs" % name
        names.append(name)
    expected = set()
    for root, dirs, files in os.walk(source):
        for leaf in dirs + files:
            rel = os.path.relpath(os.path.join(root, leaf), source)
            expected.add(rel.replace("/", "\\"))
    assert seen == expected, "missing %s, extra %s" % (sorted(expected - seen)[:5], sorted(seen - expected)[:5])
    return len(entries)


def main(argv):
    if len(argv) in (3, 5) and argv[0] == "check" and (len(argv) == 3 or argv[3] == "--password"):
        password = argv[4] if len(argv) == 5 else ""
        try:
            count = check(argv[1], argv[2], password)
        except AssertionError as e:
            print("FAIL: %s: %s" % (argv[1], e))
            return 1
        print("%s: %d entries decode exactly" % (argv[1], count))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
