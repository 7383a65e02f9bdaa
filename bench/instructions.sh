#!/usr/bin/env bash
# Instructions per steady frame (320 x 180 unless given), plugin against the yardstick,
# counted by callgrind: a figure the machine's load cannot move.
# Usage: bench/instructions.sh [bench binary] [frames] [width height]
set -euo pipefail
bin=${1:-build/bench/orv_frame_bench}
frames=${2:-5}
size=(${3:-320} ${4:-180})
out=$(mktemp -d)
LP_NUM_THREADS=0 valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*steadyPluginFrames*' \
  --toggle-collect='*steadyYardstickFrames*' --callgrind-out-file="$out/cg.out" "$bin" --instruction-frames "$frames" "${size[@]}" \
  > "$out/log" 2>&1 || { tail -20 "$out/log"; exit 1; }
callgrind_annotate --inclusive=yes "$out/cg.out" > "$out/annotated" 2>/dev/null
count() { grep -m1 "$1" "$out/annotated" | awk '{gsub(",", "", $1); print $1}'; }
plugin=$(count steadyPluginFrames)
yard=$(count steadyYardstickFrames)
awk -v p="$plugin" -v y="$yard" -v n="$frames" -v s="${size[0]}x${size[1]}" 'BEGIN {
  printf "instructions per frame at %s: plugin %.1f M, yardstick %.1f M, ratio %.2f\n", s, p / n / 1e6, y / n / 1e6, p / y }'
rm -rf "$out"
