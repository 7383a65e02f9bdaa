// Headless GL context on Windows: a hidden window, a throwaway legacy context
// to reach wglCreateContextAttribsARB, then the real core-profile context.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <GL/glew.h>
#include <GL/wglew.h>

#include <cstring>
#include <string>

#include "host/GLErrors.h"
#include "host/HeadlessHost.h"

namespace host {

// The destructor releases these in reverse: context, then DC, then window.
struct GLContext::Impl {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
};

namespace {

const wchar_t kWindowClass[] = L"OrvHeadlessGL";

// Registration runs once per process through the static initialiser, and its result is cached, a
// failure included; a class already registered counts as success.
bool registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.style = CS_OWNDC;  // the pixel format belongs to the window's one DC
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The default argument reads GetLastError at each call, so an error code saved earlier, such as
// refusal, has to be passed explicitly.
std::string withCode(const std::string& what, DWORD code = GetLastError()) {
  return what + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<GLContext> GLContext::create(int major, int minor, std::string* error) {
  auto fail = [&](const std::string& what) -> std::unique_ptr<GLContext> {
    if (error) *error = what;
    return nullptr;
  };
  std::unique_ptr<GLContext> ctx(new GLContext);
  ctx->impl = std::make_unique<Impl>();
  Impl& d = *ctx->impl;
  if (!registerWindowClass()) return fail(withCode("RegisterClass failed"));
  // Never shown: we draw into framebuffer objects only.
  d.window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!d.window) return fail(withCode("CreateWindow failed"));
  // With CS_OWNDC this DC stays valid for the window's lifetime, so it is kept in Impl rather than
  // fetched per call.
  d.dc = GetDC(d.window);
  if (!d.dc) return fail(withCode("GetDC failed"));

  // A window's pixel format must be set before any WGL context can be created on its DC, and it
  // can be set only once per window.
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(d.dc, &pfd);
  if (format == 0 || !SetPixelFormat(d.dc, format, &pfd)) return fail(withCode("no OpenGL pixel format"));

  // wglCreateContextAttribsARB is only reachable with some context current.
  HGLRC legacy = wglCreateContext(d.dc);
  if (!legacy) return fail(withCode("wglCreateContext failed"));
  if (!wglMakeCurrent(d.dc, legacy)) {
    wglDeleteContext(legacy);
    return fail(withCode("wglMakeCurrent failed on the legacy context"));
  }
  // wglGetProcAddress returns a generic PROC; copying its bytes into the typed pointer avoids a
  // cast between function pointer types, and the static_assert guarantees the sizes match.
  PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
  const PROC proc = wglGetProcAddress("wglCreateContextAttribsARB");
  static_assert(sizeof proc == sizeof createContextAttribs);
  std::memcpy(&createContextAttribs, &proc, sizeof proc);
  if (createContextAttribs) {
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                           major,
                           WGL_CONTEXT_MINOR_VERSION_ARB,
                           minor,
                           WGL_CONTEXT_PROFILE_MASK_ARB,
                           WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                           WGL_CONTEXT_FLAGS_ARB,
                           WGL_CONTEXT_DEBUG_BIT_ARB,
                           0};
    // A debug context, so GL errors are reported as they happen; a plain one if refused.
    d.context = createContextAttribs(d.dc, nullptr, attribs);
    if (!d.context) {
      // Keeps version and core profile, dropping the debug-flag pair, for drivers that refuse a
      // debug context.
      const int plain[] = {attribs[0], attribs[1], attribs[2], attribs[3], attribs[4], attribs[5], 0};
      d.context = createContextAttribs(d.dc, nullptr, plain);
    }
  }
  // Captured right after the last creation attempt, before glGetString and wglMakeCurrent can
  // overwrite the thread's last error.
  const DWORD refusal = GetLastError();
  // Read while the legacy context is still current, so the failure messages can name the driver's
  // GL version.
  const GLubyte* version = glGetString(GL_VERSION);
  const std::string legacyVersion = version ? reinterpret_cast<const char*>(version) : "unknown";
  // The legacy context is released and deleted on every path from here on; the new context was
  // created without sharing, so it does not depend on it.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!createContextAttribs) return fail("wglCreateContextAttribsARB is missing (driver: OpenGL " + legacyVersion + ")");
  // For example, a request for 4.1 refused by a 3.3 driver reports "wglCreateContextAttribsARB
  // refused OpenGL 4.1 core (driver: OpenGL 3.3 ...)" with the saved error code.
  if (!d.context)
    return fail(withCode("wglCreateContextAttribsARB refused OpenGL " + std::to_string(major) + "." +
                             std::to_string(minor) + " core (driver: OpenGL " + legacyVersion + ")",
                         refusal));
  if (!ctx->makeCurrent()) return fail(withCode("wglMakeCurrent failed"));
  glewExperimental = GL_TRUE;
  // Needs the new context current, since GLEW loads entry points from the current context.
  if (glewInit() != GLEW_OK || !glCreateProgram) return fail("GLEW could not load the GL entry points");
  detail::enableGLErrorReports();
  return ctx;
}

GLContext::~GLContext() {
  if (!impl) return;
  if (impl->context) {
    // Unbinds first if the context is current on this thread, then deletes it before releasing the
    // DC it was made on.
    if (wglGetCurrentContext() == impl->context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(impl->context);
  }
  if (impl->dc) ReleaseDC(impl->window, impl->dc);
  if (impl->window) DestroyWindow(impl->window);
}

bool GLContext::makeCurrent() { return wglMakeCurrent(impl->dc, impl->context) == TRUE; }

void GLContext::releaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

// An opaque handle to the HGLRC, or null when there is no Impl.
void* GLContext::handle() const { return impl ? reinterpret_cast<void*>(impl->context) : nullptr; }

}  // namespace host
