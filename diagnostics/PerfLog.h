// The optional performance log: per-instance frame statistics appended to
// "perf.log" every 5 s while FX_PERF is set or a "perf_on" marker exists.
#pragma once
#include <cstdint>
#include <string>

#include <GL/glew.h>

namespace orv {

struct PerfLogState {
  bool on = false;
  bool queriesMade = false;
  GLuint queries[8] = {};
  bool pending[4] = {};
  std::int32_t slot = 0;
  double nextCheck = 0.0;
  double nextLog = 0.0;
  double windowStart = 0.0;
  double cpuStart = 0.0;
  double cpuTotal = 0.0, cpuMax = 0.0;
  double gpuTotal = 0.0, gpuMax = 0.0;
  std::int32_t frames = 0;
  std::int32_t gpuSamples = 0;
  std::string folder;
};

void perfBeginFrame(PerfLogState& state);
void perfEndFrame(PerfLogState& state, std::int32_t width, std::int32_t height, float renderScale);
// GL teardown: deletes the queries if they exist.
void perfReleaseGl(PerfLogState& state);

}  // namespace orv
