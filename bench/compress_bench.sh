#!/usr/bin/env bash
# Compression benchmark: our payload at levels 1, the default and 9 against gzip -9, bzip2 -9,
# xz -9e with a 1 MiB dictionary and zstd -19 with a 2^20 window, all in one run, on the same
# files (the peers get one tar of them). For every output it prints its size (% of the input),
# the compression speed and the decode speed (MB/s of input, 10^6 bytes), each the best of N
# runs, and both speeds against gzip -9. Speeds are taken from the CPU time (user + system) of
# each command, every one single-threaded: on a machine shared with other work, elapsed time
# measures the neighbours as much as the program. Our decode is `setupkit test`: the setup's own extraction
# in verify mode, every entry's CRC included; the peers' decoders check their own CRCs too.
# Peak memory of each compression is shown as well.
#
# usage: bash bench/compress_bench.sh [CORPUS] [--runs N]   (default: the decode benchmark's
#        corpus, 3 runs)
#   BENCH_BUILD_DIR=DIR  build in DIR instead of the bench preset's folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
corpus=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    -*) echo "usage: compress_bench.sh [CORPUS] [--runs N]" >&2; exit 2 ;;
    *) corpus=$1; shift ;;
  esac
done

if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build=$BENCH_BUILD_DIR
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSETUPKIT_BENCH=ON -DSETUPKIT_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target setupkit >/dev/null
else
  build=$root/build/bench
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target setupkit >/dev/null)
fi
setupkit=$build/setupkit
for tool in gzip bzip2 xz zstd tar; do
  command -v "$tool" >/dev/null || { echo "compress_bench: $tool is missing (bash tools/install_packages.sh --bench)" >&2; exit 1; }
done
if [ -z "$corpus" ]; then
  corpus=$build/corpus
  [ -d "$corpus" ] || bash "$root/bench/make_corpus.sh" "$corpus"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$corpus" ]; then
  tar -C "$corpus" -cf "$work/corpus.tar" .
  source_dir=$corpus
else
  mkdir -p "$work/one"
  cp "$corpus" "$work/one/"
  tar -C "$work/one" -cf "$work/corpus.tar" .
  source_dir=$work/one
fi
input=$(find "$source_dir" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
default_level=$("$setupkit" build --help | sed -n 's/.*default \([0-9]\).*/\1/p' | head -n 1)

# name|compress command (reads $in, writes $out)|decode command (reads $out)
peers=(
  "setupkit -1|\"$setupkit\" build \"$source_dir\" -o \$out --level 1 --no-verify|\"$setupkit\" test \$out --password ''"
  "setupkit -$default_level (default)|\"$setupkit\" build \"$source_dir\" -o \$out --no-verify|\"$setupkit\" test \$out --password ''"
  "setupkit -9|\"$setupkit\" build \"$source_dir\" -o \$out --level 9 --no-verify|\"$setupkit\" test \$out --password ''"
  "gzip -9|gzip -9 -c \$in >\$out|gzip -d -c \$out"
  "bzip2 -9|bzip2 -9 -c \$in >\$out|bzip2 -d -c \$out"
  "xz -9e, 1 MiB dictionary|xz -c --lzma2=preset=9e,dict=1MiB --threads=1 \$in >\$out|xz -d -c \$out"
  "zstd -19, 2^20 window|zstd -q -c -19 --zstd=wlog=20 --single-thread \$in >\$out|zstd -q -d -c \$out"
)

# Runs a command under /usr/bin/time; sets cpu (user + system seconds) and peak (KB).
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/time" bash -c "$1" >/dev/null
  read -r user system peak <"$work/time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')
}
declare -A best_c best_d size rss
for ((run = 1; run <= runs; run++)); do
  for i in "${!peers[@]}"; do
    IFS='|' read -r name compress decode <<<"${peers[$i]}"
    in=$work/corpus.tar
    out=$work/out.$i
    rm -f "$out"
    measure "in=$in; out=$out; $compress"
    best_c[$i]=$(awk -v x="$cpu" -v y="${best_c[$i]:-}" 'BEGIN {print (y == "" || x < y) ? x : y}')
    rss[$i]=$peak
    size[$i]=$(stat -c %s "$out")
    measure "out=$out; $decode"
    best_d[$i]=$(awk -v x="$cpu" -v y="${best_d[$i]:-}" 'BEGIN {print (y == "" || x < y) ? x : y}')
  done
done

gzip_c=${best_c[3]}
gzip_d=${best_d[3]}
echo "corpus: $corpus, $input bytes in $(find "$source_dir" -type f | wc -l) files; best of $runs runs (CPU time)"
printf '%-28s %12s %8s %10s %8s %10s %8s %9s\n' "" "output" "% input" "comp MB/s" "x gzip" "dec MB/s" "x gzip" "peak MB"
for i in "${!peers[@]}"; do
  IFS='|' read -r name _ _ <<<"${peers[$i]}"
  awk -v name="$name" -v size="${size[$i]}" -v input="$input" -v c="${best_c[$i]}" -v d="${best_d[$i]}" \
      -v gc="$gzip_c" -v gd="$gzip_d" -v rss="${rss[$i]}" 'BEGIN {
    printf "%-28s %12d %7.2f%% %10.1f %8.2f %10.1f %8.2f %9.1f\n", name, size, 100 * size / input,
           input / c / 1e6, gc / c, input / d / 1e6, gd / d, rss / 1024
  }'
done
