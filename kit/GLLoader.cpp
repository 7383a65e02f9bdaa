#include "kit/GLLoader.h"

#include <atomic>
#include <mutex>

#include <GL/glew.h>

#include "kit/os/OS.h"

namespace ffgl {
namespace {
std::mutex g_lock;
std::atomic<bool> g_loaded{false};
unsigned long g_loads = 0;  // guarded by g_lock

bool entryPointsPresent() {
  return glCreateProgram && glGenFramebuffers && glGenVertexArrays && glActiveTexture && glUniform1f &&
         glGenQueries && glBindFramebuffer;
}
}  // namespace

bool EnsureGLEntryPoints() {
  if (!os::currentGLContext()) return false;
  if (g_loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_loaded.load(std::memory_order_relaxed)) return true;
  ++g_loads;
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  bool ok = result == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  // Under EGL, GLEW's GLX probe finds no display although the core entry
  // points loaded fine; that is not a failure for us.
  if (result == GLEW_ERROR_NO_GLX_DISPLAY) ok = true;
#endif
  ok = ok && entryPointsPresent();
  // A failed load (a context too old) is tried again on the next call.
  if (ok) g_loaded.store(true, std::memory_order_release);
  return ok;
}

unsigned long GLEntryPointLoads() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_loads;
}

}  // namespace ffgl
