// The optional performance log: per-instance frame statistics appended to
// "perf.log" every 5 s while FX_PERF is set or a "perf_on" marker exists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Separator of the platform's paths; every candidate folder ends with it.
#if defined(_WIN32)
inline constexpr char kPerfPathSeparator = '\\';
using WidePath = std::wstring;
#else
inline constexpr char kPerfPathSeparator = '/';
using WidePath = std::u16string;
#endif

// The process-wide candidate log folders, in the order they are searched:
// documents folder, OneDrive, USERPROFILE, PUBLIC (each + Documents/OrvFX).
// Built on the first call, and again on later calls while it is still empty.
std::vector<std::string> perfFolders();

// UTF-8 path to UTF-16; text that is not valid UTF-8 is taken in the system's
// ANSI code page instead (Latin-1 on POSIX, where no such code page exists).
WidePath toWidePath(const std::string& text);

}  // namespace orv
