#!/usr/bin/env bash
# Runs one Windows test program under wine64: ctest's emulator for the cross-built unit tests
# (the windows preset), both when it lists a program's tests and when it runs one.
#
# usage: run_test_program.sh PREFIX EXE [ARGS...]
#   PREFIX, a folder of the build tree, is made by the first run (make_prefix.sh, under a lock, so
#   that tests started together wait for one prefix); later runs only use it.
# The program's output reaches the caller from files, never through a pipe that wine's background
# processes would keep open (wine_env.sh), and without the CRs of Windows' text mode.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=${1:?usage: run_test_program.sh PREFIX EXE [ARGS...]}
shift
source "$here/wine_env.sh"

mkdir -p "$(dirname "$prefix")"
if ! (flock 9 && bash "$here/make_prefix.sh" "$prefix" >"$prefix.log" 2>&1) 9>"$prefix.lock"; then
  cat "$prefix.log" >&2
  echo "run_test_program: no Wine prefix at $prefix" >&2
  exit 1
fi
wine_use_prefix "$prefix"
run=$(mktemp -d "$WINE_RUN_DIR/test.XXXXXX")
rc=0
"$WINE" "$@" </dev/null >"$run/out" 2>"$run/err" || rc=$?
tr -d '\r' <"$run/out"
# without wine's start-up noise about the Z: drive
grep -v 'Read access denied for device' "$run/err" | tr -d '\r' >&2
rm -rf "$run"
exit "$rc"
