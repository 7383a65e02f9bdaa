// Small helpers for the pass conventions every section follows.
#pragma once
#include <algorithm>
#include <cmath>

#include <GL/glew.h>

namespace orv {

// A history pass runs cold (warm 0) until its counter has reached 0.
inline float warmFlag(int counter) { return counter < 1 ? 1.0f : 0.0f; }
inline void countDown(int& counter) {
  if (counter > 0) --counter;
}

// Per-frame retention of a motion trail: "Motion_Decay" is given per 1/60 s.
inline float trailDecay(float motionDecay, float frameInterval) {
  const double d = std::clamp(motionDecay, 0.0f, 0.999f);
  return float(std::pow(d, double(60.0f * frameInterval)));
}

inline void setViewport(const GLint v[4]) { glViewport(v[0], v[1], v[2], v[3]); }

}  // namespace orv
