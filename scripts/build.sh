#!/usr/bin/env bash
# Configures and builds into build/ (or $ORV_BUILD_DIR) with the given CMake options.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_BUILD_DIR:-$here/build}"
source "$here/scripts/compiler-cache.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${ORV_BUILD_TYPE:-RelWithDebInfo}" "${orv_cache_args[@]}" "$@"
cmake --build "$build" -j"$(nproc)"
