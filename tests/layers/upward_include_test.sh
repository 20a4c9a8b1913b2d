#!/usr/bin/env bash
# Proves that the layer views of the build hold, and that no file goes round them.
#
# First, the views: a file compiled with a layer's include paths reaches the headers of its own
# and lower layers, and fails to compile, for want of the header, when it includes one of a layer
# above. Each row compiles one line, `#include "HEADER"`, with the view of one library, as the
# build compiles that library's sources.
#
# Then every include of every file the Linux build compiles, against its layer: a quoted one must
# be a header of the layer's view, named as the view names it. One relative to the including file
# ("../setup/languages.h") is found by the compiler beside that file, round the view, so it is
# refused whatever it reaches. A header in angle brackets must be one that the file's part of the
# tree may include (system_headers.txt): the system's headers are in no view, and always found.
# The same scan runs first on two planted files, and must catch their three faults.
#
# usage: upward_include_test.sh CXX VIEWS-DIR   (VIEWS-DIR: the build's views/ folder)
set -uo pipefail
cxx=${1:?usage: upward_include_test.sh CXX VIEWS-DIR}
views=$(realpath "${2:?usage: upward_include_test.sh CXX VIEWS-DIR}")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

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

# The view that compiles each part of the tree ("-": a Windows-only part, with no view in a Linux
# build); the most specific part a file belongs to decides, as in system_headers.txt.
part_views=(
  "unpack                 unpack"
  "platform               platform"
  "settings               settings"
  "archive                archive"
  "setup                  -"
  "setup/languages        setup_rules"
  "setup/target_folder    setup_rules"
  "setup/dialog_ids       setup_rules"
  "pack                   pack"
  "tools                  setupkit"
  "tools/sample_product   -"
)

# The row of the most specific part that the file (relative to the tree's root) belongs to.
most_specific() {  # most_specific FILE ROW...
  local stem=${1%.*} best="" row part
  shift
  for row in "$@"; do
    read -r part _ <<<"$row"
    if [[ $stem == "$part" || $stem == "$part"/* ]] && (( ${#part} > ${#best} )); then
      best=$part
      found=$row
    fi
  done
  [[ -n $best ]] && echo "$found"
}

# The table's rows with its groups put in: "PART NAME..." ("*" for everything).
system_rows=()
while read -r part names; do
  system_rows+=("$part $names")
done < <(awk '{ sub(/#.*/, "") } NF == 0 { next }
              $1 ~ /^@/ { for (i = 2; i <= NF; i++) group[$1] = group[$1] " " $i; next }
              { line = $1; for (i = 2; i <= NF; i++) line = line " " ($i in group ? group[$i] : $i); print line }' \
         "$here/system_headers.txt")

# Prints a line for every include of the tree's files under ROOT that goes round its layer.
scan() {  # scan ROOT
  local root=$1 file row view allowed header
  while IFS= read -r file; do
    row=$(most_specific "$file" "${part_views[@]}") || continue
    read -r _ view <<<"$row"
    [[ $view == - ]] && continue
    allowed=" $(most_specific "$file" "${system_rows[@]}" | cut -s -d' ' -f2-) "
    while IFS= read -r header; do
      if [[ /$header/ == */../* || /$header/ == */./* || ! -f $views/$view/$header ]]; then
        echo "FAIL  $file includes \"$header\", which the $view view does not hold under that name"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$root/$file")
    [[ $allowed == *" * "* ]] && continue
    while IFS= read -r header; do
      [[ $allowed == *" $header "* ]] || echo "FAIL  $file includes <$header>, which its part of the tree may not include"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$root/$file")
  done < <(cd "$root" && find unpack platform settings archive setup pack tools -name '*.h' -o -name '*.cpp' 2>/dev/null | sort)
}

mkdir -p planted/archive planted/unpack
printf '#include "archive/extract.h"\n#include "../setup/languages.h"\n#include <windows.h>\n' > planted/archive/planted.cpp
printf '#include <cstdint>\n#include <sys/mman.h>\n' > planted/unpack/planted.h
planted=$(scan planted)
for fault in 'archive/planted.cpp includes "../setup/languages.h"' 'archive/planted.cpp includes <windows.h>' \
             'unpack/planted.h includes <sys/mman.h>'; do
  if [[ $planted == *"$fault"* && $(wc -l <<<"$planted") == 3 ]]; then
    echo "ok    the scan catches the planted case: $fault"
  else
    echo "FAIL  the scan misses the planted case ($fault), or finds more: $planted"
    failed=$((failed + 1))
  fi
done

faults=$(scan "$source_dir")
if [[ -n $faults ]]; then
  echo "$faults"
  failed=$((failed + $(wc -l <<<"$faults")))
else
  echo "ok    every include of the tree's files stays within its layer"
fi
echo "$failed failed"
[[ $failed == 0 ]]
