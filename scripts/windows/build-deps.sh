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
  bash "$here/scripts/fetch-glew-source.sh" "$work/glew"
  local src="$work/glew/src"
  mkdir -p "$prefix/include/GL" "$prefix/lib/cmake/GLEW"
  "$triple-gcc-posix" -O2 -DGLEW_STATIC -I"$src/include" -c "$src/src/glew.c" -o "$work/glew/glew.o"
  rm -f "$prefix/lib/libglew32s.a"
  "$triple-gcc-ar-posix" rcs "$prefix/lib/libglew32s.a" "$work/glew/glew.o"
  cp "$src/include/GL/glew.h" "$src/include/GL/wglew.h" "$prefix/include/GL/"
  cp "$src/LICENSE.txt" "$prefix/include/GL/GLEW-LICENSE.txt"
  # CMake's FindGLEW asks for a config file first; this one says "static".
  cat > "$prefix/lib/cmake/GLEW/GLEWConfig.cmake" <<'CFG'
# Static GLEW for MinGW-w64, built by scripts/windows/build-deps.sh.
get_filename_component(_orv_glew_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET GLEW::GLEW)
  add_library(GLEW::GLEW STATIC IMPORTED)
  set_target_properties(GLEW::GLEW PROPERTIES
    IMPORTED_CONFIGURATIONS RELEASE
    IMPORTED_LOCATION "${_orv_glew_prefix}/lib/libglew32s.a"
    IMPORTED_LOCATION_RELEASE "${_orv_glew_prefix}/lib/libglew32s.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_orv_glew_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS GLEW_STATIC
    INTERFACE_LINK_LIBRARIES opengl32)
endif()
unset(_orv_glew_prefix)
CFG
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
