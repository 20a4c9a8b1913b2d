#!/usr/bin/env bash
# Which setup program `setupkit build` puts in front of the payload: the one that comes with an
# installed setupkit (lib/setupkit beside its folder), the one of a build tree, the one given with
# --stub, or none; and what it says when the one it needs is not there. setupkit is copied into
# made-up layouts with stand-in stubs of distinct bytes, so the output shows which one was taken.
#
# usage: stub_choice_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: stub_choice_test.sh PATH-TO-SETUPKIT}
setupkit=$(cd "$(dirname "$setupkit")" && pwd)/$(basename "$setupkit")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p product/docs
printf 'Read me.\r\n' >product/README.TXT
seq 1 2000 >product/docs/guide.txt
make_stub() {  # make_stub FILE LETTER: a stand-in setup program of 4,000 bytes of LETTER
  mkdir -p "$(dirname "$1")"
  head -c 4000 /dev/zero | tr '\0' "$2" >"$1"
}

# An installed layout, as the packages lay it out.
mkdir -p installed/bin
cp "$setupkit" installed/bin/setupkit
make_stub installed/lib/setupkit/setup-i686.exe I
make_stub installed/lib/setupkit/setup-x86-64.exe X
make_stub own-stub.exe O
installed_i686=$work/installed/lib/setupkit/setup-i686.exe
installed_x64=$work/installed/lib/setupkit/setup-x86-64.exe

# What stands in front of the payload in FILE: the stand-in's letter, or "-" when the file starts
# with the archive's marker itself (its seven bytes, in hex, as archive_format.h spells them).
front() {
  case $(od -An -tx1 -N7 "$1" | tr -d ' \n') in
    49494949*) echo I ;;
    58585858*) echo X ;;
    4f4f4f4f*) echo O ;;
    526172211a0700) echo - ;;
    *) echo "?" ;;
  esac
}

# out|options|what stands in front|what the summary line says of it ("" for nothing)
cases=(
  "Setup.exe||I|behind the i686 setup program $installed_i686"
  "SETUP.EXE||I|behind the i686 setup program $installed_i686"
  "Setup64.exe|--arch x86-64|X|behind the x86-64 setup program $installed_x64"
  "setup.bin|--arch I686|I|behind the i686 setup program $installed_i686"
  "payload.bin||-|"
  "Setup.exe|--payload-only|-|"
  "Setup.exe|--stub $work/own-stub.exe|O|behind the stub $work/own-stub.exe"
)
for case in "${cases[@]}"; do
  IFS='|' read -r out options want says <<<"$case"
  rm -f "$out"
  status=0
  # shellcheck disable=SC2086
  installed/bin/setupkit build product -o "$out" $options >out.txt 2>err.txt || status=$?
  if [[ $status != 0 ]]; then
    fail "build -o $out $options: exit $status: $(cat err.txt)"
    continue
  fi
  [[ $(front "$out") == "$want" ]] || fail "build -o $out $options: '$(front "$out")' in front, wanted '$want'"
  if [[ -n $says ]]; then
    grep -qF "; $says (" out.txt || fail "build -o $out $options: the summary does not say '$says': $(cat out.txt)"
  else
    grep -q "; no setup program in front$" out.txt || fail "build -o $out $options: the summary names a stub: $(cat out.txt)"
  fi
  "$setupkit" test "$out" >/dev/null 2>&1 || fail "build -o $out $options: the result does not test"
done

# The stub it needs is not there: exit 1, every place looked at named, nothing written.
rm installed/lib/setupkit/setup-x86-64.exe Setup64.exe
status=0
installed/bin/setupkit build product -o Setup64.exe --arch x86-64 >out.txt 2>err.txt || status=$?
[[ $status == 1 ]] || fail "missing x86-64 stub: exit $status"
grep -qF "installed/bin/../lib/setupkit/setup-x86-64.exe" err.txt || fail "missing stub: the place is not named: $(cat err.txt)"
grep -q -- '--payload-only' err.txt || fail "missing stub: no way out suggested: $(cat err.txt)"
[[ ! -e Setup64.exe && -z $(compgen -G 'Setup64.exe.*') ]] || fail "missing stub: something was written"

# A build tree: the package build's own cross-builds first, then the presets' folders beside it.
mkdir -p tree/dev
cp "$setupkit" tree/dev/setupkit
: >tree/dev/CMakeCache.txt
make_stub tree/win64/setup_stub.exe X
tree_case() {  # tree_case WANT
  rm -f tree.exe
  if ! tree/dev/setupkit build product -o tree.exe --arch x86-64 >out.txt 2>err.txt; then
    fail "build tree ($1 expected): $(cat err.txt)"
  elif [[ $(front tree.exe) != "$1" ]]; then
    fail "build tree: '$(front tree.exe)' in front, wanted '$1'"
  fi
}
tree_case X
make_stub tree/dev/stubs/win64/setup_stub.exe O
tree_case O
# A build tree never takes the installed layout's stubs, nor the other way round.
mkdir -p tree/lib/setupkit tree/bin && make_stub tree/lib/setupkit/setup-i686.exe I
! tree/dev/setupkit build product -o tree32.exe >/dev/null 2>&1 || fail "a build tree took an installed stub"
make_stub installed/win32/setup_stub.exe O
rm installed/lib/setupkit/setup-i686.exe
! installed/bin/setupkit build product -o inst.exe >/dev/null 2>&1 || fail "an installed setupkit took a build tree's stub"

# Usage errors: exit 2, nothing written.
for options in "--payload-only --stub own-stub.exe" "--payload-only --arch i686" \
               "--stub own-stub.exe --arch x86-64" "--arch arm"; do
  status=0
  # shellcheck disable=SC2086
  "$setupkit" build product -o usage.exe $options >/dev/null 2>err.txt || status=$?
  [[ $status == 2 ]] || fail "build $options: exit $status, wanted 2"
  [[ ! -e usage.exe ]] || fail "build $options wrote an output"
done

end_checks "setupkit stub choice: all checks passed"
