#!/usr/bin/env bash
# Runs setupkit over one group of archives written by golden_archives.py and checks every
# outcome against the expectations the generator wrote beside them.
# Usage: golden_run.sh SETUPKIT GROUP   (GROUP: container or stream)
set -u
tool=$1
group=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
gen=$here/golden_archives.py
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export TZ=UTC  # entry times are stamped as local time

if [ ! -x "$tool" ]; then
  echo "FAIL: setupkit not found at '$tool'"
  exit 1
fi
if ! python3 "$gen" "$work/gen" --group "$group"; then
  echo "FAIL: the archive generator stopped"
  exit 1
fi

runs=$work/run
python3 "$gen" prepare "$work/gen" "$runs" || { echo "FAIL: preparing the target folders"; exit 1; }
total=0
while IFS=$'\t' read -r -a row; do
  name=${row[0]}
  command=${row[1]}
  archive=$work/gen/${row[2]}
  extra=("${row[@]:3}")
  case $command in
    extract) run=(extract "$archive" "$runs/$name") ;;
    *) run=("$command" "$archive") ;;
  esac
  timeout 60 "$tool" "${run[@]}" "${extra[@]}" >"$runs/$name.out" 2>"$runs/$name.err"
  echo $? >"$runs/$name.code"
  total=$((total + 1))
done <"$work/gen/cases.tsv"

if [ "$total" -eq 0 ]; then
  echo "FAIL: no cases generated for group $group"
  exit 1
fi
python3 "$gen" check "$work/gen" "$runs"
