// liborv_gpu_drawlog.so: preloaded in front of the GL library, it writes to
// stderr, in the order things happen, each program link, each draw (the
// program and the viewport), each frame's read-back and every KHR_debug
// message the driver sends. Mesa's real GPU compilers, run on a fake device,
// report their per-shader statistics as such messages while a program links
// or while a draw compiles a variant; the GPU-cost benchmark reads them from
// this log. It asks for every message (the host asks for errors only) and
// hands errors on to the host's callback as before.
//
// GL entry points reach the host and the plugin two ways: GL 1.x ones are
// imported from the GL library (interposed here by name), the rest through
// glXGetProcAddressARB or eglGetProcAddress (answered here with wrappers).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLchar = char;
using Proc = void (*)();
using DebugProc = void (*)(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*);

constexpr GLenum kViewport = 0x0BA2;
constexpr GLenum kCurrentProgram = 0x8B8D;
constexpr GLenum kDebugTypeError = 0x824C;
constexpr GLenum kDontCare = 0x1100;
constexpr GLenum kProgramLabel = 0x82E2;

std::mutex g_write;

// One whole line per write(2), so lines from other threads never interleave
// and the order against the driver's own stderr dumps is kept.
void logLine(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > int(sizeof buf) - 2) n = int(sizeof buf) - 2;
  buf[n++] = '\n';
  std::lock_guard<std::mutex> lock(g_write);
  ssize_t off = 0;
  while (off < n) {
    const ssize_t w = ::write(2, buf + off, std::size_t(n - off));
    if (w <= 0) break;
    off += w;
  }
}

template <typename F>
F nextSymbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void getIntegers(GLenum what, GLint* out) {
  static const auto real = nextSymbol<void (*)(GLenum, GLint*)>("glGetIntegerv");
  if (real) real(what, out);
}

void logDraw(const char* call, GLsizei count, GLsizei instances) {
  GLint program = 0;
  GLint vp[4] = {0, 0, 0, 0};
  getIntegers(kCurrentProgram, &program);
  getIntegers(kViewport, vp);
  logLine("@orv draw %d %d %d %s %d %d", program, vp[2], vp[3], call, int(count), int(instances));
}

// ---- KHR_debug: every message logged, errors passed on ----
DebugProc g_hostCallback = nullptr;
const void* g_hostParam = nullptr;

void onMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message,
               const void*) {
  std::string text = message ? (length >= 0 ? std::string(message, std::size_t(length)) : std::string(message)) : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  logLine("@orv msg %x %x %u: %s", source, type, id, text.c_str());
  if (type == kDebugTypeError && g_hostCallback) g_hostCallback(source, type, id, severity, length, message, g_hostParam);
}

// ---- wrappers handed out through GetProcAddress ----
Proc g_realLink = nullptr;
Proc g_realCallback = nullptr;
Proc g_realControl = nullptr;
Proc g_realLabel = nullptr;
Proc g_realDrawInstanced = nullptr;
Proc g_realDrawElementsInstanced = nullptr;

void wrapLinkProgram(GLuint program) {
  logLine("@orv link %u", program);
  reinterpret_cast<void (*)(GLuint)>(g_realLink)(program);
  logLine("@orv linked %u", program);
}

void wrapDebugMessageCallback(DebugProc callback, const void* param) {
  g_hostCallback = callback;
  g_hostParam = param;
  reinterpret_cast<void (*)(DebugProc, const void*)>(g_realCallback)(callback ? onMessage : nullptr, nullptr);
}

void wrapDebugMessageControl(GLenum source, GLenum type, GLenum severity, GLsizei count, const GLuint* ids,
                             GLboolean enabled) {
  const auto real = reinterpret_cast<void (*)(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean)>(g_realControl);
  real(source, type, severity, count, ids, enabled);
  real(kDontCare, kDontCare, kDontCare, 0, nullptr, 1);
}

void wrapObjectLabel(GLenum identifier, GLuint name, GLsizei length, const GLchar* label) {
  if (identifier == kProgramLabel && label)
    logLine("@orv label %u %.*s", name, length >= 0 ? int(length) : int(std::strlen(label)), label);
  reinterpret_cast<void (*)(GLenum, GLuint, GLsizei, const GLchar*)>(g_realLabel)(identifier, name, length, label);
}

void wrapDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  logDraw("arrays-instanced", count, instances);
  reinterpret_cast<void (*)(GLenum, GLint, GLsizei, GLsizei)>(g_realDrawInstanced)(mode, first, count, instances);
  logLine("@orv drawn");
}

void wrapDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances) {
  logDraw("elements-instanced", count, instances);
  reinterpret_cast<void (*)(GLenum, GLsizei, GLenum, const void*, GLsizei)>(g_realDrawElementsInstanced)(
      mode, count, type, indices, instances);
  logLine("@orv drawn");
}

struct Wrapped {
  const char* name;
  Proc* real;
  Proc wrapper;
};
const Wrapped kWrapped[] = {
    {"glLinkProgram", &g_realLink, reinterpret_cast<Proc>(wrapLinkProgram)},
    {"glLinkProgramARB", &g_realLink, reinterpret_cast<Proc>(wrapLinkProgram)},
    {"glDebugMessageCallback", &g_realCallback, reinterpret_cast<Proc>(wrapDebugMessageCallback)},
    {"glDebugMessageCallbackKHR", &g_realCallback, reinterpret_cast<Proc>(wrapDebugMessageCallback)},
    {"glDebugMessageControl", &g_realControl, reinterpret_cast<Proc>(wrapDebugMessageControl)},
    {"glDebugMessageControlKHR", &g_realControl, reinterpret_cast<Proc>(wrapDebugMessageControl)},
    {"glObjectLabel", &g_realLabel, reinterpret_cast<Proc>(wrapObjectLabel)},
    {"glDrawArraysInstanced", &g_realDrawInstanced, reinterpret_cast<Proc>(wrapDrawArraysInstanced)},
    {"glDrawElementsInstanced", &g_realDrawElementsInstanced, reinterpret_cast<Proc>(wrapDrawElementsInstanced)},
};

Proc answer(const char* name, Proc real) {
  if (!name || !real) return real;
  for (const Wrapped& w : kWrapped) {
    if (std::strcmp(name, w.name) != 0) continue;
    *w.real = real;
    return w.wrapper;
  }
  return real;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Proc glXGetProcAddressARB(const unsigned char* name) {
  static const auto real = nextSymbol<Proc (*)(const unsigned char*)>("glXGetProcAddressARB");
  return answer(reinterpret_cast<const char*>(name), real ? real(name) : nullptr);
}

__attribute__((visibility("default"))) Proc glXGetProcAddress(const unsigned char* name) {
  static const auto real = nextSymbol<Proc (*)(const unsigned char*)>("glXGetProcAddress");
  return answer(reinterpret_cast<const char*>(name), real ? real(name) : nullptr);
}

__attribute__((visibility("default"))) Proc eglGetProcAddress(const char* name) {
  static const auto real = nextSymbol<Proc (*)(const char*)>("eglGetProcAddress");
  return answer(name, real ? real(name) : nullptr);
}

__attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto real = nextSymbol<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  logDraw("arrays", count, 1);
  real(mode, first, count);
  logLine("@orv drawn");
}

__attribute__((visibility("default"))) void glDrawElements(GLenum mode, GLsizei count, GLenum type,
                                                           const void* indices) {
  static const auto real = nextSymbol<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  logDraw("elements", count, 1);
  real(mode, count, type, indices);
  logLine("@orv drawn");
}

// The host reads each finished frame back: that ends a frame.
__attribute__((visibility("default"))) void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                                         GLenum type, void* pixels) {
  static const auto real =
      nextSymbol<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  real(x, y, w, h, format, type, pixels);
  logLine("@orv frame %d %d", int(w), int(h));
}

}  // extern "C"
