#!/usr/bin/env bash
# The soak: one process, small sizes, a show of MINUTES (default 60) in which
# instances come and go, sizes, parameters, time units and host GL states
# change. Prints resident memory and live GL objects at each sample and their
# slope per hour, frames, instances and failures; exits non-zero on any
# failed frame. Not part of the suite. Builds orv_soak in build/ (or
# $ORV_BUILD_DIR) first. llvmpipe gets one thread unless LP_NUM_THREADS says
# otherwise: the soak measures leaks, not speed, and shares the machine.
# Extra arguments go to orv_soak (--seed N, --sample-seconds N, --trim).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_BUILD_DIR:-$here/build}"
minutes="${1:-60}"
shift || true
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  source "$here/scripts/compiler-cache.sh"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${ORV_BUILD_TYPE:-RelWithDebInfo}" "${orv_cache_args[@]}" > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target orv_soak > /dev/null
export LP_NUM_THREADS="${LP_NUM_THREADS:-1}"
echo "soak: $(uptime)"
status=0
"$build/bench/orv_soak" --minutes "$minutes" "$@" || status=$?
echo "soak: $(uptime)"
exit "$status"
