// The glass's drift, wrapped so the shader gets a small offset at any show
// length. The offset (picture heights) is taken modulo a whole number of the
// style's pattern periods along x, the number a power of two that makes the
// period 8 to 16 picture heights: wider than any picture, so no repeat of the
// random cells shows, and small enough for a float to keep the offset to a
// millionth. The shader wraps its cell ids by the same number of cells, so the
// wrapped offset draws exactly the picture the whole one would.
#pragma once

namespace orv {

struct GlassDrift {
  float offset = 0.0f;  // `glassDrift`: picture heights, 0 to the period
  int cells = 1;        // `glassPeriod`: cells per period (a power of two)
  double period = 0.0;  // the wrap, in picture heights
};

// The drift a clock at `seconds` reaches at a steady `drift`: seconds x Drift
// x 0.03, wrapped. `seconds`: the clock's unwrapped seconds; `style`, `size`,
// `drift`: the parameters' values as the shader reads them.
GlassDrift glassDrift(double seconds, float style, float size, float drift);

// The drift as a show plays it: Drift is a speed, so each frame moves the
// glass on from where it is by Drift x 0.03 x the clock's step, and turning
// the knob changes how fast it moves, never where it is. A jump of the clock
// (back, or forward by more than kJumpSeconds: a clip restarted, a timeline
// scrubbed) is a new start, as is the first frame: the glass is put where
// glassDrift has it for that time, so a render that starts there, or a clip
// played again, draws the same frames.
// Held as seconds x Drift x 0.03 plus a phase that each turn of the knob
// moves by what keeps the glass in place, so that while Drift holds the
// offset is glassDrift's to the bit.
class GlassDriftTrack {
 public:
  static constexpr double kJumpSeconds = 1.0;
  GlassDrift next(double seconds, float style, float size, float drift);

 private:
  bool started = false;
  double lastSeconds = 0.0;
  double lastDrift = 0.0;
  double phase = 0.0;  // picture heights, unwrapped: the wrap follows the style and size of each frame
};

}  // namespace orv
