#!/usr/bin/env bash
# What `setupkit extract` does about faults that a run meets only by bad luck, made to happen at
# a chosen moment by a preloaded helper (fault_shim.cpp):
#   - an interrupt (SIGINT, SIGTERM): the run ends by the signal and removes the file it was
#     writing; the old file at that entry's path stays as it was;
#   - a kill, which leaves the file behind: the next extraction removes it;
#   - a full disk: the run fails, saying that the disk is full.
#
# usage: extract_faults.sh PATH-TO-SETUPKIT PATH-TO-FAULT-SHIM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: extract_faults.sh SETUPKIT FAULT-SHIM}
shim=${2:?usage: extract_faults.sh SETUPKIT FAULT-SHIM}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A stored payload with a file of 3 MB, written in many pieces.
mkdir -p "$work/product/docs"
head -c 3000000 /dev/urandom >"$work/product/MRVN.EXE"
echo "read me" >"$work/product/docs/README.TXT"
"$setupkit" build "$work/product" -o "$work/payload.bin" --store >/dev/null

# Runs the extraction into $work/target with the helper preloaded and the given FAULT_ variables;
# sets $status.
faulty_extract() {
  status=0
  env "$@" LD_PRELOAD="$shim" ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    timeout 120 "$setupkit" extract "$work/payload.bin" "$work/target" >"$work/out.txt" 2>"$work/err.txt" ||
    status=$?
}

leftovers() { find "$work/target" -name '~stp*'; }

for signal in INT TERM; do
  rm -rf "$work/target" && mkdir -p "$work/target"
  echo "the installed version" >"$work/target/MRVN.EXE"
  faulty_extract FAULT_SIGNAL=$signal FAULT_SIGNAL_AFTER=10
  want=$((128 + $(kill -l "$signal")))
  [[ $status == "$want" ]] || fail "SIG$signal: exit $status, expected $want; stderr: $(cat "$work/err.txt")"
  [[ -z $(leftovers) ]] || fail "SIG$signal: left $(leftovers)"
  [[ $(cat "$work/target/MRVN.EXE") == "the installed version" ]] || fail "SIG$signal: the old file was changed"
done

# A kill cannot be handled: its file stays, until the next extraction meets it and removes it.
rm -rf "$work/target" && mkdir -p "$work/target"
faulty_extract FAULT_SIGNAL=KILL FAULT_SIGNAL_AFTER=10
[[ $status == 137 ]] || fail "SIGKILL: exit $status, expected 137"
[[ -n $(leftovers) ]] || fail "SIGKILL: no file was left, so the next run is not put to the test"
status=0
"$setupkit" extract "$work/payload.bin" "$work/target" >/dev/null 2>"$work/err.txt" || status=$?
[[ $status == 0 ]] || fail "the run after a kill: exit $status; $(cat "$work/err.txt")"
[[ -z $(leftovers) ]] || fail "the run after a kill left $(leftovers)"
cmp -s "$work/product/MRVN.EXE" "$work/target/MRVN.EXE" || fail "the run after a kill: MRVN.EXE differs"

rm -rf "$work/target"
faulty_extract FAULT_FULL_AFTER=1000000
[[ $status == 1 ]] || fail "full disk: exit $status, expected 1"
[[ $(tail -n 1 "$work/err.txt") == *"failed: the disk is full; no file was written (status 3)" ]] ||
  fail "full disk: $(cat "$work/err.txt")"
[[ -z $(leftovers) && ! -e $work/target/MRVN.EXE ]] || fail "full disk: files left: $(ls -A "$work/target")"

end_checks "extract_faults: ok"
