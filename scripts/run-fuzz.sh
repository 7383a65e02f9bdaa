#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, ASan and UBSan) in the sanitized tree the
# sanitized suite uses (scripts/build-sanitized.sh: build-asan, or
# $ORV_ASAN_BUILD_DIR; after that stage little is left to compile) and runs
#  - the plugMain target on a GL context for the given seconds (default
#    $ORV_FUZZ_SECONDS, else 60), from the checked-in corpus in fuzz/corpus;
#  - the GL-free target for $ORV_FUZZ_NOGL_SECONDS (default 15), from
#    fuzz/corpus-nogl;
#  - the image readers (PNG, JPEG), the video reader (FFmpeg, from memory)
#    and the library-file check for $ORV_FUZZ_READERS_SECONDS each (default
#    10), from seeds made here (a tiny PNG and JPEG, tiny videos in Y4M
#    and AVI, the first bytes of a system library).
# New inputs go to build-asan/fuzz/corpus (corpus-nogl); crashes to
# build-asan/fuzz/artifacts. Each run's summary gives executions per second
# (of wall time and of CPU time), plugMain calls and coverage (libFuzzer's
# cov: edges, ft: features). Fails on any crash, sanitizer report or trap.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${ORV_FUZZ_SECONDS:-60}}"
nogl_seconds="${ORV_FUZZ_NOGL_SECONDS:-15}"
readers_seconds="${ORV_FUZZ_READERS_SECONDS:-10}"
build="${ORV_ASAN_BUILD_DIR:-$here/build-asan}"
start=$(date +%s)
bash "$here/scripts/build-sanitized.sh" orv_plugmain_fuzzer orv_nogl_fuzzer orv_image_header_fuzzer \
  orv_video_header_fuzzer orv_library_check_fuzzer
built=$(date +%s)
out="$build/fuzz"
mkdir -p "$out/corpus" "$out/corpus-nogl" "$out/corpus-image" "$out/corpus-video" "$out/corpus-library" \
  "$out/artifacts"
# Seeds for the readers; an image seed's first byte picks the reader (even PNG, odd JPEG),
# a video seed's the container (0 Y4M, 1 Matroska, 2 MOV, 3 AVI, then again). No Matroska
# seed: its inputs ran at half the rate of the others (7,000 against 14,000 a second).
seeds="$out/seeds"
mkdir -p "$seeds/image" "$seeds/video" "$seeds/library"
rm -f "$seeds/video/y4m"  # an older seed without the container byte
if [[ ! -s "$seeds/video/0-y4m" ]]; then
  python3 - "$seeds" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
raw = b"".join(b"\0" + b"".join(bytes((x * 16, y * 16, 128, 200)) for x in range(16)) for y in range(16))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(out + "/image/png", "wb").write(b"\0" + png)
y4m = b"YUV4MPEG2 W16 H16 F4:1 Ip A1:1 C420jpeg\n" + (b"FRAME\n" + bytes(range(256)) + bytes(128)) * 2
open(out + "/video/0-y4m", "wb").write(b"\0" + y4m)
W = H = 16
# AVI: one stream of raw 24-bit BGR, two frames.
def ck(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
def lst(kind, data):
    return ck(b"LIST", kind + data)
frame = bytes((x * 16) % 256 for x in range(W * H * 3))
avih = struct.pack("<10I4I", 250000, 0, 0, 0x10, 2, 0, 1, len(frame), W, H, 0, 0, 0, 0)
strh = b"vids" + b"\0\0\0\0" + struct.pack("<IHHIIIIIIII4h", 0, 0, 0, 0, 1, 4, 0, 2, len(frame), 0, 0, 0, 0, W, H)
strf = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(frame), 0, 0, 0, 0)
hdrl = lst(b"hdrl", ck(b"avih", avih) + lst(b"strl", ck(b"strh", strh) + ck(b"strf", strf)))
movi = lst(b"movi", ck(b"00db", frame) * 2)
avi = b"RIFF" + struct.pack("<I", 4 + len(hdrl) + len(movi)) + b"AVI " + hdrl + movi
open(out + "/video/3-avi", "wb").write(b"\3" + avi)
PY
  if command -v convert >/dev/null; then
    convert -size 16x16 gradient:red-blue "$seeds/small.jpg" && { printf '\1'; cat "$seeds/small.jpg"; } >"$seeds/image/jpeg"
  fi
fi
for lib in /usr/lib/x86_64-linux-gnu/libz.so.1 /lib/x86_64-linux-gnu/libz.so.1; do
  [[ -f "$lib" ]] && head -c 4096 "$lib" >"$seeds/library/elf-head" && break
done
source "$here/scripts/sanitizer-env.sh"

# run NAME LOG SECONDS ARGS...: one libFuzzer run; prints its summary line.
status=0
run() {
  local name="$1" log="$2" secs="$3" rc=0
  shift 3
  local t0 cpu TIMEFORMAT='%U %S'
  t0=$(date +%s)
  # The CPU time too: on a shared machine the rate per CPU-second is the one to compare.
  { time "$@" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$out/artifacts/" >"$log" 2>&1 \
      || rc=$?; } 2>"$log.cpu"
  cpu=$(tail -n 1 "$log.cpu")
  # The progress lines stay in the log; show the rest and any finding.
  grep -v -E '^#[0-9]+' "$log" | grep -v -E '^\s+NEW_FUNC|^"|^#+ ' | tail -n 40
  # A report that somehow let the process exit 0 still fails the run.
  if [[ $rc -eq 0 ]] && grep -q -E '^==[0-9]+==ERROR|^SUMMARY: |runtime error:|ERROR: libFuzzer|^FINDING' "$log"; then
    rc=1
  fi
  local runs persec calls cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  persec=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  calls=$(sed -n 's/.*plugMain calls \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  cov=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -n 1)
  local percpu
  percpu=$(awk -v n="${runs:-0}" -v u="${cpu% *}" -v s="${cpu#* }" 'BEGIN { c = u + s; printf "%.0f", (c > 0 ? n / c : 0) }')
  echo "fuzz $name: ${runs:-?} executions in $(( $(date +%s) - t0 )) s (${persec:-?}/s; $percpu per CPU-second," \
    "${cpu% *} s user + ${cpu#* } s system), plugMain calls ${calls:-?}, ${cov:-cov: ?}," \
    "$([[ $rc -eq 0 ]] && echo "no findings" || echo "FAILED (exit $rc), see $log")"
  [[ $rc -eq 0 ]] || status=$rc
}

# One process, one GL context: -fork/-jobs would each build their own.
run "plugMain (GL)" "$out/fuzz.log" "$seconds" "$out/orv_plugmain_fuzzer" -max_len=256 -timeout=60 \
  -rss_limit_mb=4096 "$out/corpus" "$here/fuzz/corpus"
run "GL-free" "$out/fuzz-nogl.log" "$nogl_seconds" "$out/orv_nogl_fuzzer" -max_len=256 -timeout=10 \
  -rss_limit_mb=2048 "$out/corpus-nogl" "$here/fuzz/corpus-nogl"
run "image readers" "$out/fuzz-image.log" "$readers_seconds" "$out/orv_image_header_fuzzer" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 "$out/corpus-image" "$seeds/image"
run "video reader" "$out/fuzz-video.log" "$readers_seconds" "$out/orv_video_header_fuzzer" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 "$out/corpus-video" "$seeds/video"
run "library check" "$out/fuzz-library.log" "$readers_seconds" "$out/orv_library_check_fuzzer" -max_len=8192 \
  -timeout=10 -rss_limit_mb=2048 "$out/corpus-library" "$seeds/library"
echo "fuzz: build $(( built - start )) s, $(uptime)"
exit "$status"
