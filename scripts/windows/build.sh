#!/usr/bin/env bash
# Cross-builds the Windows DLL and the Windows GL test program with MinGW-w64.
# The DLL lands in build-windows/plugin/OrvBrindlecast.dll ($ORV_WIN_BUILD_DIR
# instead of build-windows). Extra arguments go to CMake's configure step.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ORV_WIN_BUILD_DIR:-$here/build-windows}"

bash "$here/scripts/windows/install-deps.sh"
bash "$here/scripts/windows/build-deps.sh" "$build/deps"

# Tools and benchmarks need Linux-only libraries; the Windows build is the
# plugin and its GL tests.
cmake -S "$here" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
  -DORV_WINDOWS_DEPS="$build/deps" \
  -DCMAKE_BUILD_TYPE="${ORV_BUILD_TYPE:-Release}" \
  -DORV_BUILD_TOOLS=OFF -DORV_BUILD_BENCH=OFF -DORV_BUILD_TESTS=ON "$@" > "$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target OrvBrindlecast orv_gl_tests
echo "Windows DLL: $build/plugin/OrvBrindlecast.dll"
