// Process-wide, reference-counted scratch targets keyed by GL context, size
// and format (RGBA8, or RGBA16F for a float host's picture), so instances of
// one size on one context share their storage.
#pragma once
#include <vector>

#include "pipeline/OffscreenTarget.h"

namespace orv {

struct SharedTarget {
  void* context = nullptr;
  int width = 0, height = 0;
  GLenum format = GL_RGBA8;
  int references = 1;
  OffscreenTarget target;
};

// Points `handle` at an allocated target of exactly this size and format on
// the current context, creating or sharing one; false (handle null) when
// creation fails.
bool acquireSharedTarget(SharedTarget*& handle, int width, int height, GLenum format = GL_RGBA8);
// Drops the handle's reference; the last one frees the record and its target.
void releaseSharedTarget(SharedTarget*& handle);

// The pool in order (for tests).
const std::vector<SharedTarget*>& sharedTargetPool();

}  // namespace orv
