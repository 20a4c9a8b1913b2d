#!/usr/bin/env bash
# Builds the release artefact from a clean clone: setupkit, both setup programs (cross-built with
# MinGW-w64), the manual page, the bash completion and the README, packed as a .deb and a .tar.gz
# by the CMake workflow preset `package`, in a fresh build/package. Prints the packages' paths.
#
# usage: package.sh   (packages are not installed here: tools/install_packages.sh does that)
# Then, on any Debian 12 machine:  apt-get install ./setupkit_VERSION_amd64.deb
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -gt 0 ]]; then
  echo "usage: package.sh" >&2
  exit 2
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
