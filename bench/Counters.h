// The benchmark's counting layer: heap allocations, GL objects created,
// shader compiles and program links, uniform locations looked up by name (by
// GL, and in the plugin's own name-keyed cache) and GL calls, as seen from
// outside the plugin library.
#pragma once
#include <cstdint>

namespace bench {

struct Counts {
  std::uint64_t allocations = 0;  // operator new (every form), plugin and host code alike
  std::uint64_t glObjects = 0;    // names from glGen*/glCreate*
  std::uint64_t compiles = 0;     // glCompileShader + glLinkProgram
  std::uint64_t links = 0;        // glLinkProgram alone
  std::uint64_t waits = 0;        // calls that wait for a build the driver has not reported finished
  std::uint64_t lookups = 0;      // glGetUniformLocation
  std::uint64_t nameHashes = 0;   // libstdc++'s string hash: a name looked up in a string-keyed map
  std::uint64_t glCalls = 0;      // every hooked GL entry point
};

// A wait: glGetProgramiv/glGetShaderiv for anything but the completion
// status, an info log, glGetUniformLocation or glUseProgram on a program or
// shader whose build was started and whose completion
// (GL_COMPLETION_STATUS_KHR true, for it or for a program it was linked into)
// was not yet seen.

// Snapshot of the counters (they run all the time).
Counts snapshot();
Counts operator-(const Counts& a, const Counts& b);

// Routes GLEW's function pointers through counting wrappers. Call once the
// plugin has initialised GLEW (after its first instance), since glewInit
// rewrites the pointers.
void hookGlew();

// Prints a backtrace to standard error for each of the next `count` allocations.
void traceAllocations(int count);

}  // namespace bench
