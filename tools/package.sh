#!/usr/bin/env bash
# Builds the release artefact from a clean clone: setupkit, both setup programs (cross-built with
# MinGW-w64), the manual page, the bash completion and the README, packed as a .deb and a .tar.gz
# by the CMake workflow preset `package`, in a fresh build/package. Prints the packages' paths.
#
# usage: package.sh   (Debian packages are not installed here: on a fresh machine it names those
#                      missing and asks for tools/install_packages.sh, which installs them)
# Then, on any Debian 12 machine:  apt-get install ./setupkit_VERSION_amd64.deb
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -gt 0 ]]; then
  echo "usage: package.sh" >&2
  exit 2
fi
# What the package workflow runs, and the Debian package each comes from.
missing=()
for needed in cmake:cmake make:make g++:g++ python3:python3 gzip:gzip dpkg-shlibdeps:dpkg-dev \
              x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 i686-w64-mingw32-g++:g++-mingw-w64-i686; do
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
for package in "${packages[@]}"; do
  echo "package: $package ($(stat -c %s "$package") bytes)"
done
