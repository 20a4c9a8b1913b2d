#!/usr/bin/env bash
# The exact words of setupkit's messages: each case a command, its exit code, and every line it
# writes to stderr and to stdout (a build's seconds shown as T). A message names the cause, not
# the symptom; `test` and `list`, which install nothing, show none of the setup's own messages.
#
# usage: messages.sh PATH-TO-SETUPKIT PATH-TO-FAULT-SHIM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

setupkit=${1:?usage: messages.sh SETUPKIT FAULT-SHIM}
shim=${2:?usage: messages.sh SETUPKIT FAULT-SHIM}
shim=$(cd "$(dirname "$shim")" && pwd)/$(basename "$shim")
setupkit=$(cd "$(dirname "$setupkit")" && pwd)/$(basename "$setupkit")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

# The product: its program and uninstaller, a file of another extension first in the archive's
# order, and a file in a folder, last.
mkdir -p product/docs bare
head -c 3000 /dev/urandom >product/big.bin
printf 'program\r\n' >product/MRVN.EXE
printf 'uninstaller\r\n' >product/UnInst.exe
printf 'guide\r\n' >product/docs/guide.txt
printf 'no product here\r\n' >bare/notes.txt
mkdir -p half && printf 'program\r\n' >half/mrvn.exe
printf 'plain text\n' >notes.txt
head -c 4000 /dev/zero | tr '\0' I >stub.exe
"$setupkit" build product -o plain.bin --store >/dev/null
"$setupkit" build product -o enc.bin --password secret >/dev/null

python3 - "$here" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
sys.dont_write_bytecode = True
from golden_format import Archive, FLAG_CONTINUED_PREV
MAIN_VOLUME = 0x0001  # the main header flag of a volume of a set
import zlib

a = Archive()
a.stored("a?b", b"refused\r\n")
open("refused.bin", "wb").write(a.finish().data)
a = Archive()
a.stored("NEW.TXT", b"a later format\r\n", version=99)
open("version.bin", "wb").write(a.finish().data)
a = Archive(main_flags=MAIN_VOLUME)
a.stored("PART.TXT", b"the second half\r\n", flags=FLAG_CONTINUED_PREV)
open("volume.bin", "wb").write(a.finish().data)
a = Archive()
a.stored("PART.TXT", b"the second half\r\n", flags=FLAG_CONTINUED_PREV)
open("continued.bin", "wb").write(a.finish().data)
a = Archive()
a.stored("MRVN.EXE", b"version one\r\n")
a.entry("MRVN.EXE", b"versiom two\r\n", None, crc=zlib.crc32(b"version two\r\n"))
open("second.bin", "wb").write(a.finish().data)
PYTHON

# Folders the build refuses: many bad items in one; links to follow, some of which cannot be.
real=$(pwd -P)
mkdir -p names/sub links/in one
touch 'one/x*y'
touch 'names/a:b' names/CON 'names/e.' names/TESS names/tess
mkfifo names/fifo
ln -s /etc/hostname names/out
ln -s sub names/sublink
printf 'inside\n' >links/in/f.txt
printf 'outside\n' >outside.txt
ln -s "$real/outside.txt" links/out
ln -s nothing links/dangling
ln -s .. links/in/up
ln -s in links/inlink

# Targets with something in the way of docs/guide.txt: a folder, a read-only file.
mkdir -p folder-in-way/docs/guide.txt readonly/docs
printf 'the user\x27s\n' >readonly/docs/guide.txt
chmod 444 readonly/docs/guide.txt

# name|exit|environment (NAME=VALUE, or -)|command line|stderr|stdout; lines of a text are
# separated by '\n'.
cases=(
  "wrong password|1|-|test enc.bin --password wrong|setupkit: testing enc.bin failed: big.bin is encrypted, and the password given is wrong: give the right one with --password P (status 3)|"
  "no password|1|-|test enc.bin --password=|setupkit: testing enc.bin failed: big.bin is encrypted, and no password was given: give it with --password P (status 3)|"
  "extract without the password|1|-|extract enc.bin out-enc --password=|setupkit: Cannot install file.: big.bin\nsetupkit: extracting enc.bin failed: big.bin is encrypted, and no password was given: give it with --password P; no file was written (status 3)|"
  "right password|0|-|test enc.bin --password secret||enc.bin: 4 files verified"
  "damaged entry|1|-|test second.bin|setupkit: testing second.bin failed: MRVN.EXE does not match its checksum or its size: the payload is damaged (status 3)|"
  "extract of a damaged entry|1|-|extract second.bin out-second|setupkit: Cannot install file.: MRVN.EXE\nsetupkit: extracting second.bin failed: MRVN.EXE does not match its checksum or its size: the payload is damaged; 1 file written before the failure (status 3)|"
  "test a missing file|1|-|test nosuch.exe|setupkit: cannot open nosuch.exe: No such file or directory (status 2)|"
  "list a missing file|1|-|list nosuch.exe|setupkit: cannot open nosuch.exe: No such file or directory (status 2)|"
  "test a folder|1|-|test product|setupkit: product is a folder, not a setup or a payload; 'setupkit build product -o Setup.exe' makes a setup of it (status 2)|"
  "list a folder|1|-|list product|setupkit: product is a folder, not a setup or a payload; 'setupkit build product -o Setup.exe' makes a setup of it (status 2)|"
  "no archive|1|-|test notes.txt|setupkit: no archive found in notes.txt (status 2)|"
  "extract no archive|1|-|extract notes.txt out-notes|setupkit: no archive found in notes.txt (status 2)|"
  "a volume of a set|1|-|test volume.bin|setupkit: volume.bin is one volume of a multi-volume set (status 2)|"
  "list a volume of a set|1|-|list --json volume.bin|setupkit: volume.bin is one volume of a multi-volume set (status 2)|[\n]"
  "continued, no volume|1|-|test continued.bin|setupkit: continued.bin is damaged: an entry continues in another volume, though its main header marks no volume (status 2)|"
  "extract into a file|1|-|extract plain.bin notes.txt|setupkit: cannot extract into notes.txt: notes.txt is a file, not a folder|"
  "extract below a file|1|-|extract plain.bin notes.txt/out|setupkit: cannot extract into notes.txt/out: notes.txt is a file, not a folder|"
  "a folder in the way|1|-|extract plain.bin folder-in-way|setupkit: Cannot install file.: folder-in-way/docs/guide.txt\nsetupkit: extracting plain.bin failed: a folder stands where the file folder-in-way/docs/guide.txt goes; 3 files written before the failure (status 1)|"
  "a read-only file in the way|1|-|extract plain.bin readonly|setupkit: Cannot install file.: readonly/docs/guide.txt\nsetupkit: extracting plain.bin failed: the read-only file readonly/docs/guide.txt stands where an entry goes and was left as it is; 3 files written before the failure (status 1)|"
  "a refused name|1|-|extract refused.bin out-refused|setupkit: Cannot install file.: a?b\nsetupkit: extracting refused.bin failed: the setup refuses the name a?b: a character Windows does not allow in names (<>:\"|?* or a control character); no file was written (status 1)|"
  "an unsupported version|1|-|extract version.bin out-version|setupkit: Cannot install file.: version.bin\nsetupkit: extracting version.bin failed: NEW.TXT is stored in a version the setup cannot decode; no file was written (status 1)|"
  "a full disk|1|FAULT_FULL_AFTER=1000|extract plain.bin out-full|setupkit: Cannot install file.: big.bin\nsetupkit: extracting plain.bin failed: the disk is full; no file was written (status 3)|"
  "no free inodes|1|FAULT_NO_INODES=1|extract plain.bin out-inodes|setupkit: Cannot install file.: out-inodes/big.bin\nsetupkit: extracting plain.bin failed: no free inodes are left on the file system of out-inodes; no file was written (status 1)|"
  "extracted|0|-|extract plain.bin out-plain||plain.bin: extracted into out-plain: 4 files written"
  "build a missing folder|1|-|build nosuchdir -o a.bin|setupkit: cannot build a.bin: the folder nosuchdir does not exist|"
  "build a file|1|-|build notes.txt -o a.bin|setupkit: cannot build a.bin: notes.txt is a file, not a folder|"
  "build into a missing folder|1|-|build product -o nosuchdir/a.bin|setupkit: cannot build nosuchdir/a.bin: the folder nosuchdir does not exist|"
  "build below a file|1|-|build product -o notes.txt/a.bin|setupkit: cannot build notes.txt/a.bin: notes.txt is a file, not a folder|"
  "build onto a full disk|1|FAULT_FULL_AFTER=1000|build product -o full.bin --store|setupkit: cannot build full.bin: the disk is full|"
  "build with no free inodes|1|FAULT_NO_INODES=1|build product -o inodes.bin|setupkit: cannot build inodes.bin: no free inodes are left on the file system of .|"
  "-o twice|2|-|build product -o a.bin -o b.bin|setupkit: -o given twice: give one OUT\nTry 'setupkit build --help'.|"
  "a bare payload|0|-|build product -o payload.bin --store||payload.bin: 4 files, 1 folder, 3029 bytes in, payload 3259 bytes (107.6% of the input), stored, T s, verified; no setup program in front"
  "behind a stub|0|-|build product -o Setup.exe --stub stub.exe --store||Setup.exe: 4 files, 1 folder, 3029 bytes in, payload 3259 bytes (107.6% of the input), stored, T s, verified; behind the stub stub.exe (4000 bytes): 7259 bytes in all"
  "a setup without the product|0|-|build bare -o bare.exe --stub stub.exe --store|setupkit: warning: bare has neither MRVN.EXE nor UnInst.exe at its top: a setup of the product needs MRVN.EXE (its program) and UnInst.exe (its uninstaller) there; without them it reports success, and leaves a program menu and an uninstall entry that point at nothing|bare.exe: 1 file, 0 folders, 17 bytes in, payload 85 bytes (500.0% of the input), stored, T s, verified; behind the stub stub.exe (4000 bytes): 4085 bytes in all"
  "every name at once|1|-|build names -o names.bin|setupkit: cannot build names.bin: 7 items in names cannot go into a setup:\n  names/CON: 'CON' is a device name in Windows, also with an extension\n  names/a:b: ':' is not allowed in Windows names\n  names/e.: 'e.' ends in a dot, which Windows drops from a name\n  names/fifo: a pipe, not a file or a folder\n  names/out: a symbolic link; --dereference follows those that stay inside names\n  names/sublink: a symbolic link; --dereference follows those that stay inside names\n  names/TESS and names/tess: names that differ only in letter case: Windows would hold one file for both|"
  "one bad name|1|-|build one -o one.bin|setupkit: cannot build one.bin: one/x*y: '*' is not allowed in Windows names|"
  "links that cannot be followed|1|-|build links -o links.bin --dereference|setupkit: cannot build links.bin: 4 items in links cannot go into a setup:\n  links/dangling: a link to nothing: its target does not exist\n  links/in/up: a link to $real/links, a folder that holds it\n  links/inlink/up: a link to $real/links, a folder that holds it\n  links/out: a link to $real/outside.txt, outside $real/links|"
  "a setup without the uninstaller|0|-|build half -o half.exe --stub stub.exe --store|setupkit: warning: half has no UnInst.exe at its top: a setup of the product needs MRVN.EXE (its program) and UnInst.exe (its uninstaller) there; without them it reports success, and leaves a program menu and an uninstall entry that point at nothing|half.exe: 1 file, 0 folders, 9 bytes in, payload 76 bytes (844.4% of the input), stored, T s, verified; behind the stub stub.exe (4000 bytes): 4076 bytes in all"
  "a bare payload without the product|0|-|build bare -o bare.bin --payload-only --store||bare.bin: 1 file, 0 folders, 17 bytes in, payload 85 bytes (500.0% of the input), stored, T s, verified; no setup program in front"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name want_exit environment command want_err want_out <<<"$case"
  # A message that holds a '|' of its own: the fields after it are joined back.
  if [[ $name == "a refused name" ]]; then
    want_err=${case#*|*|*|*|}
    want_out=${want_err##*|}
    want_err=${want_err%|*}
  fi
  read -r -a words <<<"$command"
  extra=()
  [[ $environment == - ]] || extra=("$environment" LD_PRELOAD="$shim"
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0)
  status=0
  env "${extra[@]}" "$setupkit" "${words[@]}" >out.txt 2>err.txt || status=$?
  got_err=$(cat err.txt)
  got_out=$(sed -E 's/, [0-9]+\.[0-9] s(,|;)/, T s\1/' out.txt)
  [[ $status == "$want_exit" ]] || fail "$name: exit $status, wanted $want_exit"
  [[ $got_err == "$(printf '%b' "$want_err")" ]] || fail "$name: stderr"$'\n'"  got:    $got_err"$'\n'"  wanted: $(printf '%b' "$want_err")"
  [[ $got_out == "$(printf '%b' "$want_out")" ]] || fail "$name: stdout"$'\n'"  got:    $got_out"$'\n'"  wanted: $want_out"
done

# What --dereference archives: what the links inside the folder point to, the folder's files and
# the folder linked to as a folder of its own.
rm links/out links/dangling links/in/up
ln -s in/f.txt links/flink
"$setupkit" build links -o links.bin --dereference >/dev/null 2>err.txt || fail "--dereference: $(cat err.txt)"
"$setupkit" extract links.bin links-out >/dev/null 2>err.txt || fail "--dereference, extract: $(cat err.txt)"
for file in flink in/f.txt inlink/f.txt; do
  [[ -f links-out/$file && ! -L links-out/$file && $(cat "links-out/$file") == inside ]] ||
    fail "--dereference: links-out/$file is not the linked file's copy"
done
[[ -d links-out/inlink && ! -L links-out/inlink ]] || fail "--dereference: the linked folder is not a folder"

end_checks "setupkit messages: all checks passed"
