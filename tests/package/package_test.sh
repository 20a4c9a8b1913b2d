#!/usr/bin/env bash
# The release packages as a user gets them. The .deb is unpacked into a scratch root (dpkg -x, as
# an install would lay it out) and the tarball into a folder of its own; then, with the installed
# tool only:
#   - the layout, the package's fields and its version as --version prints it;
#   - the manual page renders with `man -l` and is the one the tool writes; the completion too;
#   - both setup programs pass the stub checks (version resource included);
#   - `setupkit build product -o Setup.exe` makes a 32-bit setup with the installed stub in front,
#     which tests and lists; the tarball's setupkit, unpacked anywhere, does the same;
#   - the 64-bit setup made with --arch x86-64 installs the product under wine64, byte for byte.
#
# usage: package_test.sh DEB TARBALL
#   Needs build/win64 (the sample programs and the Wine probe; tools/build_setup.sh builds it).
#   Work files land in build/package-test/; the Wine prefix is removed when the test passes.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/tool/checks.sh"
deb=$(realpath "${1:?usage: package_test.sh DEB TARBALL}")
tarball=$(realpath "${2:?usage: package_test.sh DEB TARBALL}")
source "$root/tests/wine/wine_env.sh"
source "$root/tests/package/install_check.sh"
export TZ=UTC
work=$root/build/package-test
install_check_prepare package_test "$work"

# --- the .deb, unpacked ----------------------------------------------------------------------------
dpkg -x "$deb" installed || { echo "package_test: dpkg -x failed" >&2; exit 1; }
tool=$work/installed/usr/bin/setupkit
for file in usr/bin/setupkit usr/lib/setupkit/setup-i686.exe usr/lib/setupkit/setup-x86-64.exe \
            usr/share/man/man1/setupkit.1.gz usr/share/bash-completion/completions/setupkit \
            usr/share/doc/setupkit/README.md usr/share/doc/setupkit/copyright; do
  [[ -f installed/$file ]] || fail "the .deb holds no /$file"
done
version=$(dpkg-deb -f "$deb" Version)
[[ $(dpkg-deb -f "$deb" Package) == setupkit ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "no library dependencies: $(dpkg-deb -f "$deb" Depends)"
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
  fail "the maintainer has no address: $(dpkg-deb -f "$deb" Maintainer)"
# A short description of one line, then a long one of several, none wider than 79 columns.
description=$(dpkg-deb -f "$deb" Description)
(($(wc -l <<<"$description") >= 3)) || fail "no long description: $description"
! awk 'length > 79' <<<"$description" | grep -q . || fail "a description line is wider than 79 columns"
grep -q "^Upstream-Name: setupkit" installed/usr/share/doc/setupkit/copyright || fail "the copyright file has no header"
! grep -q "CMakePresets\|tools/\|tests/" installed/usr/share/doc/setupkit/README.md ||
  fail "the package's README speaks of the repository"
[[ $("$tool" --version | head -n 1) == "setupkit $version" ]] ||
  fail "--version: '$("$tool" --version | head -n 1)', the package is $version"
ok "layout and fields of $(basename "$deb")"

# --- manual page and completion -------------------------------------------------------------------
page=installed/usr/share/man/man1/setupkit.1.gz
MANWIDTH=80 man -l "$page" >page.txt 2>man-err.txt || fail "man -l $page failed: $(cat man-err.txt)"
grep -q '^NAME' page.txt && grep -q 'setupkit build' page.txt || fail "the manual page did not render: $(head -n 5 page.txt)"
cmp -s <(zcat "$page") <("$tool" --manual-page) || fail "the installed manual page is not the tool's own"
cmp -s installed/usr/share/bash-completion/completions/setupkit <("$tool" --bash-completion) ||
  fail "the installed completion is not the tool's own"
ok "man -l renders the page ($(wc -l <page.txt) lines)"

# --- the setup programs -------------------------------------------------------------------------
python3 "$root/tests/setup/check_stub.py" installed/usr/lib/setupkit/setup-i686.exe --machine i386 \
  --max-size 65536 >stub32.txt || fail "the i686 stub: $(grep FAIL stub32.txt)"
python3 "$root/tests/setup/check_stub.py" installed/usr/lib/setupkit/setup-x86-64.exe --machine x86-64 \
  --max-size 91128 >stub64.txt || fail "the x86-64 stub: $(grep FAIL stub64.txt)"
# The package's cross-builds are the presets' builds, byte for byte (another folder, same bytes).
for arch in win32:i686 win64:x86-64; do
  preset=$root/build/${arch%%:*}/setup_stub.exe
  if [[ -f $preset ]]; then
    cmp -s "$preset" "installed/usr/lib/setupkit/setup-${arch#*:}.exe" || fail "the packaged ${arch#*:} stub differs from $preset"
  fi
done
ok "both stubs pass their checks"

# --- a setup, made with the installed tool ------------------------------------------------------
bash "$root/tools/make_sample_product.sh" product "$root/build/win64" >/dev/null || fail "no sample product"
if "$tool" build product -o Setup.exe >build.txt 2>&1; then
  grep -qF "behind the i686 setup program $work/installed/usr/lib/setupkit/setup-i686.exe" build.txt ||
    fail "the build does not name the installed stub: $(cat build.txt)"
  stub_size=$(stat -c %s installed/usr/lib/setupkit/setup-i686.exe)
  cmp -s -n "$stub_size" Setup.exe installed/usr/lib/setupkit/setup-i686.exe || fail "Setup.exe does not start with the i686 stub"
  "$tool" test Setup.exe >/dev/null 2>&1 || fail "Setup.exe does not test"
  "$tool" list --json Setup.exe | python3 -c 'import json, sys; assert any(e["name"] == "MRVN.EXE" for e in json.load(sys.stdin))' ||
    fail "list --json of Setup.exe"
  ok "setupkit build product -o Setup.exe: $(cat build.txt)"
else
  fail "setupkit build product -o Setup.exe: $(cat build.txt)"
fi

# The tarball works wherever it is unpacked.
mkdir -p unpacked && tar -xzf "$tarball" -C unpacked || fail "cannot unpack $(basename "$tarball")"
from_tar=$(echo unpacked/setupkit-*/bin/setupkit)
if "$from_tar" build product -o FromTar.exe >tar.txt 2>&1; then
  cmp -s Setup.exe FromTar.exe || fail "the tarball's setupkit made another Setup.exe"
  ok "the tarball's setupkit makes the same Setup.exe"
else
  fail "the tarball's setupkit: $(cat tar.txt)"
fi

# --- the 64-bit setup under wine64 --------------------------------------------------------------
"$tool" build product -o Setup64.exe --arch x86-64 >/dev/null 2>&1 || fail "build --arch x86-64 failed"
install_under_wine64 Setup64.exe product "$work/prefix" "the installed setupkit"

if ((failures > 0)); then
  echo "package_test: $failures check(s) failed; work files in $work" >&2
  exit 1
fi
rm -rf "$work/prefix" "$work/prefix.home" "$work/prefix.run"
echo "package_test: all checks passed"
