#!/usr/bin/env bash
# End-to-end tests of the setup program under Wine on a virtual display, for both builds: the
# shipped 32-bit Setup.exe under the 32-bit Wine (run by qemu-user, in WoW64) and the 64-bit one
# under wine64. Driven by our probe (tests/wine/wine_probe.cpp) and by xdotool; every result is read
# back from the Wine prefix: the dialog's controls and texts, message boxes, exit codes, installed
# files with their bytes, times and read-only bits, registry values, shortcut files and the INI.
#
# A scenario is written once; use_arch gives it the build's expectations (the default target
# folder, where HKLM writes land). Each run of a scenario gets a fresh copy of one template prefix,
# its own Xvfb and wineserver, so runs share nothing; two run at a time, the slow 32-bit ones
# first. The probe and every reg or cmd call are 64-bit programs: each 32-bit process start costs
# tens of seconds of emulated CPU, so only the setup (and the product it must close) run 32-bit.
#
# usage: setup_suite.sh [--arch win32|win64|all] [--jobs N] [--screenshots DIR] [SCENARIO...]
#   Needs tools/build_setup.sh to have run (build/setup/ARCH/, build/win64/wine_probe.exe,
#   build/release/setupkit). Work files land in build/wine-e2e/. --arch picks the builds (all:
#   both, the default). --screenshots copies the English and German dialog screenshots of the
#   shipped 32-bit setup into DIR. Without SCENARIO names, every scenario of each build runs.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/wine/wine_env.sh"

jobs=2
arches=(win32 win64)
screenshot_dir=
selected=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --arch)
      case ${2:-} in
        all) arches=(win32 win64) ;;
        win32|win64) arches=("$2") ;;
        *) echo "setup_suite: --arch takes win32, win64 or all" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --screenshots) screenshot_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) selected+=("$1"); shift ;;
  esac
done

export TZ=UTC  # the payload's DOS times are local times; one zone on both sides
work=$root/build/wine-e2e
setupkit=$root/build/release/setupkit
export WINE_PROBE=$root/build/win64/wine_probe.exe
for needed in "$WINE_PROBE" "$setupkit"; do
  if [[ ! -f $needed ]]; then
    echo "setup_suite: $needed is missing; run tools/build_setup.sh first" >&2
    exit 2
  fi
done
for arch in "${arches[@]}"; do
  for needed in "$root/build/setup/$arch/Setup.exe" "$root/build/$arch/setup_stub.exe"; do
    if [[ ! -f $needed ]]; then
      echo "setup_suite: $needed is missing; run tools/build_setup.sh first" >&2
      exit 2
    fi
  done
done

readonly DIALOG="  Setup Morvane"
readonly START_MENU_LINK='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tessel\Morvane.lnk'
readonly DESKTOP_LINK='C:\users\root\Desktop\Morvane.lnk'
readonly UNINSTALL_PATH='Microsoft\Windows\CurrentVersion\Uninstall\Morvane'

# use_arch ARCH: what a scenario runs and expects for one build. The 32-bit setup on 64-bit Windows
# runs in WoW64: ProgramFilesDir reads "C:\Program Files (x86)", and its HKLM\SOFTWARE writes land
# below Wow6432Node; HKCU\Software is shared by both views. The registry is read with the 64-bit
# reg.exe, so the keys below are where the values really are.
use_arch() {
  arch=$1
  setup_exe=$root/build/setup/$arch/Setup.exe
  product=$root/build/setup/$arch/product
  stub=$root/build/$arch/setup_stub.exe
  made=$work/$arch  # the setups that prepare() builds for this architecture
  if [[ $arch == win32 ]]; then
    setup_wine=$WINE32
    TARGET='C:\Program Files (x86)\Tessel'
    UNINSTALL_KEY='HKLM\SOFTWARE\Wow6432Node\'$UNINSTALL_PATH
    OTHER_VIEW_UNINSTALL_KEY='HKLM\SOFTWARE\'$UNINSTALL_PATH
    # A 32-bit process takes 10-60 s of emulated CPU to start, more on a loaded machine.
    start_wait=600
    answer_wait=180
    settle=3
  else
    setup_wine=$WINE
    TARGET='C:\Program Files\Tessel'
    UNINSTALL_KEY='HKLM\SOFTWARE\'$UNINSTALL_PATH
    OTHER_VIEW_UNINSTALL_KEY='HKLM\SOFTWARE\Wow6432Node\'$UNINSTALL_PATH
    start_wait=60
    answer_wait=60
    settle=0.5
  fi
}

# --- checks -------------------------------------------------------------------------------------

failures=0
fail() {
  echo "  FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {  # expect_eq WHAT GOT WANTED
  if [[ $2 == "$3" ]]; then
    echo "  ok: $1"
  else
    fail "$1: got '$2', wanted '$3'"
  fi
}

# The Linux path of a C: path of the prefix.
unix_path() {
  local p=${1#C:\\}
  echo "$WINEPREFIX/drive_c/${p//\\//}"
}

# --- driving the setup --------------------------------------------------------------------------

# Places the setup in C:\ (so that it sees a C: path as its own) and starts it; waits until the
# dialog is finished initialising: the last control set is box 203's text, and a reinstall's
# boxes are final once the texts are (KeepOneLanguage checks before the first message is handled).
start_setup() {  # start_setup [EXE]
  cp "${1:-$setup_exe}" "$WINEPREFIX/drive_c/Setup.exe"
  WINE=$setup_wine wine_start setup 'C:\Setup.exe'
  wait_dialog
}

wait_dialog() {
  if ! wine_probe waitwin "$DIALOG" "$start_wait" >/dev/null; then
    fail "the dialog did not appear within $start_wait s"
    return 1
  fi
  local deadline=$((SECONDS + answer_wait))
  until [[ -n $(wine_probe gettext "$DIALOG" 203 2>/dev/null) ]]; do
    if ((SECONDS >= deadline)); then
      fail "the dialog's texts were never set"
      return 1
    fi
    sleep 0.1
  done
}

# Reads every control into the arrays text, visible and check, indexed by control id.
declare -A text visible check
read_controls() {
  text=() visible=() check=()
  local line id field
  while IFS= read -r line; do
    id=${line#id=}
    id=${id%%$'\t'*}
    while IFS= read -r -d $'\t' field || [[ -n $field ]]; do
      field=${field%$'\n'}  # the here-string's newline ends the last field
      case $field in
        visible=*) visible[$id]=${field#visible=} ;;
        check=*) check[$id]=${field#check=} ;;
        text=*) text[$id]=${field#text=} ;;
      esac
    done <<<"$line"
  done < <(wine_probe controls "$DIALOG")
}

boxes() {  # the check states of 201 202 203 105 106, as "1 1 1 1 1"
  echo "${check[201]} ${check[202]} ${check[203]} ${check[105]} ${check[106]}"
}

click() { wine_probe click "$DIALOG" "$1" >/dev/null; }

# Waits for a message box and prints "caption|text|icon".
wait_box() { wine_probe waitbox "$answer_wait"; }

# Whether a message box appears within SECONDS.
box_appears() { wine_probe waitbox "$1" >/dev/null 2>&1; }

# Presses the box's OK and waits until it is gone, so that what comes next sees the dialog again.
dismiss_box() {
  wine_probe boxbutton 1 >/dev/null
  local deadline=$((SECONDS + answer_wait))
  while box_appears 0; do
    ((SECONDS < deadline)) || { fail "the message box stayed open"; return 1; }
    sleep 0.1
  done
}

# Waits until no visible window has the caption.
wait_closed() {  # wait_closed CAPTION
  local deadline=$((SECONDS + answer_wait))
  while wine_probe caption "$1" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { fail "$1 stayed open"; return 1; }
    sleep 0.1
  done
}

wait_exit() { wine_wait setup "$answer_wait"; }

# After OK: the success message (English on every system), then the program ends with 0.
expect_success() {
  expect_eq "success message" "$(wait_box)" "  Setup |Morvane has been successfully installed.|information"
  dismiss_box
  expect_eq "exit code" "$(wait_exit)" "0"
}

# The dialog's rectangle on the screen: "left top right bottom".
dialog_rect() {
  wine_probe window "$DIALOG" | sed -n 's/.*rect=\([-0-9]*\),\([-0-9]*\),\([-0-9]*\),\([-0-9]*\).*/\1 \2 \3 \4/p'
}

# Moves the pointer onto the dialog (keys reach it only then, without a window manager) and
# presses a key.
press_key() {  # press_key KEYSYM
  local left top right bottom
  read -r left top right bottom < <(dialog_rect)
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
  sleep 0.2
  xdotool key "$1"
}

screenshot() {  # screenshot NAME: the dialog's rectangle of the screen, as NAME.png
  local left top right bottom
  read -r left top right bottom < <(dialog_rect)
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
    "$work/screenshots/$arch/$1.png"
}

# The product picture fills its slot at the dialog's resolution: the picture control stands where
# the template puts it (39,55, 137 x 95 units; the group box at 197,74, 100 x 74 units gives the
# units' size in pixels), and the screen shows the product picture over all of it, scaled (within
# a small difference from the bitmap resized by ImageMagick).
expect_picture_fills_slot() {  # expect_picture_fills_slot WHAT
  local picture group left top right bottom gl gt gr gb x y w h difference
  picture=$(wine_probe controls "$DIALOG" | grep -P '^id=-1\t.*style=0x[0-9A-F]*[0-9A-F]E\t' | head -1)
  group=$(wine_probe controls "$DIALOG" | grep -P '^id=104\t')
  IFS=, read -r left top right bottom <<<"$(sed 's/.*\tclient=\([-0-9,]*\).*/\1/' <<<"$picture")"
  IFS=, read -r gl gt gr gb <<<"$(sed 's/.*\tclient=\([-0-9,]*\).*/\1/' <<<"$group")"
  if [[ -z $picture || -z $group ]]; then
    fail "$1: the picture or the group box is missing"
    return
  fi
  # The slot from the group box's scale, each edge to a pixel.
  local want
  want=$(awk -v l="$gl" -v t="$gt" -v r="$gr" -v b="$gb" 'BEGIN {
    sx = (r - l) / 100; sy = (b - t) / 74; x0 = l - 197 * sx; y0 = t - 74 * sy
    printf "%d %d %d %d", x0 + 39 * sx + 0.5, y0 + 55 * sy + 0.5, x0 + 176 * sx + 0.5, y0 + 150 * sy + 0.5 }')
  local wl wt wr wb
  read -r wl wt wr wb <<<"$want"
  if (( ${left#-} - wl > 1 || wl - left > 1 || top - wt > 1 || wt - top > 1 ||
        right - wr > 1 || wr - right > 1 || bottom - wb > 1 || wb - bottom > 1 )); then
    fail "$1: the picture stands at $left,$top-$right,$bottom, its slot at $wl,$wt-$wr,$wb"
    return
  fi
  echo "  ok: $1: the picture control fills its slot, $((right - left)) x $((bottom - top)) pixels"
  IFS=, read -r x y _ _ <<<"$(sed 's/.*\tscreen=\([-0-9,]*\).*/\1/' <<<"$picture")"
  w=$((right - left)) h=$((bottom - top))
  import -window root -crop "${w}x${h}+$x+$y" +repage "$WINE_RUN_DIR/picture.png"
  convert "$root/build/$arch/artwork/product.bmp" -resize "${w}x${h}!" "$WINE_RUN_DIR/expected.png"
  difference=$(compare -metric RMSE "$WINE_RUN_DIR/expected.png" "$WINE_RUN_DIR/picture.png" null: 2>&1 |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
  if awk -v d="${difference:-1}" 'BEGIN { exit !(d < 0.12) }'; then
    echo "  ok: $1: the screen shows the picture scaled over its slot (RMSE $difference)"
  else
    fail "$1: the screen's picture differs from the scaled bitmap (RMSE ${difference:-unknown})"
  fi
}

# --- reading the prefix -------------------------------------------------------------------------

reg_value() {  # reg_value KEY NAME: the value's data, or nothing
  wine_run reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^    $2    REG_[A-Z_]*    //p"
}

reg_key_exists() { wine_run reg query "$1" >/dev/null 2>&1; }

link_field() {  # link_field PATH FIELD
  wine_probe lnk "$1" 2>/dev/null | sed -n "s/^$2=//p"
}

ini_language() {  # the Language key of an INI file, or "(absent)"
  local file
  file=$(unix_path "$1")
  if [[ -f $file ]] && grep -q '^Language=' "$file"; then
    tr -d '\r' <"$file" | sed -n 's/^Language=//p'
  else
    echo "(absent)"
  fi
}

# Compares an installed file with the product's: bytes, modification time, read-only bit.
expect_installed() {  # expect_installed TARGET-FOLDER NAME
  local installed source
  installed=$(unix_path "$1")/$2
  source=$product/$2
  if [[ ! -f $installed ]]; then
    fail "$2 was not installed"
    return
  fi
  cmp -s "$installed" "$source" || fail "$2: installed bytes differ"
  [[ $(stat -c %Y "$installed") == $(stat -c %Y "$source") ]] || fail "$2: modification time differs"
  [[ -w $source || ! ( $(stat -c %A "$installed") == *w* ) ]] || fail "$2: the read-only bit was lost"
}

expect_absent() {  # expect_absent TARGET-FOLDER NAME
  [[ ! -e $(unix_path "$1")/$2 ]] || fail "$2 should not be in $1"
}

# Checks every file of the product in the folder. A name given as -NAME must be absent (a pack
# not chosen), one given as =NAME is left alone (a file the install keeps as it was).
expect_product_installed() {  # expect_product_installed TARGET-FOLDER [-NAME|=NAME...]
  local folder=$1 name count=0 rule
  shift
  while IFS= read -r name; do
    rule=
    for s in "$@"; do [[ ${s:1} == "$name" ]] && rule=${s:0:1}; done
    case $rule in
      -) expect_absent "$folder" "$name" ;;
      =) ;;
      *) expect_installed "$folder" "$name"; count=$((count + 1)) ;;
    esac
  done < <(cd "$product" && find . -type f | sed 's|^\./||' | sort)
  echo "  ok: $count files checked against the product"
}

# The uninstall entry of a complete install into FOLDER, as Windows' list of installed programs
# shows it: the command quoted (the path holds spaces), the size in KB of every product file.
expect_uninstall_entry() {  # expect_uninstall_entry FOLDER
  local bytes
  bytes=$(find "$product" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
  expect_eq "DisplayName" "$(reg_value "$UNINSTALL_KEY" DisplayName)" "Morvane"
  expect_eq "UninstallString" "$(reg_value "$UNINSTALL_KEY" UninstallString)" "\"$1\\UnInst.exe\""
  expect_eq "DisplayIcon" "$(reg_value "$UNINSTALL_KEY" DisplayIcon)" "$1\\MRVN.EXE"
  expect_eq "DisplayVersion" "$(reg_value "$UNINSTALL_KEY" DisplayVersion)" "3.57"
  expect_eq "Publisher" "$(reg_value "$UNINSTALL_KEY" Publisher)" "Kavrin"
  expect_eq "InstallLocation" "$(reg_value "$UNINSTALL_KEY" InstallLocation)" "$1\\"
  expect_eq "EstimatedSize" "$(reg_value "$UNINSTALL_KEY" EstimatedSize)" \
    "$(printf '0x%x' $(((bytes + 1023) / 1024)))"
  expect_eq "NoModify, NoRepair" "$(reg_value "$UNINSTALL_KEY" NoModify) $(reg_value "$UNINSTALL_KEY" NoRepair)" \
    "0x1 0x1"
}

# Another program keeps a file open for reading, sharing it as SHARE says (r, w, d), until the
# scenario ends: a virus scanner looking at a fresh file, or a viewer of it.
hold_file() {  # hold_file NAME PATH SHARE
  wine_start "$1" "$WINE_PROBE" hold "$2" "$3" 3600
  local i
  for ((i = 0; i < 600; i++)); do
    grep -q held "$WINE_RUN_DIR/$1.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$2 could not be held open"
  return 1
}

# No temporary file of the extraction is left in the folder.
expect_no_temporary_files() {  # expect_no_temporary_files FOLDER
  local left
  left=$(find "$(unix_path "$1")" -name '~stp*')
  [[ -z $left ]] || fail "temporary files left: $left"
}

expect_nothing_installed() {
  [[ ! -e $(unix_path "$TARGET") ]] || fail "the target folder was created"
  reg_key_exists 'HKCU\Software\Kavrin' && fail "the install folder was recorded"
  reg_key_exists "$UNINSTALL_KEY" && fail "the uninstaller was registered"
  reg_key_exists "$OTHER_VIEW_UNINSTALL_KEY" && fail "the uninstaller was registered in the other view"
  [[ ! -e $(unix_path "$DESKTOP_LINK") ]] || fail "a desktop icon was created"
  [[ ! -e $(unix_path "$START_MENU_LINK") ]] || fail "a Start-menu entry was created"
}

# --- scenarios ----------------------------------------------------------------------------------

scenario_english_fresh_install() {
  start_setup || return
  read_controls
  expect_eq "caption" "$(wine_probe caption "$DIALOG")" "  Setup Morvane"
  expect_eq "title line" "${text[101]}" "Morvane  3.57"
  expect_eq "target" "${text[103]}" "$TARGET"
  expect_eq "texts" "${text[1]}|${text[2]}|${text[102]}|${text[104]}|${text[201]}|${text[202]}|${text[203]}|${text[105]}|${text[106]}|${text[7]}" \
    "OK|Exit|Install to:|Language|Deutsch|English|Additional languages|Put entry to Start Menu|Put icon to Desktop|..."
  expect_eq "boxes 201 202 203 105 106 on a fresh machine" "$(boxes)" "1 1 1 1 1"
  expect_eq "progress label hidden, shortcut boxes shown" "${visible[107]} ${visible[105]} ${visible[106]}" "0 1 1"
  expect_eq "topmost" "$(wine_probe window "$DIALOG" | sed -n 's/.*topmost=//p')" "1"
  screenshot setup-english
  expect_picture_fills_slot "96 dpi"

  click 1
  expect_success

  expect_product_installed "$TARGET"
  expect_eq "Dir" "$(reg_value 'HKCU\Software\Kavrin' Dir)" "$TARGET"
  expect_uninstall_entry "$TARGET"
  reg_key_exists "$OTHER_VIEW_UNINSTALL_KEY" && fail "the uninstall entry is in the other registry view too"
  for link in "$START_MENU_LINK" "$DESKTOP_LINK"; do
    expect_eq "$link: target" "$(link_field "$link" path)" "$TARGET\\MRVN.EXE"
    expect_eq "$link: working folder" "$(link_field "$link" workdir)" "$TARGET"
    expect_eq "$link: description" "$(link_field "$link" desc)" "Morvane"
  done
  # German, English and the others chosen: the product's own choice of language stays.
  expect_eq "INI language" "$(ini_language "$TARGET\\MRVN.INI")" "(absent)"
}

scenario_reinstall_detects_packs() {
  local previous='C:\Apps\Tessel' folder
  folder=$(unix_path "$previous")
  mkdir -p "$folder"
  echo "German help" >"$folder/MRVN_DE.HLP"
  printf '[Morvane]\r\nLanguage=7\r\nPanels=4\r\n' >"$folder/TESSZIP.SET"
  cp "$folder/TESSZIP.SET" "$work/kept.set.$$"
  wine_run reg add 'HKCU\Software\Kavrin' /v Dir /d "$previous" /f >/dev/null

  start_setup || return
  read_controls
  expect_eq "target from the registry" "${text[103]}" "$previous"
  # "_??" is a wildcard search, so the German file marks the other languages too.
  expect_eq "boxes: German and others, no shortcuts for an existing folder" "$(boxes)" "1 0 1 0 0"
  expect_eq "German texts" "${text[102]}|${text[2]}|${text[104]}|${text[105]}|${text[106]}|${text[203]}" \
    "Zielpfad:|Beenden|Sprache|Programmgruppe erstellen|Desktop-Icon erstellen|Weitere Sprachen"

  wine_probe setcheck "$DIALOG" 203 0 >/dev/null  # German alone
  click 1
  expect_success
  expect_product_installed "$previous" -MRVN_US.HLP -MRVN_FR.HLP -MRVN_IT.HLP -MRVN_ES.HLP =TESSZIP.SET
  cmp -s "$folder/TESSZIP.SET" "$work/kept.set.$$" || fail "the kept settings file was overwritten"
  rm -f "$work/kept.set.$$"
  expect_eq "INI language for German alone" "$(ini_language "$previous\\MRVN.INI")" "DE"
  [[ ! -e $(unix_path "$DESKTOP_LINK") ]] || fail "a desktop icon was made with its box unchecked"
  [[ ! -e $(unix_path "$START_MENU_LINK") ]] || fail "a Start-menu entry was made with its box unchecked"
  expect_eq "uninstaller registered" "$(reg_value "$UNINSTALL_KEY" UninstallString)" "\"$previous\\UnInst.exe\""
}

# A second run of the same setup over its own installation. The product's read-only README is
# replaced, since its entry marks it read-only itself (Windows replaces no read-only file, so the
# attribute has to go first), and it is read-only again afterwards. Meanwhile a virus scanner reads
# the kept settings file: the setup still gives it the entry's time. A third run while a viewer
# holds the README open without letting it go: its replacement fails with the message, and the old
# README stays as it was, read-only.
scenario_reinstall_over_own_files() {
  start_setup || return
  click 1
  expect_success
  local folder
  folder=$(unix_path "$TARGET")
  touch -d '2001-02-03 04:05:06' "$folder/TESSZIP.SET"
  hold_file scanner "$TARGET\\TESSZIP.SET" rwd || return

  start_setup || return
  read_controls
  expect_eq "a reinstall: shortcut boxes unchecked" "${check[105]} ${check[106]}" "0 0"
  click 1
  expect_success
  expect_product_installed "$TARGET"  # README.TXT read-only again; TESSZIP.SET with its time
  expect_uninstall_entry "$TARGET"
  expect_no_temporary_files "$TARGET"

  hold_file viewer "$TARGET\\README.TXT" rw || return
  start_setup || return
  click 1
  expect_eq "README held open" "$(wait_box)" "$TARGET\\README.TXT|Cannot install file.|error"
  dismiss_box
  expect_installed "$TARGET" README.TXT  # bytes, time and read-only bit as they were
  expect_no_temporary_files "$TARGET"
  click 2
  expect_eq "exit code" "$(wait_exit)" "0"
}

# A target typed as a relative path is made full before anything uses it: the install folder in
# the registry, the uninstall entry and the shortcuts do not depend on the folder the setup was
# started from (C:\Work here).
scenario_relative_target() {
  mkdir -p "$WINEPREFIX/drive_c/Work"
  cp "$setup_exe" "$WINEPREFIX/drive_c/Setup.exe"
  (cd "$WINEPREFIX/drive_c/Work" && WINE=$setup_wine wine_start setup 'C:\Setup.exe')
  wait_dialog || return
  wine_probe settext "$DIALOG" 103 'Tessel2' >/dev/null
  click 1
  expect_success
  local full='C:\Work\Tessel2'
  expect_product_installed "$full"
  expect_eq "Dir" "$(reg_value 'HKCU\Software\Kavrin' Dir)" "$full"
  expect_uninstall_entry "$full"
  for link in "$START_MENU_LINK" "$DESKTOP_LINK"; do
    expect_eq "$link: target" "$(link_field "$link" path)" "$full\\MRVN.EXE"
    expect_eq "$link: working folder" "$(link_field "$link" workdir)" "$full"
  done
}

# A Russian system, whose ANSI code page is 1251: the payload's names are code page 1252 and
# install as they were packed, into a target typed in Cyrillic, which comes in the system's own
# code page. Each text is converted with its own code page.
scenario_names_on_another_code_page() {
  { export LOCPATH=$work/locales LC_ALL=ru_RU.UTF-8; } 2>/dev/null
  expect_eq "ANSI code page of the system" "$(wine_probe acp)" "1251"
  start_setup "$made/WesternNamesSetup.exe" || return
  local target='C:\Программы\Tessel' name
  wine_probe settext "$DIALOG" 103 "$target" >/dev/null
  # A read-only file of the user's in the way: the message names its path through the wide call,
  # the target's part from the system's code page and the name's from 1252, so both read right.
  local blocked
  blocked="$(unix_path "$target")/Größe/Übersicht.txt"
  mkdir -p "$(dirname "$blocked")"
  echo "the user's" >"$blocked"
  chmod a-w "$blocked"
  click 1
  expect_eq "a read-only file in the way" "$(wait_box)" \
    "$target\\Größe\\Übersicht.txt|Cannot install file.|error"
  dismiss_box
  chmod u+w "$blocked"
  rm "$blocked"
  click 1
  expect_success
  for name in MRVN.EXE 'Müller.txt' 'Größe/Übersicht.txt'; do
    cmp -s "$(unix_path "$target")/$name" "$made/western-names/$name" || fail "$name was not installed as $target\\$name"
  done
  expect_eq "installed names" "$(cd "$(unix_path "$target")" && find . -type f | sort | tr '\n' ' ')" \
    "./Größe/Übersicht.txt ./MRVN.EXE ./Müller.txt "
}

scenario_german_system() {
  # A generated locale and LC_ALL make a German system for wine; bash itself has no such locale.
  { export LOCPATH=$work/locales LC_ALL=de_DE.UTF-8; } 2>/dev/null
  start_setup || return
  read_controls
  expect_eq "system language" "$(wine_probe langid)" "0x0407"
  expect_eq "only Deutsch on a German system" "$(boxes)" "1 0 0 1 1"
  expect_eq "German texts" "${text[1]}|${text[102]}|${text[2]}|${text[104]}|${text[105]}|${text[106]}|${text[203]}" \
    "OK|Zielpfad:|Beenden|Sprache|Programmgruppe erstellen|Desktop-Icon erstellen|Weitere Sprachen"
  screenshot setup-german

  press_key Return  # Enter in the edit field is OK, since no button is a default button
  expect_success
  expect_product_installed "$TARGET" -MRVN_US.HLP -MRVN_FR.HLP -MRVN_IT.HLP -MRVN_ES.HLP
  expect_eq "INI language" "$(ini_language "$TARGET\\MRVN.INI")" "DE"
}

scenario_deselected_packs_and_stale_files() {
  local folder
  folder=$(unix_path "$TARGET")
  mkdir -p "$folder"
  echo "stale French help" >"$folder/MRVN_FR.HLP"
  echo "stale German help" >"$folder/MRVN_DE.HLP"
  printf '[Morvane]\r\nLanguage=us\r\n' >"$folder/MRVN.INI"

  start_setup || return
  read_controls
  expect_eq "existing folder: shortcut boxes unchecked" "${check[105]} ${check[106]}" "0 0"
  wine_probe setcheck "$DIALOG" 201 0 >/dev/null
  wine_probe setcheck "$DIALOG" 203 0 >/dev/null
  read_controls
  expect_eq "English alone keeps English texts" "$(boxes)|${text[102]}" "0 1 0 0 0|Install to:"
  click 1
  expect_success
  expect_product_installed "$TARGET" -MRVN_DE.HLP -MRVN_FR.HLP -MRVN_IT.HLP -MRVN_ES.HLP
  expect_eq "INI language repaired to the chosen pack" "$(ini_language "$TARGET\\MRVN.INI")" "US"
}

product_windows() { wine_probe list | grep -c $'^window\tMorvane\t'; }

scenario_running_product_is_closed() {
  local running='C:\Running'
  mkdir -p "$(unix_path "$running")"
  cp "$product/MRVN.EXE" "$(unix_path "$running")/MRVN.EXE"
  WINE=$setup_wine wine_start product1 "$running\\MRVN.EXE"
  WINE=$setup_wine wine_start product2 "$running\\MRVN.EXE"
  local deadline=$((SECONDS + start_wait))
  until [[ $(product_windows) == 2 ]]; do
    ((SECONDS < deadline)) || { fail "the product's two windows did not appear"; return; }
    sleep 0.5
  done

  start_setup || return
  expect_eq "product windows beside the dialog" "$(product_windows)" "0"
  expect_eq "first product instance ended" "$(wine_wait product1 "$answer_wait")" "0"
  expect_eq "second product instance ended" "$(wine_wait product2 "$answer_wait")" "0"
  click 2
  expect_eq "exit code" "$(wait_exit)" "0"
}

scenario_exit_and_escape_write_nothing() {
  start_setup || return
  click 2
  expect_eq "Exit: exit code" "$(wait_exit)" "0"
  expect_nothing_installed
  start_setup || return
  press_key Escape
  expect_eq "Escape: exit code" "$(wait_exit)" "0"
  expect_nothing_installed
}

scenario_empty_and_uncreatable_targets() {
  start_setup || return
  wine_probe settext "$DIALOG" 103 "" >/dev/null
  click 1
  if box_appears 3; then
    fail "OK with an empty target showed a message"
    dismiss_box
  fi
  read_controls
  expect_eq "empty target: dialog unchanged" "${visible[105]} ${visible[106]} ${visible[107]}" "1 1 0"

  echo "a file, not a folder" >"$WINEPREFIX/drive_c/blocker"
  local blocked='C:\blocker\Tessel'
  wine_probe settext "$DIALOG" 103 "$blocked" >/dev/null
  click 1
  expect_eq "uncreatable target" "$(wait_box)" "$blocked|Cannot create path.|error"
  dismiss_box
  read_controls
  expect_eq "dialog stays as it was" "${visible[105]} ${visible[106]} ${visible[107]}" "1 1 0"
  reg_key_exists 'HKCU\Software\Kavrin' && fail "the install folder was recorded"

  # A target that leaves no room for the product's file names in a path is refused the same way.
  local long
  long='C:\'$(printf 'x%.0s' {1..246})
  wine_probe settext "$DIALOG" 103 "$long" >/dev/null
  click 1
  expect_eq "over-long target" "$(wait_box)" "$long|Cannot create path.|error"
  dismiss_box
  [[ ! -e $(unix_path "$long") ]] || fail "the over-long target was created"

  # A missing target typed with a trailing backslash is created at the first try.
  wine_probe settext "$DIALOG" 103 'C:\New\Nested\Tessel\' >/dev/null
  click 1
  expect_success
  expect_installed 'C:\New\Nested\Tessel' MRVN.EXE
  expect_eq "Dir keeps the backslash as typed" "$(reg_value 'HKCU\Software\Kavrin' Dir)" 'C:\New\Nested\Tessel\'
}

scenario_corrupted_payload() {
  start_setup "$made/CorruptSetup.exe" || return
  click 1
  expect_eq "corrupted entry" "$(wait_box)" "README.TXT|Cannot install file.|error"
  dismiss_box
  read_controls
  expect_eq "after a failed extraction: shortcut boxes hidden, label shown" \
    "${visible[105]} ${visible[106]} ${visible[107]}" "0 0 1"
  expect_eq "the folder is recorded anyway" "$(reg_value 'HKCU\Software\Kavrin' Dir)" "$TARGET"
  expect_absent "$TARGET" README.TXT
  click 1
  expect_eq "a second OK tries again" "$(wait_box)" "README.TXT|Cannot install file.|error"
  dismiss_box
  reg_key_exists "$UNINSTALL_KEY" && fail "the uninstaller was registered after a failed extraction"
  click 2
  expect_eq "exit code" "$(wait_exit)" "0"
}

scenario_browse_for_folder() {
  mkdir -p "$WINEPREFIX/drive_c/Tools"
  start_setup || return
  wine_probe settext "$DIALOG" 103 'C:\Tools\New' >/dev/null
  click 7
  if wine_probe waitwin "Browse for Folder" "$answer_wait" >/dev/null; then
    wine_probe click "Browse for Folder" 2 >/dev/null  # Cancel
    wait_closed "Browse for Folder"
    expect_eq "cancel leaves the field" "$(wine_probe gettext "$DIALOG" 103)" 'C:\Tools\New'
  else
    fail "the browse dialog did not open"
  fi
  click 7
  if wine_probe waitwin "Browse for Folder" "$answer_wait" >/dev/null; then
    sleep "$settle"  # the preselection is made once the dialog has filled its tree
    wine_probe click "Browse for Folder" 1 >/dev/null  # OK on the preselected parent
    wait_closed "Browse for Folder"
    expect_eq "the existing parent was preselected and chosen" "$(wine_probe gettext "$DIALOG" 103)" 'C:\Tools'
  else
    fail "the browse dialog did not open a second time"
  fi
  read_controls
  expect_eq "browsing changes no shortcut box" "${check[105]} ${check[106]}" "1 1"
  click 2
  expect_eq "exit code" "$(wait_exit)" "0"
}

scenario_encrypted_payload() {
  # The shipped stub, whose password field build filled with the password it encrypted with.
  start_setup "$made/EncryptedSetup.exe" || return
  click 1
  expect_success
  expect_product_installed "$TARGET"

  # The same setup with another password in the field: the first file fails, so the setup
  # decrypts with what the field holds.
  start_setup "$made/WrongPasswordSetup.exe" || return
  click 1
  local box
  box=$(wait_box)
  expect_eq "wrong password: install-file message" "${box#*|}" "Cannot install file.|error"
  dismiss_box
  click 2
  expect_eq "exit code" "$(wait_exit)" "0"
}

# Runs one of the hostile setups (tests/tool/hostile_payloads.py), picked by its case's name, with
# the target C:\T\NAME, and prints the message box it shows on OK ("none" without one). The dialog
# is closed afterwards; the setup's exit code must be 0. KIND is "signed" (signed after their
# build) or "plain". By name, so that a case added to the generator moves no other.
run_hostile() {  # run_hostile KIND NAME
  local exe box
  local -a found=("$made/hostile-$1/"[0-9][0-9]-"$2".exe)
  if [[ ${#found[@]} != 1 || ! -f ${found[0]} ]]; then
    fail "case $2: no single hostile setup of that name in $made/hostile-$1"
    return 1
  fi
  exe=${found[0]}
  mkdir -p "$(unix_path "C:\\T\\$2")"
  start_setup "$exe" >/dev/null || return
  wine_probe settext "$DIALOG" 103 "C:\\T\\$2" >/dev/null
  click 1
  box=$(wait_box) || box=none
  echo "$box"
  dismiss_box
  if [[ $box != "  Setup |"* ]]; then click 2; fi
  [[ $(wait_exit) == 0 ]] || fail "case $2: the setup did not end with 0"
}

# Names that Windows treats specially are refused before they are used for anything; the entry
# after them is not installed, and nothing appears outside the target.
scenario_hostile_names() {
  local -a cases=(
    'names-stream|file.txt:stream' 'names-con|CON' 'names-con-ext|con.txt' 'names-nul-folder|nul\x'
    'names-com1|COM1' 'names-lpt1-ext|LPT1.log' 'names-dot-end|x.' 'names-space-end|x '
    'names-question|a?b' 'names-less|a<b' 'names-dotdot|..\ESCAPE.TXT' 'names-drive|C:\DRIVE.TXT'
    'names-absolute|\ABSOLUTE.TXT' 'names-unc|\server\share\UNC.TXT'  # the UNC name as normalised
    'names-control|bell<x07>.txt')
  local entry case_name name before after
  touch "$WINEPREFIX/drive_c/Setup.exe"  # each case puts its setup there
  before=$(cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path ./T -prune -o -print | sort)
  for entry in "${cases[@]}"; do
    case_name=${entry%%|*}
    name=${entry#*|}
    expect_eq "case $case_name: refused" "$(run_hostile signed "$case_name")" "$name|Cannot install file.|error"
    [[ -z $(ls -A "$(unix_path "C:\\T\\$case_name")") ]] || fail "case $case_name: something was written"
  done
  after=$(cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path ./T -prune -o -print | sort)
  [[ $before == "$after" ]] ||
    fail "files appeared outside the targets: $(diff <(echo "$before") <(echo "$after") | tail -3)"
}

# Updates over files the user has, and archives that end early, late or not at all.
scenario_hostile_updates() {
  local folder
  folder=$(unix_path 'C:\T\alias-settings')
  mkdir -p "$folder"
  printf 'user settings\r\n' >"$folder/TESSZIP.SET"
  expect_eq "an alias of the kept settings file" "$(run_hostile signed alias-settings)" \
    "  Setup |Morvane has been successfully installed.|information"
  expect_eq "the user's settings stay" "$(cat "$folder/TESSZIP.SET")" $'user settings\r'
  [[ -f $folder/MRVN.EXE ]] || fail "case alias-settings: MRVN.EXE was not installed"

  folder=$(unix_path 'C:\T\corrupt-second-version')
  expect_eq "a corrupt second version" "$(run_hostile signed corrupt-second-version)" "MRVN.EXE|Cannot install file.|error"
  expect_eq "the first version stays" "$(cat "$folder/MRVN.EXE")" $'version one\r'
  expect_eq "nothing else is left" "$(ls "$folder")" "MRVN.EXE"

  folder=$(unix_path 'C:\T\read-only-old-file')
  mkdir -p "$folder"
  printf "the user's working copy\r\n" >"$folder/DATA.BIN"
  wine_run cmd /c 'attrib +R C:\T\read-only-old-file\DATA.BIN' >/dev/null
  expect_eq "a read-only old file" "$(run_hostile signed read-only-old-file)" 'C:\T\read-only-old-file\DATA.BIN|Cannot install file.|error'
  expect_eq "the old file stays" "$(cat "$folder/DATA.BIN")" $'the user\'s working copy\r'
  [[ $(stat -c %A "$folder/DATA.BIN") != *w* ]] || fail "case read-only-old-file: DATA.BIN lost its read-only state"
  expect_eq "nothing else is left" "$(ls "$folder")" "DATA.BIN"

  # A payload cut short: the entries before the cut are installed, then the setup's own path.
  folder=$(unix_path 'C:\T\damaged-cut')
  expect_eq "a cut archive" "$(run_hostile plain damaged-cut)" 'C:\Setup.exe|Cannot install file.|error'
  expect_eq "what came before the cut" "$(ls "$folder")" "FIRST.TXT"

  # A signature, or a second archive, behind the end block is never read.
  folder=$(unix_path 'C:\T\after-end-block')
  expect_eq "a second archive after the end block, signed" "$(run_hostile signed after-end-block)" \
    "  Setup |Morvane has been successfully installed.|information"
  # (MRVN.INI: a successful install sets the product's language; English alone is chosen, since
  # the earlier install recorded a folder without help files.)
  expect_eq "the first archive's entries only" "$(ls "$folder" | tr '\n' ' ')" "FIRST.TXT MRVN.INI SECOND.TXT "

  expect_eq "a setup without a payload" "$(run_hostile plain no-archive)" 'C:\Setup.exe|Cannot install file.|error'

  # Windows matches names without regard to case: tesszip.set is the user's TESSZIP.SET.
  # Beside it, what a killed setup left (its temporary files, in any case) goes; a file that
  # only begins like one is the user's and stays.
  folder=$(unix_path 'C:\T\settings-other-case')
  mkdir -p "$folder"
  printf 'user settings\r\n' >"$folder/TESSZIP.SET"
  printf 'left by a killed setup' >"$folder/~stp0123456789AB"
  printf 'left by a killed setup' >"$folder/~STPabcdef012345"
  printf "the user's" >"$folder/~stp0001"
  expect_eq "the kept settings file in another case" "$(run_hostile signed settings-other-case)" \
    "  Setup |Morvane has been successfully installed.|information"
  expect_eq "the user's settings stay" "$(cat "$folder/TESSZIP.SET")" $'user settings\r'
  [[ -f $folder/MRVN.EXE ]] || fail "case settings-other-case: MRVN.EXE was not installed"
  expect_eq "leftovers gone, the user's file kept" "$(ls "$folder" | grep -i '^~stp')" "~stp0001"

  # A payload without an end block, signed: it ends where the certificate table begins.
  folder=$(unix_path 'C:\T\no-end-block')
  expect_eq "no end block, signed" "$(run_hostile signed no-end-block)" \
    "  Setup |Morvane has been successfully installed.|information"
  expect_eq "every entry" "$(ls "$folder" | tr '\n' ' ')" "FIRST.TXT MRVN.INI SECOND.TXT "
}

# The setup is aware of the display's resolution (its manifest says so): at 144 and 192 dpi (Wine's
# LogPixels) the template grows with its font, and the product picture, drawn for 96 dpi, is
# scaled to fill its slot. Wine does not stretch a program that is not aware of the resolution, so
# the blur that Windows makes of one cannot be shown here; what is shown is the setup drawing
# itself at each size. The screenshots go into the README with --screenshots. The screen is
# larger here, for the dialog at 192 dpi.
scenario_dpi_scaling() {
  local dpi
  for dpi in 144 192; do
    wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    start_setup || return
    local left top right bottom
    read -r left top right bottom < <(dialog_rect)
    echo "  (at $dpi dpi the dialog is $((right - left)) x $((bottom - top)) pixels)"
    expect_picture_fills_slot "$dpi dpi"
    screenshot "setup-${dpi}dpi"
    click 2
    expect_eq "exit code" "$(wait_exit)" "0"
  done
}

# DLLs named like the system DLLs that Windows' components load by name, planted beside the setup
# in a Downloads folder (tests/wine/planted_dll.cpp: each leaves a mark when loaded and forwards
# its exports to the system's DLL), with Wine told to take them from the program's folder first,
# as Windows' search order does. The setup closes the search to System32 before anything loads
# one, so none may leave its mark. The one exception is version.dll: Wine's own user32 imports it,
# so it is loaded before the setup's first instruction; Windows' user32 does not import it (and
# from Windows 10 1607 on the load configuration's flags keep such imports in System32 too). Its
# mark shows that the planting works at all. The names that Wine's DLLs never load (cryptbase,
# profapi, textshaping, clbcatq and ntmarta are not even in its system folder; dwmapi, propsys,
# winmm, userenv are not used by this dialog) are planted all the same: what they show is that
# the setup's own loading takes none of them from the folder.
readonly PLANTED_DLLS=(uxtheme msimg32 dwmapi cryptbase profapi propsys textshaping userenv version
  winmm apphelp oleacc clbcatq ntmarta setupapi)
scenario_planted_dlls_stay_unused() {
  local folder='C:\users\root\Downloads' marks names
  marks=$(unix_path 'C:\planted')
  mkdir -p "$marks"
  cp "$made/planted/"*.dll "$(unix_path "$folder")/"
  cp "$setup_exe" "$(unix_path "$folder")/Setup.exe"
  names=$(IFS=,; echo "${PLANTED_DLLS[*]}")
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$names=n,b" WINEDEBUG=+pid,+loaddll WINE=$setup_wine \
    wine_start setup "$folder\\Setup.exe"
  wait_dialog || return
  click 1
  expect_success
  expect_product_installed "$TARGET"
  local left
  left=$(cd "$marks" && ls | tr '\n' ' ')
  [[ $left == *version.loaded* ]] ||
    fail "version.dll left no mark: the planted DLLs were not taken at all, and show nothing"
  expect_eq "planted DLLs that left a mark, besides version.dll" "${left/version.loaded /}" ""
  # What Wine's loader says the setup's process loaded (WINEDEBUG=+pid,+loaddll: lines begin with
  # the process id), and what of it came from the folder, the program aside.
  echo "  (the setup's process loaded: $(awk -F: '/Loaded L".*\\Setup\.exe"/ { pid = $1 }
    pid != "" && $1 == pid && /Loaded L"/ { sub(/.*Loaded L"/, ""); sub(/".*/, ""); print }' \
    "$WINE_RUN_DIR/setup.err" | sed 's/.*\\//' | sort -fu | tr '\n' ' '))"
  expect_eq "DLLs loaded from the setup's folder" \
    "$(grep -a 'Loaded L"C:\\\\users\\\\root\\\\Downloads\\\\' "$WINE_RUN_DIR/setup.err" |
       sed 's/.*Downloads\\\\\([^"]*\)".*/\1/' | grep -iv '^setup\.exe$' | sort -u | tr '\n' ' ')" \
    "version.dll "
}

# The setup reads its payload through its own path in UTF-16: started from a folder whose name
# the ANSI code page cannot hold (its ANSI form is a best-fit text that names no file), and from
# a path longer than 260 characters, it installs.
scenario_own_path_in_wide_characters() {
  { export LC_ALL=C.UTF-8; } 2>/dev/null  # Unix names in UTF-8, whatever the caller had
  local folder='C:\users\root\Downloads\Łódź'
  mkdir -p "$(unix_path "$folder")"
  cp "$setup_exe" "$(unix_path "$folder")/Setup.exe"
  WINE=$setup_wine wine_start setup "$folder\\Setup.exe"
  wait_dialog || return
  click 1
  expect_success
  expect_product_installed "$TARGET"

  local part deep='C:\Deep'
  part=$(printf 'p%.0s' {1..60})
  for _ in 1 2 3 4 5; do deep+="\\$part"; done
  mkdir -p "$(unix_path "$deep")"
  cp "$setup_exe" "$(unix_path "$deep")/Setup.exe"
  echo "  (a setup at a path of $((${#deep} + 10)) characters)"
  WINE=$setup_wine wine_start setup "$deep\\Setup.exe"
  wait_dialog || return
  wine_probe settext "$DIALOG" 103 'C:\Second' >/dev/null
  click 1
  expect_success
  expect_product_installed 'C:\Second'
}

# The setup opens its own file once, before the dialog, sharing it for reading only, and installs
# the payload read through that stream. A program of the user cannot rename or replace the file
# meanwhile (32: ERROR_SHARING_VIOLATION); renamed and replaced from the Linux side, beneath
# Wine's sharing checks, the setup still installs its own payload, never the replacement's.
scenario_own_file_swapped() {
  start_setup || return
  expect_eq "rename from inside the prefix" "$(wine_probe move 'C:\Setup.exe' 'C:\Setup.old')" "error 32"
  cp "$made/EvilSetup.exe" "$WINEPREFIX/drive_c/EvilSetup.exe"
  local replaced
  replaced=$(wine_probe move 'C:\EvilSetup.exe' 'C:\Setup.exe')
  [[ $replaced == error* ]] || fail "replacement from inside the prefix: $replaced"
  mv "$WINEPREFIX/drive_c/Setup.exe" "$WINEPREFIX/drive_c/Setup.old"
  cp "$made/EvilSetup.exe" "$WINEPREFIX/drive_c/Setup.exe"
  click 1
  expect_success
  expect_product_installed "$TARGET"
  expect_absent "$TARGET" EVIL.TXT
}

# The setup's own platform layer, linked into the probe (64-bit: checked once, under win64).
# A folder the setup creates, and each missing level on the way to it, is given Program Files'
# protection; an existing one is left as it is; the folders below the target are made from its
# handle and inherit from it (no CreateDirectoryW); a missing target is not made there.
# Wine 8 keeps no folder's DACL, so the descriptor is read on its way to CreateDirectoryW. Then
# the name the kept-file and language rules see: the long name behind a short alias.
# Runs under win64 only (see win64_only below): the probe that links the layer is 64-bit.
scenario_platform_layer() {
  local protected='D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'
  expect_eq "folders the setup creates" "$(wine_probe newfolders 'C:\Fresh\Level\Target' 'C:\Other\Target' |
    grep -v $'\tfailed\t')" "$(printf '%s\n' \
      "C:\\Fresh	created	$protected" "C:\\Fresh\\Level	created	$protected" \
      "C:\\Fresh\\Level\\Target	created	$protected" "folder path: 0" \
      "C:\\Fresh\\Level\\Target	exists	$protected" "folder path again: 2" \
      "entry file: 0" "entry file: 4")"
  [[ -f $(unix_path 'C:\Fresh\Level\Target\sub\new.txt') ]] || fail "the entry file was not made"
  [[ ! -e $(unix_path 'C:\Other') ]] || fail "a missing target was made by the entry's creation"

  mkdir -p "$(unix_path 'C:\Al\Long folder name')"
  printf 'user settings\r\n' >"$(unix_path 'C:\Al\Long folder name\Tesszip settings.txt')"
  local alias
  alias=$(wine_probe shortname 'C:\Al\Long folder name\Tesszip settings.txt')
  alias=${alias#C:\\Al\\}
  [[ $alias == *~* ]] || fail "no short alias to try: $alias"
  expect_eq "the name behind an alias" "$(wine_probe standing 'C:\Al' "$alias")" \
    'Long folder name\Tesszip settings.txt'
  expect_eq "a name with nothing behind it" "$(wine_probe standing 'C:\Al' "${alias%%\\*}\\NEW.TXT")" \
    "${alias%%\\*}\\NEW.TXT"

  # kEntryOpDone is 0, kEntryOpFailed 4: the file made goes in place once; a planted one stays.
  mkdir -p "$(unix_path 'C:\Planted')"
  expect_eq "only the file the run made is put in place" "$(wine_probe planted 'C:\Planted')" \
    "$(printf '%s\n' "made: 0" "replace made: 0" "made again: 0" "replace again: 0" \
      "replace again twice: 4" "plant: 0" "replace planted: 4" "made.txt: made" \
      "again.txt: again" "plant.txt: nothing" "~plant.tmp: planted")"
}

# Every scenario, the costly ones first, so that the two job slots stay busy to the end.
all_scenarios=(hostile_names hostile_updates reinstall_over_own_files running_product_is_closed
  encrypted_payload exit_and_escape_write_nothing english_fresh_install reinstall_detects_packs
  relative_target names_on_another_code_page german_system deselected_packs_and_stale_files
  empty_and_uncreatable_targets corrupted_payload browse_for_folder own_path_in_wide_characters
  own_file_swapped planted_dlls_stay_unused dpi_scaling platform_layer)
# Scenarios that only the 64-bit build runs, since they drive the setup's code through the 64-bit
# probe; a 32-bit run of them would check nothing and is not queued.
win64_only=(platform_layer)
# A name that is no scenario would run nothing and pass.
for name in "${selected[@]}"; do
  if [[ " ${all_scenarios[*]} " != *" $name "* ]]; then
    echo "setup_suite: no scenario is called '$name'; the scenarios: ${all_scenarios[*]}" >&2
    exit 2
  fi
done

# --- running ------------------------------------------------------------------------------------

run_scenario() {  # run_scenario ARCH NAME: in a subshell, with a fresh prefix, display and server
  local name=$2 dir=$work/scenarios/$1-$2
  use_arch "$1"
  rm -rf "$dir" "$dir.home" "$dir.run"
  mkdir -p "$(dirname "$dir")" "$work/screenshots/$arch"
  cp -a "$work/template" "$dir"
  cp -a "$work/template.home" "$dir.home" 2>/dev/null || true
  wine_use_prefix "$dir"
  # The dialog at 192 dpi needs more than the usual screen.
  [[ $name == dpi_scaling ]] && WINE_XVFB_SCREEN=1600x1200x24
  wine_start_xvfb || { echo "  FAIL: no display"; return 1; }
  failures=0
  local start=$SECONDS
  "scenario_$name"
  wine_stop
  if ((failures == 0)); then
    echo "PASS $arch $name ($((SECONDS - start)) s)"
    # A prefix is 1.3 GB; only a failed run's is kept, to be looked into.
    rm -rf "$dir" "$dir.home"
  else
    echo "FAIL $arch $name: $failures failed checks ($((SECONDS - start)) s)"
    return 1
  fi
}

# The template prefix and the German locale are made once; the damaged, encrypted and hostile
# setups once per architecture, behind its own stub.
prepare() {
  wine_enable_i386 || return 1  # once per boot; the template may be older
  bash "$root/tests/wine/make_prefix.sh" "$work/template" || return 1
  local locale
  for locale in de_DE ru_RU; do
    if [[ ! -d $work/locales/$locale.UTF-8 ]]; then
      mkdir -p "$work/locales"
      localedef -i "$locale" -f UTF-8 "$work/locales/$locale.UTF-8" || return 1
    fi
  done
  local a
  for a in "${arches[@]}"; do
    use_arch "$a"
    prepare_setups || { echo "setup_suite: the $arch setups could not be made" >&2; return 1; }
  done
}

prepare_setups() {
  mkdir -p "$made"
  # Western names, which code page 1252 holds and code page 1251 does not.
  rm -rf "$made/western-names"
  mkdir -p "$made/western-names/Größe"
  cp "$product/MRVN.EXE" "$made/western-names/"
  printf 'M\xfcller\r\n' >"$made/western-names/Müller.txt"
  printf 'Gr\xf6\xdfe\r\n' >"$made/western-names/Größe/Übersicht.txt"
  "$setupkit" build "$made/western-names" -o "$made/WesternNamesSetup.exe" --stub "$stub" \
    >/dev/null || return 1
  # Another product with a file of its own, to be swapped in for the running setup.
  rm -rf "$made/evil-product"
  cp -a "$product" "$made/evil-product"
  printf 'not this product\r\n' >"$made/evil-product/EVIL.TXT"
  "$setupkit" build "$made/evil-product" -o "$made/EvilSetup.exe" --stub "$stub" >/dev/null || return 1
  # A stored payload with one byte of README.TXT changed: that entry fails its checksum.
  "$setupkit" build "$product" -o "$made/CorruptSetup.exe" --store --stub "$stub" >/dev/null ||
    return 1
  python3 - "$made/CorruptSetup.exe" <<'EOF' || return 1
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.find(b"Read the help files")
if at < 0:
    sys.exit("the README text is not in the stored payload")
data[at] ^= 0x20
open(path, "wb").write(data)
EOF
  # The hostile payloads behind the stub, as built and signed after their build.
  rm -rf "$made/hostile-plain" "$made/hostile-signed"
  python3 "$root/tests/tool/hostile_payloads.py" "$made/hostile-plain" --stub "$stub" >/dev/null ||
    return 1
  python3 "$root/tests/tool/hostile_payloads.py" "$made/hostile-signed" --sign --stub "$stub" \
    >/dev/null || return 1
  # DLLs to plant beside the setup, with the exports of the prefix's own DLLs of their names.
  local system=system32 compiler=x86_64-w64-mingw32-g++
  [[ $arch == win32 ]] && system=syswow64 compiler=i686-w64-mingw32-g++
  rm -rf "$made/planted"
  python3 "$root/tests/wine/make_planted_dlls.py" --compiler "$compiler" \
    --system "$work/template/drive_c/windows/$system" --system-path 'C:\windows\system32' \
    --marks 'C:\planted' --out "$made/planted" "${PLANTED_DLLS[@]}" >/dev/null || return 1
  # The shipped stub with build's --password in its password field, and the same setup with
  # another password put into that field afterwards.
  "$setupkit" build "$product" -o "$made/EncryptedSetup.exe" --password e2e-Pw42 --stub "$stub" \
    >/dev/null || return 1
  python3 - "$made/EncryptedSetup.exe" "$made/WrongPasswordSetup.exe" "$stub" <<'EOF' || return 1
import os
import sys
data = bytearray(open(sys.argv[1], "rb").read())
front = data[:os.path.getsize(sys.argv[3])]  # the stub; the payload is not searched
tag = b"\x7fSetupPassword:\x1a"
at = front.find(tag)
if at < 0 or front.count(tag) != 1 or data[at + 16:at + 25] != b"e2e-Pw42\0":
    sys.exit("the setup does not hold its password in one field")
data[at + 16:at + 24] = b"other-P7"
open(sys.argv[2], "wb").write(data)
EOF
}

main() {
  local start=$SECONDS a name runs=() run
  for a in "${arches[@]}"; do
    for name in "${selected[@]:-${all_scenarios[@]}}"; do
      [[ $a != win64 && " ${win64_only[*]} " == *" $name "* ]] && continue
      runs+=("$a $name")
    done
  done
  prepare || { echo "setup_suite: preparation failed" >&2; exit 1; }
  echo "setup_suite: prepared in $((SECONDS - start)) s; ${#runs[@]} scenario runs, $jobs at a time"
  local logs=$work/logs running=0 failed=0
  rm -rf "$logs" "$work/scenarios"
  mkdir -p "$logs"
  for run in "${runs[@]}"; do
    ( run_scenario "${run% *}" "${run#* }" ) >"$logs/${run/ /-}.log" 2>&1 &
    running=$((running + 1))
    if ((running >= jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
  # A failed run is run once more, alone, its first log and prefix kept beside the second: a GUI
  # driven through Wine under qemu now and then misses a window for reasons of the machine. A run
  # passes only when its second run does, and the summary names every run that needed one, so a
  # fault that shows every time still fails and one that shows now and then stays in sight.
  local second=()
  for run in "${runs[@]}"; do
    cat "$logs/${run/ /-}.log"
    grep -q "^PASS $run " "$logs/${run/ /-}.log" && continue
    local dir=$work/scenarios/${run/ /-}
    [[ -d $dir ]] && { rm -rf "$dir.first"; mv "$dir" "$dir.first"; }
    mv "$logs/${run/ /-}.log" "$logs/${run/ /-}.first.log"
    echo "setup_suite: $run failed; running it once more"
    ( run_scenario "${run% *}" "${run#* }" ) >"$logs/${run/ /-}.log" 2>&1
    cat "$logs/${run/ /-}.log"
    if grep -q "^PASS $run " "$logs/${run/ /-}.log"; then
      second+=("$run")
    else
      failed=$((failed + 1))
    fi
  done
  if [[ -n $screenshot_dir ]]; then
    # the README shows the setup that ships
    if ! ls "$work/screenshots/win32/"*.png >/dev/null 2>&1; then
      echo "setup_suite: no screenshots of the 32-bit setup were taken" >&2
      failed=$((failed + 1))
    else
      mkdir -p "$screenshot_dir"
      cp "$work/screenshots/win32/"*.png "$screenshot_dir/"
    fi
  fi
  echo "setup_suite: $((${#runs[@]} - failed)) of ${#runs[@]} scenario runs passed in $((SECONDS - start)) s"
  if ((${#second[@]} > 0)); then
    echo "setup_suite: passed only on a second run (first logs: $logs/*.first.log): ${second[*]}"
  fi
  ((failed == 0))
}

main
