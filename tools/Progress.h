// A one-line progress bar on standard error: frames done, frames per second
// and time left. It draws only on a terminal and only once a render has run
// for half a second, so short renders and redirected runs stay quiet.
#pragma once
#include <chrono>
#include <string>

namespace render {

class Progress {
 public:
  Progress(int total, bool enabled);
  // `total` may grow when a clip turns out longer than its header said.
  void update(int done);
  // Clears the bar; prints `summary` when the bar was enabled.
  void finish(const std::string& summary);
  // Removes the bar without a summary (before an error message).
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  int total;
  bool enabled;
  bool drawn = false;
  Clock::time_point start, lastDraw;
};

// "1:05" for 65 seconds.
std::string formatDuration(double seconds);

}  // namespace render
