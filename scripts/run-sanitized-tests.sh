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
# intercept_tls_get_addr=0: this runtime takes a dynamic TLS block that happens
# to start 16 bytes into a page for an old glibc header and reads a bogus range
# from it; LeakSanitizer's exit scan then dies in its tracer ("Tracer caught
# signal 11") at random. The blocks stay reachable through the thread's DTV.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 1800 "$@" || status=$?
echo "sanitized build: $(( built - start )) s, tests: $(( $(date +%s) - built )) s"
exit $status
