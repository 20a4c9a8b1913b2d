#!/usr/bin/env bash
# setupkit build against an independent decoder: folders of every shape the build must handle
# (empty files and folders, nested folders, incompressible files, thousands of small files, names
# with spaces and Western European letters, a 100 MB file) are built at every level, with and
# without a password, on one thread and on several, and every payload is read back by
# golden_decode.py, which shares no code with the engine. The build's own verification runs too
# (it is on by default).
#
# usage: build_roundtrip_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: build_roundtrip_test.sh PATH-TO-SETUPKIT}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

# The tree: made by a seeded generator, so every run builds the same bytes.
src=$work/tree
python3 - "$src" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
def put(rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
words = [w.encode() for w in "setup window folder install language panel copy move archive the of and".split()]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:n])
def program(n):
    # Code-like records with repeats at many distances, tables of small integers, zero runs.
    out = bytearray(b"MZ\x90\x00" + bytes(60))
    while len(out) < n:
        kind = rng.random()
        if kind < 0.5:
            out += bytes([0x55, 0x8B, 0xEC, 0x83, 0xEC, rng.randrange(256), 0xE8]) + rng.randrange(1 << 16).to_bytes(4, "little")
        elif kind < 0.8:
            out += b"".join(rng.randrange(300).to_bytes(4, "little") for _ in range(8))
        else:
            out += bytes(rng.randrange(1, 200))
    return bytes(out[:n])
os.makedirs(os.path.join(root, "empty folder"))
os.makedirs(os.path.join(root, "deep", "a", "b", "c", "empty"))
put("empty.txt", b"")
put("deep/a/b/c/zero.bin", b"")
put("deep/a/b/c/leaf.txt", text(3000))
put("deep/a/notes.txt", text(20000))
put("MRVN.EXE", program(120000))
put("Plugins/viewer.dll", program(50000))
put("random.bin", rng.randbytes(30000))
put("mixed.dat", program(20000) + rng.randbytes(10000) + program(20000))
put("copy of random.bin", open(os.path.join(root, "random.bin"), "rb").read())
put("Größe und Maße.txt", text(5000))
put("Crème brûlée/Ærø Œuvre naïve.doc", text(2000))
put("Crème brûlée/€ price list.txt", text(700))
for i in range(1500):
    put("many/item %04d.%s" % (i, ("txt", "ini", "dat")[i % 3]), text(rng.randrange(0, 120)))
EOF

# Builds with the given options and reads the payload back independently.
check_build() {  # check_build WHAT BUILD-OPTIONS... -- CHECK-OPTIONS...
  local what=$1 archive=$work/payload.bin
  shift
  local build=() check=()
  while [[ $# -gt 0 && $1 != -- ]]; do build+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  check=("$@")
  rm -f "$archive"
  if ! timeout 600 "$setupkit" build "$src" -o "$archive" "${build[@]}" >"$work/out.txt" 2>"$work/err.txt"; then
    fail "$what: build failed: $(tail -n 2 "$work/err.txt")"
    return
  fi
  grep -q ', verified; no setup program in front$' "$work/out.txt" || fail "$what: no verification in the summary: $(cat "$work/out.txt")"
  python3 "$here/golden_decode.py" check "$archive" "$src" "${check[@]}" >"$work/decode.txt" ||
    fail "$what: $(cat "$work/decode.txt")"
}

for level in 1 2 3 4 5 6 7 8 9; do
  check_build "level $level" --level "$level" --
  check_build "level $level, encrypted" --level "$level" --password 'pa55 wörd' -- --password 'pa55 wörd'
done
check_build "not solid" --no-solid --
check_build "stored, encrypted" --store --password x -- --password x

# What does not compress is stored, and a stored entry never enters the window, so its copy is
# stored too; a file with an incompressible stretch inside is still packed.
"$setupkit" build "$src" -o "$work/payload.bin" --verbose >"$work/out.txt"
for name in 'random\.bin' 'copy of random\.bin' 'empty\.txt'; do
  grep -Eq " stored  $name\$" "$work/out.txt" || fail "$name is not stored: $(grep -E "$name" "$work/out.txt")"
done
grep -Eq ' packed  mixed\.dat$' "$work/out.txt" || fail "mixed.dat is not packed: $(grep mixed "$work/out.txt")"

# The stream is parsed in segments on as many threads as asked for; the payload is the same byte
# for byte whatever their number. Some 6 MB of files, so that there are several segments, with a
# stored file and a folder between compressed ones.
rm -rf "$src"
mkdir -p "$src"
python3 - "$src" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(13)
words = [bytes(rng.randrange(97, 123) for _ in range(rng.randrange(2, 9))) for _ in range(400)]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + b" "
    return bytes(out[:n])
for i in range(5):
    with open(os.path.join(root, "part%d.txt" % i), "wb") as f:
        f.write(text(1100000 + 9000 * i))
os.mkdir(os.path.join(root, "sub"))
with open(os.path.join(root, "sub", "noise.bin"), "wb") as f:
    f.write(rng.randbytes(300000))
with open(os.path.join(root, "sub", "tail.txt"), "wb") as f:
    f.write(text(700000))
EOF
for level in 1 5 9; do
  check_build "level $level on 3 threads" --level "$level" --threads 3 --
  cp "$work/payload.bin" "$work/threads3.bin"
  timeout 600 "$setupkit" build "$src" -o "$work/threads1.bin" --level "$level" --threads 1 --no-verify >/dev/null ||
    fail "level $level on 1 thread: build failed"
  cmp -s "$work/threads1.bin" "$work/threads3.bin" || fail "level $level: 1 and 3 threads build different payloads"
done

# A 100 MB file, streamed through the build in parts (the same at every level): the default.
rm -rf "$src"
mkdir -p "$src"
python3 - "$src/large.bin" <<'EOF'
import random, sys
rng = random.Random(11)
block = bytes(rng.randrange(64) for _ in range(1 << 16))
with open(sys.argv[1], "wb") as f:
    for i in range(1600):  # 100 MiB: a 64 KiB block with a few changed bytes each time
        b = bytearray(block)
        for _ in range(8):
            b[rng.randrange(len(b))] = rng.randrange(256)
        f.write(b)
EOF
check_build "100 MB file" --

end_checks "build round trips: all payloads decode exactly"
