#!/usr/bin/env bash
# Runs one Windows test program under wine64: ctest's emulator for the cross-built unit tests
# (the windows preset), both when it lists a program's tests and when it runs one.
#
# usage: run_test_program.sh PREFIX EXE [ARGS...]
#   PREFIX, a folder of the build tree, is made by the first run, under a lock (tests started
#   together wait for one prefix), as a copy of the Wine suite's template prefix, which
#   make_prefix.sh makes first when it is not there (minutes: its 32-bit half runs under qemu-user)
#   and which the suite and the package tests then find ready. Later runs only use PREFIX.
# The program's output reaches the caller from files, never through a pipe that wine's background
# processes would keep open (wine_env.sh), and without the CRs of Windows' text mode.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=${1:?usage: run_test_program.sh PREFIX EXE [ARGS...]}
shift
source "$here/wine_env.sh"

template=$here/../../build/wine-e2e/template
make_prefix() {
  [[ -f $prefix/.template-ready ]] && return 0
  bash "$here/make_prefix.sh" "$template" || return 1
  rm -rf "$prefix" "$prefix.home"
  cp -a "$template" "$prefix" && cp -a "$template.home" "$prefix.home"
}
mkdir -p "$(dirname "$prefix")"
if ! (flock 9 && make_prefix >"$prefix.log" 2>&1) 9>"$prefix.lock"; then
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
