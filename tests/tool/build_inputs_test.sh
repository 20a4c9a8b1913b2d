#!/usr/bin/env bash
# What the bytes of a build depend on. The same folder gives the same payload under another locale,
# at another time of day, and copied to another path (with its times kept); another time zone gives
# other bytes, since the files' times are stored as local time, and an extraction in that zone
# gives back the same modification times.
#
# usage: build_inputs_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: build_inputs_test.sh PATH-TO-SETUPKIT}
setupkit=$(cd "$(dirname "$setupkit")" && pwd)/$(basename "$setupkit")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TZ=UTC

mkdir -p "product/Ordner ä/tief"
printf 'Größe\r\n' >"product/Ordner ä/Größe.txt"
seq 1 20000 >"product/Ordner ä/tief/guide.txt"
head -c 50000 /dev/urandom >product/MRVN.EXE
printf 'read me\r\n' >product/README.TXT
chmod a-w product/README.TXT
touch -d '2001-02-03 04:05:06' "product/Ordner ä/tief"

build() {  # build OUT [ENV...]: builds product into OUT with the environment given
  local out=$1
  shift
  env "$@" "$setupkit" build product -o "$out" >/dev/null || fail "build $out ($*) failed"
}

build reference.bin LC_ALL=C.UTF-8
build c-locale.bin LC_ALL=C
build posix-locale.bin LC_ALL=POSIX LANG=
cmp -s reference.bin c-locale.bin || fail "the C locale gave other bytes"
cmp -s reference.bin posix-locale.bin || fail "the POSIX locale gave other bytes"

# Two seconds later: a time of day in the payload would show in its two-second DOS times.
sleep 2.2
build later.bin
cmp -s reference.bin later.bin || fail "a build two seconds later gave other bytes"

cp -a product product-copy
"$setupkit" build product-copy -o copy.bin >/dev/null || fail "build of the copy failed"
cmp -s reference.bin copy.bin || fail "a copy of the folder at another path gave other bytes"

build tokyo.bin TZ=Asia/Tokyo
if cmp -s reference.bin tokyo.bin; then
  fail "another time zone gave the same bytes, though times are stored as local time"
fi
TZ=Asia/Tokyo "$setupkit" extract tokyo.bin out >/dev/null || fail "extract in the build's zone failed"
for file in "Ordner ä/Größe.txt" "Ordner ä/tief/guide.txt" MRVN.EXE README.TXT; do
  want=$(($(stat -c %Y "product/$file") / 2 * 2))
  [[ $(stat -c %Y "out/$file") == "$want" ]] || fail "$file: time $(stat -c %Y "out/$file"), wanted $want"
done
chmod -R u+w out product

end_checks "setupkit build inputs: all checks passed"
