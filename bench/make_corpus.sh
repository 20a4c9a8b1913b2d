#!/usr/bin/env bash
# Builds a benchmark corpus: a folder that looks like a Windows product payload.
#
# The default corpus is mostly Windows PE files (the x86-64 Windows libraries a Debian wine64
# package installs), the closest thing on a Linux machine to the executables and libraries of a
# real product; the rest is plain text (licences and package copyright files), as a product's
# documentation would be.
#
# The compressed corpus (--compressed) is what a product also carries and what hardly compresses
# again: images (PNG), archives (Java archives, zip files) and compressed documents (gzip), taken
# from the files Debian packages install under /usr/share.
#
# The source-text corpus (--source) is what a development kit ships: C++ headers (Debian's
# libstdc++-12-dev) and Python sources (the standard library of libpython3.11-stdlib), text with
# long repeats and many short matches, unlike the programs.
#
# The selection is deterministic (sorted names, fixed size limits), so two machines with the
# same packages measure the same bytes.
#
# usage: bench/make_corpus.sh [--compressed | --source] OUT_DIR [MEGABYTES]
#   (default 24 MB, at least 16; compressed: default 20 MB, at least 8; source: default 13 MB,
#   at least 8)
set -euo pipefail

compressed=0
source_text=0
case ${1:-} in
  --compressed) compressed=1; shift ;;
  --source) source_text=1; shift ;;
esac
out=${1:?usage: make_corpus.sh [--compressed | --source] OUT_DIR [MEGABYTES]}
least=$(( compressed || source_text ? 8 : 16 ))
megabytes=${2:-$(( compressed ? 20 : source_text ? 13 : 24 ))}
if (( megabytes < least )); then
  echo "make_corpus.sh: the corpus must be at least $least MB" >&2
  exit 2
fi
largest_file=$(( 4 * 1024 * 1024 ))

rm -rf "$out"
mkdir -p "$out"

# Copies the files named on stdin (sorted) into $1 until $2 bytes are reached, leaving out files
# below $3 bytes (an icon of a few hundred bytes is not what a product's pictures are) and above
# the size limit, so that no single file dominates. Each copy is named by its path less the
# prefix $4, with '_' for '/' (many files share a name). Prints the bytes taken. It reads its
# input to the end, so that the commands feeding it never write into a closed pipe.
take() {
  local target=$1 budget=$2 smallest=$3 prefix=$4 total=0 file size
  while IFS= read -r file; do
    (( total >= budget )) && continue
    size=$(stat -c %s "$file")
    (( size == 0 || size < smallest || size > largest_file )) && continue
    cp "$file" "$target/$(echo "${file#"$prefix"}" | tr '/' '_')"
    total=$(( total + size ))
  done
  echo "$total"
}

if (( compressed )); then
  mkdir -p "$out/images" "$out/doc" "$out/lib"
  budget=$(( megabytes * 1024 * 1024 ))
  image_bytes=$(find /usr/share -type f -name '*.png' | LC_ALL=C sort |
                take "$out/images" $(( budget / 4 )) 4096 /usr/share/)
  doc_bytes=$(find /usr/share/doc /usr/share/man -type f -name '*.gz' | LC_ALL=C sort |
              take "$out/doc" $(( budget * 3 / 10 )) 4096 /usr/share/)
  lib_bytes=$(find /usr/share -type f \( -name '*.jar' -o -name '*.zip' \) | LC_ALL=C sort |
              take "$out/lib" $(( budget - image_bytes - doc_bytes )) 4096 /usr/share/)
  total=$(( image_bytes + doc_bytes + lib_bytes ))
  if (( total < least * 1024 * 1024 )); then
    echo "make_corpus.sh: only $total bytes of compressed files found under /usr/share" >&2
    exit 1
  fi
  echo "corpus: $out: $(( total / 1024 / 1024 )) MB (PNG $(( image_bytes / 1024 )) KB," \
       "gzip $(( doc_bytes / 1024 )) KB, Java archives and zip files $(( lib_bytes / 1024 )) KB)"
  exit 0
fi

if (( source_text )); then
  cxx_dir=$(find /usr/include/c++ -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | tail -n 1)
  python_dir=$(find /usr/lib -mindepth 1 -maxdepth 1 -type d -name 'python3.*' | LC_ALL=C sort | tail -n 1)
  if [ -z "$cxx_dir" ] || [ -z "$python_dir" ]; then
    echo "make_corpus.sh: the source corpus needs libstdc++-12-dev and libpython3.11-stdlib" >&2
    exit 1
  fi
  mkdir -p "$out/include" "$out/python"
  budget=$(( megabytes * 1024 * 1024 ))
  # Headers first, about half of the corpus; the Python sources fill the rest.
  cxx_bytes=$(find "$cxx_dir" -type f | LC_ALL=C sort | take "$out/include" $(( budget * 11 / 20 )) 1 "$cxx_dir/")
  python_bytes=$(find "$python_dir" -type f -name '*.py' | LC_ALL=C sort |
                 take "$out/python" $(( budget - cxx_bytes )) 1 "$python_dir/")
  total=$(( cxx_bytes + python_bytes ))
  if (( total < least * 1024 * 1024 )); then
    echo "make_corpus.sh: only $total bytes of C++ headers and Python sources found" >&2
    exit 1
  fi
  echo "corpus: $out: $(( total / 1024 / 1024 )) MB (C++ headers from $cxx_dir $(( cxx_bytes / 1024 )) KB," \
       "Python sources from $python_dir $(( python_bytes / 1024 )) KB)"
  exit 0
fi

pe_dir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
mkdir -p "$out/bin" "$out/doc"
if [ -d "$pe_dir" ]; then
  source_kind="Windows PE files from $pe_dir"
  bin_bytes=$(find "$pe_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) | LC_ALL=C sort |
              take "$out/bin" $(( (megabytes - 2) * 1024 * 1024 )) 1 "$pe_dir/")
else
  # No wine64 here: shared libraries are the next best stand-in for product binaries.
  source_kind="ELF shared libraries (wine64 not installed)"
  bin_bytes=$(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | LC_ALL=C sort |
              take "$out/bin" $(( (megabytes - 2) * 1024 * 1024 )) 1 /usr/lib/x86_64-linux-gnu/)
fi
text_bytes=$( { find /usr/share/common-licenses -type f; find /usr/share/doc -name copyright -type f; } |
              LC_ALL=C sort | take "$out/doc" $(( 2 * 1024 * 1024 )) 1 /usr/share/)

total=$(( bin_bytes + text_bytes ))
if (( total < least * 1024 * 1024 )); then
  echo "make_corpus.sh: only $total bytes found; install wine64 or pass a corpus folder" >&2
  exit 1
fi
echo "corpus: $out: $(( total / 1024 / 1024 )) MB ($source_kind, plus $(( text_bytes / 1024 )) KB of text)"
