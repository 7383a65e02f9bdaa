// Headless GL context through EGL on Mesa: surfaceless, no display, no X.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "host/GLErrors.h"
#include "host/HeadlessHost.h"

namespace host {

// Owns the display and context; both start as the EGL no-values, which is what the destructor
// checks before tearing anything down.
struct GLContext::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

namespace {
// Prefers Mesa's surfaceless platform through the extension entry point, so no window system or
// display server is needed; if the entry point is missing or yields no display, it falls back to
// the default display.
EGLDisplay surfacelessDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY) return d;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}
}  // namespace

std::unique_ptr<GLContext> GLContext::create(int major, int minor, std::string* error) {
  // Writes the failing step and the current EGL error into *error when a pointer is given, and
  // returns null so each step can bail out early; ctx is a unique_ptr, so whatever was built so
  // far is torn down by the destructor.
  auto fail = [&](const char* what) -> std::unique_ptr<GLContext> {
    if (error) *error = std::string(what) + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
    return nullptr;
  };
  std::unique_ptr<GLContext> ctx(new GLContext);
  ctx->impl = std::make_unique<Impl>();
  Impl& d = *ctx->impl;
  d.display = surfacelessDisplay();
  EGLint maj = 0, min = 0;
  // The EGL version reported into maj and min is not used; only success matters.
  if (d.display == EGL_NO_DISPLAY || !eglInitialize(d.display, &maj, &min)) return fail("eglInitialize failed");
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI failed");
  // A debug context where EGL offers one (1.5, or KHR_create_context), so GL
  // errors are reported as they happen; a plain one otherwise.
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            major,
                            EGL_CONTEXT_MINOR_VERSION,
                            minor,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_CONTEXT_FLAGS_KHR,
                            EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR,
                            EGL_NONE};
  // No config is passed because the context never gets a surface; it is made current with no draw
  // or read surface.
  d.context = eglCreateContext(d.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (d.context == EGL_NO_CONTEXT) {
    // Keeps the first six entries (version and core profile) and drops the debug-flag pair, for
    // drivers that refuse a debug context.
    const EGLint plain[] = {attribs[0], attribs[1], attribs[2], attribs[3], attribs[4], attribs[5], EGL_NONE};
    d.context = eglCreateContext(d.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, plain);
  }
  if (d.context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
  // The context must be current before glewInit, which resolves entry points against the current
  // context.
  if (!ctx->makeCurrent()) return fail("eglMakeCurrent failed");
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  // A GLEW built for GLX can report a missing GLX display under EGL even though the entry points
  // loaded, so that result is accepted and glCreateProgram is checked instead.
  const bool ok = r == GLEW_OK || r == GLEW_ERROR_NO_GLX_DISPLAY;
#else
  const bool ok = r == GLEW_OK;
#endif
  if (!ok || !glCreateProgram) return fail("GLEW could not load the GL entry points");
  detail::enableGLErrorReports();
  return ctx;
}

GLContext::~GLContext() {
  if (!impl) return;
  // Unbinds only if this context is current on the calling thread, so it is not destroyed while
  // bound here.
  if (eglGetCurrentContext() == impl->context) eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (impl->context != EGL_NO_CONTEXT) eglDestroyContext(impl->display, impl->context);
}

bool GLContext::makeCurrent() {
  return eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context) == EGL_TRUE;
}

// Releases whatever context is current on this thread, which need not be this object's.
void GLContext::releaseCurrent() {
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* GLContext::handle() const { return impl ? impl->context : nullptr; }

}  // namespace host
