// POSIX half of the OS layer (Linux and macOS).
#include "kit/os/OS.h"

#if !defined(__APPLE__)
#include <dlfcn.h>
#endif

#include <ctime>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace os {

#if defined(__APPLE__)
// From the OpenGL framework, linked by the bundle. Declared by hand: the
// cross-build has no macOS SDK headers, and the context is only compared.
extern "C" void* CGLGetCurrentContext();

void* currentGLContext() { return CGLGetCurrentContext(); }
#else
namespace {
using GetContextFn = void* (*)();

// Hosts on Linux drive the plugin through EGL or GLX; ask whichever is loaded.
GetContextFn lookup(const char* name) {
  return reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

void* currentGLContext() {
  static const GetContextFn egl = lookup("eglGetCurrentContext");
  static const GetContextFn glx = lookup("glXGetCurrentContext");
  if (egl) {
    if (void* c = egl()) return c;
  }
  if (glx) {
    if (void* c = glx()) return c;
  }
  return nullptr;
}
#endif

std::int64_t realtimeNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void returnFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace os
