#!/usr/bin/env bash
# Builds the benchmark with the optimised `bench` preset and runs it over the default corpus
# (made once by bench/make_corpus.sh), or over the file or folder given.
#
# usage: bash bench/run.sh [CORPUS] [--runs N]
#   BENCH_BUILD_DIR=DIR  build in DIR instead of the preset's folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build=$BENCH_BUILD_DIR
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSETUPKIT_BENCH=ON \
        -DSETUPKIT_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target decode_bench
else
  build=$root/build/bench
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target decode_bench)
fi

corpus=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  corpus=$1
  shift
fi
if [ -z "$corpus" ]; then
  corpus=$build/corpus
  [ -d "$corpus" ] || bash "$root/bench/make_corpus.sh" "$corpus"
fi
"$build/bench/decode_bench" "$corpus" "$@"
