"""Reads what the setup program's checks need from a PE file: the file header, the optional
header's subsystem and time stamp, the imported DLLs, the exported names, and the resources by
type, id and language.

Written for our checks only, from the PE layout; every integer is read little-endian with struct.
"""
import struct

RT_BITMAP = 2
RT_ICON = 3
RT_DIALOG = 5
RT_VERSION = 16
RT_GROUP_ICON = 14
RT_MANIFEST = 24

MACHINES = {0x014C: "i386", 0x8664: "x86-64"}
SUBSYSTEM_GUI = 2


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not an MZ file")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, self.time_stamp, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", d, optional)[0]
        pe32_plus = self.magic == 0x20B
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", d, optional + 68)
        self.checksum = struct.unpack_from("<I", d, optional + 64)[0]
        directories = optional + (112 if pe32_plus else 96)
        self.directories = [struct.unpack_from("<II", d, directories + 8 * i) for i in range(16)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, vsize, raw_ptr, raw_size))
        self.image_end = max(raw_ptr + raw_size for _, _, _, raw_ptr, raw_size in self.sections)
        self.pe32_plus = pe32_plus

    def offset(self, rva):
        for _, va, vsize, raw_ptr, raw_size in self.sections:
            if va <= rva < va + max(vsize, raw_size):
                return raw_ptr + rva - va
        raise ValueError("address %#x is in no section" % rva)

    def cstring(self, offset):
        end = self.data.index(b"\0", offset)
        return self.data[offset:end].decode("latin-1")

    def imported_dlls(self):
        rva, size = self.directories[1]
        dlls = []
        if not rva:
            return dlls
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunk = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name or thunk):
                return dlls
            dlls.append(self.cstring(self.offset(name)))
            at += 20

    def exported_names(self):
        """The names of the export directory, in the table's order."""
        rva, _ = self.directories[0]
        if not rva:
            return []
        at = self.offset(rva)
        count, names = struct.unpack_from("<I4xI", self.data, at + 24)
        return [self.cstring(self.offset(struct.unpack_from("<I", self.data, self.offset(names) + 4 * i)[0]))
                for i in range(count)]

    def resources(self):
        """{(type, id): bytes} of the first language of every resource with numeric type and id."""
        rva, _ = self.directories[2]
        if not rva:
            return {}
        base = self.offset(rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                yield name, target

        for type_id, type_dir in entries(base):
            for res_id, id_dir in entries(base + (type_dir & 0x7FFFFFFF)):
                for _, leaf in entries(base + (id_dir & 0x7FFFFFFF)):
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(data_rva)
                    found.setdefault((type_id, res_id), self.data[start:start + size])
        return found

    def resource_time_stamps(self):
        """The time stamps of every resource directory table."""
        rva, _ = self.directories[2]
        if not rva:
            return []
        base = self.offset(rva)
        stamps = []

        def walk(directory):
            stamps.append(struct.unpack_from("<I", self.data, directory + 4)[0])
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                _, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF))

        walk(base)
        return stamps


def parse_extended_dialog(data):
    """An extended dialog template as a dict, its controls as a list of dicts."""
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    def align(n):
        nonlocal at
        at = (at + n - 1) // n * n

    def sz_or_ordinal():
        nonlocal at
        first = struct.unpack_from("<H", data, at)[0]
        if first == 0xFFFF:
            at += 4
            return struct.unpack_from("<H", data, at - 2)[0]
        end = at
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        text = data[at:end].decode("utf-16-le")
        at = end + 2
        return text

    version, signature, help_id, ex_style, style, count, x, y, cx, cy = take("<HHIIIHhhhh")
    dialog = {
        "version": version, "signature": signature, "ex_style": ex_style, "style": style,
        "rect": (x, y, cx, cy),
    }
    dialog["menu"] = sz_or_ordinal()
    dialog["class"] = sz_or_ordinal()
    dialog["caption"] = sz_or_ordinal()
    if style & 0x40:  # DS_SETFONT
        point, weight, italic, charset = take("<HHBB")
        dialog["font"] = (point, sz_or_ordinal(), weight, italic, charset)
    controls = []
    for _ in range(count):
        align(4)
        help_id, ex_style, style, x, y, cx, cy, control_id = take("<IIIhhhhi")
        window_class = sz_or_ordinal()
        text = sz_or_ordinal()
        extra = take("<H")[0]
        at += extra
        controls.append({
            "id": control_id, "class": window_class, "text": text, "style": style,
            "ex_style": ex_style, "rect": (x, y, cx, cy),
        })
    dialog["controls"] = controls
    return dialog


def parse_version_info(data):
    """A version resource: {"fixed": the VS_FIXEDFILEINFO fields by name, "strings": {table:
    {name: text}}, "translations": [(language, code page)]}. Each node is a length, a value length
    (bytes for binary values, characters for text), a type (1 text), a key in UTF-16, then its
    value and its children, each start aligned to four bytes."""
    def align(at):
        return (at + 3) & ~3

    def key_at(at):
        end = at
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        key, after_key = key_at(at + 6)
        value_at = align(after_key)
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_size]
        children = []
        child = align(value_at + value_size)
        while child < at + length:
            children.append(node(child))
            child = align(child + struct.unpack_from("<H", data, child)[0])
        return key, kind, value, children

    key, _, value, children = node(0)
    if key != "VS_VERSION_INFO" or len(value) != 52:
        raise ValueError("not a version resource")
    names = ("signature", "struct_version", "file_ms", "file_ls", "product_ms", "product_ls",
             "flags_mask", "flags", "os", "type", "subtype", "date_ms", "date_ls")
    info = {"fixed": dict(zip(names, struct.unpack_from("<13I", value))), "strings": {},
            "translations": []}
    for child_key, _, _, grandchildren in children:
        for table, _, table_value, entries in grandchildren:
            if child_key == "StringFileInfo":
                info["strings"][table] = {
                    name: text.decode("utf-16-le").rstrip("\0") for name, _, text, _ in entries}
            elif child_key == "VarFileInfo" and table == "Translation":
                info["translations"] = [struct.unpack_from("<HH", table_value, i)
                                        for i in range(0, len(table_value), 4)]
    return info
