#!/usr/bin/env bash
# End-to-end test of the setupkit tool: builds payloads from a small product folder in each way
# the tool offers, lists, tests and extracts them with the setup's own extraction driver, and
# compares what arrives on disk (bytes, modification times, read-only bits). Then the failures:
# a corrupted payload, a file that holds no archive, folders that cannot be archived, stubs.
#
# usage: setupkit_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: setupkit_test.sh PATH-TO-SETUPKIT}
setupkit=$(cd "$(dirname "$setupkit")" && pwd)/$(basename "$setupkit")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TZ=UTC  # DOS times are local times; one zone on both sides keeps the comparison exact

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Runs setupkit with a time limit; stdout and stderr land in $work/out.txt and $work/err.txt.
# Sets $status to its exit status.
run() {
  status=0
  timeout 120 "$setupkit" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
}

# The temporary files a build of OUT may have left beside it (OUT.XXXXXX.tmp); none, normally.
temporaries() {  # temporaries OUT
  compgen -G "$1.??????.tmp" || true
}

expect_status() {  # expect_status WHAT EXIT [STATUS-SUFFIX]
  local what=$1 want=$2 suffix=${3:-}
  if [[ $status != "$want" ]]; then
    fail "$what: exit $status, expected $want; stderr: $(tail -n 3 "$work/err.txt")"
    return
  fi
  if [[ -n $suffix ]]; then
    local last
    last=$(tail -n 1 "$work/err.txt")
    [[ $last == *"$suffix" ]] || fail "$what: last stderr line '$last' does not end in '$suffix'"
  fi
}

# --- the product folder ----------------------------------------------------------------------
src=$work/product
mkdir -p "$src/docs/deep/nested" "$src/emptydir"
head -c 300000 /dev/urandom >"$src/MRVN.EXE"
seq 1 40000 | sed 's/$/ Hilfe Deutsch/' >"$src/MRVN_DE.HLP"
seq 1 30000 | sed 's/$/ help English/' >"$src/MRVN_US.HLP"
seq 1 20000 | sed 's/$/ aide francais/' >"$src/MRVN_FR.HLP"
printf '[Morvane]\nLanguage=2\n' >"$src/TESSZIP.SET"
printf 'Read me, do not change me.\n' >"$src/README.TXT"
: >"$src/empty.dat"
seq 1 100000 >"$src/docs/guide.txt"
head -c 5000 /dev/urandom >"$src/docs/deep/nested/leaf.bin"
for f in "$src"/* "$src"/docs/deep/nested/leaf.bin; do touch -d '2021-06-15 10:20:30' "$f"; done
touch -d '1999-12-31 23:59:59' "$src/docs/guide.txt"  # odd second: comes back one second early
touch -d '1970-01-01 00:00:00' "$src/empty.dat"       # before 1980: held to the earliest DOS time
chmod 444 "$src/README.TXT"

dos_epoch=315532800  # 1980-01-01 00:00:00 UTC

# Compares the extracted tree with the product folder. Names given after the target folder must
# be absent; every other file must match in bytes, mtime (to two seconds) and read-only state.
check_tree() {
  local what=$1 target=$2
  shift 2
  local absent=" $* " expected=0 rel
  while IFS= read -r rel; do
    if [[ $absent == *" $rel "* ]]; then
      [[ ! -e $target/$rel ]] || fail "$what: $rel should not be there"
      continue
    fi
    expected=$((expected + 1))
    if ! cmp -s "$src/$rel" "$target/$rel"; then
      fail "$what: $rel differs or is missing"
      continue
    fi
    local want got
    want=$(($(stat -c %Y "$src/$rel") / 2 * 2))
    ((want >= dos_epoch)) || want=$dos_epoch
    got=$(stat -c %Y "$target/$rel")
    [[ $want == "$got" ]] || fail "$what: $rel mtime $got, expected $want"
    [[ $(stat -c %A "$src/$rel" | cut -c3) == $(stat -c %A "$target/$rel" | cut -c3) ]] ||
      fail "$what: $rel write permission differs"
  done < <(cd "$src" && find . -type f | sed 's|^\./||' | sort)
  local present
  present=$(find "$target" -type f | wc -l)
  [[ $present == "$expected" ]] || fail "$what: $present files in the target, expected $expected"
}

# --- build, list, test, extract in each way of building --------------------------------------
# name|build options|password for test and extract
variants=(
  "stored|--store|"
  "solid||"
  "separate|--no-solid|"
  "encrypted|--password s3cret|s3cret"
  "stored-encrypted|--store --password s3cret|s3cret"
)
for variant in "${variants[@]}"; do
  IFS='|' read -r name options password <<<"$variant"
  archive=$work/$name.bin
  # shellcheck disable=SC2086
  run build "$src" -o "$archive" $options
  expect_status "$name: build" 0
  [[ -f $archive && -z $(temporaries "$archive") ]] || { fail "$name: build left no archive"; continue; }

  run list "$archive"
  expect_status "$name: list" 0
  grep -q '^9 files, 4 folders' "$work/out.txt" || fail "$name: list summary: $(tail -n 1 "$work/out.txt")"
  grep -Eq '^README\.TXT +27 .* \.R\.\.A +2021-06-15 10:20:30 ' "$work/out.txt" ||
    fail "$name: list row of README.TXT: $(grep README "$work/out.txt")"
  grep -Eq '^docs\\deep\\nested\\leaf\.bin ' "$work/out.txt" || fail "$name: list lacks the nested name"
  crc=$(gzip -c "$src/MRVN.EXE" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' ' | tr a-f A-F)
  grep -Eq "^MRVN\.EXE .* $crc " "$work/out.txt" || fail "$name: list CRC of MRVN.EXE is not $crc"

  run test "$archive" --password "$password"
  expect_status "$name: test" 0

  target=$work/$name-out/sub
  run extract "$archive" "$target" --password "$password"
  expect_status "$name: extract" 0
  check_tree "$name: extract" "$target"
  [[ ! -e $target/emptydir ]] || fail "$name: a folder entry created a folder"
  # A second extraction over the first, as a reinstall: the read-only README.TXT is the
  # product's own (its entry is read-only too) and is replaced.
  run extract "$archive" "$target" --password "$password"
  expect_status "$name: extract again over the first" 0
  check_tree "$name: extract again over the first" "$target"
done

# Encrypted entries without the right password fail their checksums; the build default is empty.
for password in "" "wrong"; do
  run test "$work/encrypted.bin" --password "$password"
  expect_status "encrypted, password '$password'" 1 "(status 3)"
done

# --- selection: a skipped language pack, a kept settings file ---------------------------------
for name in stored solid; do
  target=$work/$name-skip
  mkdir -p "$target"
  echo stale >"$target/MRVN_DE.HLP"
  echo "user's own settings" >"$target/TESSZIP.SET"
  run extract "$work/$name.bin" "$target" --skip-pack _DE
  expect_status "$name: extract --skip-pack _DE" 0
  [[ $(cat "$target/TESSZIP.SET") == "user's own settings" ]] ||
    fail "$name: an existing TESSZIP.SET was overwritten"
  [[ $(stat -c %Y "$target/TESSZIP.SET") == $(stat -c %Y "$src/TESSZIP.SET") ]] ||
    fail "$name: the kept TESSZIP.SET did not take the entry's time"
  rm "$target/TESSZIP.SET"
  check_tree "$name: extract --skip-pack _DE" "$target" MRVN_DE.HLP TESSZIP.SET
done

run extract "$work/stored.bin" "$work/unused" --skip-pack _XX
expect_status "unknown --skip-pack" 2
[[ ! -e $work/unused ]] || fail "a usage error created the target folder"

# --- damaged and foreign input ---------------------------------------------------------------
# MRVN.EXE (random bytes: stored in either build) comes before README.TXT, its extension first;
# a byte 1,000 bytes behind its name lies inside its data.
for name in stored solid; do
  cp "$work/$name.bin" "$work/corrupt.bin"
  at=$(( $(grep -obaF 'MRVN.EXE' "$work/corrupt.bin" | head -n 1 | cut -d: -f1) + 1000 ))
  byte=$(od -An -tu1 -j"$at" -N1 "$work/corrupt.bin" | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - byte)))" |
    dd of="$work/corrupt.bin" bs=1 seek="$at" conv=notrunc status=none
  run test "$work/corrupt.bin"
  expect_status "corrupted $name, test" 1 "(status 3)"
  rm -rf "$work/corrupt-out"
  run extract "$work/corrupt.bin" "$work/corrupt-out"
  expect_status "corrupted $name, extract" 1 "(status 3)"
  grep -q 'Cannot install file.*MRVN\.EXE' "$work/err.txt" ||
    fail "corrupted $name: no message naming MRVN.EXE"
  [[ ! -e $work/corrupt-out/MRVN.EXE ]] || fail "corrupted $name: the bad file was left behind"
  [[ ! -e $work/corrupt-out/README.TXT ]] ||
    fail "corrupted $name: entries after the bad one were extracted"
done

# Cut off inside the first file's data: a damaged archive for list and test alike.
head -c 3000 "$work/stored.bin" >"$work/cut.bin"
run list "$work/cut.bin"
expect_status "cut short, list" 1 "(status 2)"
grep -qE 'damaged at offset [0-9]+: a block runs past the end of the file' "$work/err.txt" ||
  fail "cut short: list does not say where and why"
run test "$work/cut.bin"
expect_status "cut short, test" 1 "(status 2)"

seq 1 1000 >"$work/plain.txt"
for input in "$work/plain.txt" "$work/missing.bin"; do
  for command in list test "extract"; do
    args=("$command" "$input")
    [[ $command == extract ]] && args+=("$work/foreign-out")
    run "${args[@]}"
    expect_status "$command $(basename "$input")" 1 "(status 2)"
  done
done
[[ ! -e $work/foreign-out ]] || fail "extract created its target folder for a file without an archive"

# A read-only file where an entry goes stays, and the message says so.
mkdir -p "$work/ro-out/docs"
echo old >"$work/ro-out/docs/guide.txt"
chmod 444 "$work/ro-out/docs/guide.txt"
run extract "$work/stored.bin" "$work/ro-out"
expect_status "extract over a read-only file" 1 "(status 1)"
grep -q "the read-only file $work/ro-out/docs/guide.txt stands where an entry goes" "$work/err.txt" ||
  fail "read-only file in the way: $(cat "$work/err.txt")"
grep -q "Cannot install file.: $work/ro-out/docs/guide.txt\$" "$work/err.txt" ||
  fail "read-only file in the way: the path is not named: $(cat "$work/err.txt")"
[[ $(cat "$work/ro-out/docs/guide.txt") == old ]] || fail "read-only file in the way: it was changed"

# --- hostile payloads through the tool -------------------------------------------------------
# Written by the independent generator's container writer (golden_format.py), byte by byte.
python3 - "$here" "$work" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
sys.dont_write_bytecode = True
from golden_format import Archive, ATTR_DIRECTORY, FLAG_DIRECTORY, TYPE_SUB, block, u16
work = sys.argv[2]

# Names that need escaping or converting on the terminal; the control characters are refused
# when extracting, so they come last.
a = Archive()
a.stored("Gr\xf6\xdfe.txt", b"code page 1252 letters\r\n")
a.stored("plain.txt", b"plain\r\n")
a.stored("bell\x07\x1b[2J.txt", b"control characters\r\n")
open(work + "/names.bin", "wb").write(a.finish().data)

# A folder entry that carries data shaped like further blocks, sub-blocks and another kind of
# block: every walk must pass over all of them the same way.
inner = Archive()
inner.stored("HIDDEN.TXT", b"inside a folder entry's data\r\n")
hidden = inner.finish().data[20:]
a = Archive()
a.stored("A.TXT", b"a\r\n")
a.entry("DIR", hidden, None, flags=FLAG_DIRECTORY, attr=ATTR_DIRECTORY)
a.raw(block(TYPE_SUB, 0, data=hidden))
a.stored("DIR\\B.TXT", b"b\r\n")
a.raw(block(0x7A, 0, u16(0), data=hidden))
a.stored("C.TXT", b"c\r\n")
open(work + "/walk.bin", "wb").write(a.finish().data)

a = Archive()
a.stored("A.TXT", b"a\r\n")
a.stored("link\\through.txt", b"must not leave the target\r\n")
open(work + "/link.bin", "wb").write(a.finish().data)

# Names Windows treats specially, one payload each; and an alias of the kept settings file.
for tag, name in (("stream", "file.txt:stream"), ("con", "CON"), ("nul", "nul\\x"),
                  ("dot", "x."), ("space", "x "), ("question", "a?b"), ("com1", "com1.txt")):
    a = Archive()
    a.stored(name, b"hostile\r\n")
    a.stored("AFTER.TXT", b"after\r\n")
    open("%s/name-%s.bin" % (work, tag), "wb").write(a.finish().data)
a = Archive()
a.stored(".\\TESSZIP.SET", b"shipped settings\r\n")
open(work + "/alias.bin", "wb").write(a.finish().data)

# The second version of a file is corrupt: the first must stay.
import zlib
a = Archive()
a.stored("MRVN.EXE", b"version one\r\n")
a.entry("MRVN.EXE", b"versiom two\r\n", None, crc=zlib.crc32(b"version two\r\n"))
open(work + "/second.bin", "wb").write(a.finish().data)
PYTHON

for tag in stream con nul dot space question com1; do
  rm -rf "$work/name-out"
  run extract "$work/name-$tag.bin" "$work/name-out"
  expect_status "extract name-$tag.bin" 1 "(status 1)"
  grep -q '^setupkit: Cannot install file.: ' "$work/err.txt" || fail "name-$tag: no install-file message"
  [[ -z $(ls -A "$work/name-out") ]] || fail "name-$tag: something was written: $(ls -A "$work/name-out")"
done

mkdir -p "$work/alias-out"
echo "the user's settings" >"$work/alias-out/TESSZIP.SET"
run extract "$work/alias.bin" "$work/alias-out"
expect_status "extract .\\TESSZIP.SET" 0
[[ $(cat "$work/alias-out/TESSZIP.SET") == "the user's settings" ]] ||
  fail "extract .\\TESSZIP.SET: the kept settings file was overwritten"

run extract "$work/second.bin" "$work/second-out"
expect_status "extract a corrupt second version" 1 "(status 3)"
grep -q '^setupkit: Cannot install file.: MRVN.EXE$' "$work/err.txt" ||
  fail "corrupt second version: no message naming MRVN.EXE"
[[ $(cat "$work/second-out/MRVN.EXE") == "version one"$'\r' ]] ||
  fail "corrupt second version: the first version is not in place"
[[ $(ls -A "$work/second-out") == MRVN.EXE ]] || fail "corrupt second version: $(ls -A "$work/second-out")"

# list: names in the terminal's encoding, control characters escaped, columns aligned.
LC_ALL=C.UTF-8 run list "$work/names.bin"
expect_status "list names.bin (UTF-8)" 0
grep -q $'^Gr\u00f6\u00dfe.txt ' "$work/out.txt" || fail "list (UTF-8): the name is not converted"
grep -q '^bell\\x07\\x1B\[2J.txt ' "$work/out.txt" || fail "list: control characters are not escaped"
! grep -qP '[\x00-\x09\x0b-\x1f\x7f]' "$work/out.txt" || fail "list: a control character reached the terminal"
columns=$(python3 -c 'import sys; print(len({l.index(" stored") for l in open(sys.argv[1], encoding="utf-8") if " stored" in l}))' "$work/out.txt")
[[ $columns == 1 ]] || fail "list (UTF-8): the columns are not aligned"
LC_ALL=C run list "$work/names.bin"
grep -q '^Gr\\xF6\\xDFe.txt ' "$work/out.txt" || fail "list (ASCII terminal): high bytes are not escaped"

# extract: the refused name is escaped in the message too.
run extract "$work/names.bin" "$work/names-out"
expect_status "extract names.bin" 1 "(status 1)"
grep -q 'Cannot install file.: bell\\x07\\x1B\[2J.txt$' "$work/err.txt" ||
  fail "extract: the refused name is not escaped: $(head -n 1 "$work/err.txt")"
[[ -f $work/names-out/plain.txt ]] || fail "extract names.bin: entries before the refused one are missing"

# One walk: list shows exactly the files that test and extract process, in their order.
run list "$work/walk.bin"
expect_status "list walk.bin" 0
listed=$(awk 'NR > 1 && $0 !~ /^[0-9]+ files/ && $5 !~ /^D/ { print $1 }' "$work/out.txt" | tr '\\' '/')
run test "$work/walk.bin" --verbose
expect_status "test walk.bin" 0
tested=$(sed -n 's/^  //p' "$work/out.txt")
run extract "$work/walk.bin" "$work/walk-out" --verbose
expect_status "extract walk.bin" 0
extracted=$(sed -n 's/^  //p' "$work/out.txt")
[[ $listed == "$tested" && $tested == "$extracted" && $listed == $'A.TXT\nDIR/B.TXT\nC.TXT' ]] ||
  fail "one walk: list '$listed', test '$tested', extract '$extracted'"
[[ ! -e $work/walk-out/HIDDEN.TXT ]] || fail "one walk: an entry hidden in a block's data was installed"

# A link in the target folder is never gone through.
mkdir -p "$work/link-out" "$work/elsewhere"
ln -s ../elsewhere "$work/link-out/link"
run extract "$work/link.bin" "$work/link-out"
expect_status "extract through a link" 1 "(status 1)"
grep -q "Cannot install file.: $work/link-out/link/through.txt\$" "$work/err.txt" ||
  fail "extract through a link: no message with the path: $(head -n 1 "$work/err.txt")"
[[ -z $(ls -A "$work/elsewhere") ]] || fail "extract through a link: a file was written outside"

# The user's own paths are taken as they are: a backslash in them is an ordinary character.
mkdir -p "$work/back\\slash"
cp "$work/stored.bin" "$work/back\\slash/pay\\load.bin"
run extract "$work/back\\slash/pay\\load.bin" "$work/out\\dir"
expect_status "extract with backslashes in the user's paths" 0
[[ -f $work/out\\dir/docs/guide.txt ]] || fail "extract: the target folder's backslash was taken as a separator"
run list "$work/back\\slash/pay\\load.bin"
expect_status "list with a backslash in the path" 0

# The payloads for the Windows end-to-end runs (hostile_payloads.py) behave here as their case
# list says, as far as they need no preparation that only Windows can make.
python3 "$here/hostile_payloads.py" "$work/hostile" >/dev/null || fail "hostile_payloads.py failed"
for payload in "$work"/hostile/*.bin; do
  name=$(basename "$payload" .bin)
  case $name in
    *-names-*) want=(1 "(status 1)") ;;
    *-corrupt-second-version) want=(1 "(status 3)") ;;
    *-damaged-cut | *-no-archive) want=(1 "(status 2)") ;;
    *) want=(0) ;;
  esac
  rm -rf "$work/hostile-out"
  run extract "$payload" "$work/hostile-out"
  expect_status "hostile payload $name" "${want[@]}"
  if [[ $name == *-after-end-block ]]; then
    [[ -f $work/hostile-out/SECOND.TXT && ! -e $work/hostile-out/APPENDED.TXT ]] ||
      fail "hostile payload $name: $(ls -A "$work/hostile-out")"
  fi
done

# --- stubs -----------------------------------------------------------------------------------
head -c 20000 /dev/zero | tr '\0' 'M' >"$work/stub.exe"
run build "$src" -o "$work/setup.exe" --store --stub "$work/stub.exe"
expect_status "build with a stub" 0
run extract "$work/setup.exe" "$work/stub-out"
expect_status "extract behind a stub" 0
check_tree "extract behind a stub" "$work/stub-out"

# A stub the locator cannot see past, or too short to be scanned, gives no setup at all; one that
# is no regular file would never end (a device) or never start (a pipe). All are refused when the
# stub is looked at, before a byte of it is read or of the payload written. A stub holding an
# archive start is found out by the locator after the build.
head -c 249997 /dev/zero >"$work/big-stub.exe"
truncate -s 300M "$work/huge-stub.exe"
head -c 6 /dev/zero >"$work/tiny-stub.exe"
mkfifo "$work/fifo-stub.exe"
python3 - "$here" "$work/marker-stub.exe" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
sys.dont_write_bytecode = True
from golden_format import ARCHIVE_MARKER, main_header
open(sys.argv[2], "wb").write(b"M" * 20000 + ARCHIVE_MARKER + main_header() + b"M" * 100)
PYTHON
# stub|what the message says
stubs=(
  "big-stub.exe|249997 bytes; a stub must be 7 to 249996 bytes"
  "huge-stub.exe|314572800 bytes"
  "tiny-stub.exe|6 bytes"
  "fifo-stub.exe|not a regular file"
  "/dev/zero|not a regular file"
  "missing-stub.exe|No such file"
  "marker-stub.exe|the stub holds bytes that read as an archive start"
)
for case in "${stubs[@]}"; do
  IFS='|' read -r stub says <<<"$case"
  [[ $stub == /* ]] || stub=$work/$stub
  echo old >"$work/kept.bin"
  run build "$src" -o "$work/kept.bin" --store --stub "$stub"
  expect_status "build with $stub" 1
  grep -qF "$says" "$work/err.txt" || fail "build with $stub: the message does not say '$says': $(cat "$work/err.txt")"
  [[ $(cat "$work/kept.bin") == old && -z $(temporaries "$work/kept.bin") ]] ||
    fail "build with $stub: the old output was touched or a temporary file is left"
done
rm -f "$work/huge-stub.exe"

# The stub itself, or a hard link to it, as the output: refused, the stub stays as it was.
cp "$work/stub.exe" "$work/stub-copy.exe"
ln "$work/stub.exe" "$work/stub-link.exe"
for out in "$work/stub.exe" "$work/stub-link.exe"; do
  run build "$src" -o "$out" --store --stub "$work/stub.exe"
  expect_status "build -o $(basename "$out") --stub stub.exe" 1
  grep -q 'the output is the stub' "$work/err.txt" || fail "output = stub: $(cat "$work/err.txt")"
  cmp -s "$work/stub.exe" "$work/stub-copy.exe" || fail "output = stub: the stub was changed"
done

# --- folders that cannot be archived ---------------------------------------------------------
mkdir -p "$work/bad/empty" "$work/bad/link" "$work/bad/long"
ln -s /etc/hostname "$work/bad/link/MRVN.EXE"
long=$work/bad/long/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})
mkdir -p "$long"
touch "$long/$(printf 'c%.0s' {1..60})"
for folder in empty link long missing; do
  echo old >"$work/kept.bin"
  run build "$work/bad/$folder" -o "$work/kept.bin" --store
  expect_status "build of the $folder folder" 1
  [[ $(cat "$work/kept.bin") == old && -z $(temporaries "$work/kept.bin") ]] ||
    fail "build of the $folder folder: the old output was touched or a temporary file is left"
done

# --- hostile build inputs: refused before anything is written --------------------------------
# Each case is a folder holding one bad name (besides a good file); the message must name it and
# the character or rule it breaks, with control characters escaped so that none reaches the
# terminal.
# name of the bad item|what the message says|how the message shows the name (default: as it is)
bad_names=(
  "a?b.txt|'?' is not allowed in Windows names"
  "x:stream|':' is not allowed in Windows names"
  'tab	in.txt|the control character \x09 is not allowed in Windows names|tab\x09in.txt'
  $'title\e]0;owned\a.txt|the control character \\x1B is not allowed|title\\x1B]0;owned\\x07.txt'
  $'clear\e[2J.txt|the control character \\x1B is not allowed|clear\\x1B[2J.txt'
  "dot.|'dot.' ends in a dot, which Windows drops from a name"
  "space |'space ' ends in a space, which Windows drops from a name"
  "CON|'CON' is a device name in Windows"
  "nul.txt|'nul.txt' is a device name in Windows"
  "com1.log|'com1.log' is a device name in Windows"
  "LPT9|'LPT9' is a device name in Windows"
  "Ω omega.txt|'Ω' has no place in the Windows code page 1252"
  $'latin1-\xe9.txt|\'\\xE9\' has no place in the Windows code page 1252'
  "$(printf 'n%.0s' {1..226})|too long"
)
for case in "${bad_names[@]}"; do
  IFS='|' read -r bad says shown <<<"$case"
  rm -rf "$work/hostile"
  mkdir -p "$work/hostile/sub"
  echo good >"$work/hostile/good.txt"
  echo bad >"$work/hostile/sub/$bad"
  echo old >"$work/kept.bin"
  run build "$work/hostile" -o "$work/kept.bin"
  expect_status "build with the name '$bad'" 1
  grep -qF "sub/${shown:-$bad}" "$work/err.txt" ||
    fail "name '$bad': the message does not name the file: $(cat -v "$work/err.txt")"
  ! grep -qP '[\x00-\x09\x0b-\x1f\x7f]' "$work/err.txt" ||
    fail "name '$bad': a control character reached the terminal: $(cat -v "$work/err.txt")"
  grep -qF "$says" "$work/err.txt" || fail "name '$bad': the message does not say '$says': $(cat "$work/err.txt")"
  [[ $(cat "$work/kept.bin") == old && -z $(temporaries "$work/kept.bin") ]] ||
    fail "name '$bad': the old output was touched or a temporary file is left"
done
# C1 controls (0x80-0x9F) are escaped as C0 ones are: U+0080-U+009F in UTF-8, a raw byte that is
# no part of a UTF-8 character, and, for a terminal that does not use UTF-8, such a byte wherever
# it stands. Each name is refused (code page 1252 holds neither U+009B nor a stray byte; '?' is
# no Windows name), and the message names it.
# name|locale|how the message shows the name
c1_names=(
  $'c1-\xc2\x9b[2J.txt|C.UTF-8|c1-\\xC2\\x9B[2J.txt'
  $'c1-\xc2\x9b[2J.txt|C|c1-\\xC2\\x9B[2J.txt'
  $'raw-\x9b[2J.txt|C.UTF-8|raw-\\x9B[2J.txt'
  $'raw-\x9b[2J.txt|C|raw-\\x9B[2J.txt'
  $'\xc3\x9b?.txt|C.UTF-8|\xc3\x9b?.txt'
  $'\xc3\x9b?.txt|C|\xc3\\x9B?.txt'
)
for case in "${c1_names[@]}"; do
  IFS='|' read -r bad locale shown <<<"$case"
  rm -rf "$work/hostile"
  mkdir -p "$work/hostile/sub"
  echo bad >"$work/hostile/sub/$bad"
  LC_ALL=$locale run build "$work/hostile" -o "$work/kept.bin"
  expect_status "build with the name '$(cat -v <<<"$bad")' under $locale" 1
  LC_ALL=C grep -qF "sub/$shown" "$work/err.txt" ||
    fail "name '$(cat -v <<<"$bad")' under $locale: the message does not show it as '$shown': $(cat -v "$work/err.txt")"
  python3 - "$work/err.txt" "$locale" <<'PYTHON' || fail "name '$(cat -v <<<"$bad")' under $locale: a C1 control reached the terminal: $(cat -v "$work/err.txt")"
import sys
data = open(sys.argv[1], "rb").read()
if sys.argv[2] == "C":
    sys.exit(any(0x80 <= b <= 0x9F for b in data))
text = data.decode("utf-8", "surrogateescape")
sys.exit(any(0x80 <= ord(c) <= 0x9F or 0xDC80 <= ord(c) <= 0xDC9F for c in text))
PYTHON
done
# The longest name that fits beside C:\Program Files (x86)\Tessel\ (259 - 30 characters) is fine,
# and installs into a folder of that length: here one of 28 characters typed, which the tool ends
# in '/' and the engine in a backslash.
rm -rf "$work/hostile" && mkdir -p "$work/hostile/sub"
longest=$(printf 'n%.0s' {1..225})
echo fits >"$work/hostile/sub/$longest"
run build "$work/hostile" -o "$work/fits.bin"
expect_status "build with a name of 229 characters" 0
thirty=$(printf 'f%.0s' {1..28})
(( ${#thirty} + 2 == 30 )) || fail "the folder is not of the default folder's length"
run extract "$work/fits.bin" "$thirty"
expect_status "extract a name of 229 characters into a folder of 30" 0
[[ $(cat "$work/$thirty/sub/$longest" 2>/dev/null) == fits ]] ||
  fail "the name of 229 characters did not install into a folder of 30: $(cat "$work/err.txt")"

# The output inside the input folder, or one of the input files under another name: refused, and
# the input stays as it was.
cp -r "$src" "$work/self"
ln "$work/self/README.TXT" "$work/hardlink.txt"
for out in "$work/self/payload.bin" "$work/self/docs/guide.txt" "$work/self/../self/x.bin" "$work/hardlink.txt"; do
  run build "$work/self" -o "$out"
  expect_status "build -o $out" 1
  grep -q 'output' "$work/err.txt" || fail "build -o $out: no word on the output: $(cat "$work/err.txt")"
  diff -r "$src" "$work/self" >/dev/null || fail "build -o $out: the input folder changed"
done
[[ ! -e $work/self/payload.bin && ! -e $work/self/x.bin ]] || fail "an output was written into the input"

# Two names that differ only in letter case would be one file on Windows: refused, both named.
rm -rf "$work/case" && mkdir -p "$work/case/sub"
echo shipped >"$work/case/sub/TESSZIP.SET"
echo other >"$work/case/sub/TessZip.Set"
run build "$work/case" -o "$work/kept.bin"
expect_status "build with TESSZIP.SET and TessZip.Set" 1
grep -q "sub/TESSZIP.SET and .*sub/TessZip.Set: names that differ only in letter case" "$work/err.txt" ||
  fail "letter case: the message does not name both files: $(cat "$work/err.txt")"

# An existing OUT that is not a regular file (a folder, a pipe, a link to one, a device) is
# refused before anything is written, and stays what it was.
mkdir -p "$work/places/folder.bin"
mkfifo "$work/places/fifo.bin"
ln -s fifo.bin "$work/places/fifo-link.bin"
outs=(folder.bin fifo.bin fifo-link.bin)
if mknod "$work/places/null.bin" c 1 3 2>/dev/null; then outs+=(null.bin); fi  # as root only
for out in "${outs[@]}"; do
  before=$(stat -c %F "$work/places/$out")
  run build "$src" -o "$work/places/$out"
  expect_status "build -o $out" 1
  grep -qE 'the output (is a folder|exists and is not a regular file)' "$work/err.txt" ||
    fail "build -o $out: $(cat "$work/err.txt")"
  [[ $(stat -c %F "$work/places/$out") == "$before" ]] || fail "build -o $out: now a $(stat -c %F "$work/places/$out")"
done
[[ $(ls -A "$work/places" | wc -l) == "${#outs[@]}" ]] || fail "refused outputs: $(ls -A "$work/places")"

# A link at OUT to a regular file is replaced by the payload; its target is never written. The
# temporary file has a new name of its own: a link planted at OUT.tmp carries nothing onto its
# target, and a user's own OUT.tmp stays as it was.
echo "the link's target" >"$work/places/target.txt"
ln -s target.txt "$work/places/link.bin"
echo victim >"$work/places/victim.txt"
ln -s victim.txt "$work/places/planted.bin.tmp"
echo mine >"$work/places/mine.bin.tmp"
for out in link.bin planted.bin mine.bin; do
  run build "$src" -o "$work/places/$out" --store
  expect_status "build -o $out" 0
  [[ -f $work/places/$out && ! -L $work/places/$out ]] || fail "build -o $out: no payload there"
  [[ -z $(temporaries "$work/places/$out") ]] || fail "build -o $out: a temporary file is left"
done
[[ $(cat "$work/places/target.txt") == "the link's target" ]] || fail "the payload was written through OUT's link"
[[ $(cat "$work/places/victim.txt") == victim && -L $work/places/planted.bin.tmp ]] ||
  fail "the payload was written through a link planted at OUT.tmp"
[[ $(cat "$work/places/mine.bin.tmp") == mine ]] || fail "a user's own OUT.tmp was touched"

# A file of 2 GiB can never be an entry: refused before its bytes are read (a sparse file).
rm -rf "$work/huge" && mkdir -p "$work/huge"
truncate -s 2G "$work/huge/huge.bin"
echo old >"$work/kept.bin"
run build "$work/huge" -o "$work/kept.bin"
expect_status "build with a 2 GiB file" 1
grep -q '2 GiB' "$work/err.txt" || fail "2 GiB file: $(cat "$work/err.txt")"
[[ $(cat "$work/kept.bin") == old && -z $(temporaries "$work/kept.bin") ]] || fail "2 GiB file: output touched"
# Stored, two files of 1.1 GB make a payload past 2 GiB: known, and refused, before reading.
truncate -s 1100M "$work/huge/huge.bin"
truncate -s 1100M "$work/huge/more.bin"
run build "$work/huge" -o "$work/kept.bin" --store
expect_status "stored build past 2 GiB" 1
grep -q '2 GiB' "$work/err.txt" || fail "stored build past 2 GiB: $(cat "$work/err.txt")"
[[ $(cat "$work/kept.bin") == old && -z $(temporaries "$work/kept.bin") ]] || fail "stored build past 2 GiB: output touched"
rm -rf "$work/huge"

# The progress bar goes to a terminal only; the summary line and the listing go to stdout.
run build "$src" -o "$work/quiet.bin" --no-verify
[[ ! -s $work/err.txt ]] || fail "build wrote to stderr without a terminal: $(cat "$work/err.txt")"
grep -Eq '^.*quiet\.bin: 9 files, 4 folders, [0-9]+ bytes in, payload [0-9]+ bytes \([0-9.]+% of the input\), level 5, [0-9.]+ s; no setup program in front$' \
  "$work/out.txt" || fail "summary line: $(cat "$work/out.txt")"
if command -v script >/dev/null; then
  script -qec "'$setupkit' build '$src' -o '$work/tty.bin' 2>'$work/tty-err.txt'" /dev/null >/dev/null || true
  [[ ! -s $work/tty-err.txt ]] || fail "stderr redirected to a file still got a bar"
  script -qec "'$setupkit' build '$src' -o '$work/tty.bin' --level 1" "$work/tty.txt" >/dev/null ||
    fail "build on a terminal failed"
  grep -q 'MB/s' "$work/tty.txt" || fail "no progress bar on a terminal: $(tr '\r' '\n' <"$work/tty.txt" | head -n 3)"
  # Both percentages are labelled: how much is done, and the payload's ratio so far.
  tr '\r' '\n' <"$work/tty.txt" | grep -Eq '^\[[#.]{24}\] +[0-9]+% done  [0-9]+/9 files  [0-9.]+/[0-9.]+ MB  [0-9.]+ MB/s  ratio [0-9.]+% so far  [0-9]{2}:[0-9]{2} left $' ||
    fail "the progress line's labels: $(tr '\r' '\n' <"$work/tty.txt" | grep MB/s | head -n 1)"
fi

# Usage errors: exit 2, nothing done.
for args in "--level 0" "--level 10" "--level x" "--threads 0" "--threads 65" "--threads 2x" "--threads -1" "--bogus"; do
  # shellcheck disable=SC2086
  run build "$src" -o "$work/usage.bin" $args
  expect_status "build $args" 2
  [[ ! -e $work/usage.bin ]] || fail "build $args wrote an output"
done

# Western European names go into the payload in code page 1252 and come back out under the same
# UTF-8 names on this system.
mkdir -p "$work/western/Ordner ä"
printf 'size\r\n' >"$work/western/Größe und Maße.txt"
printf 'price\r\n' >"$work/western/Ordner ä/€ price list.txt"
run build "$work/western" -o "$work/western.bin"
expect_status "build with Western names" 0
run extract "$work/western.bin" "$work/western-out"
expect_status "extract with Western names" 0
diff -r "$work/western" "$work/western-out" >/dev/null || fail "Western names did not come back as they were"

# --- help ------------------------------------------------------------------------------------
for command in "" build list test extract; do
  # shellcheck disable=SC2086
  run $command --help
  expect_status "help of '$command'" 0
  grep -q '^usage: setupkit' "$work/out.txt" || fail "help of '$command' prints no usage"
done

end_checks "setupkit end-to-end: all checks passed"
