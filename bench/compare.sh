#!/usr/bin/env bash
# Times the working tree's decoder against the decoder of an earlier revision, in one run: the
# benchmark program is built twice from the working tree, once with the earlier revision's unpack/
# in place of its own, and the two builds run in turn on each corpus, every run also timing
# libdeflate's gzip decompression beside it. Both decode the same payload (packed once, by the
# working tree's compressor). Figures are medians over the runs of each build, with the lowest
# and highest run.
#
# usage: bash bench/compare.sh BASE [CORPUS...] [--rounds N] [--runs N]
#   BASE      the earlier revision, e.g. main or a commit id
#   CORPUS    folders to measure; default: the three corpora of bench/run.sh
#   --rounds  runs of each build per corpus, alternating (default 7)
#   --runs    rounds inside each run of decode_bench (default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: compare.sh BASE [CORPUS...] [--rounds N] [--runs N]}
shift
rounds=7
runs=5
corpora=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) corpora+=("$1"); shift ;;
  esac
done

build=$root/build/bench
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target decode_bench >/dev/null)
if [ ${#corpora[@]} -eq 0 ]; then
  [ -d "$build/corpus" ] || bash "$root/bench/make_corpus.sh" "$build/corpus"
  [ -d "$build/corpus-compressed" ] || bash "$root/bench/make_corpus.sh" --compressed "$build/corpus-compressed"
  [ -d "$build/corpus-source" ] || bash "$root/bench/make_corpus.sh" --source "$build/corpus-source"
  corpora=("$build/corpus" "$build/corpus-compressed" "$build/corpus-source")
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The working tree as it is, with the earlier decoder: its sources in place of ours, its headers
# over ours. A header the earlier revision lacks stays, so that the other layers still build.
(cd "$root" && git ls-files -z | xargs -0 tar -cf - 2>/dev/null) | tar -xf - -C "$scratch"
rm -f "$scratch"/unpack/*.cpp
git -C "$root" archive "$base" unpack | tar -xf - -C "$scratch"
# A decoder from before the window buffer takes a buffer of one window, which the callers here
# allocate by the buffer's name.
if ! grep -q kWindowBufferSize "$scratch/unpack/unpack20.h"; then
  printf '\nconstexpr uint32_t kWindowBufferSize = kWindowSize;\n' >> "$scratch/unpack/unpack20.h"
fi
cmake -S "$scratch" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DSETUPKIT_BENCH=ON -DSETUPKIT_TESTS=OFF >/dev/null
cmake --build "$scratch/build" -j"$(nproc)" --target decode_bench >/dev/null
new=$build/bench/decode_bench
old=$scratch/build/bench/decode_bench

# The headline row's MB/s and ratio, and libdeflate's MB/s, of one run.
measure() {  # measure BINARY CORPUS PAYLOAD
  "$1" "$2" --quick --runs "$runs" --payload "$3" |
    awk '/^  ours: decode \+ CRC-32, as extraction runs/ { for (i = 1; i <= NF; i++) if ($i == "MB/s") ours = $(i - 1); ratio = $(NF - 1) }
         /^  libdeflate: gzip/ { for (i = 1; i <= NF; i++) if ($i == "MB/s") peer = $(i - 1) }
         END { sub(/x$/, "", ratio); print ours, ratio, peer }'
}
# Median (lowest-highest) of the numbers on stdin, with $1 decimals.
summary() {
  sort -g | awk -v d="$1" '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                                f = "%7." d "f (%." d "f-%." d "f)"; printf f, m, v[1], v[NR] }'
}

echo "decoder of $base against the working tree's; $rounds runs of each, alternating, $runs rounds each"
for corpus in "${corpora[@]}"; do
  payload=$scratch/payload.$(basename "$corpus")
  "$new" "$corpus" --quick --runs 1 --payload "$payload" >/dev/null  # packs it once
  : > "$scratch/new.txt"
  : > "$scratch/old.txt"
  for ((i = 0; i < rounds; i++)); do
    measure "$new" "$corpus" "$payload" >> "$scratch/new.txt"
    measure "$old" "$corpus" "$payload" >> "$scratch/old.txt"
  done
  echo
  echo "===== $corpus"
  printf "  %-44s %s\n" "" "median (lowest-highest) of the runs"
  printf "  %-44s %s MB/s\n" "ours ($base): decode + CRC-32" "$(cut -d' ' -f1 "$scratch/old.txt" | summary 0)"
  printf "  %-44s %s MB/s\n" "ours (working tree): decode + CRC-32" "$(cut -d' ' -f1 "$scratch/new.txt" | summary 0)"
  printf "  %-44s %s MB/s\n" "libdeflate: gzip (checks CRC-32)" "$(cat "$scratch/old.txt" "$scratch/new.txt" | cut -d' ' -f3 | summary 0)"
  printf "  %-44s %s\n" "ratio ours/libdeflate ($base)" "$(cut -d' ' -f2 "$scratch/old.txt" | summary 2)"
  printf "  %-44s %s\n" "ratio ours/libdeflate (working tree)" "$(cut -d' ' -f2 "$scratch/new.txt" | summary 2)"
  printf "  %-44s %s\n" "working tree / $base" "$(paste -d' ' "$scratch/new.txt" "$scratch/old.txt" | awk '{ print $1 / $4 }' | summary 2)"
done
