#include "kit/ffglex/SharedProgramTable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>

#include "kit/FreedMemory.h"
#include "kit/GLCaps.h"
#include "kit/ffglex/ObjectLabel.h"
#include "kit/os/OS.h"

namespace ffglex {
namespace {

struct Entry {
  void* context;
  std::string key;
  GLuint program;
  int references;
  std::string label;
  ProgramStatus status = ProgramStatus::Ready;
  GLuint stages[2] = {0, 0};  // vertex, fragment: kept until the build's outcome is read
  std::string log;            // the message of a failed build
  std::uint64_t keptSince = 0;  // with no references: when it was released
};

struct ContextUsers {
  void* context;
  int instances;
};

std::mutex g_mutex;
std::vector<Entry>& entries() {
  static std::vector<Entry> table;  // lives until the process ends
  return table;
}
unsigned long g_compiles = 0;
std::uint64_t g_releases = 0;
std::vector<ContextUsers> g_contextUsers;

int instancesOn(void* context) {
  for (const ContextUsers& u : g_contextUsers)
    if (u.context == context) return u.instances;
  return 0;
}

// Deletes kept programs of `context` beyond the newest `keep`; whether any went.
bool dropKept(void* context, std::size_t keep) {
  auto& table = entries();
  bool dropped = false;
  for (;;) {
    std::size_t kept = 0;
    auto oldest = table.end();
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (it->context != context || it->references > 0) continue;
      ++kept;
      if (oldest == table.end() || it->keptSince < oldest->keptSince) oldest = it;
    }
    if (kept <= keep) return dropped;
    if (context == os::currentGLContext()) glDeleteProgram(oldest->program);
    table.erase(oldest);
    dropped = true;
  }
}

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

GLuint startStage(GLenum kind, const std::string& text) {
  GLuint shader = glCreateShader(kind);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  return shader;
}

// Queues the compiles and the link; asks the driver nothing, so a driver
// with a compile thread returns at once.
Entry startBuild(void* context, std::string key, const std::string& vertexText, const std::string& fragmentText,
                 const std::string& label) {
  Entry e{context, std::move(key), glCreateProgram(), 1, label, ProgramStatus::Pending};
  e.stages[0] = startStage(GL_VERTEX_SHADER, vertexText);
  e.stages[1] = startStage(GL_FRAGMENT_SHADER, fragmentText);
  for (GLuint s : e.stages) glAttachShader(e.program, s);
  glBindAttribLocation(e.program, 0, "vPosition");
  glBindAttribLocation(e.program, 1, "vUV");
  glLinkProgram(e.program);
  ++g_compiles;
  return e;
}

// Reads the outcome of a build (waiting for it if the driver has not
// finished) and drops its stages.
void finishBuild(Entry& e) {
  GLint ok = GL_FALSE;
  glGetProgramiv(e.program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) {
    e.status = ProgramStatus::Ready;
    LabelObject(GL_PROGRAM, e.program, e.label.c_str());
  } else {
    e.status = ProgramStatus::Failed;
    const std::size_t split = e.key.find('\x1f');
    const std::string texts[2] = {e.key.substr(0, split), e.key.substr(split + 1)};
    for (int i = 0; i < 2 && e.log.empty(); ++i) {
      GLint compiled = GL_FALSE;
      glGetShaderiv(e.stages[i], GL_COMPILE_STATUS, &compiled);
      if (compiled != GL_TRUE)
        e.log = "Orv Brindlecast: " + e.label + (i == 0 ? " vertex" : " fragment") +
                " shader failed to compile:\n" + shaderLog(e.stages[i]) + "\n" + numbered(texts[i]);
    }
    if (e.log.empty()) e.log = "Orv Brindlecast: " + e.label + " program failed to link:\n" + programLog(e.program);
  }
  for (GLuint& s : e.stages) {
    glDetachShader(e.program, s);
    glDeleteShader(s);
    s = 0;
  }
}

std::string keyOf(const std::string& vertexText, const std::string& fragmentText) {
  std::string key;
  key.reserve(vertexText.size() + fragmentText.size() + 1);
  key.append(vertexText).push_back('\x1f');
  key.append(fragmentText);
  return key;
}

Entry* findLive(void* context, const std::string& key) {
  for (Entry& e : entries())
    if (e.context == context && e.key == key && glIsProgram(e.program)) return &e;
  return nullptr;
}

// The entry of `program`, preferring the current context's: program names
// repeat across contexts.
std::vector<Entry>::iterator findProgram(GLuint program) {
  void* context = os::currentGLContext();
  auto& table = entries();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const Entry& e) { return e.program == program && e.context == context; });
  if (it == table.end())
    it = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.program == program; });
  return it;
}

}  // namespace

bool ParallelShaderCompileAvailable() { return ffgl::CurrentGLCaps().parallelCompile; }

ProgramBuildResult AcquireSharedProgram(const std::string& vertexText, const std::string& fragmentText,
                                        const std::string& label) {
  ProgramBuildResult result;
  void* context = os::currentGLContext();
  std::string key = keyOf(vertexText, fragmentText);

  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLive(context, key);
  if (!e) {
    entries().push_back(startBuild(context, std::move(key), vertexText, fragmentText, label));
    e = &entries().back();
  } else {
    ++e->references;
  }
  if (e->status == ProgramStatus::Pending) finishBuild(*e);
  if (e->status == ProgramStatus::Failed) {
    result.log = e->log;
    if (--e->references == 0) {
      glDeleteProgram(e->program);
      entries().erase(entries().begin() + (e - entries().data()));
    }
    return result;
  }
  result.program = e->program;
  return result;
}

ProgramBuildResult StartSharedProgram(const std::string& vertexText, const std::string& fragmentText,
                                      const std::string& label) {
  if (!ParallelShaderCompileAvailable()) return AcquireSharedProgram(vertexText, fragmentText, label);
  ProgramBuildResult result;
  void* context = os::currentGLContext();
  std::string key = keyOf(vertexText, fragmentText);

  std::lock_guard<std::mutex> lock(g_mutex);
  if (Entry* e = findLive(context, key)) {
    ++e->references;
    result.program = e->program;
    result.pending = e->status != ProgramStatus::Ready;
    return result;
  }
  entries().push_back(startBuild(context, std::move(key), vertexText, fragmentText, label));
  result.program = entries().back().program;
  result.pending = true;
  return result;
}

GLuint AcquireBuiltSharedProgram(const std::string& vertexText, const std::string& fragmentText) {
  void* context = os::currentGLContext();
  const std::string key = keyOf(vertexText, fragmentText);
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLive(context, key);
  if (!e || e->status != ProgramStatus::Ready) return 0;
  ++e->references;
  return e->program;
}

ProgramStatus PollSharedProgram(GLuint program, std::string& log) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = findProgram(program);
  if (it == entries().end()) return ProgramStatus::Failed;
  if (it->status == ProgramStatus::Pending) {
    GLint done = GL_TRUE;
    glGetProgramiv(it->program, GL_COMPLETION_STATUS_KHR, &done);  // the ARB token has the same value
    if (done != GL_TRUE) return ProgramStatus::Pending;
    finishBuild(*it);
  }
  if (it->status == ProgramStatus::Failed) log = it->log;
  return it->status;
}

namespace {
// Whether the last reference's release deleted a program.
bool release(GLuint program) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& table = entries();
  auto it = findProgram(program);
  if (it == table.end()) return false;
  if (--it->references > 0) return false;
  void* context = os::currentGLContext();
  if (it->status == ProgramStatus::Ready && it->context == context && instancesOn(context) > 0) {
    it->keptSince = ++g_releases;
    return dropKept(context, kKeptProgramsPerContext);
  }
  const bool deleted = it->context == context;
  if (deleted) {
    // Deleting a program that is still building is fine: GL drops it once the driver is done.
    for (GLuint s : it->stages) glDeleteShader(s);
    glDeleteProgram(program);
  }
  table.erase(it);
  return deleted;
}
}  // namespace

void ReleaseSharedProgram(GLuint program) {
  if (program && release(program)) ffgl::ReturnFreedMemory(ffgl::FreedBy::ProgramDropped);
}

void* JoinProgramContext() {
  void* context = os::currentGLContext();
  std::lock_guard<std::mutex> lock(g_mutex);
  for (ContextUsers& u : g_contextUsers)
    if (u.context == context) {
      ++u.instances;
      return context;
    }
  g_contextUsers.push_back({context, 1});
  return context;
}

void LeaveProgramContext(void* context) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = std::find_if(g_contextUsers.begin(), g_contextUsers.end(),
                         [&](const ContextUsers& u) { return u.context == context; });
  if (it == g_contextUsers.end() || --it->instances > 0) return;
  g_contextUsers.erase(it);
  dropKept(context, 0);
}

std::size_t SharedProgramKeptCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::size_t(
      std::count_if(entries().begin(), entries().end(), [](const Entry& e) { return e.references == 0; }));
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
