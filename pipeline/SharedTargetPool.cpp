#include "pipeline/SharedTargetPool.h"

#include <algorithm>
#include <mutex>

#include "kit/os/OS.h"

namespace orv {
namespace {
// Hosts that render on more than one thread share the pool; entries of
// different contexts never mix, but the list and the counts do.
std::mutex& poolLock() {
  static std::mutex lock;
  return lock;
}

std::vector<SharedTarget*>& pool() {
  static std::vector<SharedTarget*> records;
  return records;
}

bool matches(const SharedTarget* r, void* context, int width, int height, GLenum format) {
  return r->context == context && r->width == width && r->height == height && r->format == format &&
         r->target.allocated();
}

void releaseLocked(SharedTarget*& handle) {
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
}  // namespace

const std::vector<SharedTarget*>& sharedTargetPool() { return pool(); }

bool acquireSharedTarget(SharedTarget*& handle, int width, int height, GLenum format) {
  void* context = os::currentGLContext();
  std::lock_guard<std::mutex> guard(poolLock());
  if (handle && matches(handle, context, width, height, format)) return true;
  releaseLocked(handle);
  for (SharedTarget* r : pool()) {
    if (matches(r, context, width, height, format)) {
      ++r->references;
      handle = r;
      return true;
    }
  }
  auto* record = new SharedTarget;
  record->context = context;
  record->width = width;
  record->height = height;
  record->format = format;
  if (!record->target.create(width, height, format, "SharedScratch")) {
    delete record;
    return false;
  }
  pool().push_back(record);
  handle = record;
  return true;
}

void releaseSharedTarget(SharedTarget*& handle) {
  std::lock_guard<std::mutex> guard(poolLock());
  releaseLocked(handle);
}

}  // namespace orv
