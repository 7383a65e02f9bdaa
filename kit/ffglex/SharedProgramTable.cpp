#include "kit/ffglex/SharedProgramTable.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>

#include "kit/os/OS.h"

namespace ffglex {
namespace {

struct Entry {
  void* context;
  std::string key;
  GLuint program;
  int references;
};

std::mutex g_mutex;
std::vector<Entry>& entries() {
  static std::vector<Entry> table;  // lives until the process ends
  return table;
}
unsigned long g_compiles = 0;

std::string shaderLog(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  std::string log(std::size_t(std::max(len, 1)), '\0');
  glGetShaderInfoLog(shader, len, nullptr, log.data());
  log.resize(std::char_traits<char>::length(log.c_str()));
  return log;
}

std::string programLog(GLuint program) {
  GLint len = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
  std::string log(std::size_t(std::max(len, 1)), '\0');
  glGetProgramInfoLog(program, len, nullptr, log.data());
  log.resize(std::char_traits<char>::length(log.c_str()));
  return log;
}

// The assembled source with line numbers, so a message's line can be found.
std::string numbered(const std::string& text) {
  std::ostringstream out;
  std::istringstream in(text);
  std::string line;
  int n = 1;
  while (std::getline(in, line)) {
    char num[16];
    std::snprintf(num, sizeof num, "%5d: ", n++);
    out << num << line << '\n';
  }
  return out.str();
}

GLuint compileStage(GLenum kind, const std::string& text, const std::string& label, std::string& log) {
  GLuint shader = glCreateShader(kind);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    log = "Orv Brindlecast: " + label + (kind == GL_VERTEX_SHADER ? " vertex" : " fragment") +
          " shader failed to compile:\n" + shaderLog(shader) + "\n" + numbered(text);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

ProgramBuildResult AcquireSharedProgram(const std::string& vertexText, const std::string& fragmentText,
                                        const std::string& label) {
  ProgramBuildResult result;
  void* context = os::currentGLContext();
  std::string key;
  key.reserve(vertexText.size() + fragmentText.size() + 1);
  key.append(vertexText).push_back('\x1f');
  key.append(fragmentText);

  std::lock_guard<std::mutex> lock(g_mutex);
  for (Entry& e : entries()) {
    if (e.context == context && e.key == key && glIsProgram(e.program)) {
      ++e.references;
      result.program = e.program;
      return result;
    }
  }

  GLuint vs = compileStage(GL_VERTEX_SHADER, vertexText, label, result.log);
  if (!vs) return result;
  GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragmentText, label, result.log);
  if (!fs) {
    glDeleteShader(vs);
    return result;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "vPosition");
  glBindAttribLocation(program, 1, "vUV");
  glLinkProgram(program);
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  ++g_compiles;
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    result.log = "Orv Brindlecast: " + label + " program failed to link:\n" + programLog(program);
    glDeleteProgram(program);
    return result;
  }
  if (GLEW_KHR_debug) glObjectLabel(GL_PROGRAM, program, GLsizei(label.size()), label.c_str());
  entries().push_back(Entry{context, std::move(key), program, 1});
  result.program = program;
  return result;
}

void ReleaseSharedProgram(GLuint program) {
  if (!program) return;
  void* context = os::currentGLContext();
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& table = entries();
  // Prefer the entry of the current context; program names repeat across contexts.
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const Entry& e) { return e.program == program && e.context == context; });
  if (it == table.end())
    it = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.program == program; });
  if (it == table.end()) return;
  if (--it->references > 0) return;
  if (it->context == context) glDeleteProgram(program);
  table.erase(it);
}

unsigned long SharedProgramCompileCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_compiles;
}

std::size_t SharedProgramEntryCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return entries().size();
}

}  // namespace ffglex
