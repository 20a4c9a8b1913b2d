# Sourced by the shell tests: a failed check is counted and named and the run goes on, so that one
# run shows every failure; `end_checks` closes the run.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# end_checks PASSED-LINE: exits 1 when any check failed, else prints the line.
end_checks() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
