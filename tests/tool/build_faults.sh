#!/usr/bin/env bash
# What `setupkit build` does about faults that a run meets only by bad luck, made to happen at a
# chosen moment by a preloaded helper (fault_shim.cpp):
#   - an input swapped between the walk of the folder and its read: a file replaced by a link to
#     a secret or by a pipe, a folder swapped for a link, a file rewritten while it is read. Each
#     fails the build with the file named; nothing of the swap reaches an output;
#   - an interrupt (SIGINT, SIGTERM): the run ends by the signal and removes its temporary file;
#   - a full disk: the build fails, saying so.
# In every case the previous output stays as it was and no temporary file is left.
#
# usage: build_faults.sh PATH-TO-SETUPKIT PATH-TO-FAULT-SHIM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: build_faults.sh SETUPKIT FAULT-SHIM}
shim=${2:?usage: build_faults.sh SETUPKIT FAULT-SHIM}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The product: a root file that comes first in archive order (its extension sorts first), a
# file of 1.5 MB that is read in two parts, and a folder with a file.
make_product() {
  rm -rf "$work/product" "$work/product.old" "$work/elsewhere"
  mkdir -p "$work/product/sub" "$work/elsewhere"
  echo first >"$work/product/a.aaa"
  seq 1 200000 | head -c 1500000 >"$work/product/big.bin"
  seq 2 200001 | head -c 1500000 >"$work/rewritten.bin"
  echo "plain data" >"$work/product/data.txt"
  echo "inside" >"$work/product/sub/inner.txt"
  echo "outside the product" >"$work/elsewhere/inner.txt"
  printf 'the secret!\n' >"$work/secret"  # as long as data.txt
}

# Runs the build with the helper preloaded and the given FAULT_ variables; sets $status.
faulty_build() {
  status=0
  env "$@" LD_PRELOAD="$shim" ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    timeout 120 "$setupkit" build "$work/product" -o "$work/Setup.bin" >"$work/out.txt" 2>"$work/err.txt" ||
    status=$?
}

# The previous output untouched, and nothing else beside it.
check_output_kept() {
  local what=$1
  [[ $(head -c 100 "$work/Setup.bin") == "the previous release" ]] || fail "$what: the previous output was changed"
  [[ -z $(compgen -G "$work/Setup.bin.*") ]] || fail "$what: a temporary file was left: $(compgen -G "$work/Setup.bin.*")"
}

# --- inputs swapped between the walk and the read ------------------------------------------
# what|leaf whose open triggers the swap|open or read|the swap|the file the message names
p=$work/product
swaps=(
  "file replaced by a link to a secret|data.txt|open|ln -sf $work/secret $p/data.txt|data.txt"
  "file replaced by a pipe|data.txt|open|rm $p/data.txt && mkfifo $p/data.txt|data.txt"
  "folder swapped for a link|a.aaa|open|mv $p/sub $p/sub.old && ln -s $work/elsewhere $p/sub|sub/inner.txt"
  "file rewritten in place, same size|data.txt|open|printf 'other data\n' >$p/data.txt|data.txt"
  "file rewritten while it is read|big.bin|read|cp $work/rewritten.bin $p/big.bin|big.bin"
)
for case in "${swaps[@]}"; do
  IFS='|' read -r what leaf when command named <<<"$case"
  make_product
  printf 'the previous release\n' >"$work/Setup.bin"
  faulty_build FAULT_SWAP_LEAF="$leaf" FAULT_SWAP_WHEN="$when" FAULT_SWAP_COMMAND="$command"
  [[ $status == 1 ]] || fail "$what: exit $status, expected 1; stderr: $(cat "$work/err.txt")"
  grep -q "$work/product/$named: changed while the build ran" "$work/err.txt" ||
    fail "$what: the message does not name $named: $(cat "$work/err.txt")"
  check_output_kept "$what"
done

# A file changed through a shared mapping while it is read: a writer that dirtied the mapped page
# before the build began writes to it again, so no fault is taken and the file's times need not
# move (they do not until the page is written back); the bytes read first are no longer the
# file's. A second read of the file after it is packed sees the change.
make_product
printf 'the previous release\n' >"$work/Setup.bin"
rm -f "$work/mapped" "$work/written"
python3 - "$p/big.bin" "$work/mapped" "$work/written" <<'PYTHON' &
import mmap, os, signal, sys
path, ready, written = sys.argv[1:4]
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1])
fd = os.open(path, os.O_RDWR)
m = mmap.mmap(fd, 0)
m[0] = m[0]  # a write fault now, before the walk sees the file's times
open(ready, "w").close()
if signal.sigtimedwait([signal.SIGUSR1], 120) is None:
    sys.exit("no signal to write")
m[10] = ord("#")  # inside the part read first
open(written, "w").close()
PYTHON
mapper=$!
while [[ ! -e $work/mapped ]]; do sleep 0.01; done
faulty_build FAULT_SWAP_LEAF=big.bin FAULT_SWAP_WHEN=read \
  FAULT_SWAP_COMMAND="kill -USR1 $mapper && while [ ! -e $work/written ]; do sleep 0.01; done"
wait "$mapper" || fail "file changed through a shared mapping: the writer did not write"
[[ $status == 1 ]] || fail "file changed through a shared mapping: exit $status, expected 1; stderr: $(cat "$work/err.txt")"
grep -q "$work/product/big.bin: changed while the build ran" "$work/err.txt" ||
  fail "file changed through a shared mapping: the message does not name big.bin: $(cat "$work/err.txt")"
check_output_kept "file changed through a shared mapping"

# The same hook with a command that changes nothing (a read of the file moves only its access
# time): the build goes through, so the refusals above come from the swaps and not the hook.
for when in open read; do
  make_product
  printf 'the previous release\n' >"$work/Setup.bin"
  faulty_build FAULT_SWAP_LEAF=big.bin FAULT_SWAP_WHEN=$when FAULT_SWAP_COMMAND="cat $p/big.bin >/dev/null"
  [[ $status == 0 ]] || fail "a swap hook at $when that changes nothing: exit $status; $(cat "$work/err.txt")"
done

# --- an interrupt, a full disk -------------------------------------------------------------
make_product
for signal in INT TERM; do
  printf 'the previous release\n' >"$work/Setup.bin"
  faulty_build FAULT_SIGNAL=$signal FAULT_SIGNAL_AFTER=8
  want=$((128 + $(kill -l "$signal")))
  [[ $status == "$want" ]] || fail "SIG$signal: exit $status, expected $want; stderr: $(cat "$work/err.txt")"
  check_output_kept "SIG$signal"
done

printf 'the previous release\n' >"$work/Setup.bin"
faulty_build FAULT_FULL_AFTER=100000
[[ $status == 1 ]] || fail "full disk: exit $status, expected 1"
grep -q 'Setup.bin: the disk is full$' "$work/err.txt" || fail "full disk: $(cat "$work/err.txt")"
check_output_kept "full disk"

end_checks "build_faults: ok"
