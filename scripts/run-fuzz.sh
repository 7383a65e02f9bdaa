#!/usr/bin/env bash
# Builds the plugMain fuzz target with clang (libFuzzer + ASan + UBSan) into
# build-fuzz (or $ORV_FUZZ_BUILD_DIR) and runs it for the given seconds
# (default $ORV_FUZZ_SECONDS, else 60), starting from the checked-in corpus
# in fuzz/corpus. New inputs go to build-fuzz/corpus; crashes to
# build-fuzz/artifacts. Fails on any crash, sanitizer report or trap.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${ORV_FUZZ_SECONDS:-60}}"
build="${ORV_FUZZ_BUILD_DIR:-$here/build-fuzz}"
cc="${ORV_FUZZ_CC:-clang-14}"
cxx="${ORV_FUZZ_CXX:-clang++-14}"
start=$(date +%s)
cmake -S "$here/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx"
cmake --build "$build" -j"$(nproc)" --target orv_plugmain_fuzzer
built=$(date +%s)
mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" && -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
# One process, one GL context: -fork/-jobs would each build their own.
status=0
"$build/orv_plugmain_fuzzer" -max_total_time="$seconds" -max_len=256 -timeout=60 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/fuzz/corpus" \
  >"$build/fuzz.log" 2>&1 || status=$?
# The progress lines stay in the log; show the summary and any finding.
grep -v -E '^#[0-9]+' "$build/fuzz.log" | tail -n 60
# A report that somehow let the process exit 0 still fails the run.
if [[ $status -eq 0 ]] && grep -q -E '^==[0-9]+==ERROR|^SUMMARY: |runtime error:|ERROR: libFuzzer' "$build/fuzz.log"; then
  status=1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz.log")
echo "fuzz: build $(( built - start )) s, ${runs:-?} executions in $(( $(date +%s) - built )) s," \
  "$([[ $status -eq 0 ]] && echo "no findings" || echo "FAILED (exit $status), see $build/fuzz.log")"
exit "$status"
