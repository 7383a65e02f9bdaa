#include "pipeline/PassTiming.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include <GL/glew.h>

#include "kit/ffglex/ObjectLabel.h"
#include "kit/os/OS.h"

namespace orv {

namespace {

constexpr int kSections = 8;

// Query names belong to the context they were made on: each context the
// plugin is timed on has its own set, deleted when an instance tears down
// there. The accumulators are shared by every instance of the process.
struct ContextQueries {
  void* context = nullptr;
  GLuint names[kSections] = {};
  bool used[kSections] = {};
  std::int32_t openSection = -1;
};

struct PassTimingState {
  bool enabled = false;
  std::vector<ContextQueries> contexts;
  double accumulatedMs[kSections] = {};
  std::uint32_t reportCount = 0;
};

PassTimingState freshState() {
  PassTimingState s;
  s.enabled = os::envPresent("FX_PASS_TIMES");
  return s;
}

// Read once when the module loads. Hosts may render on more than one thread.
PassTimingState gTiming = freshState();
std::mutex gTimingLock;

ContextQueries* find(void* context) {
  for (ContextQueries& q : gTiming.contexts)
    if (q.context == context) return &q;
  return nullptr;
}

void closeOpenSection(ContextQueries& q) {
  if (q.openSection < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  q.openSection = -1;
}

}  // namespace

void beginPassTiming(int section) {
  if (!gTiming.enabled) return;
  if (section < 0 || section >= kSections) return;
  void* context = os::currentGLContext();
  std::lock_guard<std::mutex> lock(gTimingLock);
  ContextQueries* q = find(context);
  if (!q) {
    q = &gTiming.contexts.emplace_back();
    q->context = context;
    ffglex::CreateLabelledQueries(GL_TIME_ELAPSED, kSections, q->names, "PassTiming");
  }
  closeOpenSection(*q);
  glBeginQuery(GL_TIME_ELAPSED, q->names[section]);
  q->used[section] = true;
  q->openSection = section;
}

void reportPassTiming() {
  if (!gTiming.enabled) return;
  std::lock_guard<std::mutex> lock(gTimingLock);
  ContextQueries* q = find(os::currentGLContext());
  if (!q) return;
  closeOpenSection(*q);
  for (int k = 0; k < kSections; ++k) {
    if (!q->used[k]) continue;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(q->names[k], GL_QUERY_RESULT, &ns);
    gTiming.accumulatedMs[k] += double(ns) / 1000000.0;
    q->used[k] = false;
  }
  gTiming.reportCount += 1;
  if (gTiming.reportCount % 30 != 0) return;
  const double* a = gTiming.accumulatedMs;
  std::fprintf(stderr, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
               a[0] / 30, a[1] / 30, a[2] / 30, a[3] / 30, a[4] / 30, a[5] / 30, a[6] / 30, a[7] / 30);
  for (double& v : gTiming.accumulatedMs) v = 0.0;
}

void releasePassTiming() {
  if (!gTiming.enabled) return;
  void* context = os::currentGLContext();
  std::lock_guard<std::mutex> lock(gTimingLock);
  ContextQueries* q = find(context);
  if (!q) return;
  closeOpenSection(*q);
  glDeleteQueries(kSections, q->names);
  gTiming.contexts.erase(gTiming.contexts.begin() + (q - gTiming.contexts.data()));
}

void resetPassTimingForTest() {
  std::lock_guard<std::mutex> lock(gTimingLock);
  gTiming = freshState();
}

PassTimingSnapshot passTimingSnapshot() {
  std::lock_guard<std::mutex> lock(gTimingLock);
  const ContextQueries* q = find(os::currentGLContext());
  return {gTiming.enabled, q != nullptr, q ? q->openSection : -1, gTiming.reportCount};
}

}  // namespace orv
