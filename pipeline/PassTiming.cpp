#include "pipeline/PassTiming.h"

#include <cstdio>

#include <GL/glew.h>

#include "kit/os/OS.h"

namespace orv {

namespace {

constexpr int kSections = 8;

// Process-wide: every instance times into the same slots, on the host's one
// render thread, so no lock.
struct PassTimingState {
  bool enabled = false;
  bool queriesMade = false;
  void* context = nullptr;  // query names belong to the context they were made on
  GLuint names[kSections] = {};
  bool used[kSections] = {};
  double accumulatedMs[kSections] = {};
  std::int32_t openSection = -1;
  std::uint32_t reportCount = 0;
};

PassTimingState freshState() {
  PassTimingState s;
  s.enabled = os::envPresent("FX_PASS_TIMES");
  return s;
}

// Read once when the module loads.
PassTimingState gTiming = freshState();

void closeOpenSection() {
  if (gTiming.openSection < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  gTiming.openSection = -1;
}

}  // namespace

void beginPassTiming(int section) {
  if (!gTiming.enabled) return;
  if (section < 0 || section >= kSections) return;
  // A host that moves us to a new context gets new queries there; the old
  // names belong to the old context and would raise errors in the new one.
  void* context = os::currentGLContext();
  if (!gTiming.queriesMade || context != gTiming.context) {
    glGenQueries(kSections, gTiming.names);
    gTiming.queriesMade = true;
    gTiming.context = context;
    for (bool& u : gTiming.used) u = false;
  }
  closeOpenSection();
  glBeginQuery(GL_TIME_ELAPSED, gTiming.names[section]);
  gTiming.used[section] = true;
  gTiming.openSection = section;
}

void reportPassTiming() {
  if (!gTiming.enabled) return;
  closeOpenSection();
  for (int k = 0; k < kSections; ++k) {
    if (!gTiming.used[k]) continue;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(gTiming.names[k], GL_QUERY_RESULT, &ns);
    gTiming.accumulatedMs[k] += double(ns) / 1000000.0;
    gTiming.used[k] = false;
  }
  gTiming.reportCount += 1;
  if (gTiming.reportCount % 30 != 0) return;
  const double* a = gTiming.accumulatedMs;
  std::fprintf(stderr, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
               a[0] / 30, a[1] / 30, a[2] / 30, a[3] / 30, a[4] / 30, a[5] / 30, a[6] / 30, a[7] / 30);
  for (double& v : gTiming.accumulatedMs) v = 0.0;
}

void resetPassTimingForTest() { gTiming = freshState(); }

PassTimingSnapshot passTimingSnapshot() {
  return {gTiming.enabled, gTiming.queriesMade, gTiming.openSection, gTiming.reportCount};
}

}  // namespace orv
