#include "diagnostics/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "diagnostics/PerfPlatform.h"
#include "diagnostics/PerfSystem.h"
#include "kit/FFGLPluginInfo.h"
#include "kit/ffglex/ObjectLabel.h"
#include "kit/os/OS.h"

namespace orv {

// --- the real outside world --------------------------------------------------

double PerfSystem::monotonicSeconds() { return double(os::monotonicNanos()) / 1000000000.0; }
std::string PerfSystem::localTimeText() { return perfos::localTimeText(); }
bool PerfSystem::envPresent(const char* name) { return os::envPresent(name); }
std::optional<std::string> PerfSystem::envValue(const char* name) { return os::envValue(name); }
bool PerfSystem::pathExists(const std::string& path) { return perfos::pathExists(path); }
bool PerfSystem::appendLine(const std::string& path, const std::string& text) {
  return perfos::appendText(path, text);
}
std::optional<std::string> PerfSystem::documentsFolder() { return perfos::documentsFolder(); }

void PerfSystem::gpuCreateQueries(GLuint* names, int count) {
  ffglex::CreateLabelledQueries(GL_TIMESTAMP, count, names, "PerfLog");
}
void PerfSystem::gpuDeleteQueries(const GLuint* names, int count) { glDeleteQueries(count, names); }
void PerfSystem::gpuTimestamp(GLuint query) { glQueryCounter(query, GL_TIMESTAMP); }
bool PerfSystem::gpuResultAvailable(GLuint query) {
  GLint available = 0;
  glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
  return available != 0;
}
std::uint64_t PerfSystem::gpuResult(GLuint query) {
  GLuint64 value = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &value);
  return value;
}

namespace {

PerfSystem gRealSystem;
PerfSystem* gSystem = &gRealSystem;

// Shared by every instance. The lock only guards the scan and the list, which
// run at most every 3 s; per-frame work never takes it.
struct SharedScan {
  std::mutex lock;
  std::vector<std::string> folders;
  bool documentsTried = false;
  std::string documents;
  bool on = false;
  std::string folder;
  std::string probe;  // reused, so a rescan allocates nothing once warm
  double nextScan = 0.0;
};

SharedScan& shared() {
  static SharedScan s;
  return s;
}

const std::vector<std::string>& foldersLocked(SharedScan& s) {
  if (!s.folders.empty()) return s.folders;
  PerfSystem& sys = *gSystem;
  const std::string tail = std::string("OrvFX") + kPerfPathSeparator;
  // The shell lookup is slow and its answer cannot change; ask once.
  if (!s.documentsTried) {
    s.documentsTried = true;
    s.documents = sys.documentsFolder().value_or(std::string());
  }
  if (!s.documents.empty()) s.folders.push_back(s.documents + kPerfPathSeparator + tail);
  for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
    if (std::optional<std::string> v = sys.envValue(name))
      s.folders.push_back(*v + kPerfPathSeparator + "Documents" + kPerfPathSeparator + tail);
  }
  return s.folders;
}

void startWindow(PerfLogState& st, double now) {
  st.frames = 0;
  st.gpuSamples = 0;
  st.cpuTotal = st.cpuMax = 0.0;
  st.gpuTotal = st.gpuMax = 0.0;
  st.windowStart = now;
  st.nextLog = now + 5.0;
}

// Returns whether logging is on, from the shared scan (run when due).
bool checkShared(PerfLogState& st, double now) {
  SharedScan& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  // A scan time far in the future means the clock jumped back; rescan.
  if (now >= s.nextScan || s.nextScan > now + 10.0) {
    PerfSystem& sys = *gSystem;
    s.nextScan = now + 3.0;
    s.folder.clear();
    s.on = sys.envPresent("FX_PERF");
    const std::vector<std::string>& folders = foldersLocked(s);
    bool marked = false;
    for (const std::string& candidate : folders) {
      s.probe.assign(candidate);
      s.probe += "perf_on";
      if (sys.pathExists(s.probe)) {
        s.on = true;
        s.folder = candidate;
        marked = true;
        break;
      }
    }
    if (s.on && !marked && !folders.empty()) s.folder = folders.front();
  }
  st.folder = s.folder;
  return s.on;
}

std::string pluginName() {
  const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo();
  if (!info) return {};
  const char* name = info->GetPluginInfo()->PluginName;
  return std::string(name, strnlen(name, sizeof(info->GetPluginInfo()->PluginName)));
}

}  // namespace

PerfSystem* setPerfSystem(PerfSystem* system) {
  PerfSystem* previous = gSystem;
  gSystem = system ? system : &gRealSystem;
  return previous;
}

void resetPerfLogShared() {
  SharedScan& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  s.folders.clear();
  s.documentsTried = false;
  s.documents.clear();
  s.on = false;
  s.folder.clear();
  s.nextScan = 0.0;
}

std::vector<std::string> perfFolders() {
  SharedScan& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  return foldersLocked(s);
}

void perfBeginFrame(PerfLogState& st) {
  PerfSystem& sys = *gSystem;
  const double now = sys.monotonicSeconds();
  if (now >= st.nextCheck) {
    st.nextCheck = now + 3.0;
    if (!checkShared(st, now)) {
      st.on = false;
      return;
    }
    if (!st.on) startWindow(st, now);
    st.on = true;
  } else if (!st.on) {
    return;
  }

  st.cpuStart = now;
  if (!st.queriesMade) {
    sys.gpuCreateQueries(st.queries, 8);
    st.queriesMade = true;
    std::fill(std::begin(st.pending), std::end(st.pending), false);
    st.slot = 0;
  }
  // Only read what is ready: waiting here would stall the host's frame.
  for (int i = 0; i < 4; ++i) {
    if (!st.pending[i] || !sys.gpuResultAvailable(st.queries[2 * i + 1])) continue;
    const std::uint64_t start = sys.gpuResult(st.queries[2 * i]);
    const std::uint64_t end = sys.gpuResult(st.queries[2 * i + 1]);
    st.pending[i] = false;
    if (start < end) {
      const double ms = double(end - start) / 1000000.0;
      st.gpuSamples += 1;
      st.gpuTotal += ms;
      st.gpuMax = std::max(st.gpuMax, ms);
    }
  }
  if (!st.pending[st.slot]) sys.gpuTimestamp(st.queries[2 * st.slot]);
}

void perfEndFrame(PerfLogState& st, std::int32_t width, std::int32_t height, float renderScale) {
  if (!st.on) return;
  PerfSystem& sys = *gSystem;
  const double now = sys.monotonicSeconds();

  // With all four slots in flight this frame goes untimed on the GPU.
  if (!st.pending[st.slot]) {
    sys.gpuTimestamp(st.queries[2 * st.slot + 1]);
    st.pending[st.slot] = true;
    st.slot = (st.slot + 1) % 4;
  }
  const double cpuMs = (now - st.cpuStart) * 1000.0;
  st.frames += 1;
  st.cpuTotal += cpuMs;
  st.cpuMax = std::max(st.cpuMax, cpuMs);

  if (now < st.nextLog) return;

  const double elapsed = std::max(now - st.windowStart, 0.001);
  const std::string name = pluginName();
  const std::string stamp = sys.localTimeText();
  const double gpuAverage = st.gpuSamples > 0 ? st.gpuTotal / st.gpuSamples : -1.0;
  const double cpuAverage = st.cpuTotal / (st.frames > 0 ? st.frames : 1);
  char line[512];
  const int n = std::snprintf(
      line, sizeof line,
      "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
      stamp.c_str(), name.c_str(), int(width), int(height), double(renderScale) * 100.0, st.frames / elapsed,
      gpuAverage, st.gpuMax, cpuAverage, st.cpuMax);
  if (n > 0) {
    // An unopenable file only loses this line; the window restarts anyway.
    sys.appendLine(st.folder + "perf.log", std::string(line, std::min<std::size_t>(std::size_t(n), sizeof line - 1)));
  }
  startWindow(st, now);
}

void perfReleaseGl(PerfLogState& state) {
  if (state.queriesMade) gSystem->gpuDeleteQueries(state.queries, 8);
  for (GLuint& q : state.queries) q = 0;
  state.queriesMade = false;
  for (bool& p : state.pending) p = false;
}

}  // namespace orv
