#!/usr/bin/env bash
# Creates a fresh 64-bit Wine prefix with its 32-bit (WoW64) half, set up for driving dialog
# programs without a window manager. Tests copy it (cp -a, a few seconds) instead of creating one
# each: the 32-bit half is set up by 32-bit programs run through qemu-user, which takes minutes.
#
# usage: make_prefix.sh PREFIX
#
# What is done beyond `wineboot -i`, and why:
#   - HOME is a scratch folder (PREFIX.home), and the user folders of the prefix (Desktop,
#     Documents, ...) become real folders instead of symlinks into it, so that a desktop
#     shortcut lands inside the prefix, never in a real home, and a copy of the prefix shares
#     nothing with the template;
#   - HKCU\Software\Wine\X11 Driver Managed=N: Wine draws the caption bar itself and does not
#     wait about 2 s for a window manager each time a window is hidden;
#   - marlett.ttf in the prefix's Fonts folder, so that the caption buttons show their symbols;
#   - the DLL overrides of wine_env.sh: no Mono/Gecko installers, no menu entries in HOME;
#   - 32-bit programs run through qemu-user (wine_enable_i386), so that syswow64 is filled and
#     the 32-bit registry view has its folders: a 32-bit setup needs both.
# Running it again on a finished prefix changes nothing. An unfinished one (no marker file) is
# made anew. Uses DISPLAY when set, otherwise an Xvfb of its own. Prints the time it took.
set -euo pipefail
prefix=${1:?usage: make_prefix.sh PREFIX}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
marker=.template-ready
start=$(date +%s.%N)

source "$here/wine_env.sh"
if [[ -f $prefix/$marker ]]; then
  echo "make_prefix: $prefix is ready already"
  exit 0
fi
rm -rf "$prefix" "$prefix.home" "$prefix.run"
mkdir -p "$prefix"
wine_use_prefix "$prefix"
if [[ -z ${DISPLAY:-} ]]; then
  wine_start_xvfb
fi
trap wine_stop EXIT
wine_enable_i386

# wineboot's status says little (it reports some optional steps as failures); the files say it.
"$WINE" wineboot -i </dev/null >"$WINE_RUN_DIR/wineboot.log" 2>&1 || true
"$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
if [[ ! -f $WINEPREFIX/system.reg || ! -f $WINEPREFIX/drive_c/windows/system32/kernel32.dll ]]; then
  echo "make_prefix: wineboot did not create the prefix (see $WINE_RUN_DIR/wineboot.log)" >&2
  exit 1
fi
if [[ ! -f $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]] ||
  ! grep -qF '"ProgramFilesDir"="C:\\Program Files (x86)"' "$WINEPREFIX/system.reg"; then
  echo "make_prefix: the 32-bit half of the prefix is missing (see $WINE_RUN_DIR/wineboot.log)" >&2
  exit 1
fi

# The user folders (Desktop, Documents, AppData/.../Templates, ...) are symlinks into HOME.
while IFS= read -r -d '' link; do
  rm "$link"
  mkdir "$link"
done < <(find "$WINEPREFIX/drive_c/users" -type l -print0)

if ! wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null; then
  echo "make_prefix: cannot set Managed=N (see $WINE_RUN_DIR/last.err)" >&2
  exit 1
fi
marlett=/usr/share/wine/fonts/marlett.ttf
if [[ ! -f $marlett ]]; then
  echo "make_prefix: $marlett is missing (Debian package fonts-wine)" >&2
  exit 1
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"

wine_stop  # also writes the registry files
trap - EXIT
rm -rf "$WINE_RUN_DIR"
touch "$WINEPREFIX/$marker"
LC_ALL=C awk -v a="$start" -v b="$(date +%s.%N)" -v p="$prefix" \
  'BEGIN { printf "make_prefix: %s made in %.1f s\n", p, b - a }'
