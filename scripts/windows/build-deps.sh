#!/usr/bin/env bash
# Builds what the Windows build links against but Debian ships only for Linux,
# into PREFIX (default: build-windows/deps), once; later runs find it there.
#   GLEW:       src/glew.c from Debian's glew source package, static (GLEW_STATIC)
#   GoogleTest: Debian's googletest sources in /usr/src/googletest
# Nothing comes from outside Debian's archive.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="${1:-${ORV_WIN_BUILD_DIR:-$here/build-windows}/deps}"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
work="$prefix/.work"
triple=x86_64-w64-mingw32
jobs="$(nproc)"

build_glew() {
  if [[ -f "$prefix/lib/libglew32s.a" && -f "$prefix/lib/cmake/GLEW/GLEWConfig.cmake" ]]; then return; fi
  echo "== GLEW for Windows, from Debian's glew source package"
  bash "$here/scripts/glew-static.sh" "$work/glew" "$prefix" libglew32s.a "$triple-gcc-ar-posix" \
    GLEW_STATIC opengl32 "$triple-gcc-posix"
}

build_gtest() {
  if [[ -f "$prefix/lib/libgtest.a" && -d "$prefix/lib/cmake/GTest" ]]; then return; fi
  echo "== GoogleTest for Windows, from /usr/src/googletest"
  if [[ ! -f /usr/src/googletest/CMakeLists.txt ]]; then
    echo "Debian's googletest sources are missing (apt-get install googletest)" >&2
    exit 1
  fi
  cmake -S /usr/src/googletest -B "$work/gtest" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF \
    > "$work/gtest-configure.log" 2>&1 || { cat "$work/gtest-configure.log"; exit 1; }
  cmake --build "$work/gtest" -j"$jobs" > "$work/gtest-build.log" 2>&1 || { cat "$work/gtest-build.log"; exit 1; }
  cmake --install "$work/gtest" > /dev/null
}

build_glew
build_gtest
echo "Windows dependencies in $prefix"
