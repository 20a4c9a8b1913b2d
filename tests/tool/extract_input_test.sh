#!/usr/bin/env bash
# `setupkit extract FILE DIR` never replaces FILE itself: a payload that holds an entry of FILE's
# name (in any letter case, as the setup matches names) in the folder of DIR where FILE stands is
# refused before anything is written, however DIR is reached; the same payload extracts anywhere
# else.
#
# usage: extract_input_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: extract_input_test.sh SETUPKIT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/product/sub"
echo "a product file that shares the setup's name" >"$work/product/Setup.exe"
echo "inside" >"$work/product/sub/Setup.exe"
echo "other" >"$work/product/other.txt"
"$setupkit" build "$work/product" -o "$work/payload.bin" --payload-only >/dev/null

# refused INPUT-NAME DIR-AS-GIVEN WHERE: the payload copied to WHERE (below $work/dir) as
# INPUT-NAME, extracted into DIR-AS-GIVEN, must be refused and left as it was.
refused() {
  rm -rf "$work/dir" && mkdir -p "$work/dir/sub"
  cp "$work/payload.bin" "$work/dir/$3/$1"
  local status=0
  "$setupkit" extract "$work/dir/$3/$1" "$2" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [[ $status == 1 ]] || fail "$1 in $3, into $2: exit $status, expected 1"
  grep -q "would take the place of .*$1 itself (status 1)" "$work/err.txt" ||
    fail "$1 in $3, into $2: $(cat "$work/err.txt")"
  cmp -s "$work/payload.bin" "$work/dir/$3/$1" || fail "$1 in $3, into $2: the input was changed"
  [[ ! -e $work/dir/other.txt ]] || fail "$1 in $3, into $2: something was extracted"
}

refused Setup.exe "$work/dir" .
refused SETUP.EXE "$work/dir" .          # the setup's rules match names in any case
refused setup.exe "$work/dir" sub        # an entry in a folder
ln -s dir "$work/link"
refused Setup.exe "$work/link" .         # DIR through a link is still the folder FILE is in
refused Setup.exe "$work/dir/sub/.." .

# Elsewhere the same payload extracts; and an input that shares only a name with an entry of
# another folder is no obstacle.
rm -rf "$work/dir" && mkdir -p "$work/dir/elsewhere"
cp "$work/payload.bin" "$work/dir/elsewhere/Setup.exe"
"$setupkit" extract "$work/dir/elsewhere/Setup.exe" "$work/dir" >/dev/null 2>"$work/err.txt" ||
  fail "an input in a folder no entry goes to: $(cat "$work/err.txt")"
cmp -s "$work/product/Setup.exe" "$work/dir/Setup.exe" || fail "Setup.exe was not extracted"
cmp -s "$work/payload.bin" "$work/dir/elsewhere/Setup.exe" || fail "the input elsewhere was changed"

end_checks "extract_input_test: ok"
