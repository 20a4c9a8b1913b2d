#!/usr/bin/env bash
# Writes a stand-in for the Morvane product folder: the file names the setup cares about (the
# main program, the uninstaller, the language help files of several packs, the kept settings
# file) and a nested folder. The same command always writes the same bytes and times, so
# payloads built from it can be compared between runs.
#
# usage: make_sample_product.sh DIR [PROGRAMS_DIR]     (DIR is replaced)
#   PROGRAMS_DIR  a Windows build folder holding the sample programs built from
#                 tools/sample_product/ (MRVN.exe, UnInst.exe); they go in as MRVN.EXE and
#                 UnInst.exe, so that the installed product runs. Without it both are made-up
#                 program-like bytes, which is all the Linux-only tests need.
set -euo pipefail
dir=${1:?usage: make_sample_product.sh DIR [PROGRAMS_DIR]}
programs=${2:-}
if [[ -n $programs ]]; then
  for program in MRVN.exe UnInst.exe; do
    if [[ ! -f $programs/$program ]]; then
      echo "make_sample_product: $programs/$program is missing (build the win64 or win32 preset)" >&2
      exit 1
    fi
  done
fi
rm -rf "$dir"
mkdir -p "$dir/Plugins/Viewers" "$dir/Icons"

if [[ -n $programs ]]; then
  # the product folder wants the main program's name in capitals
  cp "$programs/MRVN.exe" "$dir/MRVN.EXE"
  cp "$programs/UnInst.exe" "$dir/UnInst.exe"
  chmod 644 "$dir/MRVN.EXE" "$dir/UnInst.exe"
else
  # A program-like file: a header, a long run of padding, repetitive "code" and a text table.
  {
    printf 'MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00'
    head -c 4000 /dev/zero
    for i in $(seq 1 3000); do printf '\x55\x8b\xec\x83\xec%02x\xe8%04x\xc9\xc3' $((i % 256)) "$i"; done
    seq -f 'Morvane string table entry %g' 1 2000
  } >"$dir/MRVN.EXE"
  {
    printf 'MZ\x90\x00'
    seq -f 'Uninstaller resource %g' 1 400
  } >"$dir/UnInst.exe"
fi

help_file() {  # help_file FILE LANGUAGE-WORD
  local i
  for i in $(seq 1 1500); do
    echo "Morvane $2 topic $i: panels, copy, move, search, compare, archive folders, $((i * 7919 % 1000))."
  done >"$1"
}
help_file "$dir/MRVN_DE.HLP" "Hilfe"
help_file "$dir/MRVN_US.HLP" "help"
help_file "$dir/MRVN_FR.HLP" "aide"
help_file "$dir/MRVN_IT.HLP" "guida"
help_file "$dir/MRVN_ES.HLP" "ayuda"

printf '[Morvane]\r\nLanguage=1\r\nPanels=2\r\n' >"$dir/TESSZIP.SET"
printf 'Morvane 3.57\r\nRead the help files for the details.\r\n' >"$dir/README.TXT"
seq -f 'icon %g' 1 64 >"$dir/Icons/toolbar.ico"
seq -f 'viewer plugin %g' 1 500 >"$dir/Plugins/Viewers/mrvn_img.dll"
seq -f 'plugin list %g' 1 20 >"$dir/Plugins/plugins.lst"

chmod 444 "$dir/README.TXT"
find "$dir" -type f -exec touch -d '2024-03-01 12:00:00' {} +
find "$dir" -type d -exec touch -d '2024-03-01 12:00:00' {} +
