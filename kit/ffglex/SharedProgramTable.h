// Process-wide table of linked GL programs, so instances built from the same
// stage texts on one context share a single compile.
#pragma once
#include <cstddef>
#include <string>

#include <GL/glew.h>

namespace ffglex {

struct ProgramBuildResult {
  GLuint program = 0;
  std::string log;  // compiler or linker message on failure
  bool pending = false;  // still building in the driver: poll before any use
};

enum class ProgramStatus { Pending, Ready, Failed };

// Returns a referenced program for (current context, vertex, fragment),
// compiling and linking only when no live entry exists.
ProgramBuildResult AcquireSharedProgram(const std::string& vertexText, const std::string& fragmentText,
                                        const std::string& label);
// Like AcquireSharedProgram, but never waits for the driver: where it
// compiles in parallel the result may be pending, and nothing may ask the
// program anything (status, log, locations) until PollSharedProgram says Ready.
ProgramBuildResult StartSharedProgram(const std::string& vertexText, const std::string& fragmentText,
                                      const std::string& label);
// A referenced program for these texts only if one is built and linked on the
// current context already (in use, or kept); 0 otherwise. Never builds.
GLuint AcquireBuiltSharedProgram(const std::string& vertexText, const std::string& fragmentText);
// Whether a pending program has finished, without waiting for it. On Failed,
// `log` gets the message; the caller still releases its reference.
ProgramStatus PollSharedProgram(GLuint program, std::string& log);
// Whether the driver builds programs off the calling thread (KHR or ARB
// parallel_shader_compile), so StartSharedProgram can return before the link.
bool ParallelShaderCompileAvailable();

// Drops one reference. The last one deletes the program, unless an instance
// still lives on its context: then it is kept, among the few most recently
// released there, for the next instance with the same settings. A software
// rasteriser spends tens of milliseconds and megabytes on each build, and an
// allocator fragments under builds that come and go.
void ReleaseSharedProgram(GLuint program);

// An instance begins on the current context; returns that context.
void* JoinProgramContext();
// An instance on `context` ends. The last one there drops the programs kept
// for reuse (deleting them when `context` is current), so a later context at
// the same address never matches them.
void LeaveProgramContext(void* context);
// How many released programs each context keeps at most.
constexpr std::size_t kKeptProgramsPerContext = 8;

// For tests: how many programs this process has compiled and linked.
unsigned long SharedProgramCompileCount();
std::size_t SharedProgramEntryCount();
std::size_t SharedProgramKeptCount();

}  // namespace ffglex
