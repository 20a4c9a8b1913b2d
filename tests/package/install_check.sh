# The check that a release package's tool makes a setup that installs, shared by the package tests
# (package_test.sh for the .deb, zip_test.sh for the Windows zip). Source it after
# tests/tool/checks.sh and tests/wine/wine_env.sh, with $root the repository; `ok` prints a passed
# check:
#
#   install_check_prepare WHO WORK
#     sets WINE_PROBE; ends the run (status 2) when the Wine probe or the sample program the check
#     needs is missing; makes the folder WORK anew and enters it. WHO names the test in messages.
#
#   install_under_wine64 SETUP PRODUCT PREFIX WHO
#     runs the 64-bit SETUP under wine64 in PREFIX, a fresh copy of the Wine suite's template prefix
#     (made first when missing), clicks through its dialog, and compares every file of the folder
#     PRODUCT with the installed one; WHO names the tool that made SETUP in the closing line.
#     Failures go to `fail`; the Wine server and display are stopped at the end.

install_check_prepare() {  # install_check_prepare WHO WORK
  local who=$1 work=$2 needed
  export WINE_PROBE=$root/build/win64/wine_probe.exe
  for needed in "$WINE_PROBE" "$root/build/win64/MRVN.exe"; do
    if [[ ! -f $needed ]]; then
      echo "$who: $needed is missing; run tools/build_setup.sh first" >&2
      exit 2
    fi
  done
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work" || exit 1
}

ok() { echo "ok    $*"; }

install_under_wine64() {  # install_under_wine64 SETUP PRODUCT PREFIX WHO
  local setup=$1 product=$2 prefix=$3 who=$4 dialog="  Setup Morvane" box code target file i
  bash "$root/tests/wine/make_prefix.sh" "$root/build/wine-e2e/template" >/dev/null || fail "no template prefix"
  rm -rf "$prefix" "$prefix.home" "$prefix.run"
  cp -a "$root/build/wine-e2e/template" "$prefix"
  wine_use_prefix "$prefix"
  wine_start_xvfb || fail "no display"
  trap wine_stop EXIT
  cp "$setup" "$WINEPREFIX/drive_c/Setup.exe"
  wine_start setup 'C:\Setup.exe'
  if wine_probe waitwin "$dialog" 60 >/dev/null; then
    for ((i = 0; i < 100; i++)); do
      [[ -n $(wine_probe gettext "$dialog" 203 2>/dev/null) ]] && break
      sleep 0.1
    done
    wine_probe click "$dialog" 1 >/dev/null
    box=$(wine_probe waitbox 60)
    [[ $box == "  Setup |Morvane has been successfully installed.|information" ]] || fail "message box: '$box'"
    wine_probe boxbutton 1 >/dev/null
    code=$(wine_wait setup 60)
    [[ $code == 0 ]] || fail "Setup.exe exit code: '$code'"
    target="$WINEPREFIX/drive_c/Program Files/Tessel"
    while IFS= read -r -d '' file; do
      cmp -s "$product/$file" "$target/$file" || fail "installed $file differs from the product's"
    done < <(cd "$product" && find . -type f -printf '%P\0')
    ok "the 64-bit setup made by $who installed $(cd "$product" && find . -type f | wc -l) files under wine64"
  else
    fail "the setup's dialog did not appear"
  fi
  wine_stop
  trap - EXIT
}
