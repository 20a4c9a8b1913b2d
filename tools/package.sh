#!/usr/bin/env bash
# Builds the release artefacts from a clean clone: setupkit, both setup programs (cross-built with
# MinGW-w64), the manual page, the bash completion and the README, packed as a .deb and a .tar.gz
# by the CMake workflow preset `package`, in a fresh build/package; and for Windows,
# setupkit-VERSION-windows-x86_64.zip: setupkit.exe (the windows preset's build, in
# build/package/windows), the same two setup programs beside it, the manual page as text and the
# README. Prints the packages' paths.
#
# usage: package.sh   (Debian packages are not installed here: on a fresh machine it names those
#                      missing and asks for tools/install_packages.sh, which installs them)
# Then, on any Debian 12 machine:  apt-get install ./setupkit_VERSION_amd64.deb
# and on Windows: unpack the zip anywhere and run setupkit.exe from its folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -gt 0 ]]; then
  echo "usage: package.sh" >&2
  exit 2
fi
# What the package workflow runs, and the Debian package each comes from.
missing=()
for needed in cmake:cmake make:make g++:g++ python3:python3 gzip:gzip dpkg-shlibdeps:dpkg-dev \
              x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 i686-w64-mingw32-g++:g++-mingw-w64-i686 \
              x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix groff:groff-base zip:zip \
              x86_64-w64-mingw32-strip:binutils-mingw-w64-x86-64; do
  command -v "${needed%%:*}" >/dev/null || missing+=("${needed#*:}")
done
if ((${#missing[@]} > 0)); then
  echo "package: missing the Debian packages ${missing[*]}; run 'bash tools/install_packages.sh' first" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --workflow --preset package --fresh >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: the package workflow failed" >&2
  exit 1
fi
shopt -s nullglob
packages=(build/package/setupkit_*.deb build/package/setupkit-*.tar.gz)
if [[ ${#packages[@]} -ne 2 ]]; then
  cat "$log" >&2
  echo "package: expected one .deb and one .tar.gz in build/package, found: ${packages[*]:-none}" >&2
  exit 1
fi

# --- the Windows zip -------------------------------------------------------------------------------
# The stubs are the ones the .deb holds; setupkit.exe finds them beside itself under the names the
# .deb gives them. The manual is the page the Linux tool wrote, rendered as plain text with
# Windows' line ends. Every file carries the time of the commit, and the zip no Unix extras, so
# that one tree gives one zip.
version=$(dpkg-deb -f build/package/setupkit_*.deb Version)
windows=build/package/windows
if ! { cmake --preset windows -B "$windows" -DSETUPKIT_TESTS=OFF &&
       cmake --build "$windows" --target setupkit; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: setupkit.exe did not build" >&2
  exit 1
fi
name=setupkit-$version-windows-x86_64
stage=build/package/zip/$name
rm -rf build/package/zip "build/package/$name.zip"
mkdir -p "$stage"
# Stripped as CPack strips setupkit; the strip would stamp the headers with the time of day.
SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip -o "$stage/setupkit.exe" "$windows/setupkit.exe"
cp build/package/stubs/win32/setup_stub.exe "$stage/setup-i686.exe"
cp build/package/stubs/win64/setup_stub.exe "$stage/setup-x86-64.exe"
groff -man -Tascii -P-cbou build/package/docs/setupkit.1 2>"$log" | sed 's/$/\r/' >"$stage/setupkit.txt"
if [[ -s $log || ! -s $stage/setupkit.txt ]]; then
  cat "$log" >&2
  echo "package: the manual page did not render" >&2
  exit 1
fi
cp docs/package/README-windows.md "$stage/README.md"
cp docs/package/copyright "$stage/copyright.txt"
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
find "$stage" -exec touch -d "@$stamp" {} +
# zip takes the time in local time; the same zone on every machine gives the same bytes.
(cd build/package/zip && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -q "../$name.zip" -@) || {
  echo "package: zip failed" >&2
  exit 1
}
packages+=("build/package/$name.zip")
for package in "${packages[@]}"; do
  echo "package: $package ($(stat -c %s "$package") bytes)"
done
