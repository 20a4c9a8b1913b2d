"""Archive container of the test archives: markers, block heads, file headers, checksums and
entry times, written byte by byte, least significant byte first.

An Archive also records what each of its entries must leave behind when it is extracted (bytes,
modification time, read-only bit), so that the case tables need not restate it.
"""

import calendar
import zlib

ARCHIVE_MARKER = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00])
OLD_MARKER = bytes([0x52, 0x45, 0x7E, 0x5E])
OLD_STUB_SIGNATURE = bytes([0x52, 0x53, 0x46, 0x58])  # at file offsets 28..31 of an old-layout stub
SCAN_LIMIT = 250_005  # last file offset the locator's scan buffer holds

TYPE_MAIN = 0x73
TYPE_FILE = 0x74
TYPE_SUB = 0x77
TYPE_END = 0x79  # the final block of older payloads, passed over like any other
TYPE_END_OF_ARCHIVE = 0x7B  # the end of the archive: nothing after it is read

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


