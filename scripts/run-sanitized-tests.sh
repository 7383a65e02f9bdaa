#!/usr/bin/env bash
# Builds the sanitized tree (scripts/build-sanitized.sh: clang, ASan and UBSan,
# build-asan or $ORV_ASAN_BUILD_DIR) and runs the whole test suite there.
# LeakSanitizer is on; scripts/lsan.supp silences leaks inside the GL driver
# stack only (Mesa, LLVM, EGL, GLVND), never in our code.
# Arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_ASAN_BUILD_DIR:-$here/build-asan}"
start=$(date +%s)
bash "$here/scripts/build-sanitized.sh"
built=$(date +%s)
source "$here/scripts/sanitizer-env.sh"
export ASAN_OPTIONS="abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1:$ASAN_OPTIONS"
status=0
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 1800 "$@" || status=$?
echo "sanitized build: $(( built - start )) s, tests: $(( $(date +%s) - built )) s"
exit $status
