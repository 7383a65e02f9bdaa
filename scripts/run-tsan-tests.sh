#!/usr/bin/env bash
# Builds the plugin library and the threaded-host test with ThreadSanitizer
# (build-tsan, or $ORV_TSAN_BUILD_DIR) and runs that test: two render threads,
# each with its own context and instances. scripts/tsan.supp silences reports
# inside the GL driver stack only (Mesa, LLVM, EGL, GLVND), never our code.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_TSAN_BUILD_DIR:-$here/build-tsan}"
compiler="${CXX:-c++}"
source "$here/scripts/compiler-cache.sh"
start=$(date +%s)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
  -DORV_TSAN=ON -DORV_BUILD_TOOLS=ON -DORV_BUILD_BENCH=OFF "${orv_cache_args[@]}" > /dev/null
cmake --build "$build" -j"$(nproc)" --target OrvBrindlecast orv_thread_tests
built=$(date +%s)
export TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
status=0
# Pass timing on too: its accumulators are shared by the threads.
FX_PASS_TIMES=1 "$build/tests/orv_thread_tests" "$@" || status=$?
echo "tsan build: $(( built - start )) s, test: $(( $(date +%s) - built )) s"
exit $status
