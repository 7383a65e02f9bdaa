#include "kit/ffglex/FFGLShader.h"

#include <atomic>

#include "kit/ffglex/SharedProgramTable.h"

namespace ffglex {
namespace {
std::atomic<unsigned long> g_lookups{0};
}

FFGLShader& FFGLShader::operator=(FFGLShader&& other) noexcept {
  if (this != &other) {
    program = other.program;
    lastError = std::move(other.lastError);
    locations = std::move(other.locations);
    other.program = 0;
    other.locations.clear();
  }
  return *this;
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText, const std::string& label) {
  FreeGLResources();
  ProgramBuildResult r = AcquireSharedProgram(vertexText, fragmentText, label);
  program = r.program;
  lastError = std::move(r.log);
  return program != 0;
}

void FFGLShader::FreeGLResources() {
  if (program) ReleaseSharedProgram(program);
  program = 0;
  locations.clear();
}

GLint FFGLShader::FindUniform(std::string_view name) {
  if (!program) return -1;
  auto it = locations.find(name);
  if (it != locations.end()) return it->second;
  std::string key(name);
  ++g_lookups;
  GLint loc = glGetUniformLocation(program, key.c_str());
  locations.emplace(std::move(key), loc);
  return loc;
}

unsigned long FFGLShader::UniformLookupCount() { return g_lookups.load(); }

}  // namespace ffglex
