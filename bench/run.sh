#!/usr/bin/env bash
# Builds the benchmark with the optimised `bench` preset and runs it over the three default
# corpora (made once by bench/make_corpus.sh): the Windows libraries, the compressed files
# (images, archives, compressed documents) that hardly compress again, and source text (C++
# headers and Python sources); or over the folder given.
#
# usage: bash bench/run.sh [CORPUS] [decode_bench options: --runs N, --quick, --payload FILE]
#   BENCH_BUILD_DIR=DIR  build in DIR instead of the preset's folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_build.sh"
bench_build "$root" decode_bench

if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  corpus=$1
  shift
  exec "$build/bench/decode_bench" "$corpus" "$@"
fi

if [[ " $* " == *" --payload "* ]]; then
  echo "run.sh: --payload needs a CORPUS: each corpus packs to a payload of its own" >&2
  exit 2
fi
[ -d "$build/corpus" ] || bash "$root/bench/make_corpus.sh" "$build/corpus"
[ -d "$build/corpus-compressed" ] || bash "$root/bench/make_corpus.sh" --compressed "$build/corpus-compressed"
[ -d "$build/corpus-source" ] || bash "$root/bench/make_corpus.sh" --source "$build/corpus-source"
for corpus in "$build/corpus" "$build/corpus-compressed" "$build/corpus-source"; do
  echo "===== $(basename "$corpus")"
  "$build/bench/decode_bench" "$corpus" "$@"
  echo
done
