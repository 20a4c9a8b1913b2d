#!/usr/bin/env bash
# Checks the Wine test probe (wine_probe.exe) and the sample programs against each other under
# wine64, in a fresh prefix on an Xvfb of its own: the sample main program's window is found,
# listed, read, written and closed from outside; the sample uninstaller's message box is read
# (caption, text, icon) and answered; a shell link is written and read back; a file is held open;
# the system language and the ANSI code page follow the locale. Takes about half a minute with a
# template prefix; making one takes minutes (make_prefix.sh: its 32-bit half is set up under
# emulation).
#
# usage: probe_selftest.sh WIN64_BUILD_DIR [TEMPLATE_PREFIX]
#   WIN64_BUILD_DIR  the win64 preset's build folder (wine_probe.exe, MRVN.exe, UnInst.exe)
#   TEMPLATE_PREFIX  a prefix made by make_prefix.sh, copied instead of making a new one
# KEEP=1 keeps the work folder (prefix, outputs of every wine call) for a look afterwards.
set -euo pipefail
build=$(cd "${1:?usage: probe_selftest.sh WIN64_BUILD_DIR [TEMPLATE_PREFIX]}" && pwd)
template=${2:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine_env.sh"
start=$SECONDS

work=$(mktemp -d /tmp/probe_selftest.XXXXXX)
finish() {
  wine_stop
  if [[ ${KEEP:-} == 1 ]]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap finish EXIT

if [[ -n $template ]]; then
  cp -a "$template" "$work/pfx"
else
  bash "$here/make_prefix.sh" "$work/pfx"
fi
wine_use_prefix "$work/pfx"
wine_start_xvfb
export WINE_PROBE=$build/wine_probe.exe
export LC_ALL=C.UTF-8  # an English system, whatever the caller's locale

passed=0
failed=0
check() {  # check WHAT ACTUAL EXPECTED
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$3" "$2"
  fi
}
status() { "$@" >/dev/null 2>&1 && echo 0 || echo $?; }  # status COMMAND...: its exit status

# --- the main program's window ------------------------------------------------------------------
wine_start mrvn "$build/MRVN.exe"
check "waitwin finds the main window" "$(status wine_probe waitwin Morvane 30)" 0
check "caption by class" "$(wine_probe caption class:Morvane)" Morvane
list=$(wine_probe list | grep -A1 $'^window\tMorvane\tMorvane\t')
check "list names the window" "$(head -n 1 <<<"$list" | cut -f1-3)" $'window\tMorvane\tMorvane'
check "list names its text line" "$(tail -n 1 <<<"$list" | cut -f1-4)" \
  $'  child\t100\tStatic\tMorvane sample program: a stand-in for the file manager.'
check "controls: one line per control" \
  "$(wine_probe controls Morvane | cut -f1-5,11)" \
  "$(printf 'id=100\tclass=Static\tvisible=1\tenabled=1\tcheck=-\ttext=Morvane sample program: a stand-in for the file manager.')"
client=$(wine_probe controls Morvane | cut -f8)
check "controls: client rectangle as created" "$client" "client=12,16,392,36"
window=$(wine_probe window Morvane)
check "window: overlapped window, not topmost" \
  "$(cut -f1,4 <<<"$window")" "$(printf 'style=0x14CF0000\ttopmost=0')"
check "probe output has LF line endings" "$(grep -c $'\r' "$WINE_RUN_DIR/last.out" || true)" 0
wine_probe settext Morvane 100 'Grüße aus Wien, C:\temp'
check "settext then gettext, UTF-8 both ways" "$(wine_probe gettext Morvane 100)" \
  'Grüße aus Wien, C:\temp'
check "gettext of a missing control fails" "$(status wine_probe gettext Morvane 101)" 1
check "a missing window fails" "$(status wine_probe controls 'No such window')" 1
check "waitwin times out on a missing window" "$(status wine_probe waitwin Nothing 0.2)" 1
check "destroy sends WM_DESTROY" "$(status wine_probe destroy Morvane)" 0
check "the main program ends with 0 on WM_DESTROY" "$(wine_wait mrvn 15)" 0
check "destroy without a window fails" "$(status wine_probe destroy Morvane)" 1

# --- the uninstaller's message box, answered by boxbutton and by click -------------------------
box='Morvane Uninstall|This is the sample uninstaller of Morvane. It removes nothing.|information'
wine_start uninst "$build/UnInst.exe"
check "waitbox: caption|text|icon" "$(wine_probe waitbox 30)" "$box"
check "controls of the box: the OK button" \
  "$(wine_probe controls 'Morvane Uninstall' | grep '^id=1'$'\t' | cut -f1,2,5,11)" \
  "$(printf 'id=1\tclass=Button\tcheck=0\ttext=OK')"
check "boxbutton 1" "$(status wine_probe boxbutton 1)" 0
check "the uninstaller ends with 0" "$(wine_wait uninst 15)" 0
check "boxbutton without a box fails" "$(status wine_probe boxbutton 1)" 1
wine_start uninst "$build/UnInst.exe"
check "waitbox again" "$(wine_probe waitbox 30)" "$box"
check "click by caption and id" "$(status wine_probe click 'Morvane Uninstall' 1)" 0
check "the uninstaller ends with 0 again" "$(wine_wait uninst 15)" 0

# --- shell links -----------------------------------------------------------------------------
link='C:\users\Public\Desktop\Probe Test.lnk'
wine_probe mklnk "$link" 'C:\Program Files\Tessel\MRVN.EXE' '/open "C:\Daten"' \
  'C:\Program Files\Tessel' 'Morvane – Dateimanager'
check "lnk reads back what mklnk wrote" "$(wine_probe lnk "$link")" \
  "$(printf '%s\n' 'path=C:\Program Files\Tessel\MRVN.EXE' 'args=/open "C:\Daten"' \
    'workdir=C:\Program Files\Tessel' 'desc=Morvane – Dateimanager' 'icon=,0')"
check "the link is a file in the prefix" \
  "$(status test -s "$WINEPREFIX/drive_c/users/Public/Desktop/Probe Test.lnk")" 0
check "lnk of a missing file fails" "$(status wine_probe lnk 'C:\missing.lnk')" 1

# --- a file held open, as a scanner or a viewer would ---------------------------------------
printf 'held\r\n' >"$WINEPREFIX/drive_c/held.txt"
wine_start holder "$WINE_PROBE" hold 'C:\held.txt' r 30
for ((i = 0; i < 300; i++)); do grep -q held "$WINE_RUN_DIR/holder.out" 2>/dev/null && break; sleep 0.1; done
check "hold prints held once the file is open" "$(cat "$WINE_RUN_DIR/holder.out" | tr -d '\r')" held
wine_run cmd /c 'echo x>>C:\held.txt' >/dev/null 2>&1  # refused: a sharing violation
check "a holder sharing only reading keeps writers out" \
  "$(tr -d '\r' <"$WINEPREFIX/drive_c/held.txt")" held
check "hold of a missing file fails" "$(status wine_probe hold 'C:\missing.txt' rwd 1)" 1
check "hold with an unknown share letter is a usage error" \
  "$(status wine_probe hold 'C:\held.txt' x 1)" 2

# --- system language and code page, and usage -----------------------------------------------------
check "langid on an English system" "$(wine_probe langid)" 0x0409
check "acp on an English system" "$(wine_probe acp)" 1252
mkdir -p "$work/locale"
if localedef -i de_AT -f UTF-8 "$work/locale/de_AT.UTF-8" 2>/dev/null ||
  [[ -d $work/locale/de_AT.UTF-8 ]]; then
  # (bash itself warns that it cannot use the locale: it does not see LOCPATH; wine does)
  check "langid on an Austrian system" \
    "$( (export LOCPATH=$work/locale LC_ALL=de_AT.UTF-8 && wine_probe langid) 2>/dev/null)" 0x0C07
else
  failed=$((failed + 1))
  echo "FAIL localedef cannot make de_AT.UTF-8 (Debian package locales)"
fi
check "an unknown command is a usage error" "$(status wine_probe frobnicate)" 2

echo "probe self-test: $((SECONDS - start)) s"
echo "$passed passed, $failed failed"
((failed == 0))
