// Counting layer. Heap: this executable defines the global operator new and
// delete with default visibility and is linked with exported symbols, so the
// dlopen'ed plugin binds to them too. GL: the OpenGL 1.1 entry points the
// plugin calls directly are interposed here (the plugin resolves them from
// the executable first) and forward to the next definition; everything newer
// goes through GLEW's function pointers, which the plugin shares with us
// through libGLEW.so and which hookGlew() replaces with counting wrappers.
// Name lookups in the plugin's location cache: every std::hash of a string
// ends in libstdc++'s _Hash_bytes, which the executable interposes too. The
// plugin's only string-keyed map is that cache, so in steady frames the
// count is its lookups (the benchmark and the host hash no strings per frame).
//
// Not counted: malloc/calloc made outside operator new (the driver's own
// memory, C library calls), GL entry points not listed below, and GLX/EGL calls.
#include "bench/Counters.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <tuple>

#include <GL/glew.h>

#define ORV_EXPORT __attribute__((visibility("default")))

namespace {
std::atomic<std::uint64_t> gAllocations{0}, gObjects{0}, gCompiles{0}, gLookups{0}, gHashes{0}, gCalls{0};

std::atomic<int> gTraceLeft{0};

// Prints where an allocation came from (without allocating).
void traceAllocation() {
  if (gTraceLeft.load(std::memory_order_relaxed) <= 0) return;
  gTraceLeft.fetch_sub(1);
  void* frames[16];
  const int n = backtrace(frames, 16);
  (void)!write(2, "-- allocation\n", 14);
  backtrace_symbols_fd(frames, n, 2);
}

void* allocate(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  traceAllocation();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* allocateAligned(std::size_t n, std::align_val_t a) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t align = std::size_t(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
}  // namespace

ORV_EXPORT void* operator new(std::size_t n) { return allocate(n); }
ORV_EXPORT void* operator new[](std::size_t n) { return allocate(n); }
ORV_EXPORT void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
ORV_EXPORT void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
ORV_EXPORT void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
ORV_EXPORT void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
ORV_EXPORT void operator delete(void* p) noexcept { std::free(p); }
ORV_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
ORV_EXPORT void operator delete(void* p, std::size_t) noexcept { std::free(p); }
ORV_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
ORV_EXPORT void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
ORV_EXPORT void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
ORV_EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
ORV_EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// The dlopen'ed plugin binds to this definition before libstdc++'s.
namespace std {
ORV_EXPORT size_t _Hash_bytes(const void* ptr, size_t len, size_t seed) {
  using Fn = size_t (*)(const void*, size_t, size_t);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_ZSt11_Hash_bytesPKvmm"));
  gHashes.fetch_add(1, std::memory_order_relaxed);
  return real(ptr, len, seed);
}
}  // namespace std

namespace {
enum Kind { kCall, kCreate1, kCreateN, kCompile, kLookup };

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// OpenGL 1.1, interposed.
#define ORV_INTERPOSE(ret, name, params, args, extra)                       \
  extern "C" ORV_EXPORT ret name params {                                   \
    static auto real = next<ret(*) params>(#name);                          \
    gCalls.fetch_add(1, std::memory_order_relaxed);                         \
    extra;                                                                  \
    return real args;                                                       \
  }
ORV_INTERPOSE(void, glGetIntegerv, (GLenum a, GLint* b), (a, b), )
ORV_INTERPOSE(void, glGetFloatv, (GLenum a, GLfloat* b), (a, b), )
ORV_INTERPOSE(void, glViewport, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d), )
ORV_INTERPOSE(void, glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c), )
ORV_INTERPOSE(void, glBindTexture, (GLenum a, GLuint b), (a, b), )
ORV_INTERPOSE(void, glPixelStorei, (GLenum a, GLint b), (a, b), )
ORV_INTERPOSE(void, glClearColor, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d), )
ORV_INTERPOSE(void, glClear, (GLbitfield a), (a), )
ORV_INTERPOSE(void, glDrawArrays, (GLenum a, GLint b, GLsizei c), (a, b, c), )
ORV_INTERPOSE(void, glDeleteTextures, (GLsizei a, const GLuint* b), (a, b), )
ORV_INTERPOSE(void, glGenTextures, (GLsizei a, GLuint* b), (a, b), gObjects.fetch_add(std::uint64_t(a)))
ORV_INTERPOSE(void, glTexImage2D,
              (GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h, const void* i),
              (a, b, c, d, e, f, g, h, i), )
ORV_INTERPOSE(void, glTexSubImage2D,
              (GLenum a, GLint b, GLint c, GLint d, GLsizei e, GLsizei f, GLenum g, GLenum h, const void* i),
              (a, b, c, d, e, f, g, h, i), )
ORV_INTERPOSE(GLboolean, glIsEnabled, (GLenum a), (a), )
ORV_INTERPOSE(void, glEnable, (GLenum a), (a), )
ORV_INTERPOSE(void, glDisable, (GLenum a), (a), )
ORV_INTERPOSE(void, glPolygonMode, (GLenum a, GLenum b), (a, b), )
ORV_INTERPOSE(void, glFrontFace, (GLenum a), (a), )
#undef ORV_INTERPOSE

namespace {
// A counting wrapper around one GLEW function pointer.
template <typename Fn, Fn* Slot, int K>
struct Hook;
template <typename R, typename... A, R (**Slot)(A...), int K>
struct Hook<R (*)(A...), Slot, K> {
  static inline R (*real)(A...) = nullptr;
  static R call(A... a) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kCreate1) gObjects.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kCompile) gCompiles.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kLookup) gLookups.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kCreateN) gObjects.fetch_add(std::uint64_t(std::get<0>(std::tuple<A...>(a...))));
    return real(a...);
  }
  static void install() {
    if (*Slot == &call || !*Slot) return;
    real = *Slot;
    *Slot = &call;
  }
};
}  // namespace

#define ORV_HOOK(name, kind) Hook<decltype(__glew##name), &__glew##name, kind>::install()

namespace bench {

void hookGlew() {
  ORV_HOOK(ActiveTexture, kCall);
  ORV_HOOK(BindFramebuffer, kCall);
  ORV_HOOK(UseProgram, kCall);
  ORV_HOOK(BindVertexArray, kCall);
  ORV_HOOK(BindBuffer, kCall);
  ORV_HOOK(Uniform1f, kCall);
  ORV_HOOK(Uniform2f, kCall);
  ORV_HOOK(Uniform3f, kCall);
  ORV_HOOK(Uniform4f, kCall);
  ORV_HOOK(Uniform1i, kCall);
  ORV_HOOK(ObjectLabel, kCall);
  ORV_HOOK(VertexAttribPointer, kCall);
  ORV_HOOK(EnableVertexAttribArray, kCall);
  ORV_HOOK(BufferData, kCall);
  ORV_HOOK(FramebufferTexture2D, kCall);
  ORV_HOOK(CheckFramebufferStatus, kCall);
  ORV_HOOK(DrawBuffers, kCall);
  ORV_HOOK(DeleteFramebuffers, kCall);
  ORV_HOOK(DeleteVertexArrays, kCall);
  ORV_HOOK(DeleteBuffers, kCall);
  ORV_HOOK(DeleteQueries, kCall);
  ORV_HOOK(DeleteShader, kCall);
  ORV_HOOK(DeleteProgram, kCall);
  ORV_HOOK(ShaderSource, kCall);
  ORV_HOOK(AttachShader, kCall);
  ORV_HOOK(DetachShader, kCall);
  ORV_HOOK(BindAttribLocation, kCall);
  ORV_HOOK(GetShaderiv, kCall);
  ORV_HOOK(GetProgramiv, kCall);
  ORV_HOOK(GetShaderInfoLog, kCall);
  ORV_HOOK(GetProgramInfoLog, kCall);
  ORV_HOOK(IsProgram, kCall);
  ORV_HOOK(BeginQuery, kCall);
  ORV_HOOK(EndQuery, kCall);
  ORV_HOOK(QueryCounter, kCall);
  ORV_HOOK(GetQueryObjectui64v, kCall);
  ORV_HOOK(GetQueryObjectiv, kCall);
  ORV_HOOK(GenFramebuffers, kCreateN);
  ORV_HOOK(GenVertexArrays, kCreateN);
  ORV_HOOK(GenBuffers, kCreateN);
  ORV_HOOK(GenQueries, kCreateN);
  ORV_HOOK(CreateShader, kCreate1);
  ORV_HOOK(CreateProgram, kCreate1);
  ORV_HOOK(CompileShader, kCompile);
  ORV_HOOK(LinkProgram, kCompile);
  ORV_HOOK(GetUniformLocation, kLookup);
  ORV_HOOK(GetBooleani_v, kCall);
  ORV_HOOK(ColorMaski, kCall);
  ORV_HOOK(ProvokingVertex, kCall);
  ORV_HOOK(ClipControl, kCall);
  ORV_HOOK(BindSampler, kCall);
  ORV_HOOK(SamplerParameteri, kCall);
  ORV_HOOK(DeleteSamplers, kCall);
  ORV_HOOK(GenSamplers, kCreateN);
}

void traceAllocations(int count) { gTraceLeft.store(count); }

Counts snapshot() {
  return {gAllocations.load(), gObjects.load(), gCompiles.load(), gLookups.load(), gHashes.load(), gCalls.load()};
}

Counts operator-(const Counts& a, const Counts& b) {
  return {a.allocations - b.allocations, a.glObjects - b.glObjects, a.compiles - b.compiles, a.lookups - b.lookups,
          a.nameHashes - b.nameHashes, a.glCalls - b.glCalls};
}

}  // namespace bench
