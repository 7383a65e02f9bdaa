#!/usr/bin/env bash
# Renders the benchmark's picture set (orv_frame_bench --renders) on another
# GL implementation of Mesa and compares it with llvmpipe's, failing when a
# case differs by more than 2/255 in more than 2 pixels or by more than
# 32/255 anywhere (orv_frame_bench --compare --tolerance 2,2,32):
#   zink      Mesa's GL on Vulkan, over lavapipe (mesa-vulkan-drivers): all
#             18 cases, as the stand-in for GPU drivers;
#   softpipe  Mesa's reference rasteriser at GL 4.1, about 4 s a frame at
#             160 x 90: four cases (Fluted V, Blocks, Diamond, Hex with Studio
#             3D and motion reveal), 5 frames each, at default settings, so
#             Inertia moves the glass by the optical-flow field. The analysis
#             passes weigh their reads of the input in float and fetch whole
#             texels, so the field differs between the drivers only where a
#             half float rounds the other way.
# Both also run orv_render --check on that driver first.
# Usage: scripts/run-driver-tests.sh zink|softpipe
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_BUILD_DIR:-$here/build}"
driver="${1:?usage: run-driver-tests.sh zink|softpipe}"

subset=()
case "$driver" in
  zink)
    bash "$here/scripts/install-deps.sh" mesa-vulkan-drivers
    runtime="$(mktemp -d)"  # private, 0700: the Vulkan loader wants one
    chmod 700 "$runtime"
    env_driver=(XDG_RUNTIME_DIR="$runtime" LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink)
    expect="zink"
    ;;
  softpipe)
    bash "$here/scripts/install-deps.sh"
    runtime="$(mktemp -d)"
    env_driver=(GALLIUM_DRIVER=softpipe MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410)
    expect="softpipe"
    subset=(--cases 0,2,4,15 --frames 5)
    ;;
  *)
    echo "unknown driver: $driver (zink or softpipe)" >&2
    exit 2
    ;;
esac
trap 'rm -rf "$runtime"' EXIT

if [[ ! -f "$build/CMakeCache.txt" ]]; then bash "$here/scripts/build.sh" -DORV_WERROR=ON; fi
cmake --build "$build" -j"$(nproc)" --target OrvBrindlecast orv_frame_bench orv_render >/dev/null

check="$(env "${env_driver[@]}" "$build/tools/orv_render" --check --size 160x90 2>&1)" || {
  echo "$check"
  echo "orv_render --check fails on $driver"
  exit 1
}
echo "$check" | grep -E '^(OpenGL|GL errors|result)'
if ! echo "$check" | grep -q "^OpenGL .*$expect"; then
  echo "the context is not $driver"
  exit 1
fi

# The pass-time lines the benchmark asks the plugin for go to standard error.
"$build/bench/orv_frame_bench" --renders "$runtime/llvmpipe.bin" "${subset[@]}" 2>/dev/null
env "${env_driver[@]}" "$build/bench/orv_frame_bench" --renders "$runtime/$driver.bin" "${subset[@]}" 2>/dev/null
"$build/bench/orv_frame_bench" --compare "$runtime/llvmpipe.bin" "$runtime/$driver.bin" "${subset[@]}" \
  --tolerance 2,2,32
