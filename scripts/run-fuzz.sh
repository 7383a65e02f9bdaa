#!/usr/bin/env bash
# Builds the plugMain fuzz target (libFuzzer, ASan and UBSan) in the sanitized
# tree the sanitized suite uses (scripts/build-sanitized.sh: build-asan, or
# $ORV_ASAN_BUILD_DIR; after that stage nothing is left to compile) and runs
# it for the given seconds (default $ORV_FUZZ_SECONDS, else 60), starting from
# the checked-in corpus in fuzz/corpus. New inputs go to build-asan/fuzz/corpus;
# crashes to build-asan/fuzz/artifacts. Fails on any crash, sanitizer report
# or trap.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${ORV_FUZZ_SECONDS:-60}}"
build="${ORV_ASAN_BUILD_DIR:-$here/build-asan}"
start=$(date +%s)
bash "$here/scripts/build-sanitized.sh" orv_plugmain_fuzzer
built=$(date +%s)
out="$build/fuzz"
mkdir -p "$out/corpus" "$out/artifacts"
source "$here/scripts/sanitizer-env.sh"
# One process, one GL context: -fork/-jobs would each build their own.
status=0
"$out/orv_plugmain_fuzzer" -max_total_time="$seconds" -max_len=256 -timeout=60 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus" "$here/fuzz/corpus" \
  >"$out/fuzz.log" 2>&1 || status=$?
# The progress lines stay in the log; show the summary and any finding.
grep -v -E '^#[0-9]+' "$out/fuzz.log" | tail -n 60
# A report that somehow let the process exit 0 still fails the run.
if [[ $status -eq 0 ]] && grep -q -E '^==[0-9]+==ERROR|^SUMMARY: |runtime error:|ERROR: libFuzzer' "$out/fuzz.log"; then
  status=1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz.log")
echo "fuzz: build $(( built - start )) s, ${runs:-?} executions in $(( $(date +%s) - built )) s," \
  "$([[ $status -eq 0 ]] && echo "no findings" || echo "FAILED (exit $status), see $out/fuzz.log")"
exit "$status"
