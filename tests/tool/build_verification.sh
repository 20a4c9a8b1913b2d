#!/usr/bin/env bash
# A build whose written archive does not verify fails and changes nothing: the archive is
# corrupted on its way to disk by a preloaded helper (fault_shim.cpp), and `setupkit build`
# must exit 1 with the verification message, leave no output and no temporary file, and keep an
# existing output byte for byte. With --no-verify the same corruption goes through, which shows
# that the helper did corrupt the archive.
#
# usage: build_verification.sh PATH-TO-SETUPKIT PATH-TO-FAULT-SHIM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: build_verification.sh SETUPKIT FAULT-SHIM}
helper=${2:?usage: build_verification.sh SETUPKIT FAULT-SHIM}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/product/docs"
seq 1 50000 >"$work/product/docs/guide.txt"
head -c 100000 /dev/urandom >"$work/product/MRVN.EXE"
printf 'keep me\n' >"$work/product/README.TXT"

# Runs setupkit build with the helper preloaded. The sanitized builds want their runtime first
# among the libraries; the helper has no sanitizer, so that check is relaxed.
corrupted_build() {
  status=0
  FAULT_CORRUPT_TMP=1 LD_PRELOAD=$helper ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    timeout 300 "$setupkit" build "$work/product" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
}

for password in "" secret; do
  what="build${password:+ with a password}"
  args=(-o "$work/Setup.bin")
  [[ -z $password ]] || args+=(--password "$password")

  # The old output must survive a failed build untouched.
  printf 'the previous release\n' >"$work/Setup.bin"
  cp "$work/Setup.bin" "$work/previous.bin"
  corrupted_build "${args[@]}"
  [[ $status == 1 ]] || fail "$what: exit $status, expected 1; stderr: $(cat "$work/err.txt")"
  grep -q "failed its verification" "$work/err.txt" ||
    fail "$what: no verification message; stderr: $(cat "$work/err.txt")"
  # The engine's own message names the entry or payload the check stopped at.
  grep -q "^setupkit: Cannot install file\.: " "$work/err.txt" ||
    fail "$what: no install-file message; stderr: $(cat "$work/err.txt")"
  cmp -s "$work/Setup.bin" "$work/previous.bin" || fail "$what: the previous output was changed"
  [[ -z $(compgen -G "$work/Setup.bin.*") ]] || fail "$what: a temporary file was left behind"
  ! grep -q "verified" "$work/out.txt" || fail "$what: a summary claims a verified build"

  # Without verification the damage lands: proof that the helper corrupted the archive.
  rm -f "$work/Setup.bin"
  corrupted_build "${args[@]}" --no-verify
  [[ $status == 0 ]] || fail "$what, --no-verify: exit $status; stderr: $(cat "$work/err.txt")"
  test_args=(test "$work/Setup.bin")
  [[ -z $password ]] || test_args+=(--password "$password")
  status=0
  timeout 300 "$setupkit" "${test_args[@]}" >/dev/null 2>&1 || status=$?
  [[ $status != 0 ]] || fail "$what, --no-verify: the corrupted archive tested clean"
done

end_checks "build_verification: ok"
