#!/usr/bin/env bash
# The main job on a fresh machine, until the Windows setup program exists: installs the build's
# packages, builds setupkit, writes a sample product folder, packs it into a payload, lists and
# tests the payload, and installs it into a folder with the setup's own extraction.
#
# Everything lands in build/demo/: product/ (the sample), payload.bin, installed/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/install_packages.sh
cmake --preset release
cmake --build --preset release --target setupkit
setupkit=build/release/setupkit

demo=build/demo
mkdir -p "$demo"
bash tools/make_sample_product.sh "$demo/product"
"$setupkit" build "$demo/product" -o "$demo/payload.bin"
"$setupkit" list "$demo/payload.bin"
"$setupkit" test "$demo/payload.bin"
rm -rf "$demo/installed"
"$setupkit" extract "$demo/payload.bin" "$demo/installed" --verbose
diff -r "$demo/product" "$demo/installed"
echo "demo: the installed folder matches the product folder"
