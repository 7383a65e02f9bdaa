#!/usr/bin/env bash
# The main job: installs what is missing, builds the plugin and renders a
# picture through it with our headless host.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
ORV_BUILD_DIR="${ORV_BUILD_DIR:-$here/build}" bash "$here/scripts/build.sh"
mkdir -p "$here/out"
"${ORV_BUILD_DIR:-$here/build}/tools/orv_render" "$here/out/brindlecast.png" 640 360
