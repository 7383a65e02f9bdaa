#!/usr/bin/env bash
# Renders the parameter guide's pictures: for each of the 26 parameters a strip
# of small stills of the sample clip (the demo's) across the parameter's range,
# or one still per option label, written to docs/images/parameters/NAME.png.
# Every still is an ordinary orv_render command line (printed as it runs).
# Parameters that act on a person or on motion get the settings that show them,
# and the whole clip up to the shown frame, so the fields have settled.
#
# usage: scripts/make-parameter-guide.sh [BUILD_DIR]   (default: build/, built first)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh" optipng
build="${1:-}"
if [[ -z "$build" ]]; then
  build="$here/build"
  cmake --build "$build" -j2 --target orv_render orv_demo > /dev/null
fi
render="$build/tools/orv_render"
demo="$build/tools/orv_demo"
out="$here/docs/images/parameters"
work="$(mktemp -d /tmp/orv-guide.XXXXXX)"
trap 'rm -rf "$work"' EXIT

SIZE=160x90
GLASS=(-p Size=0.1)  # default ribs are under 5 pixels wide at this size; these show at 9
FPS=24
SHOW=26  # the frame shown, as on the demo's contact sheet: the figure moving left, debris in the air

mkdir -p "$work/full"
"$demo" clip "$work/full/frame_%04d.png" --size "$SIZE" --frames $((SHOW + 1)) --fps "$FPS" > /dev/null
# The glass alone needs no history: the last five frames are enough.
mkdir -p "$work/short"
for f in $(ls "$work/full" | sort | tail -5); do cp "$work/full/$f" "$work/short/"; done

rm -rf "$out"
mkdir -p "$out"
start=$(date +%s)
count=0
# strip PARAM short|full [-p SETTING]... -- VALUE[|CAPTION]...
# One still per VALUE (a number or an option label), captioned with CAPTION or the value.
strip() {
  local param="$1" clip="$2"
  shift 2
  local -a base=()
  while [[ "$1" != "--" ]]; do base+=("$1"); shift; done
  shift
  local slug
  slug="$(tr 'A-Z' 'a-z' <<<"$param")"
  local -a tiles=()
  local i=0 value caption
  for item in "$@"; do
    value="${item%%|*}"
    caption="${item#*|}"
    mkdir -p "$work/$slug/t$i"
    echo "orv_render $clip/frame_%04d.png $slug/t$i/frame_%04d.png --fps $FPS ${base[*]} -p \"$param=$value\""
    "$render" "$work/$clip/frame_%04d.png" "$work/$slug/t$i/frame_%04d.png" --fps "$FPS" -q "${base[@]}" \
      -p "$param=$value"
    tiles+=("t$i=$caption")
    i=$((i + 1))
  done
  # Five or fewer in a row; more (the option lists) in two rows.
  local columns=$(( $# <= 5 ? $# : ($# + 1) / 2 ))
  "$demo" sheet --dir "$work/$slug" --frame 9999 --sheet "$out/$slug.png" --columns "$columns" "${tiles[@]}" > /dev/null
  count=$((count + 1))
}

person=(-p "Scope=Person")
motion=(-p "Motion_Mode=Motion" -p "Motion_Sens=0.8" -p "Style=Lens Dots")

# Glass
strip Style short -- "Fluted V" "Fluted H" Blocks Pixel Diamond "Lens Dots" Wave Hex
strip Size short -- 0.005 0.02 0.05 0.1 0.2
strip Refract short "${GLASS[@]}" -- 0 0.5 1 1.5 2
strip Magnify short "${GLASS[@]}" -- 0 0.25 0.5 0.75 1
strip Edges short "${GLASS[@]}" -- 0 0.25 0.5 0.75 1
strip Frost short "${GLASS[@]}" -- 0 0.25 0.5 0.75 1
strip Chroma short "${GLASS[@]}" -p Frost=0 -- 0 0.25 0.5 0.75 1
strip Tint short "${GLASS[@]}" -- 0 0.25 0.5 0.75 1
# Drift moves the glass over time: each still is the clip at 3 s, the ribs slid by Drift x 0.09 picture heights (3/4 of a rib at 1).
strip Drift short -p "Style=Wave" -p Size=0.12 --time 3 -- 0 0.25 0.5 0.75 1
strip Volume_3D full "${person[@]}" -p "Style=Blocks" -- 0 0.25 0.5 0.75 1
strip Mix short "${GLASS[@]}" -- 0 0.25 0.5 0.75 1
# The framework's block
strip Motion_Mode full -p "Motion_Sens=0.8" -p "Style=Lens Dots" -- "No Motion" Motion
strip Motion full "${motion[@]}" -- 0 0.25 0.5 0.75 1
strip Motion_Sens full -p "Motion_Mode=Motion" -p "Style=Lens Dots" -- 0 0.25 0.5 0.75 1
strip Motion_Decay full "${motion[@]}" -- 0 0.5 0.8 0.92 0.99
strip Studio_3D full "${person[@]}" -p "Style=Blocks" -- 0 0.25 0.5 0.75 1
strip Debris full "${person[@]}" -p "Style=Hex" -p "Material=Sparks" -- 0 0.25 0.5 0.75 1
strip Collide full "${person[@]}" -p "Material=Fragment" -p Debris=1 -- 0 0.25 0.5 0.75 1
strip Ground full "${person[@]}" -p "Material=Fragment" -p Debris=1 -- 0 0.25 0.5 0.75 1
strip Material full "${person[@]}" -p Debris=1 -- None Auto Fragment Solid "Leaf Paper" Water Viscous "Gas Fire" \
  Light Sparks "Sand Dust" Digital
strip Edge_Smooth full "${person[@]}" -p Studio_3D=1 -- 0 0.25 0.5 0.75 1
strip Inertia full "${person[@]}" -p "Style=Fluted V" -p Size=0.08 -- 0 0.5 1 1.5 2
strip Scope full -p Studio_3D=1 -p "Style=Blocks" -- "Full Frame" Person
strip Mask_Source full "${person[@]}" -p Studio_3D=1 -p "Style=Blocks" -- "Alpha (OrvAlpha)|Alpha" "Luma Key"
strip Luma_Key full "${person[@]}" -p Studio_3D=1 -p "Style=Blocks" -p "Mask_Source=Luma Key" -- 0 0.25 0.5 0.75 1
strip Render_Scale short -p "Style=Pixel" -- Auto Full 75% 50%

optipng -quiet -o2 "$out"/*.png
echo "wrote $count strips to docs/images/parameters/ in $(( $(date +%s) - start )) s ($(du -ch "$out"/*.png | tail -1 | cut -f1))"
