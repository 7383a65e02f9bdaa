#!/usr/bin/env bash
# Configures and builds the one tree the sanitized suite and the fuzz run share
# (build-asan, or $ORV_ASAN_BUILD_DIR): clang with ASan and UBSan everywhere,
# libFuzzer's coverage hooks compiled in, and the fuzz target built beside the
# tests, so each object is compiled once for both stages.
# Arguments: the targets to build (everything when none).
# -O1 and line tables only: a sanitizer report still names file and line of
# every frame (inlined ones too), and the tree compiles in far less time than
# with -O2 and full debug information.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_ASAN_BUILD_DIR:-$here/build-asan}"
cc="${ORV_SANITIZE_CC:-clang-14}"
cxx="${ORV_SANITIZE_CXX:-clang++-14}"
flags="${ORV_SANITIZE_FLAGS:--O1 -gline-tables-only -DNDEBUG}"
source "$here/scripts/compiler-cache.sh"
# The benchmarks are not part of the suite; leave them out to save build time
# (the tools stay: the tests use their image library and test them too).
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_BUILD_TOOLS=ON -DORV_BUILD_BENCH=OFF "${orv_cache_args[@]}" > /dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
