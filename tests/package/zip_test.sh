#!/usr/bin/env bash
# The Windows release zip as a user gets it: unpacked into a fresh folder inside a Wine prefix,
# then, with the unpacked files only:
#   - the zip holds setupkit.exe, both setup programs, the manual as text and the README, no more;
#   - setupkit.exe is a 64-bit console program that imports only the system's own DLLs (no
#     compiler runtime beside it), and both setup programs are the .deb's, byte for byte;
#   - the manual is plain text with Windows' line ends, and the README speaks of the zip only;
#   - under wine64, `setupkit.exe --version` names the release and `--help` shows the commands;
#   - `setupkit.exe build product -o Setup64.exe --arch x86-64` takes the setup program beside it
#     and writes the very file the .deb's setupkit writes from the same folder; and that setup
#     installs the product under wine64, byte for byte (the check package_test.sh makes).
# Wine shows neither Windows' rights nor its sharing rules: the zip's own folder is the user's here.
#
# usage: zip_test.sh ZIP DEB
#   Needs build/win64 (the sample programs and the Wine probe; tools/build_setup.sh builds it).
#   Work files land in build/zip-test/; the Wine prefixes are removed when the test passes.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/tool/checks.sh"
zip=$(realpath "${1:?usage: zip_test.sh ZIP DEB}")
deb=$(realpath "${2:?usage: zip_test.sh ZIP DEB}")
source "$root/tests/wine/wine_env.sh"
source "$root/tests/package/install_check.sh"
export TZ=UTC  # for the Linux tool and, through Wine, for setupkit.exe: the entries' local times
work=$root/build/zip-test
install_check_prepare zip_test "$work"

version=$(dpkg-deb -f "$deb" Version)
name=setupkit-$version-windows-x86_64
[[ $(basename "$zip") == "$name.zip" ]] || fail "the zip is named $(basename "$zip"), not $name.zip"
expected="$name/README.md
$name/copyright.txt
$name/setup-i686.exe
$name/setup-x86-64.exe
$name/setupkit.exe
$name/setupkit.txt"
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[[ $listed == "$expected" ]] || fail "the zip holds: $(tr '\n' ' ' <<<"$listed")"

# --- unpacked into a fresh folder of a fresh prefix -----------------------------------------------
bash "$root/tests/wine/make_prefix.sh" "$root/build/wine-e2e/template" >/dev/null || fail "no template prefix"
cp -a "$root/build/wine-e2e/template" tool-prefix
wine_use_prefix "$work/tool-prefix"
trap wine_stop EXIT
folder=$WINEPREFIX/drive_c/Tools
mkdir -p "$folder"
unzip -q "$zip" -d "$folder" || fail "cannot unpack $(basename "$zip")"
unpacked=$folder/$name
exe=$unpacked/setupkit.exe

headers=$(objdump -f -p "$exe" 2>/dev/null)
grep -q 'file format pei-x86-64' <<<"$headers" || fail "setupkit.exe is no x86-64 program"
grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "setupkit.exe is no console program"
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$headers")
[[ -n $imports ]] || fail "setupkit.exe imports nothing that objdump shows"
for dll in $imports; do
  # A DLL that the system does not have would have to come beside the program.
  [[ -n $(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit) ]] ||
    fail "setupkit.exe imports $dll, which is no system DLL"
done
mkdir -p deb && dpkg -x "$deb" deb || fail "dpkg -x failed"
cmp -s "$unpacked/setup-i686.exe" deb/usr/lib/setupkit/setup-i686.exe || fail "the zip's i686 stub is not the .deb's"
cmp -s "$unpacked/setup-x86-64.exe" deb/usr/lib/setupkit/setup-x86-64.exe || fail "the zip's x86-64 stub is not the .deb's"
ok "layout: $(tr '\n' ' ' <<<"$imports")imported, the stubs are the .deb's"

manual=$unpacked/setupkit.txt
grep -q $'^NAME\r$' "$manual" && grep -q 'setupkit build' "$manual" || fail "the manual is not the rendered page: $(head -n 3 "$manual")"
! grep -q $'[\x08\x1b]' "$manual" || fail "the manual holds terminal escapes or overstrikes"
! grep -q $'[^\r]$' "$manual" || fail "a line of the manual ends without CR LF"
! grep -q "CMakePresets\|tools/\|tests/\|/usr/" "$unpacked/README.md" || fail "the zip's README speaks of the repository or of Linux paths"
grep -q "^Upstream-Name: setupkit" "$unpacked/copyright.txt" || fail "the copyright file has no header"
ok "the manual ($(wc -l <"$manual") lines) and the README"

# --- setupkit.exe under wine64 ---------------------------------------------------------------------
first=$(wine_run "$exe" --version | head -n 1)
[[ $first == "setupkit $version" ]] || fail "--version: '$first' ($(head -c 300 "$WINE_RUN_DIR/last.err"))"
help=$(wine_run "$exe" --help) || fail "--help exits $?"
grep -q 'build' <<<"$help" && grep -q 'extract' <<<"$help" || fail "--help: $(head -n 3 <<<"$help")"
ok "setupkit.exe --version: $first; --help: $(wc -l <<<"$help") lines"

bash "$root/tools/make_sample_product.sh" product "$root/build/win64" >/dev/null || fail "no sample product"
"$work/deb/usr/bin/setupkit" build product -o Linux64.exe --arch x86-64 >/dev/null 2>&1 || fail "the .deb's setupkit did not build"
if out=$(wine_run "$exe" build product -o Setup64.exe --arch x86-64); then
  grep -qF "setup-x86-64.exe" <<<"$out" || fail "the build does not name the stub beside setupkit.exe: $out"
  cmp -s Setup64.exe Linux64.exe || fail "setupkit.exe wrote another Setup64.exe than the Linux tool"
  ok "setupkit.exe build product -o Setup64.exe: the Linux tool's bytes ($(stat -c %s Setup64.exe))"
else
  fail "setupkit.exe build: $out $(head -c 500 "$WINE_RUN_DIR/last.err")"
fi
wine_stop
trap - EXIT

if [[ -f Setup64.exe ]]; then
  install_under_wine64 Setup64.exe product "$work/prefix" "the zip's setupkit.exe"
fi

if ((failures > 0)); then
  echo "zip_test: $failures check(s) failed; work files in $work" >&2
  exit 1
fi
rm -rf "$work/prefix" "$work/prefix.home" "$work/prefix.run" "$work/tool-prefix" "$work/tool-prefix.home" \
       "$work/tool-prefix.run"
echo "zip_test: all checks passed"
