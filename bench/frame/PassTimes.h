// The plugin's own GPU pass timing (FX_PASS_TIMES, a report every 30 frames)
// read back from its standard error: the benchmark's section and pass figures.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// Standard error goes into a pipe while this lives.
class PassTimes {
 public:
  PassTimes();
  ~PassTimes() { restore(); }
  PassTimes(const PassTimes&) = delete;
  PassTimes& operator=(const PassTimes&) = delete;

  // Gives standard error back, for the benchmark's own messages.
  void restore();
  // Forgets what was printed so far.
  void clear();
  // The section figures of the last "passes ms:" line so far (stab, fields,
  // hist, pre, state, main, blit, debris; -1 where there is none).
  std::vector<double> lastLine();
  // The named passes of the last "pass ms:" line: section.pass and ms.
  std::vector<std::pair<std::string, double>> lastPasses();

 private:
  // Takes in what the plugin printed so far.
  void poll();

  int fds[2] = {-1, -1};
  int saved = -1;
  std::string text;
};

}  // namespace bench
