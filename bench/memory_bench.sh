#!/usr/bin/env bash
# Peak resident memory of `setupkit build --payload-only` per folder, level and thread count,
# under /usr/bin/time, beside the bound the tool's help states for it (a base plus so much per
# thread, more at levels 8 and 9). Folders by default: the C++ headers (many small text files),
# Wine's 64-bit Windows libraries (large compressible files) and a copy of /usr/share/doc (many
# files, a good part of them already compressed and so stored or parsed into literals, the
# costliest tokens); the copy follows links and drops names that differ from another only in
# letter case, which a build refuses.
#
# usage: bash bench/memory_bench.sh [--threads "1 4 15"] [--levels "1 5 9"] [DIR...]
#   SETUPKIT=PATH  measure that binary instead of the bench preset's
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
threads="1 4 15"
levels="1 5 9"
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "${SETUPKIT:-}" ]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target setupkit >/dev/null)
  SETUPKIT=$root/build/bench/setupkit
fi
[ -x /usr/bin/time ] || { echo "memory_bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
  folders=(/usr/include/c++/12 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
  cp -rL /usr/share/doc "$work/doc" 2>/dev/null || true
  # Of names that differ only in letter case, the last in byte order (the lower-case one) stays.
  python3 - "$work/doc" <<'PYTHON'
import os, sys
for top, dirs, files in os.walk(sys.argv[1]):
    seen = {}
    for name in sorted(dirs + files):
        seen.setdefault(name.lower(), []).append(name)
    for names in seen.values():
        for name in names[:-1]:
            path = os.path.join(top, name)
            if os.path.isdir(path) and not os.path.islink(path):
                os.system("rm -rf '%s'" % path.replace("'", "'\\''"))
            else:
                os.remove(path)
PYTHON
  folders+=("$work/doc")
fi

# The bound the help states, in MB: a base and so much per thread, more at levels 8 and 9 (whose
# binary tree and match lists are larger than the hash chains), leaving out the walk's listing (a
# few hundred bytes per item: a few MB for the folders here, which the peaks include).
bound() {  # LEVEL THREADS
  if [ "$1" -ge 8 ]; then echo $((40 + 55 * $2)); else echo $((40 + 40 * $2)); fi
}

printf '%-48s %6s %8s %5s %7s %9s %9s %8s\n' folder files MB level threads "peak MB" "bound MB" "wall s"
for dir in "${folders[@]}"; do
  label=${dir/#$work\/doc/copy of /usr/share/doc}
  files=$(find "$dir" -type f | wc -l)
  mb=$(du -sm --apparent-size "$dir" | cut -f1)
  for level in $levels; do
    for t in $threads; do
      /usr/bin/time -f '%M %e' -o "$work/time.txt" \
        "$SETUPKIT" build "$dir" -o "$work/payload.bin" --payload-only --threads "$t" --level "$level" >/dev/null
      read -r kb wall <"$work/time.txt"
      printf '%-48s %6s %8s %5s %7s %9s %9s %8s\n' "$label" "$files" "$mb" "$level" "$t" $(((kb + 1023) / 1024)) \
        "$(bound "$level" "$t")" "$wall"
    done
  done
done
