#include "effects/glass/GlassDrift.h"

#include <algorithm>
#include <cmath>

namespace orv {
namespace {

// `distance` (picture heights) wrapped by the style's period.
GlassDrift wrapped(double distance, float style, float size) {
  // The cell sizes in float, as the shader computes them.
  const int st = int(style + 0.5f);
  const float cs = std::max(size, 0.004f);
  double cell = cs;                                      // ribs, waves, blocks, lens dots, hex columns
  if (st == 3) cell = double(cs * 0.45f);                // pixel glass
  if (st == 4) cell = double(cs) / double(0.70710678f);  // diamonds: a cell's diagonal along x
  GlassDrift g;
  while (double(g.cells) * cell < 8.0 && g.cells < (1 << 22)) g.cells *= 2;
  const double period = double(g.cells) * cell;
  g.period = period;
  double offset = std::fmod(distance, period);
  if (!(offset >= 0.0)) offset = offset < 0.0 ? offset + period : 0.0;  // negative clocks, NaN
  g.offset = float(offset);
  if (double(g.offset) >= period) g.offset = 0.0f;  // rounded up onto the period itself
  return g;
}

}  // namespace

GlassDrift glassDrift(double seconds, float style, float size, float drift) {
  return wrapped(seconds * double(drift) * 0.03, style, size);
}

GlassDrift GlassDriftTrack::next(double seconds, float style, float size, float drift) {
  const double step = seconds - lastSeconds;
  const double d = double(drift);
  if (!started || !(step >= 0.0) || step > kJumpSeconds)
    phase = 0.0;  // a new start
  else if (d != lastDrift)
    phase += lastSeconds * (lastDrift - d) * 0.03;  // where the last frame had it, at the new speed
  if (!std::isfinite(phase)) phase = 0.0;  // a Drift that is not a number
  started = true;
  lastSeconds = seconds;
  lastDrift = d;
  return wrapped(seconds * d * 0.03 + phase, style, size);
}

}  // namespace orv
