#!/usr/bin/env bash
# Peak memory of `setupkit list` against the entry count: payloads of N empty entries with names
# of 259 characters (the longest the walk keeps), written by the tests' independent container
# writer, listed under /usr/bin/time. A listing that keeps its rows grows with N; ours keeps
# none, so its peak stays flat.
#
# usage: bash bench/list_memory.sh [COUNT...]   (default: 10000 100000 1000000)
#   SETUPKIT=PATH  measure that binary instead of the bench preset's
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 1000000)
if [ -z "${SETUPKIT:-}" ]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target setupkit >/dev/null)
  SETUPKIT=$root/build/bench/setupkit
fi
[ -x /usr/bin/time ] || { echo "list_memory: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%10s %14s %10s\n' entries "peak RSS (KB)" "wall (s)"
for count in "${counts[@]}"; do
  python3 - "$root/tests/tool" "$work/list.bin" "$count" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
sys.dont_write_bytecode = True
from golden_format import ARCHIVE_MARKER, TYPE_END_OF_ARCHIVE, TYPE_FILE, block, main_header, u8, u16, u32
with open(sys.argv[2], "wb") as f:
    f.write(ARCHIVE_MARKER + main_header())
    for i in range(int(sys.argv[3])):
        name = (b"d%07d\\" % i + b"n" * 259)[:259]
        fields = (u32(0) + u8(2) + u32(0) + u32(0x00210000) + u8(20) + u8(0x30) + u16(len(name))
                  + u32(0x20) + name)
        f.write(block(TYPE_FILE, 0, fields, data=b""))
    f.write(block(TYPE_END_OF_ARCHIVE, 0))
PYTHON
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$SETUPKIT" list "$work/list.bin" >/dev/null
  read -r rss wall <"$work/time.txt"
  printf '%10s %14s %10s\n' "$count" "$rss" "$wall"
done
