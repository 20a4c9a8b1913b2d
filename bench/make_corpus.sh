#!/usr/bin/env bash
# Builds the default benchmark corpus: a folder that looks like a Windows product payload.
#
# Most of it is Windows PE files (the x86-64 Windows libraries a Debian wine64 package installs),
# the closest thing on a Linux machine to the executables and libraries of a real product; the
# rest is plain text (licences and package copyright files), as a product's documentation would
# be. The selection is deterministic (sorted names, fixed size limits), so two machines with the
# same packages measure the same bytes.
#
# usage: bench/make_corpus.sh OUT_DIR [MEGABYTES]   (default 24 MB, at least 16)
set -euo pipefail

out=${1:?usage: make_corpus.sh OUT_DIR [MEGABYTES]}
megabytes=${2:-24}
if (( megabytes < 16 )); then
  echo "make_corpus.sh: the corpus must be at least 16 MB" >&2
  exit 2
fi

pe_dir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
binary_budget=$(( (megabytes - 2) * 1024 * 1024 ))
text_budget=$(( 2 * 1024 * 1024 ))
largest_file=$(( 4 * 1024 * 1024 ))

rm -rf "$out"
mkdir -p "$out/bin" "$out/doc"

# Copies files named on stdin (sorted) into $1 until $2 bytes are reached; files above the size
# limit are left out so that no single file dominates.
take() {
  local target=$1 budget=$2 total=0 file size
  while IFS= read -r file; do
    size=$(stat -c %s "$file")
    (( size == 0 || size > largest_file )) && continue
    cp "$file" "$target/$(basename "$file")"
    total=$(( total + size ))
    (( total >= budget )) && break
  done
  echo "$total"
}

if [ -d "$pe_dir" ]; then
  source_kind="Windows PE files from $pe_dir"
  bin_bytes=$(find "$pe_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) | LC_ALL=C sort |
              take "$out/bin" "$binary_budget")
else
  # No wine64 here: shared libraries are the next best stand-in for product binaries.
  source_kind="ELF shared libraries (wine64 not installed)"
  bin_bytes=$(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | LC_ALL=C sort |
              take "$out/bin" "$binary_budget")
fi

# Text files: many share the name "copyright", so each takes its path as its name.
text_bytes=$( { find /usr/share/common-licenses -type f; find /usr/share/doc -name copyright -type f; } |
  LC_ALL=C sort | {
    total=0
    while IFS= read -r file; do
      size=$(stat -c %s "$file")
      (( size == 0 || size > largest_file )) && continue
      cp "$file" "$out/doc/$(echo "${file#/usr/share/}" | tr '/' '_')"
      total=$(( total + size ))
      (( total >= text_budget )) && break
    done
    echo "$total"
  })

total=$(( bin_bytes + text_bytes ))
if (( total < 16 * 1024 * 1024 )); then
  echo "make_corpus.sh: only $total bytes found; install wine64 or pass a corpus folder" >&2
  exit 1
fi
echo "corpus: $out: $(( total / 1024 / 1024 )) MB ($source_kind, plus $(( text_bytes / 1024 )) KB of text)"
