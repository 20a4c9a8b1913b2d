#!/usr/bin/env bash
# setupkit list --json over archives made by the independent generator (golden_format.py): names
# with every kind of awkward byte (controls, quotes, backslashes, code page 1252 letters and a byte
# without a character), what the setup would do with each entry, a damaged archive, and a setup
# built by setupkit itself. Every output is read back with Python's JSON parser.
#
# usage: list_json_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: list_json_test.sh PATH-TO-SETUPKIT}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

PYTHONPATH=$here python3 - "$work" <<'PYTHON'
import json
import os
import sys
import golden_format as g

work = sys.argv[1]
a = g.Archive()
# name as stored (one byte a character) | the UTF-8 name the listing must give
for name in ["tab\there", "quote\"and\\back", "bell\x07del\x7f", "Gr\xf6\xdfe \x80 \x9c.txt",
             "hole\x81.txt", "MRVN_DE.HLP", "mrvn_fr.hlp", "MRVN_US.HLP", "TESSZIP.SET", "CON",
             "docs\\guide.txt"]:
    a.stored(name, b"x", time=g.dos_time(2001, 2, 3, 4, 5, 6))
a.entry("docs", b"", None, flags=g.FLAG_DIRECTORY, attr=g.ATTR_DIRECTORY)
a.entry("new.bin", b"y", b"y", version=29)
a.stored("ro.txt", b"z", attr=g.ATTR_READONLY | g.ATTR_ARCHIVE, flags=g.FLAG_SOLID)
# Sizes no data could deliver: listed as claimed, and never installed.
a.entry("huge.bin", b"", None, unpack_size=0x80000000, method=0x33)
a.entry("v15.bin", b"", None, unpack_size=1000, method=0x33, version=15)
a.entry("short.bin", b"four", None, unpack_size=5)
# Times: valid ones as ISO 8601, fields that name no moment as null, the raw value beside each.
def raw(y, mo, d, h, mi, units):
    return (((y - 1980) << 9 | mo << 5 | d) << 16) | (h << 11 | mi << 5 | units)
times = {
    "t-max.txt": (raw(2107, 15, 31, 31, 63, 31), None),
    "t-feb30.txt": (raw(2020, 2, 30, 10, 0, 0), None),
    "t-2100-feb29.txt": (raw(2100, 2, 29, 0, 0, 0), None),
    "t-day0.txt": (raw(2001, 1, 0, 0, 0, 0), None),
    "t-60s.txt": (raw(2001, 1, 1, 0, 0, 30), None),
    "t-leap.txt": (raw(2024, 2, 29, 23, 59, 29), "2024-02-29T23:59:58"),
    "t-first.txt": (raw(1980, 1, 1, 0, 0, 0), "1980-01-01T00:00:00"),
}
with open(os.path.join(work, "times.json"), "w") as f:
    json.dump({n: [v, iso] for n, (v, iso) in times.items()}, f)
for name, (value, _) in times.items():
    a.stored(name, b"t", time=(value, 0))
open(os.path.join(work, "names.bin"), "wb").write(a.finish().data)
# The same cut inside its last block: the walk ends on damage after the entries before it.
open(os.path.join(work, "cut.bin"), "wb").write(a.data[:-12])
PYTHON

status=0
LC_ALL=C "$setupkit" list --json "$work/names.bin" >"$work/names.json" 2>"$work/err.txt" || status=$?
[[ $status == 0 ]] || fail "list --json names.bin: exit $status: $(cat "$work/err.txt")"
python3 - "$work/names.json" "$work/times.json" <<'PYTHON' || fail "list --json of awkward names"
import json
import sys

entries = json.load(open(sys.argv[1], encoding="utf-8"))
by_name = {e["name"]: e for e in entries}
expected = {
    # name: installs (Windows makes no file of a control character, a quote or a device name)
    "tab\there": "never", "quote\"and\\back": "never", "bell\x07del\x7f": "never",
    "Gr\u00f6\u00dfe \u20ac \u0153.txt": "always", "hole\ufffd.txt": "always",
    "MRVN_DE.HLP": "with pack _DE", "mrvn_fr.hlp": "with pack _??", "MRVN_US.HLP": "with pack _US",
    "TESSZIP.SET": "unless present", "CON": "never", "docs\\guide.txt": "always", "docs": "folder",
    "new.bin": "never", "ro.txt": "always", "huge.bin": "never", "v15.bin": "never",
    "short.bin": "never",
}
bad = []
times = json.load(open(sys.argv[2]))
for name, (value, iso) in times.items():
    expected[name] = "always"
    entry = by_name.get(name, {})
    if entry.get("time") != iso or entry.get("dosTime") != value:
        bad.append("%s: time %r, dosTime %r; wanted %r, %r"
                   % (name, entry.get("time"), entry.get("dosTime"), iso, value))
if [e["name"] for e in entries][:3] != ["tab\there", "quote\"and\\back", "bell\x07del\x7f"]:
    bad.append("entries out of archive order: %r" % [e["name"] for e in entries][:3])
for name, installs in expected.items():
    entry = by_name.get(name)
    if entry is None:
        bad.append("no entry %r among %r" % (name, sorted(by_name)))
    elif entry["installs"] != installs:
        bad.append("%r installs %r, wanted %r" % (name, entry["installs"], installs))
if len(entries) != len(expected):
    bad.append("%d entries, wanted %d" % (len(entries), len(expected)))
guide = by_name.get("docs\\guide.txt", {})
want = {"size": 1, "packed": 1, "method": "stored", "attributes": 32, "folder": False,
        "readOnly": False, "time": "2001-02-03T04:05:06", "dosTime": 0x2A4320A3, "crc": "%08X" % 0x8CDC1683,
        "solid": False, "encrypted": False}
got = {k: guide.get(k) for k in want}
if got != want:
    bad.append("docs\\guide.txt: %r, wanted %r" % (got, want))
ro = by_name.get("ro.txt", {})
if not (ro.get("readOnly") and ro.get("solid") and ro.get("attributes") == 33):
    bad.append("ro.txt: %r" % ro)
claimed = {n: by_name.get(n, {}).get("size") for n in ("huge.bin", "v15.bin", "short.bin")}
if claimed != {"huge.bin": 0x80000000, "v15.bin": 1000, "short.bin": 5}:
    bad.append("sizes not as claimed: %r" % claimed)
if not by_name.get("docs", {}).get("folder"):
    bad.append("docs is no folder: %r" % by_name.get("docs"))
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PYTHON

# The table shows a time that is no date as its raw value, and a valid one as a date.
LC_ALL=C "$setupkit" list "$work/names.bin" >"$work/names.txt" 2>"$work/err.txt" ||
  fail "list names.bin: $(cat "$work/err.txt")"
grep -qE '^t-max\.txt .* \(DOS 0xFFFFFFFF\) ' "$work/names.txt" ||
  fail "list shows the time of t-max.txt otherwise: $(grep t-max "$work/names.txt")"
grep -qE '^t-leap\.txt .* 2024-02-29 23:59:58 ' "$work/names.txt" ||
  fail "list shows the time of t-leap.txt otherwise: $(grep t-leap "$work/names.txt")"

# A damaged archive: the entries before the damage, still a complete array; exit 1, status 2.
status=0
"$setupkit" list --json "$work/cut.bin" >"$work/cut.json" 2>"$work/err.txt" || status=$?
[[ $status == 1 ]] || fail "list --json of a cut archive: exit $status"
grep -q '(status 2)$' "$work/err.txt" || fail "list --json of a cut archive: $(cat "$work/err.txt")"
python3 -c 'import json, sys; e = json.load(open(sys.argv[1])); assert len(e) == 23, len(e)' "$work/cut.json" ||
  fail "list --json of a cut archive is not the array of the 23 entries before the damage"

# A payload of setupkit's own: one object per file and folder, with the CRC-32 of the file's bytes.
mkdir -p "$work/product/Ordner ä"
printf 'Hallo\r\n' >"$work/product/Ordner ä/Größe.txt"
seq 1 5000 >"$work/product/MRVN_US.HLP"
"$setupkit" build "$work/product" -o "$work/own.bin" >/dev/null
"$setupkit" list --json "$work/own.bin" >"$work/own.json"
python3 - "$work/own.json" "$work/product" <<'PYTHON' || fail "list --json of a payload of setupkit's own"
import json
import os
import sys
import zlib

entries = json.load(open(sys.argv[1], encoding="utf-8"))
root = sys.argv[2]
files = {}
for folder, _, names in os.walk(root):
    for name in names:
        path = os.path.join(folder, name)
        files[os.path.relpath(path, root).replace("/", "\\")] = open(path, "rb").read()
listed = {e["name"]: e for e in entries if not e["folder"]}
assert sorted(listed) == sorted(files), (sorted(listed), sorted(files))
for name, data in files.items():
    e = listed[name]
    assert e["size"] == len(data) and e["crc"] == "%08X" % zlib.crc32(data), (name, e)
    assert e["method"] in ("stored", "m1", "m2", "m3", "m4", "m5") and e["solid"] in (True, False), e
assert [e["name"] for e in entries if e["folder"]] == ["Ordner \u00e4"], entries
assert listed["MRVN_US.HLP"]["installs"] == "with pack _US", listed["MRVN_US.HLP"]
PYTHON

end_checks "setupkit list --json: all checks passed"
