#!/usr/bin/env bash
# The GPU-cost benchmark: what a frame of the plugin costs on the shader compilers of real GPUs, with no
# GPU. Mesa's Intel (iris) and AMD (radeonsi) drivers run their real back-end compilers on fake DRM
# devices (drm-shim) and report each shader's statistics through KHR_debug; orv_render draws the frame
# kinds below with liborv_gpu_drawlog.so preloaded, and the yardstick is drawn by the same host at the
# same size. Prints markdown tables, one section per emulated GPU.
#
#   bash bench/gpu-cost/gpu-cost.sh [DEVICE ...]    default: adl navi21
#     DEVICE: an Intel platform (adl, tgl, dg2, ...) or an AMD chip (navi21, polaris10, navi31, ...)
#   ORV_GPU_MESA_DIR   where Mesa is built once per machine (default ~/.cache/orv-gpu-mesa)
#   ORV_BUILD_DIR      the project build (default build/)
#   ORV_GPU_FRAMES     frames per case (default 40)
#   ORV_GPU_STYLE_AT   the frame of the Style change (default 300, 10 s in); 40 more frames follow it
#   ORV_GPU_LOGS       keep the raw logs here (default: a temporary folder, removed)
#   ORV_YARDSTICK_DIR  default shared/yardstick beside the repository
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ORV_BUILD_DIR:-$here/build}"
mesa_dir="${ORV_GPU_MESA_DIR:-$HOME/.cache/orv-gpu-mesa}"
frames="${ORV_GPU_FRAMES:-40}"
yardstick="${ORV_YARDSTICK_DIR:-}"
if [[ -z $yardstick ]]; then
  # shared/ sits beside the repository (or beside the folder of worktrees).
  for d in "$here/../shared" "$here/../../shared"; do [[ -f $d/yardstick/glass.frag ]] && yardstick=$d/yardstick && break; done
fi
[[ -n $yardstick && -f $yardstick/glass.frag ]] || { echo "no yardstick: set ORV_YARDSTICK_DIR" >&2; exit 2; }
devices=("$@")
[[ ${#devices[@]} -gt 0 ]] || devices=(adl navi21)

ORV_GPU_MESA_DIR="$mesa_dir" bash "$here/bench/gpu-cost/build-mesa.sh"
mesa_build="$(ls -d "$mesa_dir"/build-* | sort | tail -1)"
mesa_version="$(cat "$mesa_build/../mesa-"*/VERSION 2>/dev/null | tail -1)"

if [[ ! -f "$build/CMakeCache.txt" ]]; then bash "$here/scripts/build.sh" -DORV_WERROR=ON; fi
nice -n 19 cmake --build "$build" -j"$(nproc)" --target orv_render orv_gpu_drawlog orv_yardstick_draw >/dev/null

logs="${ORV_GPU_LOGS:-}"
if [[ -z $logs ]]; then
  logs="$(mktemp -d)"
  trap 'rm -rf "$logs"' EXIT
fi
mkdir -p "$logs"

# The GL stack from the Mesa build tree: glvnd's libEGL picks the build's vendor library.
cat >"$logs/egl-vendor.json" <<JSON
{ "file_format_version": "1.0.0", "ICD": { "library_path": "$(ls "$mesa_build"/src/egl/libEGL_mesa.so.0* | head -1)" } }
JSON
export __EGL_VENDOR_LIBRARY_FILENAMES="$logs/egl-vendor.json"
export LD_LIBRARY_PATH="$mesa_build/src/egl:$mesa_build/src/gallium/targets/dri${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LIBGL_DRIVERS_PATH="$mesa_build/src/gallium/targets/dri"
# Synchronous debug messages need the threaded context off; a cached shader reports nothing.
export GALLIUM_THREAD=0 MESA_SHADER_CACHE_DISABLE=true
# radeonsi's disassembly (for its instruction counts) comes with its statistics.
export radeonsi_debug_disassembly=true
drawlog="$build/bench/liborv_gpu_drawlog.so"

# A small picture: orv_render scales it to each case's size.
python3 - "$logs/input.png" <<'PY'
import struct, sys, zlib
w, h = 64, 36
rows = b''.join(b'\0' + bytes(v for x in range(w) for v in (x * 4, y * 7, (x * y) & 255, 255)) for y in range(h))
chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
                              + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
PY

# The Style change comes once the instance has drawn for 10 s (300 frames at orv_render's 30 per second);
# the 40 frames after it are listed.
style_at="${ORV_GPU_STYLE_AT:-300}"
# name | size | frames | first frame listed (empty: the last frame only) | parameters
cases=(
  "default|1920x1080|$frames||"
  "person|1920x1080|$frames||Scope=Person"
  "motion|1920x1080|$frames||Motion_Mode=Motion"
  "studio3d|1920x1080|$frames||Studio_3D=1"
  "debris|1920x1080|$frames||Material=Solid"
  "style-change|1920x1080|$((style_at + 40))|$style_at|Style=Fluted V@0,Blocks@${style_at}f"
  "default-4k|3840x2160|$frames||"
)

run_on_device() {
  local device=$1 shim
  local -a env
  if [[ $device =~ ^(navi|polaris|vega|raven|renoir|gfx|tahiti|bonaire|hawaii|fiji|stoney|carrizo|kabini|mullins|rembrandt|vangogh|phoenix|strix) ]]; then
    shim="$mesa_build/src/amd/drm-shim/libamdgpu_noop_drm_shim.so"
    # Statistics of every compile on stderr: the variants radeonsi builds at draw time with uniforms
    # inlined compile on a worker thread, which drops synchronous debug messages; compiling them
    # synchronously puts them inside the draw that asked for them.
    env=(AMDGPU_GPU_ID="$device" AMD_DEBUG=ps,stats radeonsi_sync_compile=true)
  else
    shim="$mesa_build/src/intel/tools/libintel_noop_drm_shim.so"
    env=(INTEL_STUB_GPU_PLATFORM="$device" INTEL_DEBUG=fs)
  fi
  local -a reports=()
  for size in 1920x1080 3840x2160; do
    env "${env[@]}" LD_PRELOAD="$shim:$drawlog" nice -n 19 "$build/bench/orv_yardstick_draw" "$yardstick" \
      "${size%x*}" "${size#*x}" 3 2>"$logs/$device-yardstick-$size.log"
  done
  local case name size count first params
  for case in "${cases[@]}"; do
    IFS='|' read -r name size count first params <<<"$case"
    local -a args=(--frames "$count" --size "$size" --quiet)
    [[ -n $params ]] && args+=(--param "$params")
    env "${env[@]}" LD_PRELOAD="$shim:$drawlog" nice -n 19 "$build/tools/orv_render" "${args[@]}" \
      "$logs/input.png" "$logs/$device-$name.png" 2>"$logs/$device-$name.log" >/dev/null ||
      echo "orv_render failed on $device for $name (log $logs/$device-$name.log)" >&2
    reports+=("$name|$size|$first")
  done
  echo "Mesa $mesa_version, emulated $device, $frames frames per case (the Style change: $((style_at + 40)))"
  echo
  local -a at1080=() at4k=()
  for r in "${reports[@]}"; do
    IFS='|' read -r name size first <<<"$r"
    if [[ $size == 3840x2160 ]]; then at4k+=("$name=$logs/$device-$name.log${first:+:$first}")
    else at1080+=("$name=$logs/$device-$name.log${first:+:$first}"); fi
  done
  python3 "$here/bench/gpu-cost/gpu_cost_report.py" "$device 1920x1080" "$logs/$device-yardstick-1920x1080.log" "${at1080[@]}"
  python3 "$here/bench/gpu-cost/gpu_cost_report.py" "$device 3840x2160" "$logs/$device-yardstick-3840x2160.log" "${at4k[@]}"
}

for device in "${devices[@]}"; do run_on_device "$device"; done
