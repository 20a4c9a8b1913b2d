#!/usr/bin/env bash
# Compression benchmark: our payload at levels 1, the default and 9, on one thread and on one per
# processor, against gzip -9, bzip2 -9, xz -9e with a 1 MiB dictionary and zstd -19 with a 2^20
# window, all in one run, on the same files (the peers get one tar of them, and run on one thread).
# Every command of a run is taken in turn, run after run, so that a neighbour's load falls on all
# of them alike.
#
# For every output it prints its size (% of the input); the compression's wall time and CPU time
# (user + system), each the median over the runs with the lowest and highest; its wall time
# against gzip -9's, taken run by run (median, lowest, highest); the decode speed (MB/s of input,
# 10^6 bytes, from the median CPU time) and the compression's peak resident memory (the largest
# over the runs). Our decode is `setupkit test`: the setup's own extraction in verify mode, every
# entry's CRC included; the peers' decoders check their own CRCs too. Outputs that another row
# already made byte for byte (the same level on other threads) are not decoded again. Our rows
# build with --no-verify, but for one: the default level as a user runs it, verified. Closing
# lines set level 9, on one thread and on all, against zstd -19 (its nearest peer, on one thread)
# run by run, and level 9's output against zstd -19's and the baseline's.
#
# usage: bash bench/compress_bench.sh [CORPUS] [--runs N] [--baseline SETUPKIT]
#   (default: the decode benchmark's two corpora that compress, the Windows libraries and the
#   source text, one after the other; 3 runs). --baseline times an older setupkit's levels 1,
#   default and 9 in the same run (its own default thread count).
#   BENCH_BUILD_DIR=DIR  build in DIR instead of the bench preset's folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
corpus=""
baseline=""
usage="usage: compress_bench.sh [CORPUS] [--runs N] [--baseline SETUPKIT]"
arguments=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --baseline) baseline=${2:?--baseline needs a setupkit}; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) corpus=$1; shift ;;
  esac
done

source "$root/bench/bench_build.sh"
bench_build "$root" setupkit
setupkit=$build/setupkit
for tool in gzip bzip2 xz zstd tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compress_bench: $tool is missing (bash tools/install_packages.sh --bench)" >&2; exit 1; }
done
if [ -z "$corpus" ]; then
  [ -d "$build/corpus" ] || bash "$root/bench/make_corpus.sh" "$build/corpus"
  [ -d "$build/corpus-source" ] || bash "$root/bench/make_corpus.sh" --source "$build/corpus-source"
  for corpus in "$build/corpus" "$build/corpus-source"; do
    echo "===== $(basename "$corpus")"
    bash "$0" "$corpus" "${arguments[@]}"
    echo
  done
  exit 0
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
cores=$(nproc)

# name|compress command (reads $in, writes $out)|decode command (reads $out)
ours_decode="\"$setupkit\" test \$out --password ''"
rows=()
add_ours() {  # add_ours NAME SETUPKIT ARGUMENTS
  rows+=("$1|\"$2\" build \"$source_dir\" -o \$out $3|$ours_decode")
}
for level in 1 "$default_level" 9; do
  [ "$level" = 9 ] && top_row=${#rows[@]}
  add_ours "setupkit -$level, 1 thread" "$setupkit" "--level $level --threads 1 --no-verify"
  if ((cores > 1)); then
    add_ours "setupkit -$level, $cores threads" "$setupkit" "--level $level --threads $cores --no-verify"
  fi
done
add_ours "setupkit -$default_level verified" "$setupkit" "--level $default_level"
if [ -n "$baseline" ]; then
  for level in 1 "$default_level" 9; do
    [ "$level" = 9 ] && baseline_top=${#rows[@]}
    add_ours "baseline -$level" "$baseline" "--level $level --no-verify"
  done
fi
gzip_row=${#rows[@]}
rows+=(
  "gzip -9|gzip -9 -c \$in >\$out|gzip -d -c \$out"
  "bzip2 -9|bzip2 -9 -c \$in >\$out|bzip2 -d -c \$out"
  "xz -9e, 1 MiB dictionary|xz -c --lzma2=preset=9e,dict=1MiB --threads=1 \$in >\$out|xz -d -c \$out"
)
zstd_row=${#rows[@]}
rows+=(
  "zstd -19, 2^20 window|zstd -q -c -19 --zstd=wlog=20 --single-thread \$in >\$out|zstd -q -d -c \$out"
)

# Runs a command under /usr/bin/time; sets wall and cpu (seconds) and peak (KB).
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" bash -c "$1" >/dev/null
  read -r wall user system peak <"$work/time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')
}
declare -A walls cpus decodes size rss same
for ((run = 1; run <= runs; run++)); do
  for i in "${!rows[@]}"; do
    IFS='|' read -r name compress decode <<<"${rows[$i]}"
    in=$work/corpus.tar
    out=$work/out.$i
    rm -f "$out"
    measure "in=$in; out=$out; $compress"
    walls[$i]+="$wall "
    cpus[$i]+="$cpu "
    rss[$i]=$(((${rss[$i]:-0} > peak) ? ${rss[$i]:-0} : peak))
    size[$i]=$(stat -c %s "$out")
    # An output another row made already, byte for byte, is not decoded again.
    if [ -z "${same[$i]+set}" ]; then
      same[$i]=""
      for ((j = 0; j < i; j++)); do
        if [ -z "${same[$j]}" ] && cmp -s "$out" "$work/out.$j"; then same[$i]=$j; break; fi
      done
    fi
    if [ -z "${same[$i]}" ]; then
      measure "out=$out; $decode"
      decodes[$i]+="$cpu "
    fi
  done
done

# median, lowest, highest of a list of numbers
stats() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {printf "%s %s %s", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
# The run-by-run ratios of two lists of times.
ratios() { paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{printf "%s ", $1 / $2}'; }

echo "corpus: $corpus, $input bytes in $(find "$source_dir" -type f | wc -l) files; $runs runs, every command in turn; $cores processors"
echo "times in seconds: median (lowest-highest); x gzip: wall time against gzip -9's, run by run"
printf '%-30s %10s %7s %21s %21s %18s %9s %8s\n' "" "output" "% in" "comp wall s" "comp CPU s" "x gzip -9 wall" \
  "dec MB/s" "peak MB"
for i in "${!rows[@]}"; do
  IFS='|' read -r name _ _ <<<"${rows[$i]}"
  read -r wm wl wh <<<"$(stats "${walls[$i]}")"
  read -r cm cl ch <<<"$(stats "${cpus[$i]}")"
  read -r rm rl rh <<<"$(stats "$(ratios "${walls[$i]}" "${walls[$gzip_row]}")")"
  if [ -n "${same[$i]}" ]; then
    decoded="= row $((same[$i] + 1))"
  else
    read -r dm _ _ <<<"$(stats "${decodes[$i]}")"
    decoded=$(awk -v d="$dm" -v input="$input" 'BEGIN {printf "%.1f", (d > 0) ? input / d / 1e6 : 0}')
  fi
  awk -v n="$((i + 1)). $name" -v size="${size[$i]}" -v input="$input" -v wm="$wm" -v wl="$wl" -v wh="$wh" \
      -v cm="$cm" -v cl="$cl" -v ch="$ch" -v rm="$rm" -v rl="$rl" -v rh="$rh" -v dec="$decoded" \
      -v rss="${rss[$i]}" 'BEGIN {
    printf "%-30s %10d %6.2f%% %6.2f (%5.2f-%5.2f) %6.2f (%5.2f-%5.2f) %5.2f (%4.2f-%4.2f) %9s %8.1f\n",
           n, size, 100 * size / input, wm, wl, wh, cm, cl, ch, rm, rl, rh, dec, rss / 1024
  }'
done
# The top level against its nearest peer on one thread, run by run: on one thread and on all.
for ((i = top_row; i < top_row + (cores > 1 ? 2 : 1); i++)); do
  IFS='|' read -r name _ _ <<<"${rows[$i]}"
  read -r rm rl rh <<<"$(stats "$(ratios "${walls[$i]}" "${walls[$zstd_row]}")")"
  awk -v n="$name" -v m="$rm" -v l="$rl" -v h="$rh" \
    'BEGIN {printf "%s, against zstd -19'"'"'s wall time, run by run: %.2f (%.2f-%.2f)\n", n, m, l, h}'
done
awk -v a="${size[$top_row]}" -v z="${size[$zstd_row]}" \
  'BEGIN {printf "setupkit -9 output against zstd -19'"'"'s: %.4f\n", a / z}'
if [ -n "$baseline" ]; then
  awk -v a="${size[$top_row]}" -v b="${size[$baseline_top]}" \
    'BEGIN {printf "setupkit -9 output against the baseline'"'"'s -9: %.4f\n", a / b}'
fi
