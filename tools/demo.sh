#!/usr/bin/env bash
# The main job on a fresh machine: installs the packages, builds setupkit, the setup program and
# the sample product for both architectures, packs the product into Setup.exe, then runs the
# 32-bit Setup.exe, the one that ships, under the 32-bit Wine (through qemu-user, in a 64-bit
# prefix as on 64-bit Windows) on a virtual display (an Xvfb of its own when none is set), shows
# what its dialog offers, presses OK, and prints what was installed: the files, the registry
# values, the shortcuts and the product's INI file.
#
# usage: demo.sh [--no-install]   (--no-install: the packages are there already)
# Everything lands in build/: setup/win64/Setup.exe and setup/win32/Setup.exe, and demo/ with the
# Wine prefix the demo installed into (drive_c/Program Files (x86)/Tessel is the installed
# product). The first run makes the template prefix (several minutes: its 32-bit half is set up
# under emulation); the setup itself takes up to a minute or two to show its dialog.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

if [[ ${1:-} != --no-install ]]; then
  bash tools/install_packages.sh
fi
bash tools/build_setup.sh

source tests/wine/wine_env.sh
wine_enable_i386
# The probe that reads the dialog is a 64-bit program: it starts in a second, a 32-bit one in a
# minute.
export WINE_PROBE=$root/build/win64/wine_probe.exe
demo=$root/build/demo
bash tests/wine/make_prefix.sh "$demo/template"
rm -rf "$demo/prefix" "$demo/prefix.home" "$demo/prefix.run"
cp -a "$demo/template" "$demo/prefix"
wine_use_prefix "$demo/prefix"
if [[ -z ${DISPLAY:-} ]]; then
  wine_start_xvfb
fi
trap wine_stop EXIT

dialog="  Setup Morvane"
cp build/setup/win32/Setup.exe "$WINEPREFIX/drive_c/Setup.exe"
echo
echo "== running the 32-bit C:\\Setup.exe ($(stat -c %s build/setup/win32/Setup.exe) bytes) on display $DISPLAY"
WINE=$WINE32 wine_start setup 'C:\Setup.exe'
if ! wine_probe waitwin "$dialog" 600 >/dev/null; then
  echo "demo: the setup's dialog did not appear within 10 minutes" >&2
  exit 1
fi
deadline=$((SECONDS + 180))
until [[ -n $(wine_probe gettext "$dialog" 203) ]]; do  # the dialog is filled in after it shows
  ((SECONDS < deadline)) || { echo "demo: the dialog's texts were never set" >&2; exit 1; }
  sleep 0.1
done
echo "dialog \"$(wine_probe caption "$dialog")\":"
wine_probe controls "$dialog" | awk -F'\t' '{
  sub(/^id=/, "", $1); sub(/^class=/, "", $2); sub(/^check=/, "", $5); sub(/^text=/, "", $11)
  box = ($1 == 201 || $1 == 202 || $1 == 203 || $1 == 105 || $1 == 106)
  state = box ? ($5 == "1" ? " [x]" : " [ ]") : ""
  if ($11 != "" || box) printf "  %4s %-7s %s%s\n", $1, $2, $11, state
}'

echo "pressing OK"
wine_probe click "$dialog" 1 >/dev/null
echo "message box: $(wine_probe waitbox 180)"
wine_probe boxbutton 1 >/dev/null
echo "Setup.exe exit code: $(wine_wait setup 180)"

target="$WINEPREFIX/drive_c/Program Files (x86)/Tessel"
echo
echo "== installed files (C:\\Program Files (x86)\\Tessel)"
(cd "$target" && find . -type f -printf '%P\t%M\t%s\t%TY-%Tm-%Td %TH:%TM\n' | sort |
  awk -F'\t' '{ printf "  %s %8s  %s  %s\n", $2, $3, $4, $1 }')
echo
echo "== registry"
wine_run reg query 'HKCU\Software\Kavrin' | sed -n 's/^    /  HKCU\\Software\\Kavrin  /p'
# a 32-bit program's HKLM\SOFTWARE is the Wow6432Node branch
wine_run reg query 'HKLM\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Morvane' |
  sed -n 's/^    /  HKLM\\...\\Wow6432Node\\...\\Uninstall\\Morvane  /p'
echo
echo "== shortcuts"
for link in 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tessel\Morvane.lnk' \
            'C:\users\root\Desktop\Morvane.lnk'; do
  echo "  $link"
  wine_probe lnk "$link" | sed 's/^/    /'
done
echo
echo "== MRVN.INI"
if [[ -f $target/MRVN.INI ]]; then
  tr -d '\r' <"$target/MRVN.INI" | sed 's/^/  /'
else
  echo "  (not written: German, English and the other languages were all chosen, so the product"
  echo "   keeps its own choice of interface language)"
fi
echo
echo "demo: installed into $target"
