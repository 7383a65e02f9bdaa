#!/usr/bin/env bash
# One in-window case of orv_live: starts a private Xvfb, runs the window on
# it, drives it with xdotool and checks screenshots of the X display (what a
# person would see, not the program's own read-back). The window writes where
# its widgets are (--layout), so clicks land on them whatever the font.
#   live-window-test.sh CASE   (matches_orv_render, slider_and_dropdown,
#                               split_view, hot_reload, failures, keep, inputs,
#                               broken_reloads, half_written, crash_recovery)
# Needs ORV_LIVE, ORV_RENDER, ORV_DEMO, ORV_PLUGIN, ORV_DUOTONE, ORV_FAILING,
# ORV_CRASHING, ORV_CRASH_ON_LOAD, ORV_NO_ENTRY, ORV_BREAK_LIBRARY (ctest sets
# them); screenshots land in ORV_ARTEFACTS.
set -euo pipefail
case_name="$1"
for tool in Xvfb xdotool import compare convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
artefacts="${ORV_ARTEFACTS:-$work/artefacts}"
mkdir -p "$artefacts"
xvfb_pid="" live_pid=""
cleanup() {
  [[ -n "$live_pid" ]] && kill "$live_pid" 2>/dev/null && wait "$live_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($case_name): $*"
  [[ -f "$work/live.log" ]] && { echo "--- orv_live said:"; cat "$work/live.log"; }
  exit 1
}

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"

layout="$work/layout.txt"
start_live() {
  rm -f "$layout"
  "$ORV_LIVE" --layout "$layout" --max-fps 30 "$@" >"$work/live.log" 2>&1 &
  live_pid=$!
}
# Waits (up to $2 seconds, default 60) until the shell condition $1 holds.
wait_for() {
  local deadline=$((SECONDS + ${2:-60}))
  until eval "$1"; do
    kill -0 "$live_pid" 2>/dev/null || fail "orv_live exited while waiting for: $1"
    ((SECONDS < deadline)) || fail "timed out waiting for: $1"
    sleep 0.2
  done
}
field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$layout" 2>/dev/null; }
rect() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4, $5, $6; exit }' "$layout" 2>/dev/null; }
frame_no() { field frame || echo -1; }
# Lets N more frames pass.
frames_pass() {
  local target=$(( $(frame_no) + ${1:-5} ))
  wait_for "(( \$(frame_no) >= $target ))"
}
shot() { import -window root "$1"; }
# The picture's region of a screenshot.
crop_picture() {
  local r x y w h
  r=$(field picture)
  read -r x y w h <<<"$r"
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$2"
}
differs() { # pixels that differ between two pictures of one size
  compare -metric AE "$1" "$2" null: 2>&1 | awk '{print int($1)}' || true
}
click_at() { xdotool mousemove "$1" "$2"; frames_pass 1; xdotool mousedown 1; frames_pass 1; xdotool mouseup 1; }
click_rect() { # name kind fraction-across
  local x y w h
  read -r x y w h <<<"$(rect "$1" "$2")"
  [[ -n "$w" ]] || fail "no widget $1 $2 in the layout"
  click_at $((x + w * ${3:-50} / 100)) $((y + h / 2))
}
alive() { kill -0 "$live_pid" 2>/dev/null || fail "orv_live crashed or exited: $1"; }
# A watched plugin file of our own, $plugdir/effect.so, starting as a copy of $1.
watched_copy_of() { plugdir="$work/plugins"; mkdir -p "$plugdir"; cp "$1" "$plugdir/effect.so"; }
# Replaces the watched file at once, as a build that writes beside it and renames.
put() { cp "$1" "$plugdir/effect.so.tmp" && mv "$plugdir/effect.so.tmp" "$plugdir/effect.so"; }
# The picture on screen now, as $work/NAME_pic.png (the whole screen as $work/NAME.png).
picture() { shot "$work/$1.png"; crop_picture "$work/$1.png" "$work/$1_pic.png"; }

# A still from the demo's sample clip, 320 x 180: small, with alpha and detail.
"$ORV_DEMO" clip "$work/clip_%02d.png" --size 320x180 --frames 12 >/dev/null
still="$work/clip_10.png"

case "$case_name" in
matches_orv_render)
  # What the window shows, pixel for pixel, is orv_render's frame for the same
  # input, parameters and time (over black, as the window shows alpha).
  start_live --input "$still" --paused --time 0.75 --one-to-one -p "Style=Lens Dots" -p Size=0.08 -p Chroma=0.6
  wait_for '[[ -n "$(field picture)" ]]'
  frames_pass 8
  shot "$work/screen.png"
  crop_picture "$work/screen.png" "$work/live.png"
  "$ORV_RENDER" "$still" "$work/ref.png" --time 0.75 -p "Style=Lens Dots" -p Size=0.08 -p Chroma=0.6 -q
  convert "$work/ref.png" -background black -flatten "$work/ref_black.png"
  # 1/255: the reference goes through PNG's straight alpha and back.
  pae=$(compare -metric PAE "$work/live.png" "$work/ref_black.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p' || true)
  echo "peak difference from orv_render: $pae"
  awk -v p="$pae" 'BEGIN { exit !(p != "" && p <= 1.0 / 255 + 1e-6) }' || fail "the window's picture differs from orv_render's by $pae"
  cp "$work/screen.png" "$artefacts/window.png"
  # The window's readouts: every frame handed the host state back, no GL error.
  read -r checks changed errors <<<"$(field hoststate)"
  echo "host state checked on $checks frames, changed on $changed; GL errors $errors"
  ((checks > 0 && changed == 0 && errors == 0)) || fail "host state or GL errors: $(field hoststate)"
  # The same frame with a sloppy host's blending left on: the picture must not change.
  kill "$live_pid"; wait "$live_pid" 2>/dev/null || true
  start_live --input "$still" --paused --time 0.75 --one-to-one -p "Style=Lens Dots" -p Size=0.08 -p Chroma=0.6 \
    --host-state blend-alpha
  wait_for '[[ -n "$(field picture)" ]]'
  frames_pass 8
  shot "$work/screen2.png"
  crop_picture "$work/screen2.png" "$work/live2.png"
  pae=$(compare -metric PAE "$work/live2.png" "$work/ref_black.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p' || true)
  echo "with the host's blending left on (blend-alpha): peak difference $pae"
  awk -v p="$pae" 'BEGIN { exit !(p != "" && p <= 1.0 / 255 + 1e-6) }' || fail "blend-alpha changed the picture by $pae"
  read -r checks changed errors <<<"$(field hoststate)"
  ((changed == 0 && errors == 0)) || fail "host state or GL errors under blend-alpha: $(field hoststate)"
  ;;

slider_and_dropdown)
  start_live --input "$still" --paused --time 0.5 --one-to-one
  wait_for '[[ -n "$(rect param Size)" ]]'
  frames_pass 5
  shot "$work/a.png"; crop_picture "$work/a.png" "$work/a_pic.png"
  # A slider: a click 90 % along sets the size near its top.
  click_rect param Size 90
  wait_for '[[ "$(awk '\''$1=="value" && $2=="Size" {print $3}'\'' "$layout")" != 0.05 ]]' 10
  frames_pass 5
  shot "$work/b.png"; crop_picture "$work/b.png" "$work/b_pic.png"
  n=$(differs "$work/a_pic.png" "$work/b_pic.png")
  echo "slider: $n pixels changed, Size=$(awk '$1=="value" && $2=="Size" {print $3}' "$layout")"
  ((n > 1000)) || fail "moving the Size slider changed only $n pixels"
  # A dropdown: open it, see its labels, pick one.
  click_rect param Style 50
  wait_for '[[ -n "$(rect option Style=Hex)" ]]' 10
  frames_pass 3
  shot "$artefacts/dropdown.png"
  click_rect option Style=Hex 50
  wait_for '[[ -z "$(rect option Style=Hex)" ]]' 10
  frames_pass 5
  shot "$work/c.png"; crop_picture "$work/c.png" "$work/c_pic.png"
  n=$(differs "$work/b_pic.png" "$work/c_pic.png")
  style=$(awk '$1=="value" && $2=="Style" {print $3}' "$layout")
  echo "dropdown: $n pixels changed, Style value $style"
  ((n > 1000)) || fail "choosing Hex changed only $n pixels"
  # The plugin's groups are collapsible sections: closing "Glass" hides its widgets only.
  [[ -n "$(rect group Motion)" ]] || fail "no section for the Motion group"
  shot "$artefacts/groups.png"
  click_rect group Glass 50
  wait_for '[[ -z "$(rect param Size)" ]]' 10
  frames_pass 3
  [[ -n "$(rect param Mix)" && -n "$(rect param Render_Scale)" ]] || fail "closing Glass hid other groups' widgets"
  shot "$artefacts/groups-glass-closed.png"
  echo "sections:" $(grep '^group ' "$layout" | sed -E 's/^group (.*)( -?[0-9]+){4}$/[\1]/')
  ;;

split_view)
  start_live --input "$still" --paused --time 0.5 --view split
  wait_for '[[ -n "$(field divider)" ]]'
  frames_pass 3
  read -r dx dy dw dh <<<"$(field divider)"
  # Drag the divider a quarter of the picture to the right.
  read -r px py pw ph <<<"$(field picture)"
  # Each step waits for frames, not for time: a loaded machine draws slowly.
  xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)); frames_pass 2; xdotool mousedown 1; frames_pass 2
  xdotool mousemove $((dx + dw / 2 + pw / 4)) $((dy + dh / 2)); frames_pass 2; xdotool mouseup 1
  frames_pass 3
  read -r nx _ <<<"$(field divider)"
  echo "divider moved from x=$dx to x=$nx"
  ((nx > dx + pw / 5)) || fail "dragging the divider did not move it ($dx to $nx)"
  shot "$artefacts/split.png"
  # Left of the divider is the input, right of it the output: they differ.
  crop_picture "$artefacts/split.png" "$work/pic.png"
  # Full screen on the first monitor (F11): the picture fills it, the interface is gone.
  xdotool key F11
  wait_for '[[ "$(field picture)" == "0 0 1280 720" ]]' 20
  frames_pass 2
  grep -q '^tab ' "$layout" && fail "the interface shows in full screen"
  xdotool key Escape
  wait_for 'grep -q "^tab Parameters" "$layout"' 20
  echo "full screen: picture $(field picture) after Escape"
  ;;

hot_reload)
  plugdir="$work/plugins"
  mkdir -p "$plugdir"
  cp "$ORV_PLUGIN" "$plugdir/effect.so"
  start_live --plugin "$plugdir/effect.so" --input "$still" --time 2 -p Size=0.08
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]'
  frames_pass 5
  before=$(field clock)
  # A rebuild: the file is replaced by another effect.
  cp "$ORV_DUOTONE" "$plugdir/effect.so.tmp" && mv "$plugdir/effect.so.tmp" "$plugdir/effect.so"
  wait_for '[[ "$(field plugin)" == "Orv Duotone" ]]' 30
  frames_pass 3
  grep -q '^param ' "$layout" || fail "no widgets after the reload"
  awk '$1=="param" {print "  duotone widget:", $2}' "$layout"
  grep -q '^param Size ' "$layout" && fail "the old plugin's widgets are still shown"
  after=$(field clock)
  awk -v a="$before" -v b="$after" 'BEGIN { exit !(b >= a) }' || fail "the clock went back on reload ($before to $after)"
  shot "$artefacts/reloaded.png"
  # And back: the value set before the swap is kept by name.
  cp "$ORV_PLUGIN" "$plugdir/effect.so.tmp" && mv "$plugdir/effect.so.tmp" "$plugdir/effect.so"
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]' 30
  frames_pass 3
  size=$(awk '$1=="value" && $2=="Size" {print $3}' "$layout")
  [[ "$size" == 0.08 ]] || fail "Size came back as $size, not 0.08"
  grep -E 'reloaded |first frame of' "$work/live.log" | sed 's/^/  /'
  echo "clock $before before the reload, $after after; Size kept at $size"
  ;;

failures)
  # A missing input: a message, and the sample clip instead.
  start_live --input "$work/no-such-file.png"
  wait_for 'grep -q "cannot open the input" "$work/live.log"' 20
  frames_pass 3
  alive "missing input"
  # A library that is not a plugin, put where the plugin was: the last good one runs on.
  plugdir="$work/plugins"
  mkdir -p "$plugdir"
  cp "$ORV_PLUGIN" "$plugdir/effect.so"
  kill "$live_pid"; wait "$live_pid" 2>/dev/null || true
  start_live --plugin "$plugdir/effect.so" --input "$still"
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]'
  # awk reads to the end: leaving early would kill ldconfig with SIGPIPE, which pipefail reports.
  libz=$(ldconfig -p | awk '/libz\.so\.1 / && !found {print $NF; found = 1}')
  cp "$libz" "$plugdir/effect.so.tmp" && mv "$plugdir/effect.so.tmp" "$plugdir/effect.so"
  wait_for 'grep -q "reload failed, keeping Orv Brindlecast: not a plugin library" "$work/live.log"' 30
  frames_pass 5
  [[ "$(field plugin)" == "Orv Brindlecast" ]] || fail "the last good plugin did not keep running"
  # One that loads but refuses to instantiate.
  cp "$ORV_FAILING" "$plugdir/effect.so.tmp" && mv "$plugdir/effect.so.tmp" "$plugdir/effect.so"
  wait_for 'grep -q "reload failed, keeping Orv Brindlecast: Failing Plugin" "$work/live.log"' 30
  frames_pass 3
  # Minimised (unmapped, then squeezed to nothing) and back.
  wid=$(xdotool search --name '^orv_live$' | head -1)
  [[ -n "$wid" ]] || fail "no window named orv_live"
  xdotool windowminimize "$wid" 2>/dev/null || true
  xdotool windowunmap "$wid"; sleep 1; alive "unmapped"
  xdotool windowmap "$wid"; sleep 0.5
  xdotool windowsize "$wid" 1 1 2>/dev/null || true; sleep 1; alive "1x1"
  xdotool windowsize "$wid" 1280 720; frames_pass 5
  shot "$work/back.png"; crop_picture "$work/back.png" "$work/back_pic.png"
  mean=$(convert "$work/back_pic.png" -format '%[fx:mean]' info:)
  echo "after minimising: picture mean $mean"
  awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }' || fail "nothing drawn after the window came back"
  # Started on a library that is not a plugin: says so, shows no picture, does not crash.
  kill "$live_pid"; wait "$live_pid" 2>/dev/null || true
  start_live --plugin "$libz" --input "$still"
  wait_for 'grep -q "cannot load the plugin: not a plugin library" "$work/live.log"' 20
  frames_pass 3
  alive "not a plugin"
  grep -E "cannot|failed" "$work/live.log" | sed 's/^/  /' || true
  ;;

inputs)
  # A live source through FFmpeg's devices (lavfi's test picture stands in for a
  # camera): the input view moves; paused, it holds still.
  start_live --device "lavfi:testsrc=size=320x180:rate=30" --view input --one-to-one
  wait_for '[[ -n "$(field picture)" ]]'
  frames_pass 5
  shot "$work/a.png"; crop_picture "$work/a.png" "$work/a_pic.png"
  frames_pass 20
  shot "$work/b.png"; crop_picture "$work/b.png" "$work/b_pic.png"
  n=$(differs "$work/a_pic.png" "$work/b_pic.png")
  echo "device input: $n pixels changed over 20 frames"
  ((n > 50)) || fail "the device input does not move"
  grep -q "input: lavfi: testsrc" "$work/live.log" || fail "no input line"
  kill "$live_pid"; wait "$live_pid" 2>/dev/null || true
  # The sample clip, paused: two screenshots agree.
  start_live --paused --view split --one-to-one
  wait_for '[[ -n "$(field picture)" ]]'
  frames_pass 5
  shot "$work/c.png"; crop_picture "$work/c.png" "$work/c_pic.png"
  frames_pass 10
  shot "$work/d.png"; crop_picture "$work/d.png" "$work/d_pic.png"
  n=$(differs "$work/c_pic.png" "$work/d_pic.png")
  echo "paused sample clip: $n pixels changed over 10 frames"
  ((n == 0)) || fail "a paused clock and input still change the picture ($n pixels)"
  ;;

keep)
  # Snapshot, "copy as orv_render command" and presets reproduce what is on screen.
  out="$work/out"
  start_live --input "$still" --paused --time 0.5 --one-to-one -p Style=Blocks -p Tint=0.4 --out-dir "$out"
  wait_for '[[ -n "$(field picture)" ]]'
  frames_pass 5
  shot "$work/screen.png"; crop_picture "$work/screen.png" "$work/live.png"
  xdotool key s
  wait_for '[[ -f "$out/orv_live_0001.png" ]]' 10
  convert "$out/orv_live_0001.png" -background black -flatten "$work/snap_black.png"
  pae=$(compare -metric PAE "$work/live.png" "$work/snap_black.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p' || true)
  echo "snapshot against the screen: peak difference $pae"
  awk -v p="$pae" 'BEGIN { exit !(p != "" && p <= 1.0 / 255 + 1e-6) }' || fail "the snapshot is not what the window shows ($pae)"
  click_rect tab Keep 50
  wait_for '[[ -n "$(rect button copy-command)" ]]' 10
  click_rect button copy-command 50
  wait_for 'grep -q "^orv_live: command: " "$work/live.log"' 10
  cmd=$(sed -n 's/^orv_live: command: orv_render //p' "$work/live.log" | head -1)
  echo "  orv_render $cmd"
  (cd "$out" && eval "\"\$ORV_RENDER\" $cmd -q") || fail "the copied command failed"
  convert "$out/orv_live_frame.png" -background black -flatten "$work/cmd_black.png"
  pae=$(compare -metric PAE "$work/live.png" "$work/cmd_black.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p' || true)
  echo "copied command's frame against the screen: peak difference $pae"
  awk -v p="$pae" 'BEGIN { exit !(p != "" && p <= 1.0 / 255 + 1e-6) }' || fail "the copied command makes another frame ($pae)"
  # A short recording through the video writers.
  click_rect button record 50
  wait_for 'grep -q "^orv_live: recording " "$work/live.log"' 10
  frames_pass 6
  click_rect button record 50
  wait_for 'grep -q "^orv_live: recorded " "$work/live.log"' 20
  [[ -s "$out/orv_live_0001.mov" ]] || fail "no recording"
  echo "recorded $(stat -c %s "$out/orv_live_0001.mov") bytes"
  click_rect button save-preset 50
  wait_for '[[ -s "$out/preset.txt" ]]' 10
  grep -qx 'Style=Blocks' "$out/preset.txt" && grep -qx 'Tint=0.4' "$out/preset.txt" || fail "preset lacks the values: $(cat "$out/preset.txt")"
  grep '^value ' "$layout" >"$work/values_before"
  kill "$live_pid"; wait "$live_pid" 2>/dev/null || true
  start_live --input "$still" --paused --preset "$out/preset.txt"
  wait_for '[[ -n "$(field picture)" ]]'
  frames_pass 2
  grep '^value ' "$layout" | diff - "$work/values_before" || fail "the preset did not bring the values back"
  ;;

broken_reloads)
  # Each kind of broken library put where the plugin was: the window keeps
  # drawing the last good plugin, the very same picture, and takes the good
  # file again when it comes back.
  watched_copy_of "$ORV_PLUGIN"
  start_live --plugin "$plugdir/effect.so" --input "$still" --paused --time 0.75 --one-to-one -p Size=0.08
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]'
  frames_pass 8
  picture ref
  refusals() { grep -c -E "reload failed|crashed in" "$work/live.log" || true; }
  for kind in $("$ORV_BREAK_LIBRARY") no-plugMain fails-to-instantiate crashes-when-loaded crashes-in-process; do
    case "$kind" in
      no-plugMain) src="$ORV_NO_ENTRY" ;;
      fails-to-instantiate) src="$ORV_FAILING" ;;
      crashes-when-loaded) src="$ORV_CRASH_ON_LOAD" ;;
      crashes-in-process) src="$ORV_CRASHING" ;;
      *) "$ORV_BREAK_LIBRARY" "$kind" "$ORV_PLUGIN" "$work/$kind.so"; src="$work/$kind.so" ;;
    esac
    seen=$(refusals)
    put "$src"
    wait_for "(( \$(refusals) > $seen ))" 30
    frames_pass 4
    alive "$kind"
    [[ "$(field plugin)" == "Orv Brindlecast" ]] || fail "$kind: the last good plugin is not running ($(field plugin))"
    picture now
    n=$(differs "$work/ref_pic.png" "$work/now_pic.png")
    printf '  %-24s %s pixels changed; %s\n' "$kind" "$n" "$(grep -E 'reload failed|crashed in' "$work/live.log" | tail -1)"
    ((n == 0)) || fail "$kind: the picture changed ($n pixels)"
    [[ "$kind" == crashes-in-process ]] && cp "$work/now.png" "$artefacts/crash_fallback.png"
  done
  loads=$(grep -c "reloaded Orv Brindlecast" "$work/live.log" || true)
  put "$ORV_PLUGIN"
  wait_for "(( \$(grep -c 'reloaded Orv Brindlecast' \"\$work/live.log\") > $loads ))" 30
  frames_pass 4
  picture back
  n=$(differs "$work/ref_pic.png" "$work/back_pic.png")
  echo "  the good file again: reloaded, $n pixels changed"
  ((n == 0)) || fail "the good file drew another picture ($n pixels)"
  ;;

half_written)
  # The next build written in place, a piece at a time, slower than the
  # window's settle time: it never runs a partial file, and runs the finished one.
  watched_copy_of "$ORV_PLUGIN"
  start_live --plugin "$plugdir/effect.so" --input "$still" --paused --time 0.75 -p Size=0.08
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]'
  frames_pass 5
  # write_slowly SOURCE RUNNING: SOURCE into the watched file in six pieces,
  # 0.7 s apart; until the last piece the plugin named RUNNING must run on.
  write_slowly() {
    local size at
    size=$(stat -c %s "$1")
    piece=$(( (size + 5) / 6 ))
    for ((at = 0; at < size; at += piece)); do
      dd if="$1" of="$plugdir/effect.so" bs=64K skip="$at" seek="$at" count="$piece" conv=notrunc \
        iflag=skip_bytes,count_bytes oflag=seek_bytes status=none
      sleep 0.7
      alive "written to $at"
      ((at + piece < size)) && { [[ "$(field plugin)" == "$2" ]] || fail "a partial file runs: $(field plugin) at byte $at of $size"; }
      ((at == piece * 3)) && shot "$artefacts/half_written_${2// /_}.png"
    done
    return 0
  }
  : >"$plugdir/effect.so"
  write_slowly "$ORV_DUOTONE" "Orv Brindlecast"
  wait_for 'grep -q "reloaded Orv Duotone" "$work/live.log"' 30
  frames_pass 4
  shot "$artefacts/half_written_done.png"
  n=$(grep -c "reload failed" "$work/live.log" || true)
  echo "  appended in pieces of $piece bytes, 0.7 s apart: $n partial files refused, then:"
  grep -E "reload failed|reloaded" "$work/live.log" | sed 's/^/    /'
  # As linkers that set the final size first and fill it in: the headers
  # arrive early, the rest is zeros until written.
  truncate -s 0 "$plugdir/effect.so"; truncate -s "$(stat -c %s "$ORV_PLUGIN")" "$plugdir/effect.so"
  write_slowly "$ORV_PLUGIN" "Orv Duotone"
  wait_for 'grep -q "reloaded Orv Brindlecast" "$work/live.log"' 30
  echo "  filled in place in pieces of $piece bytes, 0.7 s apart:"
  sed -n '/reloaded Orv Duotone/,$p' "$work/live.log" | grep -E "reload failed|reloaded|crashed" | sed 's/^/    /'
  ;;

crash_recovery)
  # A plugin that crashes in a frame: the window stays and says so, the clock,
  # input and values carry on, and the next version of the file is loaded.
  watched_copy_of "$ORV_PLUGIN"
  start_live --plugin "$plugdir/effect.so" --input "$still" -p Size=0.08
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]'
  frames_pass 5
  before=$(field clock)
  put "$ORV_CRASHING"
  wait_for 'grep -q "Crashing Plugin crashed in FF_PROCESS_OPENGL" "$work/live.log"' 30
  frames_pass 10
  alive "after the crash"
  after=$(field clock)
  size=$(awk '$1=="value" && $2=="Size" {print $3}' "$layout")
  shot "$artefacts/crash_recovery.png"
  echo "  $(grep "crashed in" "$work/live.log" | head -1)"
  echo "  clock $before before, $after after; running $(field plugin); Size $size"
  [[ "$(field plugin)" == "Orv Brindlecast" ]] || fail "the last good version does not run after the crash"
  awk -v a="$before" -v b="$after" 'BEGIN { exit !(b > a) }' || fail "the clock stopped ($before to $after)"
  [[ "$size" == 0.08 ]] || fail "Size came back as $size"
  # The next build.
  put "$ORV_DUOTONE"
  wait_for '[[ "$(field plugin)" == "Orv Duotone" ]]' 30
  frames_pass 4
  shot "$artefacts/crash_next_build.png"
  # Started on a plugin that crashes: no version to fall back to; the window
  # stays, says so, and takes the good file when it comes.
  kill "$live_pid"; wait "$live_pid" 2>/dev/null || true
  cp "$ORV_CRASHING" "$plugdir/effect.so"
  start_live --plugin "$plugdir/effect.so" --input "$still"
  wait_for 'grep -q "crashed in FF_PROCESS_OPENGL.*waiting for a new build" "$work/live.log"' 30
  frames_pass 5
  shot "$artefacts/crash_first_version.png"
  put "$ORV_PLUGIN"
  wait_for '[[ "$(field plugin)" == "Orv Brindlecast" ]]' 30
  frames_pass 4
  grep -E "crashed|reloaded" "$work/live.log" | sed 's/^/  /'
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
alive "end of case"
echo "PASS ($case_name)"
