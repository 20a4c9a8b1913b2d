#!/usr/bin/env bash
# The setup program starts at its own entry, without the compiler's start-up code, so nothing
# would run a static constructor: every object linked into it must have none. Checks the objects
# and libraries of a Windows build folder for constructor functions.
#
# usage: check_no_constructors.sh BUILD-DIR TOOL-PREFIX   (e.g. build/win32 i686-w64-mingw32)
set -euo pipefail
build=${1:?usage: check_no_constructors.sh BUILD-DIR TOOL-PREFIX}
nm=${2:?usage: check_no_constructors.sh BUILD-DIR TOOL-PREFIX}-nm
# Every object must be there: a missing folder or a renamed target would otherwise leave nothing
# to look at, and nothing found would pass.
shopt -s nullglob
objects=("$build"/CMakeFiles/setup_stub.dir/setup/*.obj)
if [[ ${#objects[@]} == 0 ]]; then
  echo "FAIL  $build: none of the setup program's objects (CMakeFiles/setup_stub.dir/setup/*.obj) is there"
  exit 1
fi
for library in unpack platform settings setup_rules archive; do
  if [[ ! -f $build/lib$library.a ]]; then
    echo "FAIL  $build: lib$library.a is not there"
    exit 1
  fi
  objects+=("$build/lib$library.a")
done
symbols=$("$nm" -A "${objects[@]}") || { echo "FAIL  $nm could not read the setup's objects"; exit 1; }
found=$(grep -E '_GLOBAL__sub_I_|\.ctors|\.init_array' <<<"$symbols" || true)
if [[ -n $found ]]; then
  echo "FAIL  static constructors in the setup's objects (they would never run):"
  echo "$found"
  exit 1
fi
echo "ok    $build: no static constructors in the setup's ${#objects[@]} objects and libraries"
