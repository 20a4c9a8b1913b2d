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

# An interrupt right after a file's creation, before the run would have noted it for removal:
# the run holds interrupts from the creation until it has, so the handler still finds it.
for signal in INT TERM; do
  for nth in 1 2; do
    rm -rf "$work/target" && mkdir -p "$work/target"
    faulty_extract FAULT_SIGNAL=$signal FAULT_SIGNAL_WHEN=create FAULT_SIGNAL_AFTER=$nth
    want=$((128 + $(kill -l "$signal")))
    [[ $status == "$want" ]] || fail "SIG$signal at creation $nth: exit $status, expected $want"
    [[ -z $(leftovers) ]] || fail "SIG$signal at creation $nth: left $(leftovers)"
  done
done

# Two extractions into one folder: while the first writes MRVN.EXE, a second starts, stops itself
# in the middle of its own MRVN.EXE, and the first goes on to its end. The first must not have
# lost its file to the second, nor put the second's unfinished one in place; then the second goes
# on, and ends well too.
rm -rf "$work/target" && mkdir -p "$work/target"
cat >"$work/second.sh" <<'SCRIPT'
# usage: second.sh WORK SETUPKIT SHIM: the second extraction, stopped at its 10th write.
env LD_PRELOAD="$3" ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
  FAULT_SIGNAL=STOP FAULT_SIGNAL_AFTER=10 "$2" extract "$1/payload.bin" "$1/target" \
  >"$1/second.out" 2>"$1/second.err" &
echo $! >"$1/second.pid.new" && mv "$1/second.pid.new" "$1/second.pid"
wait $!
echo $? >"$1/second.status"
SCRIPT
cat >"$work/start_second.sh" <<'SCRIPT'
# usage: start_second.sh WORK SETUPKIT SHIM: starts the second extraction, returns once it stopped.
# A session of its own: a stopped process whose group is left orphaned would get SIGHUP.
setsid bash "$1/second.sh" "$@" &
for _ in $(seq 600); do
  if [ -s "$1/second.pid" ]; then
    case $(ps -o stat= -p "$(cat "$1/second.pid")") in T*) exit 0 ;; esac
  fi
  [ -e "$1/second.status" ] && exit 1
  sleep 0.05
done
exit 1
SCRIPT
rm -f "$work/second.pid" "$work/second.status"
faulty_extract FAULT_COMMAND="bash $work/start_second.sh $work $setupkit $shim" FAULT_COMMAND_AFTER=10
[[ -s $work/second.pid && ! -e $work/second.status ]] ||
  fail "the second extraction did not stop midway: $(cat "$work/second.err" 2>/dev/null)"
second=$(cat "$work/second.pid")
stop_second() { kill -KILL "$second" 2>/dev/null || true; }
[[ $status == 0 ]] || { stop_second; fail "the first extraction: exit $status; $(cat "$work/err.txt")"; }
cmp -s "$work/product/MRVN.EXE" "$work/target/MRVN.EXE" ||
  { stop_second; fail "the first extraction put in place a MRVN.EXE that differs"; }
[[ $(leftovers | wc -l) == 1 ]] || { stop_second; fail "not just the second's file is left: $(leftovers)"; }
kill -CONT "$second" 2>/dev/null || true
for _ in $(seq 1200); do [[ -e $work/second.status ]] && break; sleep 0.05; done
[[ $(cat "$work/second.status" 2>/dev/null) == 0 ]] ||
  fail "the second extraction: exit $(cat "$work/second.status" 2>/dev/null); $(cat "$work/second.err")"
cmp -s "$work/product/MRVN.EXE" "$work/target/MRVN.EXE" || fail "after both extractions MRVN.EXE differs"
[[ -z $(leftovers) ]] || fail "two extractions left $(leftovers)"

# A file put under the temporary file's name while the run writes is not the run's: it is neither
# put in place nor removed, and the entry fails with the old file left as it was.
rm -rf "$work/target" && mkdir -p "$work/target"
echo "the installed version" >"$work/target/MRVN.EXE"
cat >"$work/plant.sh" <<'SCRIPT'
# usage: plant.sh TARGET: puts another file under the name of every temporary file there.
for f in "$1"/~stp*; do echo planted >"$f.new" && mv "$f.new" "$f"; done
SCRIPT
faulty_extract FAULT_COMMAND="bash $work/plant.sh $work/target" FAULT_COMMAND_AFTER=10
[[ $status == 1 ]] || fail "a file planted at the temporary name: exit $status, expected 1"
[[ $(cat "$work/target/MRVN.EXE") == "the installed version" ]] ||
  fail "a file planted at the temporary name was put in place"
planted=$(leftovers)
[[ -n $planted && $(cat "$planted") == planted ]] || fail "the planted file was removed, or is not there: $planted"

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
