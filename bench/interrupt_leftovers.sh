#!/usr/bin/env bash
# Interrupted extractions: `setupkit extract` of a payload of many small files, each run sent
# SIGINT or SIGTERM (in turn) at a random moment of its run, and what it left counted: the
# temporary files (~stp*) found in the target folder afterwards. An interrupt that falls between a
# file's creation and its notice for removal would leave one.
#
# It prints, for each setupkit given, the runs that left temporary files, the files left, and
# the runs that ended by the signal (a run that finished before the signal is not counted).
#
# usage: bash bench/interrupt_leftovers.sh [--files N] [--runs N] SETUPKIT...
#   (default 4,000 files, 120 runs)
set -euo pipefail

files=4000
runs=120
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --files) files=${2:?--files needs a number}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    *) echo "usage: interrupt_leftovers.sh [--files N] [--runs N] SETUPKIT..." >&2; exit 2 ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: interrupt_leftovers.sh [--files N] [--runs N] SETUPKIT..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same files every time: 1 to 200 random bytes each, 500 to a folder.
python3 - "$work/in" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(4)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i // 500))
    if i % 500 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 200))))
PY
"$1" build "$work/in" -o "$work/payload.bin" --store >/dev/null

for setupkit in "$@"; do
  # How long one run takes, so that the signals fall inside runs.
  start=$(date +%s%N)
  "$setupkit" extract "$work/payload.bin" "$work/target" >/dev/null
  span=$(( ($(date +%s%N) - start) / 1000 ))  # microseconds
  rm -rf "$work/target"
  leaving=0 left=0 ended=0
  for ((i = 0; i < runs; i++)); do
    signal=$([[ $((i % 2)) == 0 ]] && echo INT || echo TERM)
    # A background command starts with SIGINT ignored, which setupkit keeps: restore its default.
    env --default-signal=INT,TERM "$setupkit" extract "$work/payload.bin" "$work/target" >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v s=$span -v r=$RANDOM 'BEGIN { printf "%.6f", s * (0.05 + 0.9 * r / 32768) / 1e6 }')"
    kill -s "$signal" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [[ $status -gt 128 ]] && ended=$((ended + 1))
    n=$(find "$work/target" -name '~stp*' 2>/dev/null | wc -l)
    if [[ $n -gt 0 ]]; then
      leaving=$((leaving + 1))
      left=$((left + n))
    fi
    rm -rf "$work/target"
  done
  echo "$setupkit: $runs runs of $files files (a run: $((span / 1000)) ms), $ended ended by the signal;" \
       "$leaving left temporary files ($left files)"
done
