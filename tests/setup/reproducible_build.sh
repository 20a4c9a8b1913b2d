#!/usr/bin/env bash
# Builds the setup stubs and the sample programs a second time, in other folders, and the setups
# from them again; every file must come out byte for byte as the first build made it. A second
# folder also shows that no build path ends up in a program.
#
# usage: reproducible_build.sh   (after tools/build_setup.sh)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
failures=0
for arch in win64 win32; do
  again=build/$arch-again
  rm -rf "$again"
  cmake -S . -B "$again" --toolchain "$PWD/cmake/toolchain-mingw-$([[ $arch == win64 ]] && echo x86_64 || echo i686).cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSETUPKIT_TESTS=OFF >/dev/null
  cmake --build "$again" -j"$(nproc)" --target setup_stub sample_main_program sample_uninstaller >/dev/null
  for file in setup_stub.exe MRVN.exe UnInst.exe; do
    if cmp -s "build/$arch/$file" "$again/$file"; then
      echo "ok    $arch/$file: the same bytes from a second build"
    else
      echo "FAIL  $arch/$file differs between two builds"
      failures=$((failures + 1))
    fi
  done
  build/release/setupkit build "build/setup/$arch/product" -o "$again/Setup.exe" \
    --stub "$again/setup_stub.exe" >/dev/null
  if cmp -s "build/setup/$arch/Setup.exe" "$again/Setup.exe"; then
    echo "ok    $arch/Setup.exe: the same bytes from the same stub and folder"
  else
    echo "FAIL  $arch/Setup.exe differs between two builds"
    failures=$((failures + 1))
  fi
  rm -rf "$again"
done
((failures == 0))
