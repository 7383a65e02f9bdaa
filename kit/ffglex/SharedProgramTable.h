// Process-wide table of linked GL programs, so instances built from the same
// stage texts on one context share a single compile.
#pragma once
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
// Whether a pending program has finished, without waiting for it. On Failed,
// `log` gets the message; the caller still releases its reference.
ProgramStatus PollSharedProgram(GLuint program, std::string& log);
// Whether the driver builds programs off the calling thread (KHR or ARB
// parallel_shader_compile), so StartSharedProgram can return before the link.
bool ParallelShaderCompileAvailable();

// Drops one reference; the last one deletes the program.
void ReleaseSharedProgram(GLuint program);

// For tests: how many programs this process has compiled and linked.
unsigned long SharedProgramCompileCount();
std::size_t SharedProgramEntryCount();

}  // namespace ffglex
