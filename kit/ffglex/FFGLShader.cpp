#include "kit/ffglex/FFGLShader.h"

#include <atomic>
#include <utility>

#include "kit/ffglex/SharedProgramTable.h"

namespace ffglex {
namespace {
std::atomic<unsigned long> g_lookups{0};
std::atomic<unsigned long> g_nameLookups{0};
}  // namespace

// Swaps rather than overwrites: a program this object held goes to `other`,
// whose owner releases it, instead of losing its shared reference.
FFGLShader& FFGLShader::operator=(FFGLShader&& other) noexcept {
  if (this != &other) {
    std::swap(program, other.program);
    std::swap(pending, other.pending);
    std::swap(failed, other.failed);
    lastError.swap(other.lastError);
    locations.swap(other.locations);
    tables.swap(other.tables);
    std::swap(nameLookups, other.nameLookups);
  }
  return *this;
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText, const std::string& label) {
  FreeGLResources();
  ProgramBuildResult r = AcquireSharedProgram(vertexText, fragmentText, label);
  program = r.program;
  lastError = std::move(r.log);
  failed = program == 0;
  return program != 0;
}

void FFGLShader::StartCompile(const std::string& vertexText, const std::string& fragmentText,
                              const std::string& label) {
  FreeGLResources();
  ProgramBuildResult r = StartSharedProgram(vertexText, fragmentText, label);
  (r.pending ? pending : program) = r.program;
  lastError = std::move(r.log);
  failed = r.program == 0;
}

bool FFGLShader::AdoptBuilt(const std::string& vertexText, const std::string& fragmentText) {
  const GLuint built = AcquireBuiltSharedProgram(vertexText, fragmentText);
  if (!built) return false;
  FreeGLResources();
  program = built;
  lastError.clear();
  return true;
}

FFGLShader::Build FFGLShader::Poll() {
  if (program) return Build::Ready;
  if (pending) {
    switch (PollSharedProgram(pending, lastError)) {
      case ProgramStatus::Pending:
        return Build::Pending;
      case ProgramStatus::Ready:
        program = pending;
        pending = 0;
        return Build::Ready;
      case ProgramStatus::Failed:
        ReleaseSharedProgram(pending);
        pending = 0;
        failed = true;
        break;
    }
  }
  return failed ? Build::Failed : Build::None;
}

bool FFGLShader::CompilesInParallel() { return ParallelShaderCompileAvailable(); }

void FFGLShader::FreeGLResources() {
  if (program) ReleaseSharedProgram(program);
  if (pending) ReleaseSharedProgram(pending);
  program = pending = 0;
  failed = false;
  locations.clear();
  tables.clear();
}

GLint FFGLShader::FindUniform(std::string_view name) {
  if (!program) return -1;
  ++g_nameLookups;
  ++nameLookups;
  auto it = locations.find(name);
  if (it != locations.end()) return it->second;
  std::string key(name);
  ++g_lookups;
  GLint loc = glGetUniformLocation(program, key.c_str());
  locations.emplace(std::move(key), loc);
  return loc;
}

UniformSlots FFGLShader::resolve(const void* table, std::size_t count, NameAt nameAt) {
  if (!program) return {};
  for (const ResolvedTable& t : tables)
    if (t.table == table) return {t.locations.get(), t.count};
  // First sight of this table since the link: once per table and program.
  ResolvedTable t{table, std::make_unique<GLint[]>(count ? count : 1), count};
  for (std::size_t i = 0; i < count; ++i) {
    ++g_lookups;
    t.locations[i] = glGetUniformLocation(program, nameAt(table, i));
  }
  tables.push_back(std::move(t));
  return {tables.back().locations.get(), count};
}

unsigned long FFGLShader::UniformLookupCount() { return g_lookups.load(); }
unsigned long FFGLShader::NameLookupCount() { return g_nameLookups.load(); }

}  // namespace ffglex
