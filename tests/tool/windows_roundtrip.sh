#!/usr/bin/env bash
# setupkit.exe under wine64 against the Linux setupkit: from the same folders, in the same time
# zone, both write the same payload bytes; setupkit.exe lists, tests and extracts it back into the
# tree it came from, and refuses what the Linux tool refuses.
#
# usage: windows_roundtrip.sh LINUX_SETUPKIT WINDOWS_SETUPKIT PREFIX
#   PREFIX  the Wine prefix of the windows build (tests/wine/run_test_program.sh makes it once)
# Exits 77 (skipped) when the Linux tool is not built.
#
# What Wine cannot show, and so is not checked here: junctions and mount points (Wine makes none,
# and reports a Unix symbolic link as the item it points to, so a link in the product folder is
# packed as its target under Wine, where Windows shows a reparse point that the walk refuses);
# ACLs (Wine keeps none); read-only files that refuse a write (Wine runs as root here).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
linux=${1:?usage: windows_roundtrip.sh LINUX_SETUPKIT WINDOWS_SETUPKIT PREFIX}
exe=${2:?usage: windows_roundtrip.sh LINUX_SETUPKIT WINDOWS_SETUPKIT PREFIX}
prefix=${3:?usage: windows_roundtrip.sh LINUX_SETUPKIT WINDOWS_SETUPKIT PREFIX}
if [[ ! -x $linux ]]; then
  echo "skipped: no Linux setupkit at $linux (build the dev preset first)"
  exit 77
fi
linux=$(realpath "$linux")
exe=$(realpath "$exe")
prefix=$(realpath -m "$prefix")
work=$(mktemp -d /tmp/windows_roundtrip.XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/../wine/wine_env.sh"
cd "$work" || exit 1
# The round trips run in a zone of a fixed offset, and a half-hour one: the setup's layer stamps an
# extracted file converting its local time with the offset of the moment of the run
# (LocalFileTimeToFileTime), so that in a zone with daylight saving the files of the other half
# of the year come out an hour off, whenever the test runs. The payloads are compared in such a
# zone too, where each entry's local time must agree to the hour on both sides.
export TZ=Asia/Kolkata

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
win() {  # win ARGS...: setupkit.exe's stdout; its stderr in win.err; its exit status
  bash "$here/../wine/run_test_program.sh" "$prefix" "$exe" "$@" 2>win.err
}
# A tree as the two sides compare it: every file with its modification time in the format's
# two-second steps, whether it is read-only, and its bytes' checksum. (Folders come with their
# files: the setup makes only the folders that its files need, an empty one not at all.)
tree() {
  local time path
  (cd "$1" && find . -type f -printf '%T@ %P\n' | sort -k2 | while read -r time path; do
    printf '%s %s %s %s\n' "$path" "$((${time%.*} / 2 * 2))" \
      "$([[ -w $path ]] && echo writable || echo read-only)" "$(md5sum <"$path" | cut -c1-32)"
  done)
}

# Builds FOLDER with both tools (OPTIONS after it), compares the payloads, lists, tests and
# extracts setupkit.exe's and compares the tree with FOLDER.
roundtrip() {
  local folder=$1 name=$2
  shift 2
  "$linux" build "$folder" -o "$name.linux" --payload-only "$@" >/dev/null || { fail "$name: the Linux build failed"; return; }
  win build "$folder" -o "$name.windows" --payload-only "$@" >/dev/null || { fail "$name: setupkit.exe build failed: $(cat win.err)"; return; }
  cmp -s "$name.linux" "$name.windows" || fail "$name: the payloads differ"
  "$linux" list --json "$name.linux" >"$name.linux.json"
  win list --json "$name.windows" >"$name.windows.json" || fail "$name: list failed: $(cat win.err)"
  cmp -s "$name.linux.json" "$name.windows.json" || fail "$name: list --json differs"
  local tested
  tested=$(win test "$name.windows") || fail "$name: test failed: $(cat win.err)"
  [[ $tested == *" verified" ]] || fail "$name: test says '$tested'"
  win extract "$name.windows" "$name.out" >/dev/null || fail "$name: extract failed: $(cat win.err)"
  tree "$folder" >"$name.tree"
  tree "$name.out" >"$name.out.tree"
  diff "$name.tree" "$name.out.tree" >/dev/null || fail "$name: the extracted tree differs: $(diff "$name.tree" "$name.out.tree")"
}

# --- the sample product, and a folder of awkward names ---------------------------------------------
bash "$here/../../tools/make_sample_product.sh" sample
roundtrip sample sample

mkdir -p awkward/Größe awkward/a/b/c "awkward/empty one"
printf 'Übersicht\n' >awkward/Größe/Übersicht.txt
printf 'Ärger, Maß und 5 €\n' >'awkward/Ärger ß €.txt'
seq 1 40000 >awkward/a/b/c/numbers.txt  # enough to compress with matches and tables
printf 'kept as it is\n' >awkward/a/readonly.txt
chmod a-w awkward/a/readonly.txt
# even seconds, which the format keeps: one in summer time, one in winter time
touch -d '2024-07-01 12:34:56' awkward/Größe/Übersicht.txt awkward/a/b/c/numbers.txt
touch -d '2023-12-24 18:00:00' 'awkward/Ärger ß €.txt' awkward/a/readonly.txt
roundtrip awkward awkward --level 9 --threads 2

# Daylight saving time: the same payloads from the same folders, where summer and winter differ.
for folder in sample awkward; do
  TZ=Europe/Berlin "$linux" build "$folder" -o "$folder.summer.linux" --payload-only >/dev/null
  TZ=Europe/Berlin win build "$folder" -o "$folder.summer.windows" --payload-only >/dev/null ||
    fail "$folder in Berlin: $(cat win.err)"
  cmp -s "$folder.summer.linux" "$folder.summer.windows" || fail "$folder in Berlin: the payloads differ"
done

# --- refusals --------------------------------------------------------------------------------------
# A device as OUT, by its name alone (Windows opens the device in any folder) and by the device
# namespace; nothing is written, nowhere.
mkdir -p sub
for out in NUL CON 'sub\aux.txt' '\\.\NUL'; do
  if win build sample -o "$out" --payload-only >/dev/null; then
    fail "OUT $out was taken"
  elif ! grep -q 'not a regular file' win.err; then
    fail "OUT $out: $(cat win.err)"
  fi
done
[[ -z $(find . -maxdepth 2 -iname 'nul*' -o -maxdepth 2 -iname 'con*' -o -maxdepth 2 -iname 'aux*') ]] ||
  fail "a device's name became a file"

# -o onto the stub, and a folder as OUT.
head -c 40000 /dev/zero >stub.exe
win build sample -o stub.exe --stub stub.exe >/dev/null && fail "the stub was taken for OUT"
grep -q 'the output is the stub' win.err || fail "-o onto the stub: $(cat win.err)"
win build sample -o sample --payload-only >/dev/null && fail "a folder was taken for OUT"
grep -q 'the output is a folder' win.err || fail "a folder as OUT: $(cat win.err)"
# A stream of another file as OUT, with and without that file: nothing is written to either.
for out in 'stub.exe:s' 'new.exe:s'; do
  win build sample -o "$out" --payload-only >/dev/null && fail "the stream $out was taken for OUT"
  grep -q 'names a stream of another file' win.err || fail "OUT $out: $(cat win.err)"
done
[[ ! -e new.exe && $(stat -c %s stub.exe) == 40000 ]] || fail "a stream as OUT left a file behind"

# Names Windows cannot create, in the product folder: refused by both tools in the same words.
mkdir -p badnames
echo x >badnames/ok.txt
for bad in aux.txt 'trail.'; do
  echo y >"badnames/$bad"
  "$linux" build badnames -o bad.bin --payload-only >/dev/null 2>linux.err && fail "Linux took $bad"
  win build badnames -o bad.bin --payload-only >/dev/null && fail "setupkit.exe took $bad"
  [[ $(tr '\\' / <win.err) == "$(cat linux.err)" ]] || fail "$bad: $(cat win.err) against $(cat linux.err)"
  rm "badnames/$bad"
done

# A target folder that the ANSI code page (1252 here) cannot spell: the setup's own file functions,
# which extract runs, could not reach it, so it is refused before anything is made.
win extract sample.windows 'Łódź' >/dev/null && fail "extract into Łódź ran"
grep -q 'cannot be spelt in the system' win.err || fail "extract into Łódź: $(cat win.err)"
[[ ! -e Łódź ]] || fail "extract made Łódź"
win build sample -o 'Łódź.bin' --payload-only >/dev/null && fail "build into Łódź.bin ran"
grep -q 'cannot be spelt in the system' win.err || fail "build into Łódź.bin: $(cat win.err)"
! compgen -G 'Łódź.bin*' >/dev/null || fail "build made $(echo Łódź.bin*)"
# Nor a path longer than the setup's MAX_PATH buffers hold, which Windows' narrow calls cannot open.
deep=deep/$(printf 'folder%03d/' $(seq 1 30))
mkdir -p "$deep"
win build sample -o "${deep}out.bin" --payload-only >/dev/null && fail "build into a path of ${#deep} characters ran"
grep -q 'File name too long' win.err || fail "build into a long path: $(cat win.err)"

# --- a file swapped during the build, and an interrupt -------------------------------------------
# The walk is done when the temporary output appears; the big file takes more than a second to
# compress before the small one is read, so the swap falls between the walk and that read.
mkdir -p race
seq 1 4000000 >race/a.big
echo before >race/z.txt
started() {
  local i
  for i in $(seq 1000); do
    compgen -G 'race.bin.*.tmp' >/dev/null && return 0
    sleep 0.01
  done
  return 1
}
win build race -o race.bin --payload-only --threads 1 >/dev/null &
builder=$!
started || fail "the racing build never created its temporary output"
echo after >race/z.new
mv -f race/z.new race/z.txt
wait "$builder" && fail "a file swapped during the build was packed"
grep -q 'z.txt: changed while the build ran' win.err || fail "the swap: $(cat win.err)"

# Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event): the temporary output goes, and the
# process ends with the status of an interrupted console program (STATUS_CONTROL_C_EXIT, whose low
# byte a Unix parent sees). Started by wine itself, which takes the signal.
wine_use_prefix "$prefix"
"$WINE" "$exe" build race -o race.bin --payload-only --threads 1 >/dev/null 2>&1 </dev/null &
builder=$!
started || fail "the interrupted build never created its temporary output"
kill -INT "$builder"
wait "$builder"
status=$?
((status == 0x3A)) || fail "the interrupted build ended with $status"
! compgen -G 'race.bin*' >/dev/null || fail "the interrupted build left $(echo race.bin*)"

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "ok: setupkit.exe and setupkit wrote the same payloads; refusals as on Linux"
