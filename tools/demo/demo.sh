#!/usr/bin/env bash
# The demo: makes the sample clip, renders it with orv_render through each of
# the eight glass styles and a few framework features, and lays the renders
# out as a captioned contact sheet (PNG), a grid video (MP4) and one still per
# render. Every render is an ordinary orv_render command line: copy one to try
# a setting on your own footage.
#
# usage: tools/demo/demo.sh BUILD_DIR OUT_DIR
set -euo pipefail
build="$1"
out="$2"
render="$build/tools/orv_render"
demo="$build/tools/orv_demo"
work="$out/demo"

FRAMES=36   # 1.5 s at 24 fps: the figure swings right, back across and home
FPS=24
SIZE=320x180
SHOW=26     # the frame on the contact sheet and in the stills: the figure moving left, debris in the air

rm -rf "$work"
mkdir -p "$work/sample"
"$demo" clip "$work/sample/frame_%04d.png" --size "$SIZE" --frames "$FRAMES" --fps "$FPS"

tiles=("sample=Sample clip")
variant() {  # SLUG LABEL orv_render-options...
  local slug="$1" label="$2"
  shift 2
  mkdir -p "$work/$slug"
  echo "== $label: orv_render sample $slug $*"
  "$render" "$work/sample/frame_%04d.png" "$work/$slug/frame_%04d.png" --fps "$FPS" "$@"
  tiles+=("$slug=$label")
}

start=$(date +%s)
variant fluted_v  "Fluted V"  -p "Style=Fluted V"
variant fluted_h  "Fluted H"  -p "Style=Fluted H"
variant blocks    "Blocks"    -p "Style=Blocks"
variant pixel     "Pixel"     -p "Style=Pixel"
variant diamond   "Diamond"   -p "Style=Diamond"
variant lens_dots "Lens Dots" -p "Style=Lens Dots"
variant wave      "Wave"      -p "Style=Wave"
variant hex       "Hex"       -p "Style=Hex"
# Framework features; "Person" scope makes the alpha the figure's mask.
variant studio_3d     "Studio 3D"        -p "Style=Blocks" -p "Scope=Person" -p Studio_3D=1 -p Volume_3D=0.7
variant debris_sparks "Debris: Sparks"   -p "Style=Hex" -p "Scope=Person" -p "Material=Sparks" -p Debris=1
variant debris_frag   "Debris: Fragment" -p "Style=Diamond" -p "Scope=Person" -p "Material=Fragment" -p Debris=0.8
variant motion_reveal "Motion reveal"    -p "Style=Lens Dots" -p "Motion_Mode=Motion" -p Motion_Sens=0.8
variant inertia       "Inertia 2"        -p "Style=Fluted V" -p "Scope=Person" -p Inertia=2 -p Size=0.08
variant drift         "Drift+Size ramp"  -p "Style=Wave" -p Drift=0..1 -p "Size=0.02..0.12"
variant render_scale  "Render 50%"       -p "Style=Pixel" -p "Render_Scale=50%"
echo "rendered $(( ${#tiles[@]} - 1 )) variants in $(( $(date +%s) - start )) s"

"$demo" sheet --dir "$work" --frame "$SHOW" --fps "$FPS" --columns 4 \
  --sheet "$out/brindlecast.png" --video "$out/brindlecast.mp4" --stills "$out/stills" "${tiles[@]}"
