#!/usr/bin/env bash
# Builds the complete setup program for both architectures: setupkit for this machine, the setup
# stub and the sample product's programs for 64-bit and 32-bit Windows, the sample product folder
# for each, and then Setup.exe = stub + payload:
#   build/setup/win64/Setup.exe   the 64-bit build, which is the one that runs here under wine64
#   build/setup/win32/Setup.exe   the shipped 32-bit setup
# Each build/setup/<arch>/product/ holds the folder that was packed.
#
# usage: build_setup.sh [--product DIR]   (DIR: pack this folder instead of the sample product)
# Packages are not installed here: tools/install_packages.sh does that.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

product=
if [[ ${1:-} == --product ]]; then
  product=$(cd "${2:?--product needs a folder}" && pwd)
elif [[ $# -gt 0 ]]; then
  echo "usage: build_setup.sh [--product DIR]" >&2
  exit 2
fi

quiet() {  # runs a build command and shows its output only when it fails
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

echo "build_setup: setupkit"
quiet cmake --preset release
quiet cmake --build --preset release --target setupkit
for arch in win64 win32; do
  echo "build_setup: stub and sample programs for $arch"
  quiet cmake --preset "$arch"
  quiet cmake --build --preset "$arch"
  out=build/setup/$arch
  mkdir -p "$out"
  if [[ -n $product ]]; then
    rm -rf "$out/product"
    cp -a "$product" "$out/product"
  else
    bash tools/make_sample_product.sh "$out/product" "build/$arch"
  fi
  build/release/setupkit build "$out/product" -o "$out/Setup.exe" --stub "build/$arch/setup_stub.exe"
done
