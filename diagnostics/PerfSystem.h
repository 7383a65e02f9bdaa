// Everything the performance log asks of the outside world: clocks, the
// environment, the file system and the GPU timer. Tests replace it to drive
// 5 s windows and 3 s checks without waiting and to count what a frame costs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <GL/glew.h>

namespace orv {

class PerfSystem {
 public:
  virtual ~PerfSystem() = default;

  // Monotonic clock, seconds.
  virtual double monotonicSeconds();
  // Local calendar time as "%Y-%m-%d %H:%M:%S".
  virtual std::string localTimeText();
  virtual bool envPresent(const char* name);
  virtual std::optional<std::string> envValue(const char* name);
  // A file or a folder at this UTF-8 path.
  virtual bool pathExists(const std::string& path);
  // Opens the file for binary append, writes the text, closes; false when it
  // could not be opened.
  virtual bool appendLine(const std::string& path, const std::string& text);
  // The user's documents folder (no trailing separator), or nothing.
  virtual std::optional<std::string> documentsFolder();

  // GPU timestamp queries.
  virtual void gpuCreateQueries(GLuint* names, int count);
  virtual void gpuDeleteQueries(const GLuint* names, int count);
  virtual void gpuTimestamp(GLuint query);
  virtual bool gpuResultAvailable(GLuint query);
  virtual std::uint64_t gpuResult(GLuint query);
};

// Installs a replacement (null restores the real one); returns the previous.
PerfSystem* setPerfSystem(PerfSystem* system);

// Forgets the process-wide folder list, documents folder and scan result, so
// a test starts as a freshly loaded process would.
void resetPerfLogShared();

}  // namespace orv
