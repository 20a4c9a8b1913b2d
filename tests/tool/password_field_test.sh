#!/usr/bin/env bash
# The setup's archive password travels in a field of its stub: build puts its --password there
# and verifies with what the field then holds, and test and extract without --password use the
# field of the setup in front of the payload. A stub without the field cannot decrypt, and build
# refuses to encrypt for it. The stubs here are plain files that hold a field, or none, or two.
#
# usage: password_field_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: password_field_test.sh PATH-TO-SETUPKIT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  status=0
  timeout 120 "$setupkit" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
}
expect() {  # expect WHAT EXIT [TEXT-ON-STDERR]
  [[ $status == "$2" ]] || fail "$1: exit $status, expected $2: $(tail -n 2 "$work/err.txt")"
  [[ -z ${3:-} ]] || grep -qF -- "$3" "$work/err.txt" || fail "$1: stderr does not say '$3': $(cat "$work/err.txt")"
}

# stub FILE FIELDS [PASSWORD]: 4,000 bytes of 'M' with FIELDS password fields (the tag, then the
# text, zero-padded), the first holding PASSWORD.
stub() {
  python3 - "$@" <<'PYTHON'
import sys
path, fields = sys.argv[1], int(sys.argv[2])
password = sys.argv[3].encode() if len(sys.argv) > 3 else b""
data = b"M" * 1000
for i in range(fields):
    data += b"\x7fSetupPassword:\x1a" + (password if i == 0 else b"").ljust(128, b"\0") + b"M" * 500
open(path, "wb").write(data.ljust(4000, b"M"))
PYTHON
}
# field FILE: the text of the one field in front of the archive (the first bytes of FILE).
field() {
  python3 - "$1" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
at = data.find(b"\x7fSetupPassword:\x1a")
print(data[at + 16:at + 144].rstrip(b"\0").decode() if at >= 0 else "<none>")
PYTHON
}

mkdir -p "$work/product/docs"
printf 'Read me\r\n' >"$work/product/README.TXT"
seq 1 3000 >"$work/product/docs/numbers.txt"
stub "$work/field.exe" 1 "built-in"
stub "$work/none.exe" 0
stub "$work/two.exe" 2

# The field takes build's password (the stub's own is replaced), the setup verifies, and test and
# extract without --password decrypt with it. A wrong --password still fails, so the field is what
# made them pass.
for store in "" --store; do
  what="build --password${store:+ $store}"
  run build "$work/product" -o "$work/setup.exe" $store --password 'Pw-9!x' --stub "$work/field.exe"
  expect "$what" 0
  grep -q "verified" "$work/out.txt" || fail "$what: the summary does not say verified: $(cat "$work/out.txt")"
  [[ $(field "$work/setup.exe") == 'Pw-9!x' ]] || fail "$what: the field holds $(field "$work/setup.exe")"
  run test "$work/setup.exe"
  expect "test of $what" 0
  rm -rf "$work/out"
  run extract "$work/setup.exe" "$work/out"
  expect "extract of $what" 0
  cmp -s "$work/out/docs/numbers.txt" "$work/product/docs/numbers.txt" ||
    fail "extract of $what: docs/numbers.txt differs"
  run test "$work/setup.exe" --password 'Pw-9!y'
  expect "test of $what with a wrong --password" 1 "(status 3)"
done

# No password: the field is emptied, whatever the stub held; nothing is encrypted.
run build "$work/product" -o "$work/plain.exe" --stub "$work/field.exe"
expect "build without --password" 0
[[ $(field "$work/plain.exe") == "" ]] || fail "build without --password: the field holds $(field "$work/plain.exe")"
run test "$work/plain.exe"
expect "test of a setup without a password" 0

# A stub without the field, or with two, cannot take the password: refused, nothing written.
for s in none two; do
  run build "$work/product" -o "$work/refused-$s.exe" --password 'Pw-9!x' --stub "$work/$s.exe"
  expect "build --password with the stub $s.exe" 1 "has no password field"
  [[ ! -e $work/refused-$s.exe ]] || fail "build --password with the stub $s.exe wrote its output"
  run build "$work/product" -o "$work/plain-$s.exe" --stub "$work/$s.exe"
  expect "build without --password with the stub $s.exe" 0
done

# The field is looked for only in front of the archive: a stored program with a field inside the
# payload is not the setup's. A bare payload tests with setupkit's own (empty) default.
cp "$work/field.exe" "$work/product/inner.exe"
run build "$work/product" -o "$work/bare.bin" --store --password built-in
expect "build of a bare payload" 0
run test "$work/bare.bin"
expect "test of a bare payload without --password" 1 "(status 3)"
run test "$work/bare.bin" --password built-in
expect "test of a bare payload with --password" 0

end_checks "setup password field: all checks passed"
