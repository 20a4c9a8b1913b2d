#!/usr/bin/env bash
# A setup signed after it was built still tests, lists and installs: the signature that the
# signing tool appends to the executable lies after the payload's end block, which the walk never
# reads past; a payload without an end block ends where the PE header's certificate table begins.
# A stub signed before the build is refused. Made here with a throwaway self-signed certificate
# (openssl) and osslsigncode, over a tiny PE executable from the MinGW cross-compiler as the stub.
#
# usage: signed_setup_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: signed_setup_test.sh PATH-TO-SETUPKIT}
setupkit=$(cd "$(dirname "$setupkit")" && pwd)/$(basename "$setupkit")
export TZ=UTC
for tool in i686-w64-mingw32-gcc openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install_packages.sh)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A PE executable of a few kilobytes: no C library, one function as the entry point.
printf 'int start(void) { return 0; }\n' >stub.c
i686-w64-mingw32-gcc -O2 -s -nostdlib -Wl,-e,_start -o stub.exe stub.c
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=throwaway test signer" 2>/dev/null

mkdir -p product/docs
seq 1 20000 >product/MRVN.EXE
printf '[Morvane]\r\nLanguage=1\r\n' >product/TESSZIP.SET
printf 'read me\r\n' >product/docs/README.TXT

for options in "" "--store"; do
  # shellcheck disable=SC2086
  rm -f signed.exe
  "$setupkit" build product -o setup.exe --stub stub.exe $options >/dev/null
  osslsigncode sign -certs cert.pem -key key.pem -n "Morvane setup" -in setup.exe \
    -out signed.exe >/dev/null
  # The signature is really there, intact, and comes after every byte of the built setup.
  osslsigncode verify -CAfile cert.pem -in signed.exe >verify.txt 2>&1 ||
    fail "'$options': the signature does not verify: $(tail -n 2 verify.txt)"
  size=$(stat -c %s setup.exe)
  [[ $(stat -c %s signed.exe) -gt $size ]] || fail "'$options': nothing was appended"
  cmp -s <(tail -c +1025 setup.exe) <(head -c "$size" signed.exe | tail -c +1025) ||
    fail "'$options': the payload moved"

  "$setupkit" test signed.exe >out.txt 2>&1 || fail "'$options': test of the signed setup: $(tail -n 1 out.txt)"
  "$setupkit" list signed.exe >out.txt 2>&1 || fail "'$options': list of the signed setup: $(tail -n 1 out.txt)"
  grep -q '^3 files, 1 folders' out.txt || fail "'$options': list shows $(tail -n 1 out.txt)"
  rm -rf installed
  "$setupkit" extract signed.exe installed >out.txt 2>&1 ||
    fail "'$options': extract of the signed setup: $(tail -n 1 out.txt)"
  diff -r product installed >/dev/null || fail "'$options': the installed folder differs"

  # A payload without the end block, signed: the archive ends where the certificate table begins
  # (after the signer's zero padding).
  [[ $(tail -c 7 setup.exe | od -An -tx1 -j2 -N1 | tr -d ' ') == 7b ]] || fail "no end block to cut"
  head -c -7 setup.exe >noend.exe
  rm -f noend-signed.exe
  osslsigncode sign -certs cert.pem -key key.pem -in noend.exe -out noend-signed.exe >/dev/null
  "$setupkit" test noend-signed.exe >out.txt 2>&1 ||
    fail "'$options': test of a signed setup without an end block: $(tail -n 1 out.txt)"
  rm -rf installed
  "$setupkit" extract noend-signed.exe installed >out.txt 2>&1 ||
    fail "'$options': extract of a signed setup without an end block: $(tail -n 1 out.txt)"
  diff -r product installed >/dev/null || fail "'$options': no end block: the installed folder differs"
done

# A signed stub is refused: its table would stand in front of the payload, and its directory
# would name bytes that the payload comes to fill. The same stub cut back to its unsigned bytes,
# its directory left pointing past its end (into the payload to come), is refused too.
osslsigncode sign -certs cert.pem -key key.pem -in stub.exe -out signed-stub.exe >/dev/null
head -c "$(stat -c %s stub.exe)" signed-stub.exe >stale-stub.exe
for bad in signed-stub.exe stale-stub.exe; do
  rm -f refused.exe
  status=0
  "$setupkit" build product -o refused.exe --stub "$bad" >out.txt 2>&1 || status=$?
  [[ $status == 1 ]] || fail "$bad: build exit $status, expected 1: $(tail -n 1 out.txt)"
  grep -q 'sign the setup after building it' out.txt || fail "$bad: no refusal message: $(tail -n 1 out.txt)"
  [[ ! -e refused.exe ]] || fail "$bad: an output was written"
done

end_checks "signed setup: all checks passed"
