#!/usr/bin/env bash
# Builds a second tree (build-asan, or $ORV_ASAN_BUILD_DIR) with AddressSanitizer
# and UndefinedBehaviorSanitizer and runs the whole test suite there.
# LeakSanitizer is on; scripts/lsan.supp silences leaks inside the GL driver
# stack only (Mesa, LLVM, EGL, GLVND), never in our code.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_ASAN_BUILD_DIR:-$here/build-asan}"
compiler="${CXX:-c++}"
start=$(date +%s)
# The benchmarks are not part of the suite; leave them out to save build time
# (the tools stay: the tests use their image library and test them too).
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
  -DORV_SANITIZE=ON -DORV_BUILD_TOOLS=ON -DORV_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
built=$(date +%s)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
# Under ctest, LeakSanitizer's exit scan of these two processes crashes in its
# own tracer on a bogus dynamic-TLS entry ("Tracer caught signal 11"), before
# it looks for a leak; run alone they pass with leak checking on. They run
# here with ASan and UBSan but without that scan; every other test keeps it.
no_leak_scan='^CommonLibraryGLTest\.(SafePMGuardsTheOutput|AspectAndPixelStayFiniteAtZeroHeight)$'
if [[ $# -eq 0 ]]; then
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 1800 -E "$no_leak_scan" || status=$?
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --test-dir "$build" --output-on-failure --timeout 1800 -R "$no_leak_scan" || status=$?
else
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 1800 "$@" || status=$?
fi
echo "sanitized build: $(( built - start )) s, tests: $(( $(date +%s) - built )) s"
exit $status
