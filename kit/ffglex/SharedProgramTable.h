// Process-wide table of linked GL programs, so instances built from the same
// stage texts on one context share a single compile.
#pragma once
#include <string>

#include <GL/glew.h>

namespace ffglex {

struct ProgramBuildResult {
  GLuint program = 0;
  std::string log;  // compiler or linker message on failure
};

// Returns a referenced program for (current context, vertex, fragment),
// compiling and linking only when no live entry exists.
ProgramBuildResult AcquireSharedProgram(const std::string& vertexText, const std::string& fragmentText,
                                        const std::string& label);
// Drops one reference; the last one deletes the program.
void ReleaseSharedProgram(GLuint program);

// For tests: how many programs this process has compiled and linked.
unsigned long SharedProgramCompileCount();
std::size_t SharedProgramEntryCount();

}  // namespace ffglex
