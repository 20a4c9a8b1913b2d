#!/usr/bin/env bash
# Installs, from Debian's package registry, everything that building, testing, benchmarking and
# cross-building the toolkit need. Runs as root (CI) or through sudo.
#
# usage: install_packages.sh [--bench]
#   --bench  also the packages only the benchmarks use: valgrind and heaptrack for the memory
#            figures; the compression benchmark's peers bzip2, xz and zstd, and time for peak
#            memory; the C++ headers and Python sources of the source-text corpus. (The Windows
#            libraries the default corpus is made of come with wine64, which every install has.)
set -euo pipefail

packages=(
  cmake make g++                         # the build
  libgtest-dev libgmock-dev googletest   # unit tests (googletest: the sources the Windows tests build)
  python3 gzip diffutils tzdata          # end-to-end tests and their archive generator
  dpkg-dev man-db groff-base             # the package (its library dependencies), its manual page
  libbenchmark-dev zlib1g-dev libdeflate-dev    # benchmark programs
  g++-mingw-w64-x86-64 g++-mingw-w64-i686      # Windows cross-builds
  g++-mingw-w64-x86-64-posix             # setupkit.exe: the compilers whose libstdc++ has std::thread
  wine64 fonts-wine xvfb locales         # Windows programs under Wine
  wine32:i386 qemu-user-static           # the shipped 32-bit setup: 32-bit Wine, run through qemu-user
  xdotool imagemagick                    # keys and screenshots in the end-to-end tests of the setup
  clang libclang-rt-14-dev               # fuzz targets (libFuzzer, ASan, UBSan)
  osslsigncode openssl                   # signing a setup in the signed-setup test
  zip unzip                              # the Windows release zip, and its test
)

if [[ ${1:-} == --bench ]]; then
  packages+=(valgrind heaptrack bzip2 xz-utils zstd time libstdc++-12-dev libpython3.11-stdlib)
elif [[ $# -gt 0 ]]; then
  echo "usage: install_packages.sh [--bench]" >&2
  exit 2
fi

sudo=()
if [[ $(id -u) != 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install_packages: run as root, or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# wine32 comes from the i386 architecture; the kernel runs no 32-bit code itself, so qemu-user runs
# it (tests/wine/wine_env.sh registers it with binfmt_misc).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
# Only what is missing is installed, and nothing that is there is upgraded: an upgrade (of dpkg or
# tzdata, say) cannot be taken back, and the build needs none.
missing=()
for package in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) != installed ]]; then
    [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  echo "install_packages: every package needed is installed"
  exit 0
fi
echo "install_packages: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends --no-upgrade "${missing[@]}"
