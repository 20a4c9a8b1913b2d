#!/usr/bin/env bash
# Many small files: `setupkit build` over a folder of 100,000 files of 1 to 200 bytes (random, so
# stored, but for a share of short text lines, 20 % by default), against tar piped into gzip -9
# over the same folder, alternated in one run. Each small file costs the build an estimate of its
# packed size, which decides whether it is stored; this measures what a file costs beside its bytes.
#
# It prints the wall time and the CPU time (user + system) of each command, median and spread
# (lowest and highest) over the runs, and the median wall time per file. With --baseline, an
# older setupkit is timed in the same run, alternated with the others.
#
# usage: bash bench/small_files_bench.sh [--files N] [--text PERCENT] [--runs N] [--baseline SETUPKIT]
#   (default 100,000 files, 20 % text, 5 runs)
#   BENCH_BUILD_DIR=DIR  build in DIR instead of the bench preset's folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
files=100000
text=20
runs=5
baseline=""
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=${2:?--files needs a number}; shift 2 ;;
    --text) text=${2:?--text needs a percentage}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --baseline) baseline=${2:?--baseline needs a setupkit}; shift 2 ;;
    *) echo "usage: small_files_bench.sh [--files N] [--text PERCENT] [--runs N] [--baseline SETUPKIT]" >&2; exit 2 ;;
  esac
done

source "$root/bench/bench_build.sh"
bench_build "$root" setupkit
command -v /usr/bin/time >/dev/null || { echo "small_files_bench: /usr/bin/time is missing (bash tools/install_packages.sh --bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same files every time: a fixed seed, a thousand to a folder.
python3 - "$work/in" "$files" "$text" <<'PY'
import os, random, sys
root, count, text = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(12)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder)
    size = rng.randint(1, 200)
    if rng.random() * 100 >= text:
        data = bytes(rng.getrandbits(8) for _ in range(size))
    else:
        data = (b"line %d of a small text file\n" % i) * (size // 30 + 1)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(data)
PY

names=("setupkit build")
commands=("\"$build/setupkit\" build \"$work/in\" -o \"$work/out.bin\" --no-verify")
if [ -n "$baseline" ]; then
  names+=("baseline setupkit build")
  commands+=("\"$baseline\" build \"$work/in\" -o \"$work/base.bin\" --no-verify")
fi
names+=("tar piped to gzip -9")
commands+=("tar -C \"$work/in\" -cf - . | gzip -9 >\"$work/out.tar.gz\"")

declare -A walls cpus
for ((run = 1; run <= runs; run++)); do
  for i in "${!commands[@]}"; do
    /usr/bin/time -f '%e %U %S' -o "$work/time" bash -c "${commands[$i]}" >/dev/null
    read -r wall user system <"$work/time"
    walls[$i]+="$wall "
    cpus[$i]+="$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}') "
  done
done

# median, lowest, highest of a list of numbers
stats() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {printf "%.2f %.2f %.2f", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
echo "$files small files ($text % text), $runs runs alternated; seconds: median (lowest-highest)"
printf '%-26s %22s %22s %12s\n' "" "wall" "CPU" "wall/file"
for i in "${!commands[@]}"; do
  read -r wm wl wh <<<"$(stats "${walls[$i]}")"
  read -r cm cl ch <<<"$(stats "${cpus[$i]}")"
  printf '%-26s %8s (%5s-%5s) %8s (%5s-%5s) %9.0f us\n' "${names[$i]}" "$wm" "$wl" "$wh" "$cm" "$cl" "$ch" \
    "$(awk -v w="$wm" -v n="$files" 'BEGIN {print w / n * 1e6}')"
done
