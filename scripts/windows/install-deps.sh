#!/usr/bin/env bash
# Debian packages for the Windows build and its Wine test run, on top of the
# Linux ones. MinGW-w64's posix-thread compilers only: the mingw-w64
# metapackage would add an unneeded 32-bit toolchain.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$here/scripts/install-deps.sh" \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest dpkg-dev \
  wine wine64 xvfb xauth
