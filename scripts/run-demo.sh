#!/usr/bin/env bash
# The main job: installs what is missing, builds the plugin and the renderer,
# and renders the sample clip through every glass style and a few framework
# features into out/ (brindlecast.png: the contact sheet, brindlecast.mp4:
# the same grid as a video, stills/: one picture per render).
# With --docs it also copies the contact sheet and the stills into docs/images/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
build="${ORV_BUILD_DIR:-$here/build}"
ORV_BUILD_DIR="$build" bash "$here/scripts/build.sh"
mkdir -p "$here/out"
bash "$here/tools/demo/demo.sh" "$build" "$here/out"
if [[ "${1:-}" == "--docs" ]]; then
  mkdir -p "$here/docs/images/stills"
  cp "$here/out/brindlecast.png" "$here/docs/images/contact-sheet.png"
  cp "$here/out/stills/"*.png "$here/docs/images/stills/"
  echo "copied the contact sheet and stills into docs/images/"
fi
