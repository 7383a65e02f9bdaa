#include "kit/GLLoader.h"

#include <GL/glew.h>

#include "kit/os/OS.h"

namespace ffgl {
namespace {
void* g_loadedFor = nullptr;

bool entryPointsPresent() {
  return glCreateProgram && glGenFramebuffers && glGenVertexArrays && glActiveTexture && glUniform1f &&
         glGenQueries && glBindFramebuffer;
}
}  // namespace

bool EnsureGLEntryPoints() {
  void* context = os::currentGLContext();
  if (!context) return false;
  if (context == g_loadedFor && entryPointsPresent()) return true;
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  bool ok = result == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  // Under EGL, GLEW's GLX probe finds no display although the core entry
  // points loaded fine; that is not a failure for us.
  if (result == GLEW_ERROR_NO_GLX_DISPLAY) ok = true;
#endif
  ok = ok && entryPointsPresent();
  g_loadedFor = ok ? context : nullptr;
  return ok;
}

}  // namespace ffgl
