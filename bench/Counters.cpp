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

// Default visibility, so that the dlopen'ed plugin binds to these definitions even when the build
// hides symbols by default.
#define ORV_EXPORT __attribute__((visibility("default")))

namespace {
// Running totals since start-up. Relaxed increments suffice because only the sums matter.
// snapshot() loads each counter on its own, so one snapshot is not a single instant across all
// eight.
std::atomic<std::uint64_t> gAllocations{0}, gObjects{0}, gCompiles{0}, gLinks{0}, gWaits{0}, gLookups{0},
    gHashes{0}, gCalls{0};

// Allocations still to be traced. traceAllocations() sets it, and each traced allocation takes one
// off.
std::atomic<int> gTraceLeft{0};

// Prints where an allocation came from (without allocating).
void traceAllocation() {
  // The common case, with tracing off, costs one relaxed load per allocation.
  if (gTraceLeft.load(std::memory_order_relaxed) <= 0) return;
  gTraceLeft.fetch_sub(1);
  // A fixed stack array and backtrace_symbols_fd write straight to standard error. Unlike
  // backtrace_symbols, they need no malloc, which would come back into this hook.
  void* frames[16];
  const int n = backtrace(frames, 16);
  (void)!write(2, "-- allocation\n", 14);
  backtrace_symbols_fd(frames, n, 2);
}

// Counts before allocating. A zero-byte request becomes one byte, so operator new still returns a
// distinct non-null pointer. On failure it throws bad_alloc without calling any new_handler.
void* allocate(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  traceAllocation();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Aligned forms are counted but never traced.
void* allocateAligned(std::size_t n, std::align_val_t a) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t align = std::size_t(a);
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up. For
  // example, n 10 with alignment 64 gives (10 + 63) / 64 * 64 = 64.
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
}  // namespace

ORV_EXPORT void* operator new(std::size_t n) { return allocate(n); }
ORV_EXPORT void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms turn allocate()'s bad_alloc into nullptr.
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
// Every form of new got its memory from malloc or aligned_alloc, and free releases both. The size
// and alignment arguments are therefore ignored.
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
// This definition is found before libstdc++'s, so every std::hash of a string passes through here.
ORV_EXPORT size_t _Hash_bytes(const void* ptr, size_t len, size_t seed) {
  using Fn = size_t (*)(const void*, size_t, size_t);
  // The mangled name of std::_Hash_bytes(const void*, unsigned long, unsigned long) is resolved
  // once, on first call, to the next definition in lookup order, which is libstdc++'s.
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_ZSt11_Hash_bytesPKvmm"));
  gHashes.fetch_add(1, std::memory_order_relaxed);
  return real(ptr, len, seed);
}
}  // namespace std

namespace {
// Selects which counters a Hook bumps besides gCalls. kCreate1 counts one GL object, kCreateN
// counts the call's first argument as objects, kCompile counts a compile and kLookup counts a
// lookup.
enum Kind { kCall, kCreate1, kCreateN, kCompile, kLookup };

template <typename Fn>
Fn next(const char* name) {
  // RTLD_NEXT skips this executable and returns the next definition of the name, the GL library's.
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
// Each entry resolves its real function once in a function-local static, counts the call, runs
// `extra` and forwards. glGenTextures adds its n names to gObjects.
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
// This specialisation takes apart the pointer type into R and A... Slot is the address of GLEW's
// pointer variable, so each (Slot, K) pair gets its own `real`.
template <typename R, typename... A, R (**Slot)(A...), int K>
struct Hook<R (*)(A...), Slot, K> {
  static inline R (*real)(A...) = nullptr;
  static R call(A... a) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kCreate1) gObjects.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kCompile) gCompiles.fetch_add(1, std::memory_order_relaxed);
    if constexpr (K == kLookup) gLookups.fetch_add(1, std::memory_order_relaxed);
    // For glGen* the first argument is the number of names made, so it is read from a tuple of the
    // arguments.
    if constexpr (K == kCreateN) gObjects.fetch_add(std::uint64_t(std::get<0>(std::tuple<A...>(a...))));
    return real(a...);
  }
  static void install() {
    // Returns if already installed: without this check a second hookGlew() would save `call` as
    // `real`, and the wrapper would call itself. It also returns if GLEW has no pointer for the
    // entry point.
    if (*Slot == &call || !*Slot) return;
    real = *Slot;
    *Slot = &call;
  }
};
}  // namespace

namespace {
// Builds started and not yet seen finished, in fixed tables (no allocation).
// GL calls come from one thread here.
struct Pending {
  // Slots holding 0 are free, and GL never names a shader or program 0. When a table is full,
  // add() records nothing, so calls on that id never count as waits.
  static constexpr int kMax = 256;
  static inline GLuint shaders[kMax], programs[kMax];
  static inline GLuint lastAttached[kMax][2];
  static inline GLuint attachedTo[kMax];

  static bool has(const GLuint* table, GLuint id) {
    if (!id) return false;
    for (int i = 0; i < kMax; ++i)
      if (table[i] == id) return true;
    return false;
  }
  // A duplicate id is ignored. A new one takes the first free slot.
  static void add(GLuint* table, GLuint id) {
    if (has(table, id)) return;
    for (int i = 0; i < kMax; ++i)
      if (!table[i]) {
        table[i] = id;
        return;
      }
  }
  // Clears every slot holding id. Clearing an id that is not pending does nothing.
  static void remove(GLuint* table, GLuint id) {
    for (int i = 0; i < kMax; ++i)
      if (table[i] == id) table[i] = 0;
  }
  static void waitIf(bool pending) {
    if (pending) gWaits.fetch_add(1, std::memory_order_relaxed);
  }

  static inline PFNGLCOMPILESHADERPROC realCompile;
  static inline PFNGLLINKPROGRAMPROC realLink;
  static inline PFNGLATTACHSHADERPROC realAttach;
  static inline PFNGLGETSHADERIVPROC realShaderiv;
  static inline PFNGLGETPROGRAMIVPROC realProgramiv;
  static inline PFNGLGETSHADERINFOLOGPROC realShaderLog;
  static inline PFNGLGETPROGRAMINFOLOGPROC realProgramLog;
  static inline PFNGLGETUNIFORMLOCATIONPROC realLocation;
  static inline PFNGLUSEPROGRAMPROC realUse;

  static void GLAPIENTRY compile(GLuint s) {
    // A link also counts in gCompiles (see link), so Counts::compiles is compiles plus links.
    gCalls++, gCompiles++;
    add(shaders, s);
    realCompile(s);
  }
  static void GLAPIENTRY attach(GLuint p, GLuint s) {
    gCalls++;
    // Remember the pair so a program's completion also finishes its shaders.
    for (int i = 0; i < kMax; ++i)
      if (!attachedTo[i] || attachedTo[i] == p) {
        if (!attachedTo[i]) lastAttached[i][0] = lastAttached[i][1] = 0;
        attachedTo[i] = p;
        (lastAttached[i][0] ? lastAttached[i][1] : lastAttached[i][0]) = s;
        break;
      }
    realAttach(p, s);
  }
  static void GLAPIENTRY link(GLuint p) {
    // The three counters are bumped together.
    gCalls++, gCompiles++, gLinks++;
    add(programs, p);
    realLink(p);
  }
  static void GLAPIENTRY shaderiv(GLuint s, GLenum pname, GLint* v) {
    gCalls++;
    realShaderiv(s, pname, v);
    // Asking for the completion status never waits. A true answer marks the shader finished, and a
    // false one leaves it pending.
    if (pname == GL_COMPLETION_STATUS_KHR) {
      if (*v == GL_TRUE) remove(shaders, s);
      return;
    }
    // Any other query makes the driver finish the build. If the shader was still pending, that
    // counts as one wait, and the shader is finished from then on.
    waitIf(has(shaders, s));
    remove(shaders, s);  // answered: finished now
  }
  // A finished program also finishes the shaders last attached to it, and frees its row in the
  // attachment table.
  static void finishProgram(GLuint p) {
    remove(programs, p);
    for (int i = 0; i < kMax; ++i)
      if (attachedTo[i] == p) {
        remove(shaders, lastAttached[i][0]);
        remove(shaders, lastAttached[i][1]);
        attachedTo[i] = 0;
      }
  }
  static void GLAPIENTRY programiv(GLuint p, GLenum pname, GLint* v) {
    gCalls++;
    realProgramiv(p, pname, v);
    if (pname == GL_COMPLETION_STATUS_KHR) {
      if (*v == GL_TRUE) finishProgram(p);
      return;
    }
    waitIf(has(programs, p));
    finishProgram(p);
  }
  // An info log needs the finished build, so the wait is judged before the call is forwarded.
  static void GLAPIENTRY shaderLog(GLuint s, GLsizei n, GLsizei* len, GLchar* log) {
    gCalls++;
    waitIf(has(shaders, s));
    remove(shaders, s);
    realShaderLog(s, n, len, log);
  }
  static void GLAPIENTRY programLog(GLuint p, GLsizei n, GLsizei* len, GLchar* log) {
    gCalls++;
    waitIf(has(programs, p));
    finishProgram(p);
    realProgramLog(p, n, len, log);
  }
  // Counts the GL lookup. Asking a pending program for a location counts as a wait.
  static GLint GLAPIENTRY location(GLuint p, const GLchar* name) {
    gCalls++, gLookups++;
    waitIf(has(programs, p));
    finishProgram(p);
    return realLocation(p, name);
  }
  static void GLAPIENTRY use(GLuint p) {
    gCalls++;
    waitIf(has(programs, p));
    finishProgram(p);
    realUse(p);
  }

  template <typename Fn>
  static void swap(Fn& slot, Fn& real, Fn hook) {
    // The same guard as Hook::install: skip a slot already hooked, or one GLEW left null.
    if (slot == hook || !slot) return;
    real = slot;
    slot = hook;
  }
  // GLEW's pointers live in libGLEW.so and are shared with the plugin, so rewriting them here
  // reroutes the plugin's calls too.
  static void install() {
    swap(__glewCompileShader, realCompile, &compile);
    swap(__glewAttachShader, realAttach, &attach);
    swap(__glewLinkProgram, realLink, &link);
    swap(__glewGetShaderiv, realShaderiv, &shaderiv);
    swap(__glewGetProgramiv, realProgramiv, &programiv);
    swap(__glewGetShaderInfoLog, realShaderLog, &shaderLog);
    swap(__glewGetProgramInfoLog, realProgramLog, &programLog);
    swap(__glewGetUniformLocation, realLocation, &location);
    swap(__glewUseProgram, realUse, &use);
  }
};
}  // namespace

// decltype of GLEW's pointer variable gives Hook its function type.
#define ORV_HOOK(name, kind) Hook<decltype(__glew##name), &__glew##name, kind>::install()

namespace bench {

// Must run after the plugin's glewInit, which rewrites these pointers. Calling it again changes
// nothing, because every install skips pointers it already replaced.
void hookGlew() {
  ORV_HOOK(ActiveTexture, kCall);
  ORV_HOOK(BindFramebuffer, kCall);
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
  ORV_HOOK(DetachShader, kCall);
  ORV_HOOK(BindAttribLocation, kCall);
    // Compile, attach, link, the shader and program queries, info logs, uniform locations and
    // glUseProgram go through Pending rather than Hook, since they also track builds.
    Pending::install();
  ORV_HOOK(IsProgram, kCall);
  ORV_HOOK(BeginQuery, kCall);
  ORV_HOOK(EndQuery, kCall);
  ORV_HOOK(QueryCounter, kCall);
  ORV_HOOK(GetQueryObjectui64v, kCall);
  ORV_HOOK(GetQueryObjectiv, kCall);
  // glGen* count their n names as objects, while glCreateShader and glCreateProgram count one
  // each.
  ORV_HOOK(GenFramebuffers, kCreateN);
  ORV_HOOK(GenVertexArrays, kCreateN);
  ORV_HOOK(GenBuffers, kCreateN);
  ORV_HOOK(GenQueries, kCreateN);
  ORV_HOOK(CreateShader, kCreate1);
  ORV_HOOK(CreateProgram, kCreate1);
  ORV_HOOK(GetBooleani_v, kCall);
  ORV_HOOK(ColorMaski, kCall);
  ORV_HOOK(ProvokingVertex, kCall);
  ORV_HOOK(ClipControl, kCall);
  ORV_HOOK(BindSampler, kCall);
  ORV_HOOK(SamplerParameteri, kCall);
  ORV_HOOK(DeleteSamplers, kCall);
  ORV_HOOK(GenSamplers, kCreateN);
}

// 0 stops tracing. A positive count traces that many of the next plain-form allocations.
void traceAllocations(int count) { gTraceLeft.store(count); }

Counts snapshot() {
  Counts c;
  c.allocations = gAllocations.load();
  c.glObjects = gObjects.load();
  c.compiles = gCompiles.load();
  c.links = gLinks.load();
  c.waits = gWaits.load();
  c.lookups = gLookups.load();
  c.nameHashes = gHashes.load();
  c.glCalls = gCalls.load();
  return c;
}

// The counters are unsigned and subtracted field by field, so `a` must be the later snapshot, as
// in snapshot() - before. Reversed operands wrap around to huge values.
Counts operator-(const Counts& a, const Counts& b) {
  Counts d;
  d.allocations = a.allocations - b.allocations;
  d.glObjects = a.glObjects - b.glObjects;
  d.compiles = a.compiles - b.compiles;
  d.links = a.links - b.links;
  d.waits = a.waits - b.waits;
  d.lookups = a.lookups - b.lookups;
  d.nameHashes = a.nameHashes - b.nameHashes;
  d.glCalls = a.glCalls - b.glCalls;
  return d;
}

}  // namespace bench
