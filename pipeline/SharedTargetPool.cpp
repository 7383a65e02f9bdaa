#include "pipeline/SharedTargetPool.h"

#include <algorithm>

#include "kit/os/OS.h"

namespace orv {
namespace {
// Single-threaded by the host's contract: every call comes from the render thread.
std::vector<SharedTarget*>& pool() {
  static std::vector<SharedTarget*> records;
  return records;
}

bool matches(const SharedTarget* r, void* context, int width, int height) {
  return r->context == context && r->width == width && r->height == height && r->format == GL_RGBA8 &&
         r->target.allocated();
}
}  // namespace

const std::vector<SharedTarget*>& sharedTargetPool() { return pool(); }

bool acquireSharedTarget(SharedTarget*& handle, int width, int height) {
  void* context = os::currentGLContext();
  if (handle && matches(handle, context, width, height)) return true;
  releaseSharedTarget(handle);
  for (SharedTarget* r : pool()) {
    if (matches(r, context, width, height)) {
      ++r->references;
      handle = r;
      return true;
    }
  }
  auto* record = new SharedTarget;
  record->context = context;
  record->width = width;
  record->height = height;
  if (!record->target.create(width, height, GL_RGBA8, "SharedScratch")) {
    delete record;
    return false;
  }
  pool().push_back(record);
  handle = record;
  return true;
}

void releaseSharedTarget(SharedTarget*& handle) {
  SharedTarget* record = handle;
  handle = nullptr;
  if (!record) return;
  if (--record->references > 0) return;
  auto& records = pool();
  auto it = std::find(records.begin(), records.end(), record);
  if (it != records.end()) records.erase(it);
  record->target.release();
  delete record;
}

}  // namespace orv
