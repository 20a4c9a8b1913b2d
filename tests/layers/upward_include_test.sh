#!/usr/bin/env bash
# Proves that the layer views of the build hold: a file compiled with a layer's include paths
# reaches the headers of its own and lower layers, and fails to compile, for want of the header,
# when it includes one of a layer above. Each row compiles one line, `#include "HEADER"`, with the
# view of one library, as the build compiles that library's sources.
#
# usage: upward_include_test.sh CXX VIEWS-DIR   (VIEWS-DIR: the build's views/ folder)
set -uo pipefail
cxx=${1:?usage: upward_include_test.sh CXX VIEWS-DIR}
views=$(realpath "${2:?usage: upward_include_test.sh CXX VIEWS-DIR}")

# view            header                          expected
cases=(
  "unpack         unpack/unpack20.h               reached"
  "unpack         platform/platform.h             refused"
  "platform       platform/platform.h             reached"
  "platform       settings/paths.h                refused"
  "settings       settings/product_settings.h     reached"
  "settings       archive/extract.h               refused"
  "archive        archive/extract.h               reached"
  "archive        settings/install_policy.h       reached"
  "archive        settings/product_settings.h     refused"
  "archive        setup/dialog_ids.h              refused"
  "archive        pack/archive_writer.h           refused"
  "setup_rules    setup/languages.h               reached"
  "setup_rules    archive/extract.h               refused"
  "pack           pack/archive_writer.h           reached"
  "pack           tools/setupkit_common.h         refused"
  "pack           setup/dialog_ids.h              refused"
)

# From an empty folder: a quoted include from standard input is looked for in the current one
# first.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

failed=0
for row in "${cases[@]}"; do
  read -r view header expected <<<"$row"
  errors=$(printf '#include "%s"\n' "$header" |
           "$cxx" -std=c++17 -fsyntax-only -I "$views/$view" -x c++ - 2>&1)
  status=$?
  if [[ $status == 0 ]]; then
    got=reached
  elif grep -q "$header: No such file or directory" <<<"$errors"; then
    got=refused
  else
    got="broken: $errors"  # a failure for another reason proves nothing about the view
  fi
  if [[ $got == "$expected" ]]; then
    echo "ok    $view includes $header: $got"
  else
    echo "FAIL  $view includes $header: expected $expected, got $got"
    failed=$((failed + 1))
  fi
done
echo "$(( ${#cases[@]} - failed )) passed, $failed failed"
[[ $failed == 0 ]]
